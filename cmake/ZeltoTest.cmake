# zelto_add_test(NAME <name> SOURCES <files...> [LIBS <targets...>]
#                [LABELS <labels...>] [ENV <VAR=value...>] [OFFSCREEN] [TIMEOUT <s>])
# One Qt Test executable per unit. OFFSCREEN runs it on Qt's offscreen
# platform; tests that need the desktop rig (X server, sound, secrets) carry
# the label "rig" and read what the rig exports. Tests in which our code runs
# on more than one thread carry the label "threads": the thread-check build
# compiles only those (the target tsan_tests, made in tests/CMakeLists.txt).
function(zelto_add_test)
  cmake_parse_arguments(T "OFFSCREEN" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE Qt6::Test ${T_LIBS})
  target_include_directories(${T_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  if(ZELTO_TSAN)
    # Child processes started the way the checker can follow.
    target_sources(${T_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests/ThreadCheckClone.cpp)
    # Everything runs several times slower under the thread checker.
    math(EXPR T_TIMEOUT "${T_TIMEOUT} * 3")
  endif()
  set(env "ZELTO_SOURCE_DIR=${CMAKE_SOURCE_DIR};ZELTO_BINARY_DIR=${CMAKE_BINARY_DIR}")
  list(APPEND env ${T_ENV})
  if(T_OFFSCREEN)
    list(APPEND env "QT_QPA_PLATFORM=offscreen")
  endif()
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  if("threads" IN_LIST T_LABELS)
    set_property(GLOBAL APPEND PROPERTY ZELTO_THREAD_TESTS ${T_NAME})
  endif()
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}" ENVIRONMENT "${env}")
endfunction()
