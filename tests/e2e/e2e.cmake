# End-to-end tests: platterpress builds images of a generated tree for both
# revisions, and real UDF readers (7-Zip, udfinfo, udfclient, libudfread)
# read them back. One ctest test per revision and reader, e2e.<reader>.<rev>,
# sharing one tree and one image per revision through fixtures; everything
# they make lives in e2e/ of the build folder.
#
# A missing reader makes its test skip, except under CI, where it fails. The
# same holds for libudfread: CI requires it here, elsewhere the walker is
# left out and its tests skip.

find_package(PkgConfig)
if(DEFINED ENV{CI})
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(UDFREAD REQUIRED IMPORTED_TARGET libudfread)
elseif(PKG_CONFIG_FOUND)
  pkg_check_modules(UDFREAD IMPORTED_TARGET libudfread)
endif()

# "-" tells the script that the walker could not be built.
set(e2e_walker -)
if(UDFREAD_FOUND)
  add_executable(udfread_walk ${CMAKE_CURRENT_SOURCE_DIR}/e2e/udfread_walk.c)
  set_target_properties(udfread_walk PROPERTIES C_STANDARD 11 C_STANDARD_REQUIRED ON)
  # It digests more than a gigabyte per image: optimize it in every build type.
  target_compile_options(udfread_walk PRIVATE -O2)
  target_link_libraries(udfread_walk PRIVATE PkgConfig::UDFREAD)
  set(e2e_walker $<TARGET_FILE:udfread_walk>)
endif()

set(e2e_command bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/readers_test.sh
  --binary $<TARGET_FILE:platterpress>
  --work ${CMAKE_BINARY_DIR}/e2e
  --walker ${e2e_walker}
  --vm-cache ${PLATTERPRESS_VM_CACHE})  # set in vm/vm.cmake

add_test(NAME e2e.tree COMMAND ${e2e_command} tree)
set_tests_properties(e2e.tree PROPERTIES
  FIXTURES_SETUP e2e_tree LABELS e2e TIMEOUT 300)

foreach(rev 2.01 1.50)
  add_test(NAME e2e.image.${rev} COMMAND ${e2e_command} --revision ${rev} image)
  set_tests_properties(e2e.image.${rev} PROPERTIES
    FIXTURES_SETUP e2e_image_${rev} FIXTURES_REQUIRED e2e_tree
    LABELS e2e TIMEOUT 900)

  foreach(reader 7zip udfinfo udfclient udfread)
    add_test(NAME e2e.${reader}.${rev} COMMAND ${e2e_command} --revision ${rev} ${reader})
    set_tests_properties(e2e.${reader}.${rev} PROPERTIES
      FIXTURES_REQUIRED "e2e_tree;e2e_image_${rev}"
      SKIP_RETURN_CODE 77 LABELS e2e TIMEOUT 900)
  endforeach()

  # Drops what the readers extracted, and the image once all of them passed.
  add_test(NAME e2e.cleanup.${rev} COMMAND ${e2e_command} --revision ${rev} cleanup)
  set_tests_properties(e2e.cleanup.${rev} PROPERTIES
    FIXTURES_CLEANUP e2e_image_${rev} LABELS e2e TIMEOUT 300)
endforeach()

# The Linux kernel's udf driver reads the images of both revisions in one VM
# boot. It requires both image fixtures, so neither cleanup removes an image
# before the VM has read it.
add_test(NAME e2e.kernel COMMAND ${e2e_command} kernel)
set_tests_properties(e2e.kernel PROPERTIES
  FIXTURES_REQUIRED "e2e_tree;e2e_image_2.01;e2e_image_1.50"
  SKIP_RETURN_CODE 77 LABELS "e2e;vm" TIMEOUT 1500)

# How file data reaches the image: the in-kernel copy and the read and write
# loop make identical images, and on XFS and btrfs loop file systems (as
# root) the image shares its large files' extents with their sources.
set(e2e_copy_command bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/copy_test.sh
  --binary $<TARGET_FILE:platterpress>
  --work ${CMAKE_BINARY_DIR}/e2e-copy
  --shim $<TARGET_FILE:fault_shim>
  --walker ${e2e_walker})
foreach(step identical reflink)
  add_test(NAME e2e.copy.${step} COMMAND ${e2e_copy_command} ${step})
  set_tests_properties(e2e.copy.${step} PROPERTIES
    SKIP_RETURN_CODE 77 LABELS e2e TIMEOUT 300)
endforeach()
