# Thin wrappers over the CMake presets.
PRESETS ?= release asan

.PHONY: run test build clean format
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

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf build
