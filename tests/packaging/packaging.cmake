# Checks of what a user installs: the man page, `make install` and `make deb`.
set(pp_packaging_work ${CMAKE_BINARY_DIR}/packaging)

add_test(NAME packaging.man_page
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/man_page_test.sh --page ${CMAKE_SOURCE_DIR}/doc/platterpress.1
    --table ${CMAKE_SOURCE_DIR}/shell/options.cpp)

# Both run the Makefile on a release build of their own, in one folder that
# they share and take turns at. The packaged binary is a release build
# whatever this tree is, so the sanitized tree has nothing to add here.
if(NOT PLATTERPRESS_SANITIZE)
  foreach(pp_check install deb)
    add_test(NAME packaging.${pp_check}
      COMMAND ${CMAKE_CURRENT_LIST_DIR}/${pp_check}_test.sh
        --source ${CMAKE_SOURCE_DIR} --work ${pp_packaging_work})
    set_tests_properties(packaging.${pp_check} PROPERTIES
      RESOURCE_LOCK packaging_build TIMEOUT 1800 COST 30)
  endforeach()
endif()
