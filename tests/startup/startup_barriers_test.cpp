// The start-up's hazard barriers, checked on the words of the linked image
// that make-image builds, and the check itself shown to catch each way a
// barrier can be lost or misplaced.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <utility>

#include "tests/startup/startup_barriers.hpp"
#include "tests/system/boot_run.hpp"

namespace startup_check {
namespace {

using boot_test::Bytes;
using boot_test::fs::path;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr std::uint32_t ssnop = 0x00000040;  // SLL $0, $0, 1: a barrier of its own kind, not EHB
constexpr std::size_t kernel_size = 4096;

Words big_endian_words(const Bytes &bytes) {
  Words words;
  for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4)
    words.push_back(std::uint32_t{bytes[i]} << 24 | std::uint32_t{bytes[i + 1]} << 16 |
                    std::uint32_t{bytes[i + 2]} << 8 | bytes[i + 3]);
  return words;
}

// Builds an image of a small kernel with make-image and reads the words of
// its .startup section, the image's first bytes, from the linked ELF.
void read_linked_startup(Words &words) {
  const path dir = boot_test::test_directory();
  const boot_test::Image image =
      boot_test::image_from_stream(dir, boot_test::xz_lzma_stream(boot_test::pattern_kernel(kernel_size)));
  ASSERT_FALSE(image.symbols.empty()) << "make-image wrote no linked image in " << dir;
  const path section = dir / "startup.bin";
  const boot_test::ProcessResult cut = boot_test::run_command(
      {"mips-linux-gnu-objcopy", "-O", "binary", "-j", ".startup", image.linked().string(), section.string()});
  ASSERT_EQ(cut.status, 0) << cut.err;
  const Bytes bytes = boot_test::read_file(section);
  ASSERT_FALSE(bytes.empty()) << image.linked() << ": no .startup section";
  ASSERT_EQ(bytes.size() % 4, 0u) << image.linked() << ": .startup is not whole words";
  words = big_endian_words(bytes);
}

class LinkedStartup : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(read_linked_startup(words_)); }
  Words words_;
};

TEST_F(LinkedStartup, KeepsEveryBarrierAndTheWriteOrder) {
  EXPECT_THAT(barrier_faults(words_), IsEmpty());
}

// ---- mutations of the linked words -----------------------------------------

std::size_t barrier_behind(const Words &words, unsigned cp0) { return first_write(words, cp0) + 1; }

void drop(Words &words, std::size_t index) { words.erase(words.begin() + static_cast<std::ptrdiff_t>(index)); }
void move_later(Words &words, std::size_t index) { std::swap(words[index], words[index + 1]); }
void move_earlier(Words &words, std::size_t index) { std::swap(words[index - 1], words[index]); }

struct Mutation {
  const char *name;
  void (*apply)(Words &);
  const char *fault;  // what the one fault found must name
};

constexpr const char *status_fault = "Status write";
constexpr const char *config_fault = "Config write";
constexpr const char *timer_fault = "last Count/Compare write";
constexpr const char *order_fault = "out of order";

const Mutation mutations[] = {
    {"StatusEhbDropped", [](Words &w) { drop(w, barrier_behind(w, cp0_status)); }, status_fault},
    {"ConfigNopDropped", [](Words &w) { drop(w, barrier_behind(w, cp0_config)); }, config_fault},
    {"TimerEhbDropped", [](Words &w) { drop(w, barrier_behind(w, cp0_compare)); }, timer_fault},

    {"StatusEhbOneLater", [](Words &w) { move_later(w, barrier_behind(w, cp0_status)); }, status_fault},
    {"StatusEhbOneEarlier", [](Words &w) { move_earlier(w, barrier_behind(w, cp0_status)); }, status_fault},
    {"ConfigNopOneLater", [](Words &w) { move_later(w, barrier_behind(w, cp0_config)); }, config_fault},
    {"ConfigNopOneEarlier", [](Words &w) { move_earlier(w, barrier_behind(w, cp0_config)); }, config_fault},
    // Later: behind the probe's first instruction; earlier: between the
    // Count and Compare writes, so Compare goes unguarded.
    {"TimerEhbOneLater", [](Words &w) { move_later(w, barrier_behind(w, cp0_compare)); }, timer_fault},
    {"TimerEhbOneEarlier", [](Words &w) { move_earlier(w, barrier_behind(w, cp0_compare)); }, timer_fault},

    {"StatusEhbMadeNop", [](Words &w) { w[barrier_behind(w, cp0_status)] = nop; }, status_fault},
    {"StatusEhbMadeSsnop", [](Words &w) { w[barrier_behind(w, cp0_status)] = ssnop; }, status_fault},
    {"ConfigNopMadeEhb", [](Words &w) { w[barrier_behind(w, cp0_config)] = ehb; }, config_fault},
    {"TimerEhbMadeNop", [](Words &w) { w[barrier_behind(w, cp0_compare)] = nop; }, timer_fault},

    // Every barrier still sits behind its write; only the order is wrong.
    {"CompareBeforeCount",
     [](Words &w) { std::swap(w[first_write(w, cp0_count)], w[first_write(w, cp0_compare)]); }, order_fault},
    {"ConfigBeforeStatus",
     [](Words &w) {
       const std::size_t status = first_write(w, cp0_status), config = first_write(w, cp0_config);
       std::swap(w[status], w[config]);
       std::swap(w[status + 1], w[config + 1]);
     },
     order_fault},
};

class MutatedStartup : public LinkedStartup, public ::testing::WithParamInterface<Mutation> {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(LinkedStartup::SetUp());
    // The mutations find their places by the real barriers.
    ASSERT_THAT(barrier_faults(words_), IsEmpty());
  }
};

TEST_P(MutatedStartup, IsCaughtAsItsOwnFault) {
  Words mutated = words_;
  GetParam().apply(mutated);
  ASSERT_NE(mutated, words_);
  EXPECT_THAT(barrier_faults(mutated), ElementsAre(HasSubstr(GetParam().fault)));
}

INSTANTIATE_TEST_SUITE_P(Mutations, MutatedStartup, ::testing::ValuesIn(mutations),
                         [](const ::testing::TestParamInfo<Mutation> &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace startup_check
