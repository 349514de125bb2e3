// The tracker's NEON descriptor arithmetic against its reference: exact equality, because
// both sum in the same four lanes in the same order.
#include "tracking/blurd_kernels.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

struct KernelCase {
  const char* name;
  int offset;      // floats from an aligned start
  float maxValue;  // descriptor bytes (255) or wide floats
};
void PrintTo(const KernelCase& c, std::ostream* os) { *os << c.name; }
const KernelCase kCases[] = {{"bytes", 0, 255.0f},
                             {"bytes_off1", 1, 255.0f},
                             {"wide_off3", 3, 1.0e6f},
                             {"tiny", 2, 1.0e-3f}};
class BlurdKernels : public ::testing::TestWithParam<KernelCase> {};

TEST_P(BlurdKernels, VectorMatchesReference) {
  const KernelCase& c = GetParam();
  std::mt19937 rng(4242);
  std::uniform_real_distribution<float> value(0.0f, c.maxValue);
  for (int round = 0; round < 50; ++round) {
    // The buffers end flush with the 128 floats read.
    std::vector<float> a(128 + c.offset), b(128 + c.offset);
    for (auto& x : a) x = round % 7 == 0 ? static_cast<float>(rng() % 256) : value(rng);
    for (auto& x : b) x = value(rng);
    const float* pa = a.data() + c.offset;
    const float* pb = b.data() + c.offset;
    EXPECT_EQ(blurdSquaredNormCR(pa), blurdSquaredNormV(pa)) << "seed 4242 round " << round;
    EXPECT_EQ(blurdSquaredDistanceCR(pa, pb), blurdSquaredDistanceV(pa, pb))
        << "seed 4242 round " << round;
    EXPECT_EQ(blurdSquaredDistanceV(pa, pa), 0.0f);
  }
}
INSTANTIATE_TEST_SUITE_P(Table, BlurdKernels, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BlurdKernels, KnownSums) {
  std::vector<float> ones(128, 1.0f), twos(128, 3.0f);
  EXPECT_EQ(blurdSquaredNormV(ones.data()), 128.0f);
  EXPECT_EQ(blurdSquaredDistanceV(ones.data(), twos.data()), 512.0f);
  EXPECT_EQ(blurdSquaredNormCR(twos.data()), 1152.0f);
}

}  // namespace
