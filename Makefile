# `make run` and `make test` each set up a fresh Debian 12 machine first
# (tools/setup.sh skips what is already there), then build.
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 30

.PHONY: run test setup bench fuzz screenshots

setup:
	bash tools/setup.sh

# Every test: the unit and integration tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, and each fuzz target for a bounded time.
# The test build keeps line tables only (-g1): a sanitizer's report and a
# debugger's backtrace still name each function with file and line, while
# the objects are a quarter smaller for the assembler, the linker and the disk.
# A debugger shows no local variables or arguments in it; a build configured
# by hand with CMAKE_BUILD_TYPE=Debug keeps full debug information.
# The sources are compiled in batches of eight (CMAKE_UNITY_BUILD, see
# CMakeLists.txt), which halves the build's CPU time; a build configured by
# hand compiles each source alone, which suits editing one of them.
test: setup
	cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DRIDAZ_SANITIZE=ON \
	  -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_UNITY_BUILD=ON
	cmake --build build/test -j $(JOBS) --target ridaz-tests
	FUZZ_SECONDS=$(FUZZ_SECONDS) bash tools/run-fuzzers.sh
	cd build/test && ctest -j $(JOBS) --output-on-failure

# Only the program and the development server: the tests and benchmarks are
# built by `make test` and `make bench`.
run: setup
	cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build build/release -j $(JOBS) --target ridaz ridaz-devserver
	bash tools/run.sh

bench: setup
	cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build build/release -j $(JOBS)
	for b in build/release/bench/bench_*; do "$$b" || exit 1; done

fuzz: setup
	FUZZ_SECONDS=$(FUZZ_SECONDS) bash tools/run-fuzzers.sh

# The program under Xvfb through scripted journeys, one PNG per screen into
# docs/screenshots/ (the README shows them).
screenshots: setup
	cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build build/release -j $(JOBS) --target ridaz-screenshots
	mkdir -p docs/screenshots
	xvfb-run -a -s "-screen 0 1280x800x24" build/release/tests/ridaz-screenshots docs/screenshots
