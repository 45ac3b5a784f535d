# Security tests: root builds images of trees, and into folders, that an
# unprivileged user owns and changes while the build runs. The attacker's
# moves are small programs of the tests' own (programs/*.c, one executable
# each, security_NAME), run under that user's ids while the real binary
# builds; the gtest binary (tests/security/*_test.cpp) races them many times
# within a bounded time. Without root the races say SKIPPED (under CI they
# fail: CI runs as root).
pp_test_binary(security pp_builder pp_shell)

if(TARGET security_test)
  # The input tests' fixtures run the program and the readers as children.
  target_sources(security_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/inputs/program_helpers.cpp)
  file(GLOB security_programs CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/security/programs/*.c)
  foreach(source ${security_programs})
    get_filename_component(name ${source} NAME_WE)
    add_executable(security_${name} ${source})
    set_target_properties(security_${name} PROPERTIES C_STANDARD 11 C_STANDARD_REQUIRED ON)
    add_dependencies(security_test security_${name})
  endforeach()
  target_compile_definitions(security_test PRIVATE
    PLATTERPRESS_SECURITY_PROGRAMS="${CMAKE_CURRENT_BINARY_DIR}")
endif()

# The kernel reads the clamped times of a hostile tree's image (in a VM, as
# vm.selftest does); labelled vm with the other kernel checks.
add_test(NAME security.kernel_times COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/security/kernel_times.sh
  --binary $<TARGET_FILE:platterpress>
  --cache ${PLATTERPRESS_VM_CACHE}
  --work ${CMAKE_BINARY_DIR}/security-kernel-times)
set_tests_properties(security.kernel_times PROPERTIES
  SKIP_RETURN_CODE 77 LABELS "security;vm" TIMEOUT 1500)

# The preloaded library of the out-of-memory tests (allocation_fault.cpp):
# built without the sanitizers, so that one library serves both builds.
add_library(allocation_fault SHARED ${CMAKE_CURRENT_SOURCE_DIR}/security/allocation_fault.cpp)
set_target_properties(allocation_fault PROPERTIES PREFIX "")
target_compile_options(allocation_fault PRIVATE -fno-sanitize=all)
target_link_options(allocation_fault PRIVATE -fno-sanitize=all)

if(TARGET security_test)
  add_dependencies(security_test allocation_fault)
  target_compile_definitions(security_test PRIVATE
    PLATTERPRESS_ALLOCATION_FAULT="$<TARGET_FILE:allocation_fault>")
endif()
