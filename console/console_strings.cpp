// The print engine's two texts, each stored once in the string block.
#include "console/console.hpp"
#include "image/string_block.hpp"

// The termination call's run: count 1, a single NUL.
extern "C" STRING_BLOCK_SLOT(01) const char lp_empty_string[] = "";
// Printed, without a line feed, when a run or piece exceeds the limit.
extern "C" STRING_BLOCK_SLOT(02) const char lp_fatal_message[] = "fatal error in lp_Print!";
