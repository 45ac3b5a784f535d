# End-to-end input tests: the real program on trees with awkward names and
# of extreme depth and width, read back by 7-Zip, udfinfo and libudfread.
# libudfread is the one reader that walks a tree thousands of levels deep;
# without it that part skips, except under CI, where it is required.
pp_test_binary(inputs pp_builder pp_shell)

find_package(PkgConfig)
if(DEFINED ENV{CI})
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(INPUTS_UDFREAD REQUIRED IMPORTED_TARGET libudfread)
elseif(PKG_CONFIG_FOUND)
  pkg_check_modules(INPUTS_UDFREAD IMPORTED_TARGET libudfread)
endif()
if(INPUTS_UDFREAD_FOUND)
  target_link_libraries(inputs_test PRIVATE PkgConfig::INPUTS_UDFREAD)
  target_compile_definitions(inputs_test PRIVATE PLATTERPRESS_HAVE_UDFREAD)
endif()
