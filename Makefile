# Thin wrapper over CMake; see README.md.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps build run test bench clean test-asan fuzz lint
# Extra options for the first configuration of a build folder; .ci/run passes -DPIXMOOR_WERROR=ON.
CMAKE_FLAGS ?=

all: build

deps:
	@bash scripts/install-deps.sh

$(BUILD_DIR)/CMakeCache.txt:
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)

build: deps $(BUILD_DIR)/CMakeCache.txt
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	$(BUILD_DIR)/pixmoor

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

# Only the end-to-end scenarios (the real window under Xvfb); screenshots in $(BUILD_DIR)/e2e-shots.
.PHONY: test-e2e
test-e2e: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -R '^e2e\.'

# Static checks: the include direction of src/, the C++ format, clang-tidy over src/ (with the
# build folder's compile commands) and eslint over the page.
lint: build
	bash scripts/lint.sh $(BUILD_DIR) $(JOBS)

# Screenshots of the real window for review (light and dark, start and smallest size, every run
# state and failure message), in $(BUILD_DIR)/screens.
.PHONY: screenshots
screenshots: build
	ctest --test-dir $(BUILD_DIR) -R '^window\.packages$$' > /dev/null
	cd tests/e2e && PIXMOOR_WINDOW_BINARY=$(abspath $(BUILD_DIR))/pixmoor PIXMOOR_SCREENS=$(abspath $(BUILD_DIR))/screens \
	  xvfb-run -a -s "-screen 0 1600x1000x24" node screens.mjs

# Kernel benchmarks build in their own folder so they never change the test build's options.
BENCH_DIR ?= build-bench

bench: deps
	cmake -S . -B $(BENCH_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DPIXMOOR_BUILD_BENCH=ON -DPIXMOOR_BUILD_TESTS=OFF
	cmake --build $(BENCH_DIR) -j $(JOBS) --target pixmoor_kernel_bench pixmoor_quality_guard
	$(BENCH_DIR)/bench/pixmoor_kernel_bench
	$(MAKE) bench-batch
	$(MAKE) bench-jxl

# The batch benchmark against peers (bench/batch.sh): installs them and builds the corpus on first
# use. Options go through BATCH_ARGS, e.g. make bench-batch BATCH_ARGS="-r 5 -s jpeg".
.PHONY: bench-batch
bench-batch: build
	bash bench/batch.sh --invoke $(BUILD_DIR)/pixmoor-invoke $(BATCH_ARGS)

# JPEG XL beside cjxl and vips, and the lossless recompression's saving (bench/jxl.sh).
.PHONY: bench-jxl
bench-jxl: build
	bash bench/jxl.sh --invoke $(BUILD_DIR)/pixmoor-invoke

# The unit and command-line tests under AddressSanitizer + UndefinedBehaviorSanitizer, in their
# own folder; the CLI tests drive that folder's pixmoor-invoke. The window, the page and the
# install layout are not built there; `make test` covers them.
ASAN_DIR ?= build-asan
ASAN_FLAGS = -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer

test-asan: deps
	cmake -S . -B $(ASAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  "-DCMAKE_C_FLAGS=$(ASAN_FLAGS)" "-DCMAKE_CXX_FLAGS=$(ASAN_FLAGS)" "-DCMAKE_EXE_LINKER_FLAGS=$(ASAN_FLAGS)"
	cmake --build $(ASAN_DIR) -j $(JOBS) --target pixmoor-invoke pixmoor-invoke-without-hevc pixmoor_unit_tests \
	  pixmoor_heic_fallback_tests
	rm -f $(ASAN_DIR)/sanitizer.*
	ASAN_OPTIONS=detect_leaks=1:log_path=$(abspath $(ASAN_DIR))/sanitizer \
	UBSAN_OPTIONS=print_stacktrace=1:log_path=$(abspath $(ASAN_DIR))/sanitizer \
	  ctest --test-dir $(ASAN_DIR) --output-on-failure -j $(JOBS) -E '^(page|window|shell|install|e2e)\.|_NOT_BUILT$$'
	@if ls $(ASAN_DIR)/sanitizer.* >/dev/null 2>&1; then cat $(ASAN_DIR)/sanitizer.*; exit 1; fi

# Every fuzz target for FUZZ_SECONDS each (clang + libFuzzer, folder build-fuzz); fails on any crash.
FUZZ_SECONDS ?= 60

fuzz: deps
	FUZZ_JOBS=$(JOBS) bash fuzz/run.sh $(FUZZ_SECONDS)

# Installs under PREFIX (DESTDIR, when given, is put in front of every path, for staging).
PREFIX ?= /usr/local

.PHONY: install package
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD_DIR) --prefix "$(PREFIX)"

# The .deb for /usr, written into $(BUILD_DIR).
package: build
	cmake --build $(BUILD_DIR) --target package

clean:
	rm -rf $(BUILD_DIR)
