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
