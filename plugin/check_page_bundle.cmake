# Run before the page documents are embedded (`cmake -DBUNDLE=<app.js> -P`): a missing or empty page
# script stops the build instead of making a plug-in whose editor shows a bare header.
if(NOT EXISTS "${BUNDLE}")
  message(FATAL_ERROR "the page script ${BUNDLE} was not bundled")
endif()
file(SIZE "${BUNDLE}" bytes)
if(bytes EQUAL 0)
  message(FATAL_ERROR "the page script ${BUNDLE} is empty")
endif()
