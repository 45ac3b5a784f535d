# End-to-end tests of -p images: one tree of links, hard links, modes,
# owners and special files (make_posix_tree in tests/harness.sh), an image of
# it per revision, read back by udfinfo, udfclient, libudfread and 7-Zip
# (e2e.posix.<reader>.<rev>; 7-Zip reads no metadata partition: not for
# 2.50) and by the Linux kernel in a VM, every revision in one boot
# (e2e.posix.kernel). Everything they make lives in e2e-posix/
# of the build folder. Uses the walker that e2e.cmake builds and the VM cache
# that vm/vm.cmake sets.

set(posix_command bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/posix_test.sh
  --binary $<TARGET_FILE:platterpress>
  --work ${CMAKE_BINARY_DIR}/e2e-posix
  --walker ${e2e_walker}
  --vm-cache ${PLATTERPRESS_VM_CACHE})  # set in vm/vm.cmake

add_test(NAME e2e.posix.tree COMMAND ${posix_command} tree)
set_tests_properties(e2e.posix.tree PROPERTIES
  FIXTURES_SETUP e2e_posix_tree LABELS e2e TIMEOUT 300)

foreach(rev 2.01 1.50 1.02 2.50)
  add_test(NAME e2e.posix.image.${rev} COMMAND ${posix_command} --revision ${rev} image)
  set_tests_properties(e2e.posix.image.${rev} PROPERTIES
    FIXTURES_SETUP e2e_posix_image_${rev} FIXTURES_REQUIRED e2e_posix_tree
    LABELS e2e TIMEOUT 300)

  set(readers udfinfo udfclient udfread 7zip iso)
  if(rev STREQUAL 2.50)
    list(FILTER readers EXCLUDE REGEX "^7zip$")
  endif()
  foreach(reader ${readers})
    add_test(NAME e2e.posix.${reader}.${rev}
      COMMAND ${posix_command} --revision ${rev} ${reader})
    set_tests_properties(e2e.posix.${reader}.${rev} PROPERTIES
      FIXTURES_REQUIRED "e2e_posix_tree;e2e_posix_image_${rev}"
      SKIP_RETURN_CODE 77 LABELS e2e TIMEOUT 300)
  endforeach()

  add_test(NAME e2e.posix.cleanup.${rev} COMMAND ${posix_command} --revision ${rev} cleanup)
  set_tests_properties(e2e.posix.cleanup.${rev} PROPERTIES
    FIXTURES_CLEANUP e2e_posix_image_${rev} LABELS e2e TIMEOUT 60)
endforeach()

# The kernel's udf driver reads the images of every revision in one boot,
# every field it keeps: owners, modes, link counts, targets, devices,
# microseconds.
add_test(NAME e2e.posix.kernel COMMAND ${posix_command}
  --revision 2.01 --revision 1.50 --revision 1.02 --revision 2.50 kernel)
set_tests_properties(e2e.posix.kernel PROPERTIES
  FIXTURES_REQUIRED "e2e_posix_tree;e2e_posix_image_2.01;e2e_posix_image_1.50;e2e_posix_image_1.02;e2e_posix_image_2.50"
  SKIP_RETURN_CODE 77 LABELS "e2e;vm" TIMEOUT 1500 COST 40 RESOURCE_LOCK e2e_posix_kernel)
