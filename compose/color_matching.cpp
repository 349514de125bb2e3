// Overlap colour means after the gamma table, and the tridiagonal least-squares system
// of the per-frame exponents solved by Crout LU with implicit row scaling.
#include "compose/color_matching.h"

#include <cmath>
#include <cstdint>
#include <utility>

#include "platform/host/android_log.h"
#include "platform/util/log_tags.h"

namespace {

// Measures how bright neighbouring frames are where they overlap and solves for exponents that
// bring them together. dornColorCorrectionInitCR has to fill the table first;
// dornLocalColorMatchingV then stores the log means of one pair per call in left and right.
// reverseColorStatistics reorders them if the frames came right to left, and
// dornGlobalColorMatchingCR turns them into one linear system per channel, solved by ludcmp and
// then lubksb. Zero means travel through as -inf and are dropped only when the system is built.
constexpr int kMaxFrames = 100;

// In-place LU of the top-left n x n block of m. false (after the log line) when a row is
// all zeros.
bool ludcmp(float (*m)[kMaxFrames], int n, int* indx) {
  float vv[kMaxFrames];
  for (int i = 0; i < n; ++i) {
    float big = 0.0f;
    for (int j = 0; j < n; ++j) big = std::fmax(big, std::fabs(m[i][j]));
    // NaN never compares greater, so a row of NaN lands here too.
    if (!(big > 0.0f)) {
      __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag,
                          "Singular matrix in routine LUDCMP.\n");
      return false;
    }
    // The scale only weighs pivot candidates against each other; the matrix itself is never
    // scaled, so the solution needs no correction.
    vv[i] = 1.0f / big;
  }
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < j; ++i) {
      float sum = m[i][j];
      for (int k = 0; k < i; ++k) sum -= m[i][k] * m[k][j];
      m[i][j] = sum;
    }
    float big = 0.0f;
    int imax = j;
    for (int i = j; i < n; ++i) {
      float sum = m[i][j];
      for (int k = 0; k < j; ++k) sum -= m[i][k] * m[k][j];
      m[i][j] = sum;
      const float dum = vv[i] * std::fabs(sum);
      if (dum >= big) {  // a later row wins a tie
        big = dum;
        imax = i;
      }
    }
    if (imax != j) {
      for (int k = 0; k < n; ++k) std::swap(m[imax][k], m[j][k]);
      // vv[j] is not read again after this column, so a one-way copy is enough.
      vv[imax] = vv[j];
    }
    indx[j] = imax;
    // A zero pivot is not reported as a failure; the caller tests the solution for finite values
    // instead.
    if (m[j][j] == 0.0f) m[j][j] = 1e-40f;
    if (j != n - 1) {
      const float dum = 1.0f / m[j][j];
      for (int i = j + 1; i < n; ++i) m[i][j] *= dum;
    }
  }
  return true;
}

void lubksb(float (*m)[kMaxFrames], int n, const int* indx, float* b) {
  // ii is the first row with a non-zero right-hand side; before it there is nothing to subtract.
  // The row swaps in indx are undone on b along the way, so they must be taken in ascending order.
  int ii = -1;
  for (int i = 0; i < n; ++i) {
    const int ip = indx[i];
    float sum = b[ip];
    b[ip] = b[i];
    if (ii >= 0) {
      for (int j = ii; j < i; ++j) sum -= m[i][j] * b[j];
    } else if (sum != 0.0f) {
      ii = i;
    }
    b[i] = sum;
  }
  // Back substitution runs upwards because row i needs the solved values below it. Only here is
  // the diagonal divided by; the lower factor has an implied diagonal of 1.
  for (int i = n - 1; i >= 0; --i) {
    float sum = b[i];
    for (int j = i + 1; j < n; ++j) sum -= m[i][j] * b[j];
    b[i] = sum / m[i][i];
  }
}

}  // namespace

// Means over columns x0 .. x1-1 and rows 0 .. rows-1; chroma over the pairs whose two
// columns both lie in that range.
static int _dornMeanColorV(int x0, int x1, int rows, unsigned char* image, int stride,
                           int height, float& meanY, float& meanV, float& meanU,
                           int* gammaLut) {
  const int64_t count = (int64_t(x1) - x0) * rows;
  if (count <= 0 || x0 < 0 || x1 > stride || rows > height || image == nullptr) {
    __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag,
                        "no overlapping area or no any valid pixel.\n");
    return -1;
  }
  // Table values reach about 197,000, so a 32-bit sum could overflow after some 21,800 bright
  // pixels.
  uint64_t s = 0;
  for (int r = 0; r < rows; ++r) {
    const unsigned char* row = image + size_t(r) * stride;
    for (int x = x0; x < x1; ++x) s += uint64_t(gammaLut[row[x]]);
  }
  meanY = float(s) / float(count);
  // The start rounds up and the end down: x0 = 3, x1 = 8 gives pairs 2 and 3, columns 4 to 7.
  const int j0 = (x0 + 1) >> 1, j1 = x1 >> 1;
  const int pairs = j1 - j0, crows = rows >> 1;
  if (pairs <= 0 || crows <= 0) {
    // Still a success, as luma is valid; the logarithm of 0 later takes this pair out of the
    // chroma systems.
    meanV = meanU = 0.0f;
    return 0;
  }
  const unsigned char* chroma = image + size_t(height) * stride;
  uint64_t sv = 0, su = 0;
  for (int q = 0; q < crows; ++q) {
    const unsigned char* row = chroma + size_t(q) * stride;
    for (int j = j0; j < j1; ++j) {
      sv += uint64_t(gammaLut[row[2 * j]]);
      su += uint64_t(gammaLut[row[2 * j + 1]]);
    }
  }
  const float inv = 1.0f / float(int64_t(pairs) * crows);
  meanV = float(sv) * inv;
  meanU = float(su) * inv;
  return 0;
}

void dornColorCorrectionInitCR(int* gammaLut) {
  const double e = double(2.2f);
  for (int v = 0; v < 256; ++v) gammaLut[v] = int(std::pow(double(v), e) + 0.5);
}

int dornLocalColorMatchingV(int i, unsigned char* A, int wA, int hA, unsigned char* B, int wB,
                            int hB, int xPrev, int xCur, float (*left)[100][3],
                            float (*right)[100][3], int* gammaLut) {
  if (i < 1 || i >= kMaxFrames || left == nullptr || right == nullptr || gammaLut == nullptr) {
    __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag, "Failed to calculate mean color.\n");
    return -1;
  }
  // Positions far apart (or a vertical sweep's negative first x) must not wrap: any
  // difference outside 0 .. wA is an empty overlap.
  const int64_t d = int64_t(xCur) - xPrev;
  // Both clamped values make _dornMeanColorV fail: -1 as a negative x0, wA as an empty range.
  // Positions 100 and 400 with wA = 1000 give dx = 300, columns 300 to 999 of A and 0 to 699 of B.
  const int dx = d < 0 ? -1 : (d > wA ? wA : int(d));
  float y = 0, v = 0, u = 0;
  if (_dornMeanColorV(dx, wA, hA, A, wA, hA, y, v, u, gammaLut) != 0) {
    __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag, "Failed to calculate mean color.\n");
    return -1;
  }
  left[i - 1][i][0] = std::log(y);
  left[i - 1][i][1] = std::log(v);
  left[i - 1][i][2] = std::log(u);
  if (_dornMeanColorV(0, wA - dx, hB, B, wB, hB, y, v, u, gammaLut) != 0) {
    __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag, "Failed to calculate mean color.\n");
    return -1;
  }
  right[i][i - 1][0] = std::log(y);
  right[i][i - 1][1] = std::log(v);
  right[i][i - 1][2] = std::log(u);
  return 0;
}

void reverseColorStatistics(int n, float (*left)[100][3], float (*right)[100][3]) {
  // Each swap moves all three channels. For n = 5 pair 0-1 trades with 3-4 and 1-2 with 2-3; for
  // even n the middle pair trades with itself.
  for (int k = 0; k < n / 2; ++k) std::swap(left[k][k + 1], left[n - 2 - k][n - 1 - k]);
  for (int k = 0; k < n / 2; ++k) std::swap(right[k + 1][k], right[n - 1 - k][n - 2 - k]);
}

void dornGlobalColorMatchingCR(int n, float (*left)[100][3], float (*right)[100][3],
                               float (*gains)[3]) {
  if (gains == nullptr || n < 1 || n > kMaxFrames || left == nullptr || right == nullptr) {
    __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag,
                        "dornGlobalColorMatchingCR - invalid frame count %d\n", n);
    return;
  }
  if (n == 1) {
    gains[0][0] = gains[0][1] = gains[0][2] = 1.0f;
    return;
  }
  static_assert(sizeof(float[kMaxFrames][kMaxFrames]) <= 40000, "stack matrix");
  float m[kMaxFrames][kMaxFrames];
  float rhs[kMaxFrames];
  int indx[kMaxFrames];
  for (int c = 0; c < 3; ++c) {
    // ludcmp and lubksb overwrite matrix and right-hand side, so each channel builds them anew.
    for (int r = 0; r < n; ++r)
      for (int k = 0; k < n; ++k) m[r][k] = 0.0f;
    for (int j = 0; j < n; ++j) {
      // Each pair pulls both its frames towards exponent 1; inner frames belong to two pairs and
      // so weigh 2. Without any usable pair the solution is exactly 1.
      m[j][j] = (j == 0 || j == n - 1) ? 1.0f : 2.0f;
      rhs[j] = (j == 0 || j == n - 1) ? 1.0f : 2.0f;
    }
    for (int j = 0; j + 1 < n; ++j) {
      const float a = left[j][j + 1][c], b = right[j + 1][j][c];
      // ln of a zero mean is -inf: such a pair says nothing about the exponents.
      if (!std::isfinite(a) || !std::isfinite(b)) continue;
      // Normal equations of (a * x[j] - b * x[j+1])^2. Two frames with a = 2, b = 3 give rows (5,
      // -6) and (-6, 10) with right-hand side 1, 1, so the exponents are about 1.143 and 0.786.
      m[j][j] += a * a;
      m[j + 1][j + 1] += b * b;
      m[j][j + 1] = m[j + 1][j] = -a * b;
    }
    bool ok = ludcmp(m, n, indx);
    if (ok) {
      lubksb(m, n, indx, rhs);
      for (int j = 0; j < n; ++j) ok = ok && std::isfinite(rhs[j]);
    }
    // One bad value resets the whole channel, so solved and default exponents never mix within it.
    for (int j = 0; j < n; ++j) gains[j][c] = ok ? rhs[j] : 1.0f;
  }
}
