# libFuzzer targets, built only with -DPLATTERPRESS_FUZZ=ON and clang++, in a
# build folder of their own:
#   cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DPLATTERPRESS_FUZZ=ON
#   cmake --build build-fuzz --target fuzzers
# Each target compiles the library sources it needs itself, so that libFuzzer
# sees their coverage and the sanitizers check them; the instrumentation
# stays off every other target. tests/fuzz/run.sh runs them (make fuzz and
# make test-fuzz).
option(PLATTERPRESS_FUZZ "Build the libFuzzer targets (needs clang++)" OFF)
if(NOT PLATTERPRESS_FUZZ)
  return()
endif()
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "PLATTERPRESS_FUZZ needs clang++ (configure with -DCMAKE_CXX_COMPILER=clang++)")
endif()

set(pp_fuzz_flags -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all
                  -fno-omit-frame-pointer -g)
add_custom_target(fuzzers)

# pp_fuzzer(name folder...): tests/fuzz/<name>.cpp with every source file of
# the given folders and the folders below them (the builder's sides), but
# main.cpp.
function(pp_fuzzer name)
  set(sources ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/${name}.cpp)
  foreach(folder ${ARGN})
    file(GLOB_RECURSE folder_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
    list(FILTER folder_sources EXCLUDE REGEX "/main\\.cpp$")
    list(APPEND sources ${folder_sources})
  endforeach()
  add_executable(${name} ${sources})
  # -Wformat-signedness, which the project's flags carry for g++, is unknown
  # to clang 14: only that warning is let go, -Werror holds for the rest.
  target_compile_options(${name} PRIVATE ${pp_fuzz_flags} -Wno-unknown-warning-option)
  target_link_options(${name} PRIVATE ${pp_fuzz_flags})
  target_link_libraries(${name} PRIVATE Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  add_dependencies(fuzzers ${name})
endfunction()

pp_fuzzer(udf_string_fuzzer platform udf)
pp_fuzzer(cs0_fuzzer platform udf)
# The parser's file also holds the run sequence, which needs the whole program.
pp_fuzzer(arguments_fuzzer platform udf iso9660 partition storage builder shell)
