# The benchmark's smoke run: tiny trees, every command once, so that bench/run
# keeps working between full runs. It measures nothing that is judged.
add_test(NAME bench.smoke
  COMMAND ${CMAKE_SOURCE_DIR}/bench/run --smoke
          --data ${CMAKE_BINARY_DIR}/bench-smoke
          --binary $<TARGET_FILE:platterpress>)
set_tests_properties(bench.smoke PROPERTIES TIMEOUT 300)
