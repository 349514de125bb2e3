// Template matching of corners of B in A: a 7 x 7 template of B warped into A's geometry
// around each predicted position, zero-mean NCC over a small window of A, then a filter
// that drops weak matches by the score and margin distributions.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "geometry/ovra_mat.h"
#include "platform/host/android_log.h"
#include "platform/util/log_tags.h"
#include "registration/dornImageRegisterCR.h"
#include "registration/reg_math.h"

namespace {

constexpr int kHalf = 3;  // 7 x 7 patches
constexpr int kPatch = 49;
constexpr int32_t kFar = 1 << 20;  // predicted positions beyond this are clamped (no UB)

}  // namespace

void dornImageRegister::_dornFeatureMatchingHomography(
    float* normRow, float* normCol, float* matchRow, float* matchCol, float* matchScore,
    float* cornerRow, float* cornerCol, int32_t& count, const float* G, int32_t radius,
    int32_t level, const uint8_t* imgA, int32_t stride, int32_t width, int32_t height,
    const uint8_t* imgB) {
  const float* T = levelNormMatrix[level];
  const float* Ti = levelDenormMatrix[level];
  float Gi[9];
  std::copy(G, G + 9, Gi);
  _dornInvTransMatrix(Gi);
  float toA[9], toB[9];
  regmath::mul3x3(T, G, Ti, toA);
  regmath::mul3x3(T, Gi, Ti, toB);
  float margin[kRegMaxCorners] = {};
  uint8_t tmpl[kPatch];
  std::vector<int32_t> sums;  // sum p, sum p*p, sum t*p of every candidate of a window
  const int h = height, w = width;
  for (int j = 0; j < count && j < kRegMaxCorners; ++j) {
    const float r = static_cast<float>(static_cast<int>(cornerRow[j]));
    const float c = static_cast<float>(static_cast<int>(cornerCol[j]));
    float pr, pc;
    regmath::mapRow(toA, r, c, &pr, &pc);
    const int R = regmath::clampRound(pr, -kFar, kFar, -kFar);
    const int C = regmath::clampRound(pc, -kFar, kFar, -kFar);
    int k = 0;
    int32_t sumT = 0, sumTT = 0;
    for (int dy = -kHalf; dy <= kHalf; ++dy) {
      for (int dx = -kHalf; dx <= kHalf; ++dx) {
        const float gr = static_cast<float>(R + dy);
        const float gc = static_cast<float>(C + dx);
        float br, bc;
        regmath::mapRow(toB, gr, gc, &br, &bc);
        // the 16-pixel zero frame of the level buffers keeps every clamped position readable
        const int sr = regmath::clampRound(br, -16, h + 15, -16);
        const int sc = regmath::clampRound(bc, -16, w + 15, -16);
        const uint8_t v = imgB[static_cast<ptrdiff_t>(sr) * stride + sc];
        tmpl[k++] = v;
        sumT += v;
        sumTT += v * v;
      }
    }
    // Zero-mean NCC from exact integer sums over the n = 49 pixels: n times the centred
    // dot product is n sum(tp) - sum(t) sum(p), n times the template's centred sum of
    // squares n sum(tt) - sum(t)^2, likewise for the patch, and the factors n cancel in
    // the score. Every term is below 2^28 (49 * 49 * 255 * 255), so int32 holds it. A
    // centred sum of squares of whole numbers is 0 (flat) or at least 48 / 49: the test
    // against 1e-15 is a test for 0.
    const int32_t varT = kPatch * sumTT - sumT * sumT;
    float best = 0.0f, second = 0.0f;
    int bestR = R, bestC = C;
    const int r0 = std::min(std::max(R - radius, kHalf), h - 1 - kHalf);
    const int r1 = std::min(std::max(R + radius, kHalf), h - 1 - kHalf);
    const int c0 = std::min(std::max(C - radius, kHalf), w - 1 - kHalf);
    const int c1 = std::min(std::max(C + radius, kHalf), w - 1 - kHalf);
    const int rows = r1 - r0 + 1, cols = c1 - c0 + 1;
    if (varT > 0 && rows > 0 && cols > 0) {
      const size_t n = static_cast<size_t>(rows) * static_cast<size_t>(cols);
      if (sums.size() < 3 * n) sums.resize(3 * n);
      int32_t* sumP = sums.data();
      int32_t* sumPP = sumP + n;
      int32_t* sumTP = sumPP + n;
      templateWindowSums(tmpl, imgA + static_cast<ptrdiff_t>(r0 - kHalf) * stride + (c0 - kHalf),
                         stride, rows, cols, sumP, sumPP, sumTP);
      const double varTd = static_cast<double>(varT);
      size_t at = 0;
      for (int y = r0; y <= r1; ++y) {
        for (int x = c0; x <= c1; ++x, ++at) {
          const int32_t varP = kPatch * sumPP[at] - sumP[at] * sumP[at];
          if (varP == 0) continue;
          const int32_t cov = kPatch * sumTP[at] - sumT * sumP[at];
          // a score of at most 0 changes neither best nor second (both start at 0)
          if (cov <= 0) continue;
          const float s = static_cast<float>(static_cast<double>(cov) /
                                             std::sqrt(varTd * static_cast<double>(varP)));
          if (s > best) {
            second = best;
            best = s;
            bestR = y;
            bestC = x;
          } else if (s > second) {
            second = s;
          }
        }
      }
    }
    // A flat template is not correlated: it keeps its predicted position with score 0, as
    // a corner whose window never correlates positively, instead of an earlier level's
    // entry at the same index (which belongs to another corner).
    matchRow[j] = static_cast<float>(bestR);
    matchCol[j] = static_cast<float>(bestC);
    matchScore[j] = best;
    margin[j] = best - second;
  }
  const int n = std::min<int>(count, kRegMaxCorners);
  if (n < 81) {
    __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag,
                        "numPnts do not drop weak ones this time.\n");
    return;
  }
  std::vector<float> S(matchScore, matchScore + n), D(margin, margin + n);
  std::sort(S.begin(), S.end(), std::greater<float>());
  std::sort(D.begin(), D.end(), std::greater<float>());
  const int rank = static_cast<int>(0.85f * static_cast<float>(n));
  const float t1 = std::min(std::max(S[rank - 1], 0.55f), 0.95f);
  float t2 = D[rank - 1];
  auto countKept = [&](float minMargin) {
    int kept = 0;
    for (int j = 0; j < n; ++j) kept += matchScore[j] >= t1 && margin[j] >= minMargin;
    return kept;
  };
  const int quota = static_cast<int>(0.75f * static_cast<float>(n));
  int kept = countKept(t2);
  if (kept < quota) {
    t2 = D[(kept + n) / 2 - 1];
    kept = countKept(t2);
    if (kept < quota) {
      t2 = 0.0f;
      kept = countKept(t2);
    }
  }
  if (kept == 0) return;
  float* const perCorner[] = {normRow,  normCol,  cornerRow, cornerCol,
                              matchRow, matchCol, matchScore};
  count = regmath::keepWhere(perCorner, n,
                             [&](int32_t j) { return matchScore[j] >= t1 && margin[j] >= t2; });
}
