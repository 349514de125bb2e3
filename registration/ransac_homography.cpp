// RANSAC over template matches: four-point samples, first along the score ranking and
// then along an order drawn from a seed-0 CMWC generator, the hypothesis with the most
// inliers kept, then refits on the inliers while their number grows.
#include <algorithm>
#include <utility>

#include "platform/jovkit/jovkit.h"
#include "registration/dornImageRegisterCR.h"
#include "registration/mwc_random.h"

namespace {

constexpr float kInlierBound = 5e-05f;  // squared transfer distance, normalised coordinates

// Exchange sort of keys[0 .. m) with their indices: a later entry moves in front only when
// before(later, earlier) holds, so ties keep the order the swaps leave.
template <class Before>
void exchangeSort(float* keys, int32_t* idx, int m, Before before) {
  for (int i = 0; i < m; ++i)
    for (int j = i + 1; j < m; ++j)
      if (before(keys[j], keys[i])) {
        std::swap(keys[i], keys[j]);
        std::swap(idx[i], idx[j]);
      }
}

// The single-precision constants of the generator's scalings.
float scaleOf(float top) { return static_cast<float>(1.0 / 65535.0) * top; }

}  // namespace

void dornImageRegister::_dornRansacHomography(float* H, uint16_t* inliers, int32_t* inlierCount,
                                              const jovCorrespondences* set, const float* scores,
                                              int32_t n, uint16_t* listA, uint16_t* listB) {
  *inlierCount = 0;
  // the evaluation lists up to set->count indices into the caller's 432-entry lists
  if (n <= 0 || set == nullptr || set->count > static_cast<uint32_t>(kRegMaxCorners)) return;
  const int m = std::min<int>(n, kRegMaxCorners);
  for (int k = 0; k < m; ++k) {
    sortKey[k] = scores[k];
    sortIndex[k] = k;
  }
  exchangeSort(sortKey, sortIndex, m, [](float a, float b) { return a > b; });
  const float c8 = scaleOf(1e8f), c3 = scaleOf(1000.0f);
  // The sample is fitted from the whole set through its index list, so no copy of the
  // points is needed.
  jovCorrespondences sample = *set;
  uint16_t picked[4];
  sample.indices = picked;
  sample.indexCount = 4;
  uint16_t* current = listA;
  uint16_t* bestList = listB;
  uint32_t limit = 1000, iteration = 0, best = 0;
  int p = 0;
  while (iteration < limit) {
    if (p >= n) {
      ProbabilityUtility::MwcRandomNumberGenerator rng(0);
      for (int k = 0; k < m; ++k) {
        const uint32_t r = rng.rand_u32();
        sortKey[k] = static_cast<float>(static_cast<uint32_t>(static_cast<float>(r & 0xFFFF) * c8));
        sortIndex[k] = k;
      }
      exchangeSort(sortKey, sortIndex, m, [](float a, float b) { return a < b; });
      p = 0;
    }
    for (int q = 0; q < 4; ++q) picked[q] = static_cast<uint16_t>(sortIndex[(p + q) % m]);
    ++p;
    jovGeomHomographyFitf32_v2(&sample, H, 0);
    uint32_t found = 0;
    jovGeomHomographyEvaluatef32(set, H, kInlierBound, current, &found);
    if (found > best) {
      best = found;
      std::swap(current, bestList);
      ProbabilityUtility::MwcRandomNumberGenerator rng(0);
      limit = static_cast<uint32_t>(static_cast<float>(rng.rand_u32() & 0xFFFF) * c3) & 0x3FF;
    }
    ++iteration;
  }
  if (best == 0) return;  // H keeps the last sample's fit
  jovCorrespondences refit = *set;
  refit.indices = bestList;
  refit.indexCount = best;
  jovGeomHomographyFitf32_v2(&refit, H, 0);
  float K[9];
  std::copy(H, H + 9, K);
  for (;;) {
    uint32_t found = 0;
    jovGeomHomographyEvaluatef32(set, H, kInlierBound, current, &found);
    if (found <= best) {
      std::copy(K, K + 9, H);
      break;
    }
    std::copy(H, H + 9, K);
    std::swap(current, bestList);
    best = found;
    refit.indices = bestList;
    refit.indexCount = best;
    jovGeomHomographyFitf32_v2(&refit, H, 0);
  }
  *inlierCount = static_cast<int32_t>(best);
  std::copy(bestList, bestList + best, inliers);
}
