# Front door: make run, make test, make image.
BUILD ?= build
OUT ?= $(BUILD)
JOBS ?= $(shell nproc)

PACKAGES := cmake ninja-build make g++ googletest libgtest-dev libbenchmark-dev \
            g++-mips-linux-gnu binutils-mips-linux-gnu lzma-dev xz-utils \
            libunicorn-dev nlohmann-json3-dev liblzma-dev \
            clang libclang-rt-14-dev

DEMO_KERNEL := $(BUILD)/target/sim/demo_kernel/demo_kernel.bin
MAKE_IMAGE := image/make-image --target-dir $(BUILD)/target --bin-dir $(BUILD)/bin

.PHONY: all deps configure build test image run bench fuzz clean

all: build

deps:
	@tools/install-deps $(PACKAGES)

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# make image KERNEL=<file> | STREAM=<lzma-alone file> [OUT=<dir>]
image: build
	@if [ -n "$(STREAM)" ]; then \
	  $(MAKE_IMAGE) --stream "$(STREAM)" --out "$(OUT)"; \
	elif [ -n "$(KERNEL)" ]; then \
	  $(MAKE_IMAGE) --kernel "$(KERNEL)" --out "$(OUT)"; \
	else \
	  echo "make image: give KERNEL=<kernel file> or STREAM=<lzma-alone stream>" >&2; exit 2; \
	fi

# Builds the image of KERNEL (default: the demo kernel) and boots it in the
# board simulator; the demo kernel then prints its own report.
run: build
	@$(MAKE_IMAGE) --kernel "$(if $(KERNEL),$(KERNEL),$(DEMO_KERNEL))" --out "$(OUT)"
	@$(BUILD)/bin/board-sim $(OUT)/loader.elf $(if $(KERNEL),,--run-kernel)

# Host decoding next to liblzma, the boot stage's cost per kernel byte in
# board-sim, and board-sim's speed next to the bare emulator's.
bench: build
	@bench/run-bench "$(BUILD)"

# Each fuzz target for SECONDS seconds (clang's libFuzzer, with AddressSanitizer
# and UndefinedBehaviorSanitizer).
SECONDS ?= 60
fuzz: build
	@fuzz/run-fuzz "$(BUILD)" "$(SECONDS)"

clean:
	rm -rf $(BUILD)
