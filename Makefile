# The two commands of the README: `make run` and `make test`. Both install what is missing first.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: run test setup configure build app bench clean

setup:
	@scripts/setup

configure: setup
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

# Everything: the program, every test and benchmark.
build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# Only the program.
app: configure
	@cmake --build $(BUILD) -j $(JOBS) --target stallhand

run: app
	$(BUILD)/stallhand

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300

# Every side-by-side benchmark and one table of their figures beside their goals (bench/run-all).
bench: build
	bench/run-all $(BUILD)

clean:
	rm -rf $(BUILD)
