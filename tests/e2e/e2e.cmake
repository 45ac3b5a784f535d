# End-to-end tests: platterpress builds images of a generated tree for each
# revision, and real UDF readers (udfinfo, udfclient, libudfread, 7-Zip but
# for 2.50 and 2.60, whose metadata partition it does not read, and for 1.02
# and 1.50 libdvdread) read them back. One ctest test per revision and reader, e2e.<reader>.<rev>,
# sharing one tree and one image per revision through fixtures; everything
# they make lives in e2e/ of the build folder.
#
# A missing reader makes its test skip, except under CI, where it fails. The
# same holds for libudfread and libdvdread: CI requires them here, elsewhere
# the walker or the finder is left out and its tests skip.

find_package(PkgConfig)
if(DEFINED ENV{CI})
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(UDFREAD REQUIRED IMPORTED_TARGET libudfread)
  pkg_check_modules(DVDREAD REQUIRED IMPORTED_TARGET dvdread)
elseif(PKG_CONFIG_FOUND)
  pkg_check_modules(UDFREAD IMPORTED_TARGET libudfread)
  pkg_check_modules(DVDREAD IMPORTED_TARGET dvdread)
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

# The same for the libdvdread finder.
set(e2e_finder -)
if(DVDREAD_FOUND)
  add_executable(dvdread_find ${CMAKE_CURRENT_SOURCE_DIR}/e2e/dvdread_find.c)
  set_target_properties(dvdread_find PROPERTIES C_STANDARD 11 C_STANDARD_REQUIRED ON)
  target_link_libraries(dvdread_find PRIVATE PkgConfig::DVDREAD)
  set(e2e_finder $<TARGET_FILE:dvdread_find>)
endif()

# One set of tests per kind of image: e2e.* for plain UDF images, e2e-iso.*
# for bridge images (--iso) of a tree with the ISO 9660 extras, read back by
# the UDF readers and by the ISO 9660 ones, for each of REVISIONS. The
# kernel reads the images of KERNEL_REVISIONS in one boot (prefix.kernel).
function(pp_e2e_tests prefix)
  cmake_parse_arguments(E2E "" "KERNEL_COST"
    "OPTIONS;REVISIONS;READERS;KERNEL_REVISIONS" ${ARGN})
  # A sanitized build makes the same bytes as the release build, whose images
  # every reader reads: there it is the making that is checked, and one
  # reader reads every byte back (libudfread's walker), not all again.
  set(reader_options)
  if(PLATTERPRESS_SANITIZE)
    set(E2E_READERS udfread)
    set(reader_options --reader udfread)
  endif()
  set(command bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/readers_test.sh
    --binary $<TARGET_FILE:platterpress>
    --work ${CMAKE_BINARY_DIR}/${prefix}
    --walker ${e2e_walker}
    --finder ${e2e_finder}
    --vm-cache ${PLATTERPRESS_VM_CACHE}  # set in vm/vm.cmake
    ${E2E_OPTIONS} ${reader_options})

  add_test(NAME ${prefix}.tree COMMAND ${command} tree)
  set_tests_properties(${prefix}.tree PROPERTIES
    FIXTURES_SETUP ${prefix}_tree LABELS e2e TIMEOUT 300)

  foreach(rev ${E2E_REVISIONS})
    add_test(NAME ${prefix}.image.${rev} COMMAND ${command} --revision ${rev} image)
    set_tests_properties(${prefix}.image.${rev} PROPERTIES
      FIXTURES_SETUP ${prefix}_image_${rev} FIXTURES_REQUIRED ${prefix}_tree
      LABELS e2e TIMEOUT 900)

    # libdvdread reads plain file entries only: not those of 2.01 and later;
    # 7-Zip reads no metadata partition: not the images of 2.50 and 2.60.
    set(readers ${E2E_READERS})
    if((rev STREQUAL 1.50 OR rev STREQUAL 1.02) AND NOT PLATTERPRESS_SANITIZE)
      list(APPEND readers dvdread)
    endif()
    if(rev STREQUAL 2.50 OR rev STREQUAL 2.60)
      list(FILTER readers EXCLUDE REGEX "^7zip$")
    endif()
    # The ISO 9660 sides of 1.50 and 1.02 hold the records of 2.01 over
    # other addresses: bsdtar, which extracts every byte, reads them; every
    # ISO 9660 reader reads those of 2.01 and 2.50 (readers_test.sh knows
    # the same lists).
    if(rev STREQUAL 1.50 OR rev STREQUAL 1.02)
      list(FILTER readers EXCLUDE REGEX "^(xorriso|isoinfo|libcdio|7zip-iso|pycdlib)$")
    endif()
    foreach(reader ${readers})
      add_test(NAME ${prefix}.${reader}.${rev} COMMAND ${command} --revision ${rev} ${reader})
      set_tests_properties(${prefix}.${reader}.${rev} PROPERTIES
        FIXTURES_REQUIRED "${prefix}_tree;${prefix}_image_${rev}"
        SKIP_RETURN_CODE 77 LABELS e2e TIMEOUT 900)
    endforeach()

    # Drops what the readers extracted, and the image once all of them passed.
    add_test(NAME ${prefix}.cleanup.${rev} COMMAND ${command} --revision ${rev} cleanup)
    set_tests_properties(${prefix}.cleanup.${rev} PROPERTIES
      FIXTURES_CLEANUP ${prefix}_image_${rev} LABELS e2e TIMEOUT 300)
  endforeach()

  # The Linux kernel reads the images of the revisions given in one VM boot.
  # It requires their image fixtures, so no cleanup removes an image before
  # the VM has read it. Its cost (seconds on two cores, under emulation)
  # puts it before the short tests, which fill the other core meanwhile.
  set(fixtures ${prefix}_tree)
  set(revisions)
  foreach(rev ${E2E_KERNEL_REVISIONS})
    list(APPEND fixtures ${prefix}_image_${rev})
    list(APPEND revisions --revision ${rev})
  endforeach()
  add_test(NAME ${prefix}.kernel COMMAND ${command} ${revisions} kernel)
  # The boots share the work folder of the VM.
  set_tests_properties(${prefix}.kernel PROPERTIES
    FIXTURES_REQUIRED "${fixtures}" SKIP_RETURN_CODE 77 LABELS "e2e;vm" TIMEOUT 1500
    COST ${E2E_KERNEL_COST} RESOURCE_LOCK ${prefix}_kernel)
endfunction()

# The udf driver reads the plain images of every revision but 2.60 in one
# boot; 2.60's is a small one made in that boot (readers_test.sh, kernel).
pp_e2e_tests(e2e REVISIONS 2.01 1.50 1.02 2.50 2.60 READERS 7zip udfinfo udfclient udfread
  KERNEL_REVISIONS 2.01 1.50 1.02 2.50 KERNEL_COST 120)
# A small Blu-ray tree as 2.50 through libudfread.
add_test(NAME e2e.bdmv COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/readers_test.sh
  --binary $<TARGET_FILE:platterpress> --work ${CMAKE_BINARY_DIR}/e2e --walker ${e2e_walker}
  bdmv)
set_tests_properties(e2e.bdmv PROPERTIES SKIP_RETURN_CODE 77 LABELS e2e TIMEOUT 300)
# The bridge image of 2.01 as udf, and as iso9660 with and without Joliet:
# 15 GiB through three mounts, whose 5 GiB of shared data the VM hashes
# once; the ISO 9660 side is the same for 1.50 and 1.02.
# A sanitized build makes the bridge images of 2.01 and 2.50: those of 1.50
# and 1.02 hold the same ISO 9660 records over other addresses, which the
# release run's readers read.
if(PLATTERPRESS_SANITIZE)
  set(iso_revisions 2.01 2.50)
else()
  set(iso_revisions 2.01 1.50 1.02 2.50)
endif()
pp_e2e_tests(e2e-iso OPTIONS --iso REVISIONS ${iso_revisions}
  READERS 7zip udfinfo udfclient udfread xorriso isoinfo libcdio 7zip-iso bsdtar-iso pycdlib
  KERNEL_REVISIONS 2.01 KERNEL_COST 300)

# How file data reaches the image: the in-kernel copy and the read and write
# loop make identical images, and on XFS and btrfs loop file systems (as
# root) the image shares its large files' extents with their sources.
set(e2e_copy_command bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/copy_test.sh
  --binary $<TARGET_FILE:platterpress>
  --work ${CMAKE_BINARY_DIR}/e2e-copy
  --shim $<TARGET_FILE:fault_shim>
  --walker ${e2e_walker})
foreach(step identical readahead reflink)
  add_test(NAME e2e.copy.${step} COMMAND ${e2e_copy_command} ${step})
  set_tests_properties(e2e.copy.${step} PROPERTIES
    SKIP_RETURN_CODE 77 LABELS e2e TIMEOUT 300)
endforeach()

# Joliet names and paths that readers stumble on, with and without
# --joliet-long, and the ISO volume name as given (joliet_test.sh).
add_test(NAME e2e-iso.joliet COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/joliet_test.sh
  --binary $<TARGET_FILE:platterpress>
  --work ${CMAKE_BINARY_DIR}/e2e-joliet)
set_tests_properties(e2e-iso.joliet PROPERTIES SKIP_RETURN_CODE 77 LABELS e2e TIMEOUT 300)

# The image written to standard output or a pipe, in order (pipe_test.sh).
# A sanitized build streams the small tree's images; 5 GiB of zeros through
# a pipe are the release run's.
set(e2e_pipe_command bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/pipe_test.sh
  --binary $<TARGET_FILE:platterpress>
  --work ${CMAKE_BINARY_DIR}/e2e-pipe)
set(pipe_steps same sparse stops)
if(PLATTERPRESS_SANITIZE)
  list(REMOVE_ITEM pipe_steps sparse)
endif()
foreach(step ${pipe_steps})
  add_test(NAME e2e.pipe.${step} COMMAND ${e2e_pipe_command} ${step})
  set_tests_properties(e2e.pipe.${step} PROPERTIES
    SKIP_RETURN_CODE 77 LABELS e2e TIMEOUT 300)
endforeach()

# What install media need of a bridge image: the tools of installers and
# disks on a small tree.
set(e2e_media_command bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/media_test.sh
  --binary $<TARGET_FILE:platterpress>
  --work ${CMAKE_BINARY_DIR}/e2e-media)
foreach(step isomd5)
  add_test(NAME e2e.media.${step} COMMAND ${e2e_media_command} ${step})
  set_tests_properties(e2e.media.${step} PROPERTIES
    SKIP_RETURN_CODE 77 LABELS e2e TIMEOUT 300)
endforeach()
