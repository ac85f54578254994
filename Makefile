# Quick start: `make demo` and `make test` work on a fresh Debian 12 machine.
BUILD_DIR ?= build
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc)

PACKAGES := g++ cmake ninja-build git pkg-config ca-certificates \
  libboost1.81-dev libssl-dev libgtest-dev libgmock-dev libbenchmark-dev \
  clang libclang-rt-14-dev clang-format \
  dbus-daemon dbus gnome-keyring libsecret-1-dev libsecret-1-0 libsecret-tools \
  hyperfine jq curl openssl \
  zsh fish tmux groff man-db dpkg-dev

SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: setup build test demo bench format clean package

# Installs only what is missing, so repeated runs cost a dpkg query.
setup:
	@missing=$$(for p in $(PACKAGES); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "installing: $$missing"; \
	  $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get update -q && \
	  $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $$missing </dev/null; \
	fi

build: setup
	cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) -E 'Probe\.Run$$'

demo: build
	./scripts/demo.sh $(BUILD_DIR)/vorn-admin

bench: build
	./bench/run.sh $(BUILD_DIR)

# The Debian package of the build: build/vorn-admin_<version>_<arch>.deb.
package: build
	cd $(BUILD_DIR) && cpack -G DEB

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD_DIR)
