# Cross toolchain for the boot stage: big-endian MIPS32r2, freestanding.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR mips)
set(CMAKE_C_COMPILER mips-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER mips-linux-gnu-g++)
set(CMAKE_ASM_COMPILER mips-linux-gnu-gcc)
set(CMAKE_AR mips-linux-gnu-ar)
set(CMAKE_RANLIB mips-linux-gnu-ranlib)
set(CMAKE_OBJCOPY mips-linux-gnu-objcopy)
set(CMAKE_NM mips-linux-gnu-nm)
# A link test needs libraries the boot stage never has; compile checks only.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(QUENVAR_TARGET_COMMON
    -march=mips32r2 -EB -mabi=32 -mno-abicalls -fno-pic -mno-shared -G0
    -ffreestanding -nostdlib -fno-stack-protector
    -fno-asynchronous-unwind-tables -fno-unwind-tables
    -fno-jump-tables -ffunction-sections -fdata-sections)
string(REPLACE ";" " " _common "${QUENVAR_TARGET_COMMON}")
set(CMAKE_C_FLAGS_INIT "${_common}")
set(CMAKE_CXX_FLAGS_INIT "${_common} -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-use-cxa-atexit")
set(CMAKE_ASM_FLAGS_INIT "-march=mips32r2 -EB -mabi=32 -mno-abicalls -fno-pic -G0")
# No library of any kind, and every symbol must resolve.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-nostdlib -static -Wl,--no-undefined -Wl,--gc-sections")
set(CMAKE_C_STANDARD_LIBRARIES "")
set(CMAKE_CXX_STANDARD_LIBRARIES "")

# How the boot stage's C and C++ code is optimised, whatever CMAKE_BUILD_TYPE
# says: boot/, console/ and platform/ add these behind the build type's own
# flags, so they win. Measured in board-sim (instructions per kernel byte,
# exact) on a 5 MiB kernel of big-endian MIPS code, 1 MiB of incompressible
# bytes and 8 MiB of log text, and by the size of .startup + .text:
#
#   flags                        MIPS code   noise    log    code bytes
#   -O3                            74.42    240.18   34.39     13,464
#   -O2                            72.89    229.21   33.27     11,128
#   -Os                            70.62    208.27   31.68     10,032
#   -Os -mtune=24kc                69.66    207.24   31.32      9,984
#   -Os -mtune=24kc, inline hw::   69.48    207.05   31.13      9,844
#
# The decoding is 98-99% of a boot, and the SDK's decoder is fastest at -Os:
# LzmaDec.c alone at -O2 -mtune=24kc gives 72.09 on MIPS code (10,476 bytes),
# at -O1 70.17 (10,548), so one setting serves every file. -mtune=74kc gives
# the same figures as 24kc; -march stays mips32r2 for both cores. The last
# row also has platform/hw.hpp's register and cache accessors inlined.
set(QUENVAR_TARGET_OPTIMIZE -Os -mtune=24kc)
