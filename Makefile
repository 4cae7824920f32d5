# The two commands of the README: `make run` builds and starts the game,
# `make test` installs what the tests need, then builds and runs them plainly
# and under AddressSanitizer and UndefinedBehaviorSanitizer.

BUILD_DIR ?= build
ASAN_DIR ?= build-asan
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
TEST_PACKAGES := cmake g++ make libgtest-dev libgmock-dev libvterm-dev pkg-config

.PHONY: all build run test test-plain test-asan deps bench fuzz install clean

all: build

build:
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD_DIR) -j $(JOBS) --target virpeloka

run: build
	./$(BUILD_DIR)/virpeloka

# Installs the Debian packages the tests need when any is missing.
deps:
	@bash scripts/install-packages.sh $(TEST_PACKAGES)

test: deps test-plain test-asan

test-plain:
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVIRPELOKA_WERROR=ON -DVIRPELOKA_REQUIRE_TESTS=ON >/dev/null
	cmake --build $(BUILD_DIR) -j $(JOBS)
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

test-asan:
	cmake -S . -B $(ASAN_DIR) -DCMAKE_BUILD_TYPE=Debug -DVIRPELOKA_WERROR=ON -DVIRPELOKA_SANITIZE=ON -DVIRPELOKA_REQUIRE_TESTS=ON >/dev/null
	cmake --build $(ASAN_DIR) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --test-dir $(ASAN_DIR) --output-on-failure -j $(JOBS)

# Benchmarks: output cost against an ncurses reference, idle CPU, pauses,
# start-up time and memory. Figures go to the README by hand.
bench:
	bash bench/run.sh

# Fuzzing with libFuzzer (clang): FUZZ_SECONDS per target.
FUZZ_SECONDS ?= 60
fuzz:
	FUZZ_SECONDS=$(FUZZ_SECONDS) bash fuzz/run.sh

install: build
	cmake --install $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR) $(ASAN_DIR)
