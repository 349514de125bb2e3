// Template matching of corners of B in A: a 7 x 7 template of B warped into A's geometry
// around each predicted position, zero-mean NCC over a small window of A, then a filter
// that drops weak matches by the score and margin distributions.
#include <algorithm>
#include <cstddef>
#include <functional>
#include <vector>

#include "geometry/ovra_mat.h"
#include "platform/host/android_log.h"
#include "platform/util/log_tags.h"
#include "registration/dornImageRegisterCR.h"
#include "registration/ncc_kernels.h"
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
  float tmpl[kPatch], patch[kPatch + 1];  // the patch loader writes one float more
  const int h = height, w = width;
  for (int j = 0; j < count && j < kRegMaxCorners; ++j) {
    const float r = static_cast<float>(static_cast<int>(cornerRow[j]));
    const float c = static_cast<float>(static_cast<int>(cornerCol[j]));
    float pr, pc;
    regmath::mapRow(toA, r, c, &pr, &pc);
    const int R = regmath::clampRound(pr, -kFar, kFar, -kFar);
    const int C = regmath::clampRound(pc, -kFar, kFar, -kFar);
    int k = 0;
    for (int dy = -kHalf; dy <= kHalf; ++dy) {
      for (int dx = -kHalf; dx <= kHalf; ++dx) {
        const float gr = static_cast<float>(R + dy);
        const float gc = static_cast<float>(C + dx);
        float br, bc;
        regmath::mapRow(toB, gr, gc, &br, &bc);
        // the 16-pixel zero frame of the level buffers keeps every clamped position readable
        const int sr = regmath::clampRound(br, -16, h + 15, -16);
        const int sc = regmath::clampRound(bc, -16, w + 15, -16);
        tmpl[k++] = imgB[static_cast<ptrdiff_t>(sr) * stride + sc];
      }
    }
    const float varT = _dornZeroMean(tmpl, kPatch);
    float best = 0.0f, second = 0.0f;
    int bestR = R, bestC = C;
    if (varT >= 1e-15f) {
      const int r0 = std::min(std::max(R - radius, kHalf), h - 1 - kHalf);
      const int r1 = std::min(std::max(R + radius, kHalf), h - 1 - kHalf);
      const int c0 = std::min(std::max(C - radius, kHalf), w - 1 - kHalf);
      const int c1 = std::min(std::max(C + radius, kHalf), w - 1 - kHalf);
      for (int y = r0; y <= r1; ++y) {
        for (int x = c0; x <= c1; ++x) {
          // x + 4 stays inside the level buffer's 16-pixel frame
          patch7x7V(imgA + static_cast<ptrdiff_t>(y - kHalf) * stride + (x - kHalf), stride, patch);
          const float varP = _dornZeroMean(patch, kPatch);
          if (varP < 1e-15f) continue;
          const float s = _dornMatchingScore(varT, tmpl, varP, patch, kPatch);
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
