/* One loadable segment of code and data; the address comes from the link
 * command (--section-start=.text=ADDR). */
OUTPUT_ARCH(mips)
ENTRY(_start)
SECTIONS
{
  .text : { *(.text.start) *(.text .text.*) *(.rodata .rodata.*) *(.data .data.*) }
  /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.gnu.attributes) *(.comment) }
}
