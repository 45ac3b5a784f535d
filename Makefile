# Thin front to CMake: `make` builds the release binary into build/,
# `make check` runs every test in a normal and in a sanitized build.
JOBS     ?= $(shell nproc 2>/dev/null || echo 2)
BUILD    ?= build
ASAN     ?= build-asan
CMAKE_FLAGS ?=

.PHONY: all check test test-asan deps deps-build clean

all: deps-build
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target platterpress

deps-build:
	@tools/deps build

deps:
	@tools/deps check

check: deps test test-asan

test:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-asan:
	cmake -S . -B $(ASAN) -DCMAKE_BUILD_TYPE=Debug -DPLATTERPRESS_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build $(ASAN) -j $(JOBS)
	ctest --test-dir $(ASAN) --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD) $(ASAN)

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
