// Runs a fuzz target once over each file named on the command line, the way
// libFuzzer replays a reproducer, so that the committed corpus is checked by
// every ordinary build. A finding aborts (a sanitizer report, or the
// target's own check); an unreadable file is exit status 2.
#include <sys/resource.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

#if defined(__SANITIZE_ADDRESS__)
#define REPLAY_WITH_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define REPLAY_WITH_ASAN 1
#endif
#endif

// The most memory one input may take, as libFuzzer's default -rss_limit_mb
// allows: an input that makes the code under test ask for more is a finding.
#define REPLAY_MEMORY_LIMIT_MIB 2048
#define REPLAY_TEXT(x) REPLAY_TEXT_OF(x)
#define REPLAY_TEXT_OF(x) #x

#ifdef REPLAY_WITH_ASAN
// Every report is fatal; an allocation beyond the limit is reported rather
// than attempted. Leaks are left to the libFuzzer runs.
extern "C" const char *__asan_default_options() {
  return "abort_on_error=1:halt_on_error=1:detect_leaks=0:allocator_may_return_null=0:"
         "max_allocation_size_mb=" REPLAY_TEXT(REPLAY_MEMORY_LIMIT_MIB);
}
#else
// AddressSanitizer reserves its shadow as address space, so the limit is an
// address-space limit only without it.
void limit_memory() {
  const rlim_t bytes = rlim_t{REPLAY_MEMORY_LIMIT_MIB} << 20;
  const rlimit limit{bytes, bytes};
  setrlimit(RLIMIT_AS, &limit);
}
#endif

extern "C" const char *__ubsan_default_options() {
  return "halt_on_error=1:abort_on_error=1:print_stacktrace=1";
}

namespace {

bool read_whole(const char *path, std::vector<std::uint8_t> &bytes) {
  try {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
  } catch (const std::exception &) {
    return false;  // a directory, for one
  }
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s INPUT...\n", argv[0]);
    return 2;
  }
#ifndef REPLAY_WITH_ASAN
  limit_memory();
#endif
  for (int i = 1; i < argc; ++i) {
    std::vector<std::uint8_t> bytes;
    if (!read_whole(argv[i], bytes)) {
      std::fprintf(stderr, "%s: cannot read file\n", argv[i]);
      return 2;
    }
    std::fprintf(stderr, "replaying %s (%zu bytes)\n", argv[i], bytes.size());
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  }
  return 0;
}
