# The factory bank's check, run by CTest as `cmake -P`: the bank migrated and expanded as the page
# applies it (export-bank.mjs), then every preset played through the processor with its audition
# notes and as a player meets it (bank-audition --check, two presets at a time), which fails when
# a preset breaks one of the bank's rules.
# Expects NODE, EXPORT_SCRIPT, REGISTRY, AUDITION and OUT.

file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
execute_process(COMMAND ${NODE} ${EXPORT_SCRIPT} ${REGISTRY}
  OUTPUT_FILE ${OUT}/migrated.json RESULT_VARIABLE exported)
if(NOT exported EQUAL 0)
  message(FATAL_ERROR "export-bank.mjs refused the bank (exit ${exported})")
endif()
execute_process(COMMAND ${AUDITION} --bank ${OUT}/migrated.json --out ${OUT}/takes --table ${OUT}/bank-table.md --check --jobs 2
  RESULT_VARIABLE checked)
if(NOT checked EQUAL 0)
  message(FATAL_ERROR "a factory preset breaks a rule of the bank: see ${OUT}/bank-table.md")
endif()
