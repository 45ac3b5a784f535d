# Boot tests: bootable images of one tree (boot programs, ISOLINUX, GRUB's
# EFI image, the kernel check's kernel with an initrd, and a sparse file of
# 5 GiB), each booted in qemu with SeaBIOS for its BIOS entry and with OVMF
# for its UEFI entry, its catalog checked with xorriso and isoinfo. One
# ctest test per image, boot.<case>, sharing the tree through a fixture
# (boot.grub makes a small one of its own); everything they make lives in
# boot/ of the build folder, and each image is removed once checked. Their
# cost (seconds on two cores) starts them before the short tests; one at a
# time, so that no more than one image of more than 5 GiB takes disk space
# beside those of the end-to-end tests.

set(boot_command bash ${CMAKE_CURRENT_SOURCE_DIR}/boot/boot_test.sh
  --binary $<TARGET_FILE:platterpress>
  --walker ${e2e_walker}
  --work ${CMAKE_BINARY_DIR}/boot
  --vm-cache ${PLATTERPRESS_VM_CACHE})  # set in vm/vm.cmake

add_test(NAME boot.programs COMMAND ${boot_command} programs)
set_tests_properties(boot.programs PROPERTIES
  FIXTURES_SETUP boot_programs SKIP_RETURN_CODE 77 LABELS boot TIMEOUT 300)

# A sanitized build makes the same bytes: there it is the making that is
# checked, and the catalog; booting and reading again would only cost time.
if(PLATTERPRESS_SANITIZE)
  set(boot_steps image catalog cleanup)
else()
  set(boot_steps image check)
endif()

foreach(case sector table efi both mbr usb grub)
  add_test(NAME boot.${case} COMMAND ${boot_command} ${boot_steps} ${case})
  set_tests_properties(boot.${case} PROPERTIES
    FIXTURES_REQUIRED boot_programs SKIP_RETURN_CODE 77 LABELS boot TIMEOUT 900 COST 40
    RESOURCE_LOCK boot_image)
endforeach()
