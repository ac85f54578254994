# Quick start: `make demo` and `make test` work on a fresh Debian 12 machine.
BUILD_DIR ?= build
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc)

# What `make demo` needs: the build of the program and the fake platform, the
# secret store of the workforce sign-in, and the package tools of its last part.
DEMO_PACKAGES := g++ cmake ninja-build git pkg-config ca-certificates \
  libboost1.81-dev libssl-dev libsodium-dev \
  dbus-daemon dbus gnome-keyring libsecret-1-0 libsecret-tools libqrencode4 dpkg-dev
# Everything else the test suite needs, its real peers included.
PACKAGES := $(DEMO_PACKAGES) \
  libgtest-dev libgmock-dev libbenchmark-dev \
  clang libclang-rt-14-dev clang-format clang-tidy libsecret-1-dev \
  hyperfine jq curl openssl python3 python3-jmespath \
  zsh fish tmux groff man-db zbar-tools lintian \
  squid nginx-light nodejs

SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: setup demo-setup bench-setup build test lint demo bench format clean package peers

# Installs only what is missing, so repeated runs cost a dpkg query.
# squid and nginx are test peers that the tests start privately: their
# packages must not start (or fail to start, or hang starting) the
# system-wide services while they install. Where no policy-rc.d governs
# service starts yet, one that refuses just these two is in place for the
# install and removed afterwards.
POLICY_RC_D := /usr/sbin/policy-rc.d
# $(call install_missing,PACKAGE...)
define install_missing
	@missing=$$(for p in $(1); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "installing: $$missing"; \
	  if [ ! -e $(POLICY_RC_D) ]; then \
	    trap '$(SUDO) rm -f $(POLICY_RC_D)' EXIT; trap 'exit 1' HUP INT TERM; \
	    printf '#!/bin/sh\n# vorn-admin make setup: no service start for its test peers\ncase "$$1" in squid|squid.service|nginx|nginx.service) exit 101;; esac\nexit 0\n' | \
	      $(SUDO) sh -c 'cat > $(POLICY_RC_D) && chmod 755 $(POLICY_RC_D)' || exit 1; \
	  fi; \
	  $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get update -q && \
	  $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $$missing </dev/null; \
	fi
endef

setup:
	$(call install_missing,$(PACKAGES))

demo-setup:
	$(call install_missing,$(DEMO_PACKAGES))

# The option switches also turn the tests back on in a build directory that
# `make demo` configured without them.
build: setup
	cmake -S . -B $(BUILD_DIR) -G Ninja -DVORN_BUILD_TESTS=ON -DVORN_BUILD_BENCH=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build peers
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) -E 'Probe\.Run$$'

# The naming convention of .clang-tidy over src/, tools/, bench/ and fuzz/,
# warnings as errors (scripts/lint.sh).
lint: setup
	./scripts/lint.sh $(BUILD_DIR) $(JOBS) $(CMAKE_FLAGS)

# The npm test peers (an OAuth server the tests run on loopback), installed
# exactly as their lock files say. Skipped while the installed tree is the one
# of the current lock file. npm comes with Node.js; Debian's own nodejs
# package ships it separately.
PEER_DIRS := tests/peers/oidc
peers: setup
	@command -v npm >/dev/null || $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends npm </dev/null
	@for d in $(PEER_DIRS); do \
	  if cmp -s $$d/package-lock.json $$d/node_modules/.installed-lock.json; then continue; fi; \
	  echo "installing the test peer in $$d"; \
	  (cd $$d && npm ci --no-audit --no-fund --loglevel=error </dev/null) || exit 1; \
	  cp $$d/package-lock.json $$d/node_modules/.installed-lock.json; \
	done

# Builds only what the demo runs: the program, its generated documentation
# (installed and packaged by the demo) and the fake platform; not the tests.
demo: demo-setup
	cmake -S . -B $(BUILD_DIR) -G Ninja -DVORN_BUILD_TESTS=OFF -DVORN_BUILD_BENCH=OFF \
	  -DVORN_BUILD_DEMO=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR) -j $(JOBS)
	./scripts/demo.sh $(BUILD_DIR)/vorn-admin

# What the benchmarks need beyond the build: the reference programs they time.
BENCH_PACKAGES := hyperfine jq python3 curl dbus-daemon gnome-keyring libsecret-tools

bench-setup: setup
	@missing=$$(for p in $(BENCH_PACKAGES); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "installing: $$missing"; \
	  $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get update -q || exit 1; \
	  $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $$missing </dev/null || exit 1; \
	fi

# BENCH_RESULTS=bench/RESULTS.md also records the run there.
BENCH_RESULTS ?=
bench: build bench-setup
	./bench/run.sh $(BUILD_DIR) $(BENCH_RESULTS)

# The Debian package of the build: build/vorn-admin_<version>_<arch>.deb,
# checked by lintian (installed by setup); an error or a warning fails.
package: build
	cd $(BUILD_DIR) && cpack -G DEB
	lintian --fail-on error,warning $(BUILD_DIR)/vorn-admin_*.deb

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD_DIR)
