// Portable seam kernels: the definitions the vector versions are tested against.
#include <cstddef>
#include <initializer_list>

#include "compose/seam_kernels.h"

namespace {

// A lone spike scores high and a plain edge almost nothing: m, f, p = 10, 20, 10 gives 400 / 1 =
// 400, while 0, 0, 100 gives 10000 / 2501^3, about 6e-7.
float kappa(int m, int f, int p) {
  const int num = (m + p - 2 * f) * (m + p - 2 * f);  // <= 510^2
  const float d = float((p - m) * (p - m) / 4 + 1);   // <= 16,257
  return float(num) / (d * d * d);                     // the cube passes 2^32: float
}

uint32_t trunc64(float s) { return uint32_t(64.0f * s); }  // sums stay below 2^27

}  // namespace

void seamChromaSpanCR(const uint8_t* a, const uint8_t* b, int stride, int j0, int j1,
                      uint32_t* c) {
  for (int j = j0; j < j1; ++j) {
    float s = 0.0f;
    // Float addition depends on order, so these loops must stay as nested (A before B, V before U,
    // rows before columns) to match the vector version bit for bit.
    for (const uint8_t* f : {a, b})
      for (int k = 0; k < 2; ++k)
        s += kappa(f[2 * (j - 1) + k], f[2 * j + k], f[2 * (j + 1) + k]);
    for (const uint8_t* f : {a, b})
      for (int k = 0; k < 2; ++k)
        s += kappa(f[2 * j + k - stride], f[2 * j + k], f[2 * j + k + stride]);
    const int dv = int(b[2 * j]) - int(a[2 * j]);
    const int du = int(b[2 * j + 1]) - int(a[2 * j + 1]);
    // With dv = 3, du = 4 and s = 0.5 this is (25 + 32) >> 2 = 14.
    c[j] = (uint32_t(dv * dv + du * du) + trunc64(s)) >> 2;
  }
}

void seamChromaRowCR(const uint8_t* a, const uint8_t* b, int stride, int pairs, uint32_t* c) {
  seamChromaSpanCR(a, b, stride, 1, pairs - 1, c);
  c[0] = c[1];
  c[pairs - 1] = c[pairs - 2];
}

namespace {

uint32_t energyAt(const SeamRow& row, int x) {
  const uint8_t* a = row.a;
  const uint8_t* b = row.b;
  const ptrdiff_t st = row.stride;
  // The two row terms are summed first and the column terms then added one at a time; regrouping
  // them could change the rounding.
  float s = kappa(a[x - 1], a[x], a[x + 1]) + kappa(b[x - 1], b[x], b[x + 1]);
  if (row.vertical) {
    s += kappa(a[x - st], a[x], a[x + st]);
    s += kappa(b[x - st], b[x], b[x + st]);
  }
  const int d = int(a[x]) - int(b[x]);
  return uint32_t(d * d) + trunc64(s) + row.chroma[row.oddWidth ? (x + 1) >> 1 : x >> 1];
}

void programmeAt(const SeamRow& row, int x, uint32_t e) {
  const uint32_t l = row.below[x - 1], m = row.below[x], r = row.below[x + 1];
  uint32_t lo = l < m ? l : m;
  unsigned code = 0;
  // Right wins only when strictly below both others, and left only when strictly below the middle,
  // so ties go to the middle first, then left: l, m, r = 5, 7, 5 gives code 1.
  if (r < lo) {
    code = 2;
    lo = r;
  } else if (l < m) {
    code = 1;
  }
  // below[x] is read again for column x + 1, so cost and below must be separate buffers.
  row.cost[x] = e + lo;
  uint8_t& byte = row.back[x >> 2];
  const int shift = 2 * (x & 3);
  // Column 6 owns bits 4-5 of byte 1; the mask keeps the other three columns' codes.
  byte = uint8_t((byte & ~(3u << shift)) | (code << shift));
}

}  // namespace

void seamCostSpanCR(const SeamRow& row, int x0, int x1) {
  for (int x = x0; x < x1; ++x) programmeAt(row, x, energyAt(row, x));
}

void seamEnergySpanCR(const SeamRow& row, int x0, int x1, uint32_t* e) {
  for (int x = x0; x < x1; ++x) e[x] = energyAt(row, x);
}

void seamProgrammeSpanCR(const uint32_t* e, const SeamRow& row, int x0, int x1) {
  for (int x = x0; x < x1; ++x) programmeAt(row, x, e[x]);
}

void seamEnergyRowCR(const SeamRow& row, uint32_t* e) { seamEnergySpanCR(row, 1, row.width - 1, e); }

void seamProgrammeRowCR(const uint32_t* e, const SeamRow& row) {
  seamProgrammeSpanCR(e, row, 1, row.width - 1);
  seamCostBordersCR(row);
}

void seamCostBordersCR(const SeamRow& row) {
  const int last = row.width - 1;
  row.cost[0] = row.below[0] + 0x2FFFFu;
  row.cost[last] = row.below[last] + 0x2FFFFu;
  // Code 2 leads from column 0 to column 1, and code 1 below from the last column to its left
  // neighbour, so neither leaves the overlap.
  row.back[0] = uint8_t((row.back[0] & ~3u) | 2u);
  const int shift = 2 * (last & 3);
  row.back[last >> 2] = uint8_t((row.back[last >> 2] & ~(3u << shift)) | (1u << shift));
}

void seamCostRowCR(const SeamRow& row) {
  seamCostSpanCR(row, 1, row.width - 1);
  seamCostBordersCR(row);
}
