# Thin front to CMake: `make` builds the release binary into build/,
# `make check` runs every test in a normal and in a sanitized build.
JOBS     ?= $(shell nproc 2>/dev/null || echo 2)
BUILD    ?= build
ASAN     ?= build-asan
FUZZ     ?= build-fuzz
# Seconds each fuzzer runs: FUZZ_TIME for `make fuzz', FUZZ_CHECK_TIME in
# `make check'.
FUZZ_TIME       ?= 60
FUZZ_CHECK_TIME ?= 10
CMAKE_FLAGS ?=

.PHONY: all check test test-asan test-fuzz fuzz fuzz-build deps deps-build clean

all: deps-build
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target platterpress

deps-build:
	@tools/deps build

deps:
	@tools/deps check

check: deps test test-asan test-fuzz

test:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The kernel checks (label vm) boot a VM that reads images for minutes under
# emulation; the sanitized binary's images are read by every other reader,
# so the sanitized run leaves them to the release run by default.
ASAN_CTEST_FLAGS ?= -LE vm

test-asan:
	cmake -S . -B $(ASAN) -DCMAKE_BUILD_TYPE=Debug -DPLATTERPRESS_SANITIZE=ON \
		-DPLATTERPRESS_VM_CACHE=$(abspath $(BUILD))/vm-cache $(CMAKE_FLAGS)
	cmake --build $(ASAN) -j $(JOBS)
	ctest --test-dir $(ASAN) --output-on-failure -j $(JOBS) $(ASAN_CTEST_FLAGS)

# The libFuzzer targets, built with clang++ in a folder of their own. The
# check replays the seed corpus and the regression cases, then fuzzes briefly.
fuzz-build:
	cmake -S . -B $(FUZZ) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
		-DCMAKE_CXX_COMPILER=clang++ -DPLATTERPRESS_FUZZ=ON $(CMAKE_FLAGS)
	cmake --build $(FUZZ) -j $(JOBS) --target fuzzers

test-fuzz: fuzz-build
	tests/fuzz/run.sh --build $(FUZZ) --time $(FUZZ_CHECK_TIME)

fuzz: fuzz-build
	tests/fuzz/run.sh --build $(FUZZ) --time $(FUZZ_TIME)

clean:
	rm -rf $(BUILD) $(ASAN) $(FUZZ)

.PHONY: bench
bench: all
	bench/run

# `make install` puts the binary and the man page under $(PREFIX), below
# $(DESTDIR) when that is given (staged installs, packaging).
# `make deb` leaves build/platterpress_<version>_<arch>.deb.
PREFIX  ?= /usr/local
DESTDIR ?=

.PHONY: install deb
install: deps-build
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$(PREFIX)" $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target platterpress
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD)

deb: deps-build
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target platterpress
	cd $(BUILD) && cpack -G DEB
