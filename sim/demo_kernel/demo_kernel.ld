/* The demo kernel: linked and entered at the kernel load address, its
 * entry first. Its state and stack follow the loaded bytes and take no
 * room in the raw image. */
#include "image/layout.h"

OUTPUT_ARCH(mips)
ENTRY(demo_entry)
SECTIONS
{
  . = LAYOUT_LOAD_ADDRESS;
  .text : {
    KEEP(*(.text.entry))
    *(.text .text.*)
    *(.rodata .rodata.*)
    *(.data .data.* .sdata .sdata.*)
  }
  .bss (NOLOAD) : ALIGN(8) {
    *(.bss .bss.* .sbss .sbss.* COMMON)
    . = ALIGN(8);
    . += 4096;
    demo_stack_top = .;
  }
  /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.gnu.attributes) *(.comment) }
}
