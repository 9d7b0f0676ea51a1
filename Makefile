# Thin wrappers over the CMake presets.
PRESETS ?= release asan

.PHONY: run test build clean format lint
# Running needs only the toolchain: the tests and their libraries are left out.
build:
	cmake --preset release -DFKMENU_TESTS=OFF >/dev/null
	cmake --build --preset release --target fkmenu

run: build
	./build/release/src/fkmenu $(ARGS)

test:
	@set -e; for p in $(PRESETS); do \
	  cmake --preset $$p >/dev/null; \
	  cmake --build --preset $$p; \
	  ctest --preset $$p; \
	done

# clang-tidy over the program's own code, by the checks in .clang-tidy; the
# release preset's compile_commands.json says how each file is built.
lint:
	cmake --preset release >/dev/null
	run-clang-tidy -quiet -extra-arg=-Wno-unknown-warning-option -p build/release -j6 '$(CURDIR)/src/'

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf build
