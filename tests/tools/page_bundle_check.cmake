# The page bundle with CMake's default generator, run by CTest as `cmake -P`: a fresh tree of the
# project configured with Unix Makefiles (tests and tools left out), then only the page documents
# built. The bundled script and the copy the plug-in embeds must both be the real page, never an
# empty file: a build that embeds an empty script opens an editor with a bare header.
# Expects SOURCE_DIR.

execute_process(COMMAND mktemp -d --tmpdir velorin-page-bundle-XXXXXX
  OUTPUT_VARIABLE tree OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE made)
if(NOT made EQUAL 0 OR tree STREQUAL "")
  message(FATAL_ERROR "no temporary folder for the tree")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${tree} -G "Unix Makefiles"
    -DVELORIN_BUILD_TESTS=OFF -DVELORIN_BUILD_TOOLS=OFF
  OUTPUT_QUIET RESULT_VARIABLE configured)
if(NOT configured EQUAL 0)
  file(REMOVE_RECURSE ${tree})
  message(FATAL_ERROR "the project did not configure with Unix Makefiles (exit ${configured})")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${tree} --target velorin_page_documents
  OUTPUT_QUIET RESULT_VARIABLE built)

# What the build wrote: the bundle, and the size the embedding recorded for it.
file(GLOB bundle ${tree}/plugin/page/app.js)
set(bundle_bytes 0)
if(bundle)
  file(SIZE ${bundle} bundle_bytes)
endif()
set(embedded_bytes 0)
file(GLOB header ${tree}/plugin/page-data/BinaryData.h)
if(header)
  file(STRINGS ${header} size_line REGEX "app_jsSize = [0-9]+")
  string(REGEX MATCH "[0-9]+" embedded_bytes "${size_line}")
endif()
file(REMOVE_RECURSE ${tree})

if(NOT built EQUAL 0)
  message(FATAL_ERROR "the page documents did not build with Unix Makefiles (exit ${built})")
endif()
if(bundle_bytes LESS 100000 OR NOT embedded_bytes EQUAL bundle_bytes)
  message(FATAL_ERROR "the page script is ${bundle_bytes} bytes and the plug-in embeds ${embedded_bytes}: "
    "the editor would show an empty page")
endif()
message(STATUS "page script: ${bundle_bytes} bytes, embedded whole")
