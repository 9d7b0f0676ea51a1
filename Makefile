# Thin wrappers over the CMake presets.
PRESETS ?= release asan
# Parallel jobs of a build; empty lets the build tool decide.
JOBS ?=
jobs = $(if $(JOBS),-j $(JOBS))

.PHONY: run test build deb install clean format format-check lint
# Running needs only the toolchain and the TOML headers (installed when missing):
# the tests and their libraries are left out.
build:
	./scripts/install-deps build
	cmake --preset release -DFKMENU_TESTS=OFF -DFKMENU_BENCHMARKS=OFF >/dev/null
	cmake --build --preset release --target fkmenu $(jobs)

run: build
	./build/release/src/fkmenu $(ARGS)

# Installs the test dependencies that are missing, then builds and tests each preset.
test:
	./scripts/install-deps test
	@set -e; for p in $(PRESETS); do \
	  cmake --preset $$p >/dev/null; \
	  cmake --build --preset $$p $(jobs); \
	  ctest --preset $$p; \
	done

# build/fkmenu_<version>_<arch>.deb, checked by lintian.
deb:
	JOBS=$(JOBS) ./scripts/make-deb

# cmake --install with PREFIX (default /usr/local), stripped.
PREFIX ?= /usr/local
install: build
	cmake --install build/release --prefix $(PREFIX) --strip

# clang-tidy over the program's own code, by the checks in .clang-tidy; the
# release preset's compile_commands.json says how each file is built.
lint:
	cmake --preset release >/dev/null
	run-clang-tidy -quiet -extra-arg=-Wno-unknown-warning-option -p build/release -j6 '$(CURDIR)/src/'

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

# Fails, naming each place, where a tracked source is not as clang-format writes it.
format-check:
	git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

clean:
	rm -rf build
