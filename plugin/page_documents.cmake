# The editor's page documents, built and embedded into the plug-in (included by CMakeLists.txt).
#
# The page script: esbuild bundles the ES modules under web/src into the one served app.js at build
# time (the factory bank stays a module of its own, served beside it). The bundle is only ever
# written by that command, never created while CMake configures: a file made then would be newer
# than every source, and a generator that goes by file times (Unix Makefiles) would never bundle.
find_program(VELORIN_ESBUILD esbuild REQUIRED)
file(GLOB_RECURSE VELORIN_PAGE_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/web/src/*.js)
set(VELORIN_PAGE_BUNDLE ${CMAKE_CURRENT_BINARY_DIR}/page/app.js)
add_custom_command(OUTPUT ${VELORIN_PAGE_BUNDLE}
  COMMAND ${VELORIN_ESBUILD} ${PROJECT_SOURCE_DIR}/web/src/main.js --bundle --format=esm --target=es2022
    --external:../../presets/factory-bank.mjs --log-level=warning --outfile=${VELORIN_PAGE_BUNDLE}
  DEPENDS ${VELORIN_PAGE_SOURCES}
  COMMENT "Bundling the page script"
  VERBATIM)
add_custom_target(velorin_page_bundle DEPENDS ${VELORIN_PAGE_BUNDLE})

# The page documents, embedded as BinaryData::<name> (index_html, app_js, style_css, factorybank_mjs),
# and the bridge script that the page's server puts into the page (bridge_js). JUCE's
# juce_add_binary_data wants every input to exist at configure time and reruns only when its list of
# inputs changes, so the embedding is declared here: the same juceaide step, run again whenever a
# document changes, and refusing a bundle that is empty.
set(VELORIN_PAGE_DOCUMENTS ${PROJECT_SOURCE_DIR}/web/index.html ${VELORIN_PAGE_BUNDLE}
  ${PROJECT_SOURCE_DIR}/web/style.css ${PROJECT_SOURCE_DIR}/web/presets/factory-bank.mjs
  ${CMAKE_CURRENT_SOURCE_DIR}/webview/bridge.js)
set(VELORIN_PAGE_DATA_DIR ${CMAKE_CURRENT_BINARY_DIR}/page-data)
set(VELORIN_PAGE_DATA_LIST ${VELORIN_PAGE_DATA_DIR}/input_file_list)
list(JOIN VELORIN_PAGE_DOCUMENTS "\n" VELORIN_PAGE_DATA_LINES)
file(CONFIGURE OUTPUT ${VELORIN_PAGE_DATA_LIST} CONTENT "${VELORIN_PAGE_DATA_LINES}\n" @ONLY)
# juceaide writes one source per document and the header.
set(VELORIN_PAGE_DATA_SOURCES)
list(LENGTH VELORIN_PAGE_DOCUMENTS VELORIN_PAGE_DOCUMENT_COUNT)
foreach(index RANGE 1 ${VELORIN_PAGE_DOCUMENT_COUNT})
  list(APPEND VELORIN_PAGE_DATA_SOURCES ${VELORIN_PAGE_DATA_DIR}/BinaryData${index}.cpp)
endforeach()
add_custom_command(OUTPUT ${VELORIN_PAGE_DATA_SOURCES} ${VELORIN_PAGE_DATA_DIR}/BinaryData.h
  COMMAND ${CMAKE_COMMAND} -DBUNDLE=${VELORIN_PAGE_BUNDLE} -P ${CMAKE_CURRENT_SOURCE_DIR}/check_page_bundle.cmake
  COMMAND juce::juceaide binarydata BinaryData BinaryData.h ${VELORIN_PAGE_DATA_DIR} ${VELORIN_PAGE_DATA_LIST}
  DEPENDS ${VELORIN_PAGE_DOCUMENTS} ${VELORIN_PAGE_DATA_LIST} ${CMAKE_CURRENT_SOURCE_DIR}/check_page_bundle.cmake
  WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
  COMMENT "Embedding the page documents"
  VERBATIM)
# The documents alone, without compiling them: what the build check of the page builds.
add_custom_target(velorin_page_documents DEPENDS ${VELORIN_PAGE_DATA_SOURCES} ${VELORIN_PAGE_DATA_DIR}/BinaryData.h)
add_dependencies(velorin_page_documents velorin_page_bundle)

add_library(velorin_web_data STATIC ${VELORIN_PAGE_DATA_SOURCES})
target_include_directories(velorin_web_data INTERFACE ${VELORIN_PAGE_DATA_DIR})
target_compile_definitions(velorin_web_data INTERFACE JUCE_TARGET_HAS_BINARY_DATA=1)
# One rule writes the sources: the library waits for the target that runs it.
add_dependencies(velorin_web_data velorin_page_documents)
