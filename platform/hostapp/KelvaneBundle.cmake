# kelvane_bundle(<target> [NAME <name>] [IDENTIFIER <id>] [RESOURCES <file>]
#                [DIRECTORY <dir>])
#
# Packages a MODULE library as a bundle the host stand-in loads:
#   <dir>/<name>.bundle/Contents/MacOS/<name>.so
#                      /Contents/Resources/<name>.rsrc   (RESOURCES, copied after each build)
#                      /Contents/Info.plist              (identifier and executable name)
#
# The bundle takes the toolbox from the host program when it is loaded (the
# program exports it, see platform/hostapp/CMakeLists.txt).  Linking a copy
# into the bundle would give the module a second toolbox behind the same
# names and trip AddressSanitizer's one-definition check, so the toolbox
# archive is left out of the bundle's link even where it comes in through
# the libraries the module links (they still give their include paths):
# the link item is replaced by a search-path option that adds no code.
# The bundle's own libraries must hold no state the host shares.
set(KELVANE_BUNDLE_PLIST_TEMPLATE "${CMAKE_CURRENT_LIST_DIR}/Info.plist.in" CACHE INTERNAL
    "Info.plist template of module bundles")

function(kelvane_bundle target)
  cmake_parse_arguments(ARG "" "NAME;IDENTIFIER;RESOURCES;DIRECTORY" "" ${ARGN})
  if(NOT ARG_NAME)
    set(ARG_NAME ${target})
  endif()
  if(NOT ARG_DIRECTORY)
    set(ARG_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  if(NOT ARG_IDENTIFIER)
    set(ARG_IDENTIFIER "com.zelvo.orvell.${ARG_NAME}")
  endif()
  set(bundle ${ARG_DIRECTORY}/${ARG_NAME}.bundle)
  set_target_properties(${target} PROPERTIES
    PREFIX "" SUFFIX ".so" OUTPUT_NAME ${ARG_NAME}
    LIBRARY_OUTPUT_DIRECTORY ${bundle}/Contents/MacOS
    KELVANE_BUNDLE_DIR ${bundle})
  target_include_directories(${target} PRIVATE
    $<TARGET_PROPERTY:toolbox,INTERFACE_INCLUDE_DIRECTORIES>)

  # Leave the toolbox archive out of the link (see above).
  set(CMAKE_LINK_LIBRARY_USING_KELVANE_HOST_PROVIDED "LINKER:-rpath-link=<LIBRARY>" PARENT_SCOPE)
  set(CMAKE_LINK_LIBRARY_USING_KELVANE_HOST_PROVIDED_SUPPORTED TRUE PARENT_SCOPE)
  set_property(TARGET ${target} PROPERTY LINK_LIBRARY_OVERRIDE_toolbox KELVANE_HOST_PROVIDED)

  set(BUNDLE_NAME ${ARG_NAME})
  set(BUNDLE_IDENTIFIER ${ARG_IDENTIFIER})
  set(BUNDLE_EXECUTABLE ${ARG_NAME}.so)
  configure_file(${KELVANE_BUNDLE_PLIST_TEMPLATE} ${bundle}/Contents/Info.plist @ONLY)
  if(ARG_RESOURCES)
    # The copy is a rule of its own on the resource file, so that a change to
    # the resources alone refreshes the bundle without relinking its code.
    set(copied ${bundle}/Contents/Resources/${ARG_NAME}.rsrc)
    add_custom_command(OUTPUT ${copied}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${bundle}/Contents/Resources
      COMMAND ${CMAKE_COMMAND} -E copy ${ARG_RESOURCES} ${copied}
      DEPENDS ${ARG_RESOURCES}
      VERBATIM)
    add_custom_target(${target}_bundle_resources DEPENDS ${copied})
    add_dependencies(${target} ${target}_bundle_resources)
  else()
    file(MAKE_DIRECTORY ${bundle}/Contents/Resources)
  endif()
endfunction()
