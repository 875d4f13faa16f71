# Front door: make run, make test, make image.
BUILD ?= build
JOBS ?= $(shell nproc)
# The board's RAM in MiB, for make image and make run.
RAM ?= 32
# How long make fuzz runs each fuzz target, in seconds.
SECONDS ?= 60

PACKAGES := cmake ninja-build make g++ googletest libgtest-dev libbenchmark-dev \
            g++-mips-linux-gnu binutils-mips-linux-gnu lzma-dev xz-utils \
            libunicorn-dev nlohmann-json3-dev liblzma-dev \
            clang libclang-rt-14-dev

# What the recipes hand to the shell, the build directory among them. Each
# value goes through the recipe's environment exactly as it was given ($(value ...) keeps make
# from expanding a "$" in it) and is referenced there as "$$IMAGE_...", so
# the shell never parses a file name: quotes, "$", ";" and spaces stay part
# of the name. make itself would export a command-line KERNEL (and the
# rest) to every recipe expanded, running any $(shell ...) in it: it does not.
unexport BUILD KERNEL STREAM OUT RAM SECONDS
export IMAGE_BUILD := $(value BUILD)
export IMAGE_KERNEL := $(value KERNEL)
export IMAGE_STREAM := $(value STREAM)
export IMAGE_OUT := $(if $(value OUT),$(value OUT),$(value BUILD))
export IMAGE_RAM := $(value RAM)
export FUZZ_SECONDS := $(value SECONDS)

MAKE_IMAGE := image/make-image --target-dir "$$IMAGE_BUILD/target" --bin-dir "$$IMAGE_BUILD/bin" \
              --out "$$IMAGE_OUT" --ram "$$IMAGE_RAM"
IMAGE_USAGE := usage: make image (KERNEL=<kernel file> | STREAM=<lzma-alone stream>) [OUT=<dir>] [RAM=<MiB>]

.PHONY: all deps configure build test image run bench fuzz clean

all: build

deps:
	@tools/install-deps $(PACKAGES)

configure: deps
	@cmake -S . -B "$$IMAGE_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null

build: configure
	@cmake --build "$$IMAGE_BUILD" -j $(JOBS)

test: build
	@ctest --test-dir "$$IMAGE_BUILD" --output-on-failure -j $(JOBS)

# make image KERNEL=<file> | STREAM=<lzma-alone file> [OUT=<dir>] [RAM=<MiB>]
image: build
	@if [ -n "$$IMAGE_KERNEL" ] && [ -n "$$IMAGE_STREAM" ]; then \
	  echo "$(IMAGE_USAGE)" >&2; exit 2; \
	elif [ -n "$$IMAGE_STREAM" ]; then \
	  $(MAKE_IMAGE) --stream "$$IMAGE_STREAM"; \
	elif [ -n "$$IMAGE_KERNEL" ]; then \
	  $(MAKE_IMAGE) --kernel "$$IMAGE_KERNEL"; \
	else \
	  echo "$(IMAGE_USAGE)" >&2; exit 2; \
	fi

# Builds the image of KERNEL (default: the demo kernel) and boots it in the
# board simulator, on a board of RAM MiB; the demo kernel then prints its own
# report.
run: build
	@if [ -n "$$IMAGE_KERNEL" ]; then \
	  $(MAKE_IMAGE) --kernel "$$IMAGE_KERNEL" && \
	  "$$IMAGE_BUILD/bin/board-sim" "$$IMAGE_OUT/loader.elf" --ram-mib "$$IMAGE_RAM"; \
	else \
	  $(MAKE_IMAGE) --kernel "$$IMAGE_BUILD/target/sim/demo_kernel/demo_kernel.bin" && \
	  "$$IMAGE_BUILD/bin/board-sim" "$$IMAGE_OUT/loader.elf" --ram-mib "$$IMAGE_RAM" --run-kernel; \
	fi

# Host decoding next to liblzma, the boot stage's cost per kernel byte in
# board-sim, and board-sim's speed next to the bare emulator's.
bench: build
	@bench/run-bench "$$IMAGE_BUILD"

# Each fuzz target for SECONDS seconds (clang's libFuzzer, with AddressSanitizer
# and UndefinedBehaviorSanitizer).
fuzz: build
	@fuzz/run-fuzz "$$IMAGE_BUILD" "$$FUZZ_SECONDS"

clean:
	rm -rf -- "$$IMAGE_BUILD"
