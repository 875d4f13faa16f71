/* The print program: code and read-only data from its entry on; its stack
 * follows the loaded bytes and takes no room in the image. */
OUTPUT_ARCH(mips)
ENTRY(print_program_entry)
SECTIONS
{
  . = 0x80100000;
  .text : {
    KEEP(*(.text.entry))
    *(.text .text.*)
    *(.rodata .rodata.*)
  }
  /* Anything writable would be lost by the raw cut; keep it visible. */
  .data : { *(.data .data.* .sdata .sdata.* .bss .bss.* .sbss .sbss.* COMMON) }
  . = ALIGN(16);
  . += 4096;
  print_program_stack_top = .;
  /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.gnu.attributes) *(.comment) }
}
ASSERT(SIZEOF(.data) == 0, "the print program must not need writable data")
