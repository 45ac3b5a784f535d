# Fault-injection tests: a preloaded library that fails chosen file calls of
# the real binary, and the gtest binary (tests/robustness/*_test.cpp) that
# drives the binary through it. The library is built without the
# sanitizers, so that one and the same library serves both builds; the test
# tells a sanitized binary to accept a library preloaded ahead of its
# runtime.

add_library(fault_shim SHARED ${CMAKE_CURRENT_SOURCE_DIR}/robustness/fault_shim.c)
set_target_properties(fault_shim PROPERTIES C_STANDARD 11 C_STANDARD_REQUIRED ON PREFIX "")
target_compile_options(fault_shim PRIVATE -fno-sanitize=all -U_FORTIFY_SOURCE)
target_link_options(fault_shim PRIVATE -fno-sanitize=all)
target_link_libraries(fault_shim PRIVATE ${CMAKE_DL_LIBS})

if(TARGET robustness_test)
  # The builder's test fixtures (scratch trees, recorded messages, image
  # reading) serve the in-process cases as well.
  target_sources(robustness_test PRIVATE
    ${CMAKE_CURRENT_SOURCE_DIR}/builder/builder_test_helpers.cpp)
  target_compile_definitions(robustness_test PRIVATE
    PLATTERPRESS_FAULT_SHIM="$<TARGET_FILE:fault_shim>")
  add_dependencies(robustness_test fault_shim platterpress)
endif()
