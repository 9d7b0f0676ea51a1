# Thin wrappers over the CMake presets.
PRESETS ?= release asan

.PHONY: run test build clean format
build:
	cmake --preset release >/dev/null
	cmake --build --preset release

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
