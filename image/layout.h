/* The fixed constants of the memory layout, named once. This header is
 * read by C++, by the start-up assembly and (through the C preprocessor)
 * by the linker script, so its top half is plain macros. */
#ifndef QUENVAR_IMAGE_LAYOUT_H
#define QUENVAR_IMAGE_LAYOUT_H

/* Where the raw image is linked to run. */
#define LAYOUT_LINK_ADDRESS 0x81800000
/* Where the boot monitor loads the image and where the kernel is decoded
 * and entered. */
#define LAYOUT_LOAD_ADDRESS 0x80060000
/* The kernel's room: from the load address up to the link address. */
#define LAYOUT_KERNEL_ROOM (LAYOUT_LINK_ADDRESS - LAYOUT_LOAD_ADDRESS)
/* A link address L is loaded at L - LAYOUT_LOAD_OFFSET. */
#define LAYOUT_LOAD_OFFSET (LAYOUT_LINK_ADDRESS - LAYOUT_LOAD_ADDRESS)
#define LAYOUT_STATIC_AREA_SIZE 32
#define LAYOUT_STACK_SIZE 8192
/* sp at boot_main's entry and at the kernel's: 16 bytes of o32 argument
 * save area below the stack's top. */
#define LAYOUT_STACK_RESERVE 16
#define LAYOUT_CACHE_LINE 32

#if defined(__cplusplus)
#include <cstdint>

namespace layout {
constexpr std::uint32_t link_address = LAYOUT_LINK_ADDRESS;
constexpr std::uint32_t load_address = LAYOUT_LOAD_ADDRESS;
constexpr std::uint32_t kernel_room = LAYOUT_KERNEL_ROOM;
constexpr std::uint32_t cache_line = LAYOUT_CACHE_LINE;
constexpr std::uint32_t stack_size = LAYOUT_STACK_SIZE;
constexpr std::uint32_t stack_reserve = LAYOUT_STACK_RESERVE;
}  // namespace layout

/* Link-time symbols, defined by image/loader.ld (target only). */
extern "C" {
extern const std::uint8_t stream_start[];
extern const std::uint8_t stream_end[];
extern std::uint32_t static_start[];
extern std::uint32_t static_end[];
extern std::uint32_t stack_top[];
extern std::uint32_t decoder_workspace[];
}
#endif

#endif
