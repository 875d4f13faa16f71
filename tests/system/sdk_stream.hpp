// Streams with properties the project's own packer never chooses, from the
// LZMA SDK's encoder.
#pragma once

#include "image/stream_header.hpp"
#include "tests/system/boot_run.hpp"

namespace boot_test {

// `kernel` encoded with lc, lp and pb as given and a 64 KiB dictionary: the
// true size in the header, no end marker.
Bytes sdk_stream(const Bytes &kernel, stream_header::Parameters parameters);

}  // namespace boot_test
