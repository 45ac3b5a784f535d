# End-to-end tests of the ISO 9660 side's building blocks: a test-only
# driver (iso_image_writer) walks a fixture tree with them and writes a pure
# ISO 9660 + Joliet image, which xorriso, isoinfo, libcdio's iso-info and
# iso-read, and 7-Zip read back. One ctest test per reader, iso.<reader>,
# sharing the tree and the image through fixtures, in iso/ of the build
# folder. A missing reader makes its test skip, except under CI, where it
# fails.

add_executable(iso_image_writer ${CMAKE_CURRENT_SOURCE_DIR}/iso/iso_image_writer.cpp)
target_link_libraries(iso_image_writer PRIVATE pp_builder)

set(iso_command bash ${CMAKE_CURRENT_SOURCE_DIR}/iso/iso_readers_test.sh
  --writer $<TARGET_FILE:iso_image_writer>
  --work ${CMAKE_BINARY_DIR}/iso)

add_test(NAME iso.image COMMAND ${iso_command} image)
set_tests_properties(iso.image PROPERTIES
  FIXTURES_SETUP iso_image LABELS iso TIMEOUT 600)

foreach(reader xorriso isoinfo libcdio 7zip)
  add_test(NAME iso.${reader} COMMAND ${iso_command} ${reader})
  set_tests_properties(iso.${reader} PROPERTIES
    FIXTURES_REQUIRED iso_image SKIP_RETURN_CODE 77 LABELS iso TIMEOUT 900)
endforeach()

add_test(NAME iso.cleanup COMMAND ${iso_command} cleanup)
set_tests_properties(iso.cleanup PROPERTIES
  FIXTURES_CLEANUP iso_image LABELS iso TIMEOUT 300)
