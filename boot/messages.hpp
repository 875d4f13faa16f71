// The boot sequence's console messages. Each is handed to console_printf
// as its format, so none may hold a '%' other than the start message's one
// conversion.
#pragma once

extern "C" {
extern const char msg_banner[];
// A second fixed line behind the banner.
extern const char msg_notice[];
extern const char msg_bad_properties[];
// Printed by the halt behind every failure's message.
extern const char msg_system_halted[];
// Leaves its line open for "done!" or "failed, ".
extern const char msg_decompressing[];
extern const char msg_done[];
// Leaves its line open for the error's name.
extern const char msg_failed[];
extern const char msg_data_error[];
// One conversion: %08x, the kernel's load address.
extern const char msg_starting_kernel[];
// A recorded decoded size that would overrun the running boot stage.
extern const char msg_kernel_too_large[];
}
