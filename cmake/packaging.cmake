# Install rules and the Debian package.
#   cmake --install BUILD [--prefix P]   bin/platterpress, share/man/man1/platterpress.1.gz
#   cpack (in BUILD)                     platterpress_<version>_<arch>.deb
include(GNUInstallDirs)

# Installing (and so packaging, which installs first) needs the binary only:
# the top Makefile builds it before it installs, and the tests need not build
# for a package to be made.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

install(TARGETS platterpress RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Debian policy wants man pages compressed. The page is compressed at install
# time, so that it is always the current one, whichever targets were built;
# -n leaves the name and time out of the header, so the package is the same
# from one build to the next.
set(PP_MAN_PAGE ${CMAKE_SOURCE_DIR}/doc/platterpress.1)
find_program(PP_GZIP gzip)
if(PP_GZIP)
  set(PP_MAN_PAGE_GZ ${CMAKE_BINARY_DIR}/doc/platterpress.1.gz)
  install(CODE "
    file(MAKE_DIRECTORY \"${CMAKE_BINARY_DIR}/doc\")
    execute_process(COMMAND \"${PP_GZIP}\" -9 -n -c \"${PP_MAN_PAGE}\"
      OUTPUT_FILE \"${PP_MAN_PAGE_GZ}\" RESULT_VARIABLE pp_gzip_result)
    if(NOT pp_gzip_result EQUAL 0)
      message(FATAL_ERROR \"could not compress ${PP_MAN_PAGE}\")
    endif()")
  install(FILES ${PP_MAN_PAGE_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  install(FILES ${PP_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME platterpress)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "platterpress maintainers")
set(CPACK_PACKAGE_CONTACT "platterpress maintainers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "make read-only UDF disc images from a directory tree")
set(CPACK_PACKAGE_DESCRIPTION
  "platterpress turns a directory tree into a read-only disc image in the
Universal Disk Format, revision 2.01 or 1.50, on the volume and file
structures of ECMA-167 3rd edition. The image can be burnt to a DVD or BD,
mounted through a loop device or opened with an archiver.
.
Every directory and regular file is recorded with its contents and times,
with no owner and read and execute permission for all; symbolic links and
special files are left out with a warning.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_NAME platterpress)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "platterpress maintainers")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
find_program(PP_DPKG dpkg)
if(PP_DPKG)
  execute_process(COMMAND ${PP_DPKG} --print-architecture
    OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE
    OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()
# dpkg-shlibdeps names the exact libc and libstdc++ versions the binary needs;
# CPack also needs file(1) to find the binaries to ask it about. Without them
# the package asks for the libraries of the machine that built it, which is
# more than needed but never too little.
find_program(PP_DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(PP_FILE file)
if(PP_DPKG_SHLIBDEPS AND PP_FILE)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  execute_process(COMMAND getconf GNU_LIBC_VERSION
    OUTPUT_VARIABLE pp_libc OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  string(REGEX MATCH "[0-9]+\\.[0-9]+" pp_libc "${pp_libc}")
  set(pp_libstdcxx "libstdc++6")
  if(CMAKE_CXX_COMPILER_ID STREQUAL GNU)
    string(REGEX MATCH "^[0-9]+" pp_gcc "${CMAKE_CXX_COMPILER_VERSION}")
    set(pp_libstdcxx "libstdc++6 (>= ${pp_gcc})")
  endif()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= ${pp_libc}), libgcc-s1, ${pp_libstdcxx}")
endif()

include(CPack)
