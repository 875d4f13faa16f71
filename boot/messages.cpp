// The boot sequence's messages, each stored once in the string block in the
// slot that fixes its place there.
#include "boot/messages.hpp"

#include "image/string_block.hpp"

extern "C" {
STRING_BLOCK_SLOT(03) const char msg_banner[] = "\n\nQuenvar kernel loader for AR7XXX/AR9XXX\n";
STRING_BLOCK_SLOT(04) const char msg_notice[] = "Copyright (C) 2026 The Quenvar authors\n";
STRING_BLOCK_SLOT(05) const char msg_bad_properties[] = "Incorrect LZMA stream properties!\n";
STRING_BLOCK_SLOT(06) const char msg_system_halted[] = "\nSystem halted!\n";
STRING_BLOCK_SLOT(07) const char msg_decompressing[] = "Decompressing kernel... ";
STRING_BLOCK_SLOT(08) const char msg_done[] = "done!\n";
STRING_BLOCK_SLOT(09) const char msg_failed[] = "failed, ";
STRING_BLOCK_SLOT(10) const char msg_data_error[] = "data error!\n";
STRING_BLOCK_SLOT(11) const char msg_starting_kernel[] = "Starting kernel at %08x...\n\n";
STRING_BLOCK_SLOT(12) const char msg_kernel_too_large[] = "Kernel too large!\n";
}
