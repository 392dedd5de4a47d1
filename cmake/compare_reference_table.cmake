# Runs a reference script and fails unless it writes exactly the committed
# table: cmake -DPYTHON=... -DSCRIPT=... -DTABLE=... -P compare_reference_table.cmake
# (-B: no byte-code files left beside the script in the source tree).
get_filename_component(dir "${SCRIPT}" DIRECTORY)
execute_process(COMMAND "${PYTHON}" -B "${SCRIPT}" WORKING_DIRECTORY "${dir}"
  OUTPUT_VARIABLE written RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${SCRIPT} failed: ${status}")
endif()
file(READ "${TABLE}" committed)
if(NOT written STREQUAL committed)
  message(FATAL_ERROR "${TABLE} is not what ${SCRIPT} writes now: run it again and look at the difference")
endif()
message(STATUS "${TABLE}: as ${SCRIPT} writes it")
