// Vector seam kernels against the reference: random frames and cost rows (ties and values
// near the 32-bit wrap included) over widths around the 8-column and 4-pair steps.
#include "compose/seam_kernels.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

struct Case {
  const char* name;
  int width;
  bool vertical;
  int offset;  // first byte of the rows, to vary alignment
};
const Case kCases[] = {{"w5", 5, false, 0},       {"w6v", 6, true, 1},    {"w7", 7, true, 0},
                       {"w11v", 11, true, 0},     {"w12", 12, false, 1},  {"w13v", 13, true, 0},
                       {"w19v_off1", 19, true, 1}, {"w20", 20, true, 0},  {"w21", 21, true, 3},
                       {"w64v", 64, true, 0},     {"w101", 101, false, 0}, {"w257v", 257, true, 1},
                       {"w1000v", 1000, true, 0}};

class SeamKernels : public ::testing::TestWithParam<Case> {};

TEST_P(SeamKernels, CostRowMatchesReference) {
  const Case& c = GetParam();
  const int w = c.width, stride = w + (c.offset ? 9 : 0);  // rows flush with the buffer end
  std::mt19937 rng(2024 + w);
  for (int trial = 0; trial < 4; ++trial) {
    // Three rows of each frame; trial 1 uses few grey levels (many equal energies), trial 2
    // a smooth ramp, trial 3 costs close to 2^32.
    std::vector<uint8_t> a(3 * stride + c.offset), b(a.size());
    for (size_t k = 0; k < a.size(); ++k) {
      if (trial == 1) {
        a[k] = uint8_t((rng() % 3) * 100);
        b[k] = uint8_t((rng() % 3) * 100);
      } else if (trial == 2) {
        a[k] = uint8_t(k / 3);
        b[k] = uint8_t(k / 3 + 1);
      } else {
        a[k] = uint8_t(rng());
        b[k] = uint8_t(rng());
      }
    }
    const int pairs = (w + 1) >> 1;
    std::vector<uint32_t> chroma(pairs + 1), below(w);
    for (auto& v : chroma) v = rng() % 5000;
    for (auto& v : below) v = trial == 1 ? (rng() % 3) * 7 : (trial == 3 ? 0xFFFFFF00u + rng() % 200 : rng() % 100000);
    std::vector<uint32_t> costR(w, 0xDEADBEEFu), costV(w, 0x12345678u);
    const int backBytes = (w + 3) >> 2;
    std::vector<uint8_t> backR(backBytes, 0xAA), backV(backBytes, 0x55);
    SeamRow row;
    row.a = a.data() + c.offset + stride;
    row.b = b.data() + c.offset + stride;
    row.stride = stride;
    row.vertical = c.vertical;
    row.width = w;
    row.oddWidth = (w & 1) != 0;
    row.chroma = chroma.data();
    row.below = below.data();
    row.cost = costR.data();
    row.back = backR.data();
    seamCostRowCR(row);
    row.cost = costV.data();
    row.back = backV.data();
    seamCostRowV(row);
    for (int x = 0; x < w; ++x) {
      ASSERT_EQ(costR[x], costV[x]) << "column " << x << " trial " << trial << " seed " << 2024 + w;
      const unsigned cr = (backR[x >> 2] >> (2 * (x & 3))) & 3, cv = (backV[x >> 2] >> (2 * (x & 3))) & 3;
      ASSERT_EQ(cr, cv) << "code of column " << x << " trial " << trial;
      ASSERT_LE(cr, 2u);
    }
    EXPECT_EQ((backR[0] & 3), 2) << "column 0 points right";
    EXPECT_EQ(costR[0], below[0] + 0x2FFFFu);
    // The row in two halves, energies first, gives the same costs and codes.
    for (bool vector : {false, true}) {
      std::vector<uint32_t> energy(w, 0xCDCDCDCDu), cost(w, 0x0BADF00Du);
      std::vector<uint8_t> back(backBytes, vector ? 0x0F : 0xF0);
      (vector ? seamEnergyRowV : seamEnergyRowCR)(row, energy.data());
      row.cost = cost.data();
      row.back = back.data();
      (vector ? seamProgrammeRowV : seamProgrammeRowCR)(energy.data(), row);
      ASSERT_EQ(cost, costR) << (vector ? "V" : "CR") << " halves, trial " << trial;
      for (int x = 0; x < w; ++x)
        ASSERT_EQ((back[x >> 2] >> (2 * (x & 3))) & 3, (backR[x >> 2] >> (2 * (x & 3))) & 3)
            << (vector ? "V" : "CR") << " halves, code of column " << x << " trial " << trial;
    }
  }
}

TEST_P(SeamKernels, ChromaRowMatchesReference) {
  const Case& c = GetParam();
  const int pairs = (c.width + 1) >> 1;
  if (pairs < 3) GTEST_SKIP() << "needs three pairs";
  const int stride = 2 * pairs + (c.offset ? 6 : 0);  // the row below ends the buffer
  std::mt19937 rng(7 + pairs);
  std::vector<uint8_t> a(3 * stride + c.offset), b(a.size());
  for (auto& v : a) v = uint8_t(rng());
  for (auto& v : b) v = uint8_t(rng());
  std::vector<uint32_t> cr(pairs, 1), cv(pairs, 2);
  seamChromaRowCR(a.data() + c.offset + stride, b.data() + c.offset + stride, stride, pairs, cr.data());
  seamChromaRowV(a.data() + c.offset + stride, b.data() + c.offset + stride, stride, pairs, cv.data());
  for (int j = 0; j < pairs; ++j) ASSERT_EQ(cr[j], cv[j]) << "pair " << j << " seed " << 7 + pairs;
  EXPECT_EQ(cr[0], cr[1]);
  EXPECT_EQ(cr[pairs - 1], cr[pairs - 2]);
}

INSTANTIATE_TEST_SUITE_P(Table, SeamKernels, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SeamKernelsValues, CurvatureAndDifferenceOfOnePixel) {
  // A = (10, 50, 30): k = (10 + 30 - 100)^2 / (floor(400 / 4) + 1)^3 = 3600 / 101^3.
  // B flat 50: k = 0. Energy = (50 - 50)^2 + trunc(64 * k) + chroma 9.
  const uint8_t a[] = {10, 50, 30, 30, 30}, b[] = {50, 50, 50, 50, 50};
  const uint32_t chroma[] = {9, 9, 9};
  const uint32_t below[] = {0, 0, 0, 0, 0};
  uint32_t cost[5];
  uint8_t back[2] = {0, 0};
  SeamRow row;
  row.a = a;
  row.b = b;
  row.width = 5;
  row.oddWidth = true;
  row.chroma = chroma;
  row.below = below;
  row.cost = cost;
  row.back = back;
  seamCostRowCR(row);
  const float k = 3600.0f / (101.0f * 101.0f * 101.0f);
  EXPECT_EQ(cost[1], uint32_t(64.0f * k) + 9u);  // 0 + 9: the term is below 1/64
  // Column 2: A (50, 30, 30): 400 / 101^3 is below 1/64 again; (30 - 50)^2 = 400.
  EXPECT_EQ(cost[2], 409u);
  // Column 3: A (30, 30, 30) flat, B flat: the difference and the chroma.
  EXPECT_EQ(cost[3], 409u);
  EXPECT_EQ(cost[0], 0x2FFFFu);
  EXPECT_EQ(cost[4], 0x2FFFFu);
  // A sharp peak: A = (0, 255, 0): 510^2 / 1^3 = 260100 -> 64 * 260100 = 16,646,400.
  const uint8_t peak[] = {0, 0, 255, 0, 0};
  row.a = peak;
  seamCostRowCR(row);
  EXPECT_EQ(cost[2], 205u * 205u + 16646400u + 9u);
}

}  // namespace
