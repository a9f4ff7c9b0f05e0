# zelto_add_fuzzer(NAME <name> SOURCES <files...> [LIBS <targets...>]
#                  [SECONDS <s>])
# One libFuzzer target, fuzz_<name>, built from fuzz/<files> with the
# sanitizers of the fuzz build (clang). Its seed corpus is fuzz/corpus/<name>
# and its dictionary, if the format has keywords, fuzz/dict/<name>.dict. Each target also becomes a
# test that fuzzes it for a few seconds from the seeds (fuzz/run-bounded.sh),
# so a parser that crashes on its own samples or within seconds fails the run.
set(ZELTO_FUZZ_SECONDS 4 CACHE STRING "Seconds each fuzz target runs in the test command")
add_custom_target(fuzz_all)

function(zelto_add_fuzzer)
  cmake_parse_arguments(F "" "NAME;SECONDS" "SOURCES;LIBS" ${ARGN})
  set(target fuzz_${F_NAME})
  add_executable(${target} ${F_SOURCES})
  target_link_libraries(${target} PRIVATE ${F_LIBS})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/fuzz)
  target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  add_dependencies(fuzz_all ${target})
  if(NOT F_SECONDS)
    set(F_SECONDS ${ZELTO_FUZZ_SECONDS})
  endif()
  set(dict "")
  if(EXISTS ${CMAKE_SOURCE_DIR}/fuzz/dict/${F_NAME}.dict)
    set(dict ${CMAKE_SOURCE_DIR}/fuzz/dict/${F_NAME}.dict)
  endif()
  add_test(NAME ${target}
           COMMAND ${CMAKE_SOURCE_DIR}/fuzz/run-bounded.sh $<TARGET_FILE:${target}>
                   ${CMAKE_SOURCE_DIR}/fuzz/corpus/${F_NAME} ${F_SECONDS} ${dict})
  set_tests_properties(${target} PROPERTIES LABELS fuzz TIMEOUT 120
                       ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
