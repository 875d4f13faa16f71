// The string block: every text of the boot stage is stored once, in a fixed
// order, each NUL-terminated and padded with NULs to a 4-byte boundary.
// Each string gets a section of its own named by its slot; the linker script
// lays the sections out sorted by name, so the slot numbers below are the
// block's order.
#pragma once

#define STRING_BLOCK_SLOT(slot) \
  __attribute__((section(".rodata.string_block." #slot), aligned(4), used))

// Slots, in block order.
//  01 lp_empty_string        (console)
//  02 lp_fatal_message       (console)
//  03 msg_banner             (boot)
//  04 msg_notice             (boot)
//  05 msg_bad_properties     (boot)
//  06 msg_system_halted      (boot)
//  07 msg_decompressing      (boot)
//  08 msg_done               (boot)
//  09 msg_failed             (boot)
//  10 msg_data_error         (boot)
//  11 msg_starting_kernel    (boot)
//  12 msg_kernel_too_large   (boot)
