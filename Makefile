# The two commands of the quick start, plus the build they share.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_BUILD = cmake --build $(BUILD) -j $(JOBS) -- --no-print-directory

.PHONY: all deps configure build demo test clean

all: build

deps:
	@sh tools/install-deps.sh

configure: deps
	@test -f $(BUILD)/CMakeCache.txt || cmake -S . -B $(BUILD)

build: configure
	$(CMAKE_BUILD)

# SPINOUT shows a random logoff screen for a local call on the sample BBS.
demo: configure
	@$(CMAKE_BUILD) spinout
	@sh tools/demo.sh $(BUILD)

test: build
	cd $(BUILD) && ctest --output-on-failure --timeout 600 -j $(JOBS)

clean:
	rm -rf $(BUILD)
