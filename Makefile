# The game's build, tests and release. Every build is a preset of
# CMakePresets.json (`cmake --workflow --preset NAME` configures, builds and
# tests it in its own folder, CMake 3.25 or newer); this Makefile names them
# and adds what CMake does not do: the Debian packages that the builds need
# (debian/control's, installed from there), the package, the tarball and
# the site's server.
#
# Playing and installing:
#   make run          builds the game (preset release, build-release/) and starts it
#   make build        builds it alone (also `make all`)
#   make install      installs the stripped Release build: PREFIX (/usr/local),
#                     BINDIR ($(PREFIX)/bin; games often go to $(PREFIX)/games),
#                     DESTDIR (a staging root in front of both)
#   make uninstall    removes what the last make install put (the same DESTDIR)
# Developing:
#   make check        the quick loop: builds and runs every test (preset plain,
#                     build/), as make test-plain does
# Testing (`make test` runs `make deps`, then every one of these, one after
# another, and fails when the run changed the machine other than by
# installing packages: scripts/machine-state.sh):
#   make deps         installs debian/control's build dependencies when missing
#   make test-plain   builds and runs every test (preset plain, build/)
#   make test-asan    the same under AddressSanitizer and UBSan (preset asan)
#   make test-posix   the end-to-end tests on the plain POSIX host (preset posix)
#   make test-clang   builds everything with clang++ and runs the tests (preset clang)
#   make test-ports   the whole suite built for i386, s390x (big-endian) and arm64
#                     with Debian's cross compilers, run natively or under
#                     qemu-user (presets ports-ARCH; PORTS picks them)
#   make test-deb     the package's contents, its game playing the redirected
#                     walk and its removal, in a throwaway dpkg root
#   make test-web     the page's type check (tsc), its unit tests under node and the
#                     site in headless Chromium (preset web, after `make web`)
#   make test-dist    the source tarball: the same bytes twice, its files' modes,
#                     and unpacked where there is no git, its own make test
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
#   make clean        removes every build folder (build/ and build-*/)
#
# The Makefile is safe under make -j: each target's steps run in order, and
# make test runs its steps one after another (each builds with JOBS jobs).

JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# The make that cmake --build runs inherits this: no "Entering directory"
# lines between the compiler's.
MAKEFLAGS += --no-print-directory
# cmake --build and ctest take their jobs from these, the presets giving none.
export CMAKE_BUILD_PARALLEL_LEVEL := $(JOBS)
export CTEST_PARALLEL_LEVEL := $(JOBS)
# Where `make install` puts the game, and the staging root that packagers put
# in front of it.
PREFIX ?= /usr/local
BINDIR ?= $(PREFIX)/bin
DESTDIR ?=
# The version stands in debian/changelog alone.
VERSION := $(shell sed -n '1s/^virpeloka .\([0-9.]*\).*/\1/p' debian/changelog)
DIST_NAME := virpeloka-$(VERSION)
DIST_DIR := build-dist
# What make test runs after make deps, in this order.
TEST_STEPS := test-plain test-asan test-posix test-clang test-ports test-deb test-web test-dist
# yes in the top folder of a git checkout (not in an unpacked tarball, even
# one unpacked inside a checkout).
IN_GIT_CHECKOUT := $(shell test "$$(git rev-parse --show-toplevel 2>/dev/null)" = "$$(pwd -P)" && echo yes)

.PHONY: all build run install uninstall deps check test test-plain test-asan test-posix test-clang \
	test-ports test-deb test-dist deb dist bench fuzz clean

all: build

build:
	cmake --preset release -DCMAKE_INSTALL_PREFIX="$(PREFIX)" -DCMAKE_INSTALL_BINDIR="$(BINDIR)"
	cmake --build --preset release

run: build
	./build-release/virpeloka

install: build
	DESTDIR="$(DESTDIR)" cmake --install build-release --strip

# Every file listed in build-release/install_manifest.txt by the last install.
uninstall:
	DESTDIR="$(DESTDIR)" cmake --build build-release --target uninstall

deps:
	@bash scripts/install-packages.sh --build-deps pkg.virpeloka.ssh

check: test-plain

# The machine's state first, then each step in turn (the first that fails
# ends the run), then the state again.
test:
	@state="$$(mktemp)" && bash scripts/machine-state.sh save "$$state" && status=0 && \
	for step in deps $(TEST_STEPS); do \
	  $(MAKE) $$step || { status=$$?; echo "make test: $$step failed" >&2; break; }; \
	done; \
	bash scripts/machine-state.sh compare "$$state" || status=1; \
	rm -f "$$state"; exit $$status

test-plain:
	cmake --workflow --preset plain

test-asan:
	cmake --workflow --preset asan

# The end-to-end tests against the Unix host built on plain POSIX calls
# (pselect, pipe and fcntl), as where ppoll, pipe2 and prctl are missing.
test-posix:
	cmake --workflow --preset posix

deb:
	JOBS=$(JOBS) bash scripts/build-deb.sh

test-deb: deb
	bash scripts/test-deb.sh

# git archive: the committed tree with the commit's time and root as owner,
# in git's order, files 644 and 755 (tar.umask); gzip -n leaves out the name
# and time of its own. In an unpacked tarball (where test-dist runs make
# test) there is no commit to make the tarball from.
ifeq ($(IN_GIT_CHECKOUT),yes)
dist:
	@git diff --quiet HEAD || echo "make dist: uncommitted changes are not in the tarball" >&2
	mkdir -p $(DIST_DIR)
	git -c tar.umask=0022 archive --format=tar --prefix=$(DIST_NAME)/ HEAD | gzip -n -9 >$(DIST_DIR)/$(DIST_NAME).tar.gz
	cd $(DIST_DIR) && sha256sum $(DIST_NAME).tar.gz >$(DIST_NAME).tar.gz.sha256
	@cat $(DIST_DIR)/$(DIST_NAME).tar.gz.sha256

test-dist: dist
	bash scripts/test-dist.sh $(DIST_DIR)/$(DIST_NAME).tar.gz $(JOBS)
else
dist:
	@echo "make dist needs a git checkout: the tarball is made from a commit" >&2; exit 1

test-dist:
	@echo "test-dist: skipped: not a git checkout (the tarball is made from a commit)"
endif

# Benchmarks: output cost against an ncurses reference, idle CPU, pauses,
# start-up time and memory.
bench:
	bash bench/run.sh

# Fuzzing with libFuzzer (clang): FUZZ_SECONDS per target.
FUZZ_SECONDS ?= 60
fuzz:
	FUZZ_SECONDS=$(FUZZ_SECONDS) JOBS=$(JOBS) bash fuzz/run.sh

clean:
	rm -rf build/ build-*/

# The game in a browser: the web build's packages stand in debian/control
# under the build profile pkg.virpeloka.web (with nocheck: no Chromium).
# The preset web builds in build-web/.
WEB_DIR := build-web
WEB_PORT ?= 8000
# The address `make serve` listens on: WEB_HOST=0.0.0.0 lets a phone on the
# same network open the game (at http://THIS-MACHINE'S-ADDRESS:$(WEB_PORT)/).
WEB_HOST ?= 127.0.0.1
# Chromium, then npm when the node at hand has none (a node that brings its
# own npm needs no Debian npm), then puppeteer-core from the lockfile,
# without a browser download.
WEB_NODE_DEPS := bash scripts/install-packages.sh --build-deps pkg.virpeloka.web && \
	{ command -v npm >/dev/null || bash scripts/install-packages.sh npm; } && \
	cd tests/web && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error

.PHONY: web serve test-web bench-web

web:
	@bash scripts/install-packages.sh --build-deps pkg.virpeloka.web,nocheck
	cmake --preset web
	cmake --build --preset web

serve: web
	@echo "Serving the game at http://$(WEB_HOST):$(WEB_PORT)/ (Ctrl+C stops)"
	python3 scripts/serve_site.py --bind $(WEB_HOST) --port $(WEB_PORT) --directory $(WEB_DIR)/site

# The type check and every tests/web/*.test.mjs (tests/web/CMakeLists.txt).
test-web: web
	@$(WEB_NODE_DEPS)
	ctest --preset web

bench-web: web
	@$(WEB_NODE_DEPS)
	VIRPELOKA_SITE=$(CURDIR)/$(WEB_DIR)/site node bench/web_bench.mjs

# Other compilers and architectures. `make test-clang` builds everything
# (tests and benchmarks) with clang++ and runs the tests; `make test-ports`
# builds the game and runs the whole suite for each of PORTS with Debian's
# cross compilers, under qemu-user where needed (scripts/test-ports.sh).
PORTS ?= i386 s390x arm64

test-clang:
	@bash scripts/install-packages.sh clang
	cmake --workflow --preset clang

test-ports:
	PORTS="$(PORTS)" JOBS=$(JOBS) bash scripts/test-ports.sh
