// Matrix-product row kernel: the NEON form against the reference over lengths around the
// vector width, with an offset and a guard element after the row.
#include "geometry/mat_kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

struct AxpyCase {
  const char* name;
  int n;
  int offset;
};
const AxpyCase kCases[] = {{"n0", 0, 0},   {"n1", 1, 0},   {"n7_off1", 7, 1}, {"n8", 8, 0},
                           {"n9", 9, 0},   {"n16", 16, 0}, {"n91_off1", 91, 1}, {"n301", 301, 0}};

class MatAxpy : public ::testing::TestWithParam<AxpyCase> {};

TEST_P(MatAxpy, VectorMatchesReference) {
  const AxpyCase& c = GetParam();
  std::mt19937 rng(77);
  std::uniform_real_distribution<float> u(-3, 3);
  std::vector<float> b(c.n + c.offset + 1), out(c.n + c.offset + 1);
  for (auto& v : b) v = u(rng);
  for (auto& v : out) v = u(rng);
  std::vector<float> ref = out, vec = out;
  const float a = -1.75f;
  matAxpyCR(ref.data() + c.offset, b.data() + c.offset, a, c.n);
  matAxpyV(vec.data() + c.offset, b.data() + c.offset, a, c.n);
  for (size_t k = 0; k < out.size(); ++k) {
    const bool inside = static_cast<int>(k) >= c.offset && static_cast<int>(k) < c.offset + c.n;
    if (!inside) {
      EXPECT_EQ(vec[k], out[k]) << "outside the row, entry " << k;
      continue;
    }
    // One product and one sum: at most the rounding of a fused multiply-add apart.
    EXPECT_NEAR(vec[k], ref[k], 4e-7f * (std::fabs(out[k]) + std::fabs(a * b[k]))) << "seed 77";
  }
}

INSTANTIATE_TEST_SUITE_P(Table, MatAxpy, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
