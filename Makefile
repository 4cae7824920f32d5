# The commands of the README: `make run` builds and starts the game,
# `make test` installs what the tests need, then builds and runs them plainly
# and under AddressSanitizer and UndefinedBehaviorSanitizer, runs the
# end-to-end tests once more on the plain POSIX host, and builds, installs,
# plays and removes the Debian package; `make test-plain` is the plain run
# alone, with nothing installed.

BUILD_DIR ?= build
ASAN_DIR ?= build-asan
POSIX_DIR ?= build-posix
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# Where `make install` puts the game (CMAKE_INSTALL_PREFIX), and the staging
# root that packagers put in front of it.
PREFIX ?= /usr/local
DESTDIR ?=
TEST_PACKAGES := cmake g++ make libgtest-dev libgmock-dev libvterm-dev pkg-config libncurses-dev tmux openssh-server openssh-client
# Every folder the Makefile and the scripts build in: bench/run.sh
# (build-bench), fuzz/run.sh and fuzz/coverage.sh (build-fuzz), the web build
# (build-web), scripts/build-deb.sh (build-deb).
BUILD_DIRS := $(BUILD_DIR) $(ASAN_DIR) $(POSIX_DIR) build-bench build-fuzz build-web build-deb \
	build-clang build-ports

.PHONY: all build run test test-plain test-clang test-ports test-asan test-posix test-deb deps bench fuzz deb install clean

all: build

build:
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX="$(PREFIX)" >/dev/null
	cmake --build $(BUILD_DIR) -j $(JOBS) --target virpeloka

run: build
	./$(BUILD_DIR)/virpeloka

# Installs the Debian packages the tests need when any is missing.
deps:
	@bash scripts/install-packages.sh $(TEST_PACKAGES)

test: deps test-plain test-asan test-posix test-clang test-ports test-deb test-web

test-plain:
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVIRPELOKA_WERROR=ON -DVIRPELOKA_REQUIRE_TESTS=ON >/dev/null
	cmake --build $(BUILD_DIR) -j $(JOBS)
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

test-asan:
	cmake -S . -B $(ASAN_DIR) -DCMAKE_BUILD_TYPE=Debug -DVIRPELOKA_WERROR=ON -DVIRPELOKA_SANITIZE=ON -DVIRPELOKA_REQUIRE_TESTS=ON >/dev/null
	cmake --build $(ASAN_DIR) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --test-dir $(ASAN_DIR) --output-on-failure -j $(JOBS)

# The end-to-end tests against the Unix host built on plain POSIX calls
# (pselect, pipe and fcntl), as where ppoll, pipe2 and prctl are missing:
# every test program labelled e2e_.
test-posix:
	cmake -S . -B $(POSIX_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVIRPELOKA_WERROR=ON -DVIRPELOKA_POSIX_ONLY=ON -DVIRPELOKA_REQUIRE_TESTS=ON >/dev/null
	cmake --build $(POSIX_DIR) -j $(JOBS)
	ctest --test-dir $(POSIX_DIR) --output-on-failure -j $(JOBS) -L '^e2e_'

# The Debian package, built in build-deb/ and checked by lintian.
deb:
	JOBS=$(JOBS) bash scripts/build-deb.sh

# Installs the package, plays the redirected walk with /usr/games/virpeloka
# and removes the package again.
test-deb: deb
	bash scripts/test-deb.sh

# Benchmarks: output cost against an ncurses reference, idle CPU, pauses,
# start-up time and memory. Figures go to the README by hand.
bench:
	bash bench/run.sh

# Fuzzing with libFuzzer (clang): FUZZ_SECONDS per target.
FUZZ_SECONDS ?= 60
fuzz:
	FUZZ_SECONDS=$(FUZZ_SECONDS) JOBS=$(JOBS) bash fuzz/run.sh

install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIRS)

# The game in a browser: `make web` builds the site into $(WEB_DIR)/site with
# Debian's emscripten, `make serve` serves it on 127.0.0.1, `make test-web`
# plays it in headless Chromium, `make bench-web` measures it.
WEB_DIR ?= build-web
WEB_PORT ?= 8000
WEB_PACKAGES := emscripten console-data cmake python3
# Debian's em++ finds its JavaScript optimizer's parser (acorn) only here.
WEB_ENV := NODE_PATH=/usr/share/nodejs
# Chromium, node and npm (a node that brings its own npm needs no Debian npm),
# then puppeteer-core from the lockfile, without a browser download.
WEB_NODE_DEPS := bash scripts/install-packages.sh chromium && \
	{ command -v node >/dev/null || bash scripts/install-packages.sh nodejs; } && \
	{ command -v npm >/dev/null || bash scripts/install-packages.sh npm; } && \
	cd tests/web && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error

.PHONY: web serve test-web bench-web

web:
	@bash scripts/install-packages.sh $(WEB_PACKAGES)
	$(WEB_ENV) emcmake cmake -S . -B $(WEB_DIR) -DCMAKE_BUILD_TYPE=MinSizeRel -DVIRPELOKA_WERROR=ON >/dev/null
	$(WEB_ENV) cmake --build $(WEB_DIR) -j $(JOBS)

serve: web
	@echo "Serving the game at http://127.0.0.1:$(WEB_PORT)/ (Ctrl+C stops)"
	python3 -m http.server --bind 127.0.0.1 --directory $(WEB_DIR)/site $(WEB_PORT)

test-web: web
	@$(WEB_NODE_DEPS)
	VIRPELOKA_SITE=$(CURDIR)/$(WEB_DIR)/site node --test tests/web/game.test.mjs

bench-web: web
	@$(WEB_NODE_DEPS)
	VIRPELOKA_SITE=$(CURDIR)/$(WEB_DIR)/site node bench/web_bench.mjs

# Other compilers and architectures. `make test-clang` builds everything
# (tests and benchmarks) with clang++ and runs the tests; `make test-ports`
# builds the game and runs the whole suite for i386 and s390x (big-endian)
# with Debian's cross compilers, under qemu-user where needed
# (scripts/test-ports.sh; PORTS picks the architectures).
CLANG_DIR ?= build-clang
PORTS ?= i386 s390x

test-clang:
	@bash scripts/install-packages.sh clang $(TEST_PACKAGES)
	CXX=clang++ CC=clang cmake -S . -B $(CLANG_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVIRPELOKA_WERROR=ON -DVIRPELOKA_REQUIRE_TESTS=ON >/dev/null
	cmake --build $(CLANG_DIR) -j $(JOBS)
	cmake --build $(CLANG_DIR) -j $(JOBS) --target bench_output bench_pty bench_pause bench_transcript bench_latency bench_bare_echo
	ctest --test-dir $(CLANG_DIR) --output-on-failure -j $(JOBS)

test-ports:
	PORTS="$(PORTS)" JOBS=$(JOBS) bash scripts/test-ports.sh
