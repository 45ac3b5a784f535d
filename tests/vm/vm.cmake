# vm.selftest: the kernel reader check (vm_check.sh) must fail changed data,
# a differing tree and an image it cannot mount, and pass a good image. It
# shares the kernel cache with the end-to-end kernel check (e2e.cmake).
#
# The kernel and busybox that the VM boots are downloaded once into this
# folder; another build folder may share it (the sanitized build of make
# check uses that of the release build).
set(PLATTERPRESS_VM_CACHE ${CMAKE_BINARY_DIR}/vm-cache CACHE PATH
  "where the kernel check keeps the kernel and busybox it downloads")

add_test(NAME vm.selftest COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/vm/selftest.sh
  --binary $<TARGET_FILE:platterpress>
  --cache ${PLATTERPRESS_VM_CACHE}
  --work ${CMAKE_BINARY_DIR}/vm-selftest)
set_tests_properties(vm.selftest PROPERTIES
  SKIP_RETURN_CODE 77 LABELS vm TIMEOUT 1500 COST 30)
