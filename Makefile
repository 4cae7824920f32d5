# The game's build, tests and release. Each build variant is a preset of
# CMakePresets.json, configured in its own folder; the Debian packages that
# anything needs stand in debian/control and are installed from there.
#
# Playing and installing:
#   make run          builds the game (preset release, build-release/) and starts it
#   make build        builds it alone (also `make all`)
#   make install      installs the stripped Release build: PREFIX (/usr/local),
#                     BINDIR ($(PREFIX)/bin; games often go to $(PREFIX)/games),
#                     DESTDIR (a staging root in front of both)
# Testing (`make test` runs every one of these after `make deps`):
#   make deps         installs debian/control's build dependencies when missing
#   make test-plain   builds and runs every test (preset plain, build/)
#   make test-asan    the same under AddressSanitizer and UBSan (preset asan)
#   make test-posix   the end-to-end tests on the plain POSIX host (preset posix)
#   make test-clang   builds everything with clang++ and runs the tests (preset clang)
#   make test-ports   the whole suite built for i386 and s390x (big-endian) with
#                     Debian's cross compilers, run natively or under qemu-user
#   make test-deb     the package's contents, its game playing the redirected
#                     walk and its removal, in a throwaway dpkg root
#   make test-web     the page's type check (tsc) and the site in headless Chromium
#                     (after `make web`)
#   make test-dist    the source tarball: the same bytes twice, and unpacked it
#                     builds, passes test-plain and makes the package
# Releasing:
#   make deb          the Debian package in build-deb/, checked by lintian
#   make dist         build-dist/virpeloka-VERSION.tar.gz and its .sha256, from
#                     the committed tree (HEAD)
# The web page:
#   make web          the site in build-web/site (preset web, emscripten)
#   make serve        serves it as a host does (precompressed, cache headers) on
#                     $(WEB_HOST):$(WEB_PORT) (WEB_HOST=0.0.0.0: for a phone on the
#                     same network)
#   make bench-web    its benchmark
# Measuring:
#   make bench        the benchmarks (preset bench), figures into bench/RESULTS.md
#   make fuzz         each fuzzer for FUZZ_SECONDS (preset fuzz, clang)
# Housekeeping:
#   make clean        removes every build folder below

BUILD_DIR ?= build
ASAN_DIR ?= build-asan
POSIX_DIR ?= build-posix
RELEASE_DIR ?= build-release
DIST_DIR ?= build-dist
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# Where `make install` puts the game, and the staging root that packagers put
# in front of it.
PREFIX ?= /usr/local
BINDIR ?= $(PREFIX)/bin
DESTDIR ?=
# The version stands in debian/changelog alone.
VERSION := $(shell sed -n '1s/^virpeloka .\([0-9.]*\).*/\1/p' debian/changelog)
DIST_NAME := virpeloka-$(VERSION)
# Every folder the Makefile and the scripts build in: bench/run.sh
# (build-bench), fuzz/run.sh and fuzz/coverage.sh (build-fuzz), the web build
# (build-web), scripts/build-deb.sh (build-deb).
BUILD_DIRS := $(BUILD_DIR) $(ASAN_DIR) $(POSIX_DIR) $(RELEASE_DIR) $(DIST_DIR) \
	build-bench build-fuzz build-web build-deb build-clang build-ports

.PHONY: all build run install deps test test-plain test-asan test-posix test-clang test-ports \
	test-deb test-dist deb dist bench fuzz clean

all: build

build:
	cmake --preset release -B $(RELEASE_DIR) -DCMAKE_INSTALL_PREFIX="$(PREFIX)" \
	  -DCMAKE_INSTALL_BINDIR="$(BINDIR)"
	cmake --build $(RELEASE_DIR) -j $(JOBS)

run: build
	./$(RELEASE_DIR)/virpeloka

install: build
	DESTDIR="$(DESTDIR)" cmake --install $(RELEASE_DIR) --strip

deps:
	@bash scripts/install-packages.sh --build-deps pkg.virpeloka.ssh

test: deps test-plain test-asan test-posix test-clang test-ports test-deb test-web test-dist

test-plain:
	cmake --preset plain -B $(BUILD_DIR)
	cmake --build $(BUILD_DIR) -j $(JOBS)
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

test-asan:
	cmake --preset asan -B $(ASAN_DIR)
	cmake --build $(ASAN_DIR) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --test-dir $(ASAN_DIR) --output-on-failure -j $(JOBS)

# The end-to-end tests against the Unix host built on plain POSIX calls
# (pselect, pipe and fcntl), as where ppoll, pipe2 and prctl are missing:
# every test program labelled e2e_.
test-posix:
	cmake --preset posix -B $(POSIX_DIR)
	cmake --build $(POSIX_DIR) -j $(JOBS)
	ctest --test-dir $(POSIX_DIR) --output-on-failure -j $(JOBS) -L '^e2e_'

deb:
	JOBS=$(JOBS) bash scripts/build-deb.sh

test-deb: deb
	bash scripts/test-deb.sh

# git archive: the committed tree with the commit's time and root as owner,
# in git's order; gzip -n leaves out the name and time of its own.
dist:
	@git rev-parse --verify -q HEAD >/dev/null 2>&1 || { echo "make dist needs a git checkout" >&2; exit 1; }
	@git diff --quiet HEAD || echo "make dist: uncommitted changes are not in the tarball" >&2
	mkdir -p $(DIST_DIR)
	git archive --format=tar --prefix=$(DIST_NAME)/ HEAD | gzip -n -9 >$(DIST_DIR)/$(DIST_NAME).tar.gz
	cd $(DIST_DIR) && sha256sum $(DIST_NAME).tar.gz >$(DIST_NAME).tar.gz.sha256
	@cat $(DIST_DIR)/$(DIST_NAME).tar.gz.sha256

test-dist: dist
	bash scripts/test-dist.sh $(DIST_DIR)/$(DIST_NAME).tar.gz $(JOBS)

# Benchmarks: output cost against an ncurses reference, idle CPU, pauses,
# start-up time and memory.
bench:
	bash bench/run.sh

# Fuzzing with libFuzzer (clang): FUZZ_SECONDS per target.
FUZZ_SECONDS ?= 60
fuzz:
	FUZZ_SECONDS=$(FUZZ_SECONDS) JOBS=$(JOBS) bash fuzz/run.sh

clean:
	rm -rf $(BUILD_DIRS)

# The game in a browser: the web build's packages stand in debian/control
# under the build profile pkg.virpeloka.web (with nocheck: no Chromium).
WEB_DIR ?= build-web
WEB_PORT ?= 8000
# The address `make serve` listens on: WEB_HOST=0.0.0.0 lets a phone on the
# same network open the game (at http://THIS-MACHINE'S-ADDRESS:$(WEB_PORT)/).
WEB_HOST ?= 127.0.0.1
# Debian's em++ finds its JavaScript optimizer's parser (acorn) only here.
WEB_ENV := NODE_PATH=/usr/share/nodejs
# Chromium, then npm when the node at hand has none (a node that brings its
# own npm needs no Debian npm), then puppeteer-core from the lockfile,
# without a browser download.
WEB_NODE_DEPS := bash scripts/install-packages.sh --build-deps pkg.virpeloka.web && \
	{ command -v npm >/dev/null || bash scripts/install-packages.sh npm; } && \
	cd tests/web && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error

.PHONY: web serve test-web bench-web

web:
	@bash scripts/install-packages.sh --build-deps pkg.virpeloka.web,nocheck
	$(WEB_ENV) emcmake cmake --preset web -B $(WEB_DIR)
	$(WEB_ENV) cmake --build $(WEB_DIR) -j $(JOBS)

serve: web
	@echo "Serving the game at http://$(WEB_HOST):$(WEB_PORT)/ (Ctrl+C stops)"
	python3 scripts/serve_site.py --bind $(WEB_HOST) --port $(WEB_PORT) --directory $(WEB_DIR)/site

test-web: web
	@$(WEB_NODE_DEPS)
	cd tests/web && node_modules/.bin/tsc --noEmit -p tsconfig.json && node_modules/.bin/tsc --noEmit -p tsconfig.worker.json
	node --test tests/web/page_units.test.mjs tests/web/module_loader.test.mjs tests/web/layout.test.mjs \
	  tests/web/keyboard.test.mjs
	VIRPELOKA_SITE=$(CURDIR)/$(WEB_DIR)/site node --test tests/web/game.test.mjs tests/web/screens.test.mjs \
	  tests/web/phone.test.mjs tests/web/audits.test.mjs tests/web/offline.test.mjs tests/web/load.test.mjs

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
	@bash scripts/install-packages.sh clang
	cmake --preset clang -B $(CLANG_DIR)
	cmake --build $(CLANG_DIR) -j $(JOBS)
	cmake --build $(CLANG_DIR) -j $(JOBS) --target bench_output bench_frames bench_pty bench_pause \
	  bench_transcript bench_latency bench_bare_echo bench_crowd
	ctest --test-dir $(CLANG_DIR) --output-on-failure -j $(JOBS)

test-ports:
	PORTS="$(PORTS)" JOBS=$(JOBS) bash scripts/test-ports.sh
