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

# SPINOUT shows a random logoff screen of the sample BBS, as the sysop and the caller see it.
# spinrec is built too: the README's next commands use it.
demo: configure
	@$(CMAKE_BUILD) spinout spinrec spinview
	@sh tools/demo.sh $(BUILD)

test: build
	cd $(BUILD) && ctest --output-on-failure --timeout 600 -j $(JOBS)

clean:
	rm -rf $(BUILD)
