# zelto_add_layer(<target> FOLDER <folder> [SOURCES <files...>]
#                 [PUBLIC <targets...>] [PRIVATE <targets...>])
#
# One static library per source folder, linked in the layer order:
#   resources, platform, base
#   protocol, messages, call
#   session
#   skin
#   contacts, dialogs
#   phone
#   app
# A library sees the folder it lives in and, through the libraries it links,
# the folders below it - never the source root. Includes keep the form
# "folder/File.h"; each folder is reached through a directory of the build
# tree that holds only a link named for it, so an include that runs up the
# order names a folder the compiler cannot see and does not compile.
function(zelto_layer_include_dir target folder)
  set(dir ${CMAKE_BINARY_DIR}/layers/${folder})
  if(NOT EXISTS ${dir}/${folder})
    file(MAKE_DIRECTORY ${dir})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${dir}/${folder} SYMBOLIC)
  endif()
  target_include_directories(${target} PUBLIC ${dir})
endfunction()

function(zelto_add_layer target)
  cmake_parse_arguments(L "" "FOLDER" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
  add_library(${target} STATIC ${L_SOURCES})
  zelto_layer_include_dir(${target} ${L_FOLDER})
  target_link_libraries(${target} PUBLIC ${L_PUBLIC} PRIVATE ${L_PRIVATE})
endfunction()

# zelto_generated_resources(<target> GENERATOR <tool> NAME <rcc name> WHAT <text>)
#
# Pictures or sounds that a host tool draws at build time into the current
# build folder (it writes <rcc name>.qrc and the files it lists), compiled
# in by rcc as an object library that the library using them takes in. The
# tool runs on Qt's offscreen platform.
function(zelto_generated_resources target)
  cmake_parse_arguments(R "" "GENERATOR;NAME;WHAT" "" ${ARGN})
  set(dir ${CMAKE_CURRENT_BINARY_DIR})
  add_custom_command(
    OUTPUT ${dir}/${R_NAME}.qrc
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen $<TARGET_FILE:${R_GENERATOR}> ${dir}
    DEPENDS ${R_GENERATOR}
    COMMENT "Drawing the ${R_WHAT}"
    VERBATIM)
  add_custom_command(
    OUTPUT ${dir}/qrc_${R_NAME}.cpp
    COMMAND Qt6::rcc --name ${R_NAME} --output ${dir}/qrc_${R_NAME}.cpp ${dir}/${R_NAME}.qrc
    DEPENDS ${dir}/${R_NAME}.qrc
    COMMENT "Compiling the ${R_WHAT}"
    VERBATIM)
  add_library(${target} OBJECT ${dir}/qrc_${R_NAME}.cpp)
  target_link_libraries(${target} PRIVATE Qt6::Core)
  set_target_properties(${target} PROPERTIES AUTOMOC OFF AUTORCC OFF AUTOUIC OFF)
endfunction()
