# Writes the bundled patch reader (IN) into a C++ source (OUT) as the text kPatchScriptText, run by
# the build as `cmake -P`.
file(READ ${IN} text)
set(delimiter "velorin_js")
string(FIND "${text}" ")${delimiter}\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${IN} holds the raw string's delimiter")
endif()
file(WRITE ${OUT} "// Written by the build from tools/velorin-render/patch-reading.js (bundled); not edited by hand.\n"
  "namespace velorin_render {\nextern const char kPatchScriptText[];\n"
  "const char kPatchScriptText[] = R\"${delimiter}(${text})${delimiter}\";\n}\n")
