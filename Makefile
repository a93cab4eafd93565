# The two commands of the quick start, plus the builds they use.
#   make        the programs a sysop runs: optimised across the sources, no sanitizers, in $(BUILD)
#   make test   every test, in a build of its own with the address and undefined-behaviour
#               sanitizers on ($(TEST_BUILD)); it does not need the other build. The
#               Windows unit tests then run under wine, built in $(TEST_BUILD)/windows
#   make windows  the Windows programs (64- and 32-bit, mingw-w64) in $(WINDOWS_BUILD)
BUILD ?= build
TEST_BUILD ?= $(BUILD)/sanitize
WINDOWS_BUILD ?= $(BUILD)/windows
# How many compilers and tests run at once: make's own -j N when given (make -j4 test), else
# JOBS=N, else one per processor. The builds below run their own make with exactly that
# many jobs (MAKEFLAGS cleared, so it neither warns about nor joins this make's job slots).
MAKE_JOBS = $(patsubst -j%,%,$(filter -j%,$(MAKEFLAGS)))
JOBS ?= $(or $(MAKE_JOBS),$(shell nproc))
CMAKE_BUILD = MAKEFLAGS= cmake --build $(BUILD) -j $(JOBS) -- --no-print-directory

.PHONY: all deps configure build demo test windows clean

all: build

deps:
	@sh tools/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DCMAKE_INTERPROCEDURAL_OPTIMIZATION=ON -DSPIN_SANITIZE=OFF -DSPIN_TESTS=OFF >/dev/null

build: configure
	$(CMAKE_BUILD)

# SPINOUT shows a random logoff screen of the sample BBS, as the sysop and the caller see it.
# spinrec and spincheck are built too: the README's next commands use them.
demo: configure
	@$(CMAKE_BUILD) spinout spinrec spinview spincheck
	@sh tools/demo.sh $(BUILD)

test: deps
	@cmake -S . -B $(TEST_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSPIN_SANITIZE=ON -DSPIN_TESTS=ON >/dev/null
	MAKEFLAGS= cmake --build $(TEST_BUILD) -j $(JOBS) -- --no-print-directory
	cd $(TEST_BUILD) && ctest --output-on-failure --timeout 600 -j $(JOBS)
	@sh tools/windows-build.sh $(TEST_BUILD)/windows $(JOBS) test $(TEST_BUILD)/bin

windows: deps
	@sh tools/windows-build.sh $(WINDOWS_BUILD) $(JOBS)

clean:
	rm -rf $(BUILD)
