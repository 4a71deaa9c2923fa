# kelvane_resources(<target> OUTPUT <file.rsrc> SOURCES <files>...)
#
# Compiles resource descriptions (tools/rezc/README.md) into a resource file
# at build time.  <target> is a target that builds the file; its property
# KELVANE_RESOURCE_FILE holds the file's absolute path, so that a bundle can
# copy it ($<TARGET_PROPERTY:<target>,KELVANE_RESOURCE_FILE>).  A relative
# OUTPUT lies in the current binary directory.
function(kelvane_resources target)
  cmake_parse_arguments(ARG "" "OUTPUT" "SOURCES" ${ARGN})
  if(NOT ARG_OUTPUT OR NOT ARG_SOURCES)
    message(FATAL_ERROR "kelvane_resources(${target}) needs OUTPUT and SOURCES")
  endif()
  get_filename_component(output ${ARG_OUTPUT} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_BINARY_DIR})
  set(sources)
  foreach(source ${ARG_SOURCES})
    get_filename_component(source ${source} ABSOLUTE)
    list(APPEND sources ${source})
  endforeach()
  get_filename_component(output_dir ${output} DIRECTORY)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${output_dir}
    COMMAND $<TARGET_FILE:rezc> -o ${output} ${sources}
    DEPENDS rezc ${sources}
    COMMENT "Compiling resources into ${output}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${output})
  set_target_properties(${target} PROPERTIES KELVANE_RESOURCE_FILE ${output})
endfunction()
