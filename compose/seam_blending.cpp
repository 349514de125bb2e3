// Seam pyramid, per-sample contributions and the row runs of seam blending, and the four
// band tasks on the pool.
#include "compose/seam_blending.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <new>

#include "engine/pano_stitch_data.h"
#include "platform/host/android_log.h"
#include "platform/util/log_tags.h"
#include "pool/worker_pool.h"

namespace {

// Sample columns grow by four from the seam: 9 reach 87,381 columns, past any int16 frame.
constexpr int kMaxSamples = 16;
constexpr int kLevelOfSample[] = {0, 0, 0, 1, 2, 3, 4, 5, 6, 6};
constexpr int kRadiusOfSample[] = {20, 30, 40, 50, 60, 70, 74, 78, 82, 86};

// Clamps to 0 .. 255 after the add: 250 with 12.7 becomes 262 and is stored as 255, while a
// correction of -0.9 leaves the byte unchanged.
unsigned char addClamped(unsigned char p, float v) {
  const int r = int(p) + int(v);  // int() truncates toward zero; |v| <= 30
  return static_cast<unsigned char>(r < 0 ? 0 : (r > 255 ? 255 : r));
}

SeamLevel levelOf(short* const (&diff)[3], short* const (&pos)[2]) {
  return {diff[0], diff[1], diff[2], pos[0], pos[1]};
}

}  // namespace

DORNImageBlendingCR::DORNImageBlendingCR(int n) : height(n) {
  for (int L = 0; L < kBlendLevels; ++L) {
    levelSize[L] = n > 0 ? n >> L : 0;
    // Null pointers come first, so the destructor can free all of them even after the early return
    // below or a failed allocation.
    for (auto& p : diff[L]) p = nullptr;
    for (auto& p : pos[L]) p = nullptr;
  }
  contribY = contribV = contribU = nullptr;
  // int16 rows; the contribution arrays hold at least every sample of a row.
  if (n < 1 || n > 32767) return;
  const size_t samples = size_t(n < kMaxSamples ? kMaxSamples : n);
  contribY = static_cast<float*>(std::calloc(samples, sizeof(float)));
  contribV = static_cast<float*>(std::calloc(samples, sizeof(float)));
  contribU = static_cast<float*>(std::calloc(samples, sizeof(float)));
  bool ok = contribY && contribV && contribU;
  for (int L = 0; L < kBlendLevels; ++L) {
    // An empty level still gets one entry, since calloc of zero elements may return null and would
    // count as a failure.
    const size_t m = size_t(levelSize[L] > 0 ? levelSize[L] : 1);
    // The assignment comes before the test of ok, so every pointer is set even when an earlier
    // allocation failed, and one failure keeps ok false.
    for (auto& p : diff[L]) ok = (p = static_cast<short*>(std::calloc(m, sizeof(short)))) && ok;
    for (auto& p : pos[L]) ok = (p = static_cast<short*>(std::calloc(m, sizeof(short)))) && ok;
  }
  valid_ = ok;
}

DORNImageBlendingCR::~DORNImageBlendingCR() {
  std::free(contribY);
  std::free(contribV);
  std::free(contribU);
  for (int L = 0; L < kBlendLevels; ++L) {
    for (auto* p : diff[L]) std::free(p);
    for (auto* p : pos[L]) std::free(p);
  }
}

// Halves one level into the next. Columns and rows are averaged along with the differences, so a
// coarse entry lies at the mean place of the two it stands for. Halves round up: 3 and 4 give 4,
// -3 and -4 give -3.
void DORNImageBlendingCR::colorDiffLevels(short* outY, short* outV, short* outU, short* outX,
                                          short* outRow, int nOut, short* inY, short* inV,
                                          short* inU, short* inX, short* inRow, int nIn) {
  if (nOut <= 0 || nIn <= 0) return;
  short* outs[5] = {outY, outV, outU, outX, outRow};
  short* ins[5] = {inY, inV, inU, inX, inRow};
  for (int a = 0; a < 5; ++a) {
    for (int j = 1; j < nOut - 1; ++j)  // 2j + 1 < nIn since nOut <= nIn / 2
      outs[a][j] = short((int(ins[a][2 * j]) + int(ins[a][2 * j + 1]) + 1) >> 1);
    // With 25 entries in and 12 out, the loop fills 1 .. 10 from entries 2 .. 21 and the ends take
    // entries 0 and 24. With a single entry out, the second assignment wins and the last input
    // stays.
    outs[a][0] = ins[a][0];
    outs[a][nOut - 1] = ins[a][nIn - 1];  // the two ends are copied, not averaged
  }
}

void DORNImageBlendingCR::constructSeamData(int* seam, short* dY, short* dV, short* dU) {
  if (!valid_) return;
  blendSeamLevel0CR(seam, dY, dV, dU, height, levelOf(diff[0], pos[0]));
  for (int L = 1; L < kBlendLevels; ++L)
    colorDiffLevels(diff[L][0], diff[L][1], diff[L][2], pos[L][0], pos[L][1], levelSize[L],
                    diff[L - 1][0], diff[L - 1][1], diff[L - 1][2], pos[L - 1][0],
                    pos[L - 1][1], levelSize[L - 1]);
}

// Picks level and radius by the sample index k, not by the distance. computeSubContribution is
// virtual, so a derived class brings its own window kernel into the shared blendRows.
void DORNImageBlendingCR::computeContribution(int k, int row, int x) {
  if (k < 0 || k >= kMaxSamples) return;
  int level = k < 10 ? kLevelOfSample[k] : 6;
  const int radius = k < 10 ? kRadiusOfSample[k] : 100;
  // Short frames leave the deepest levels empty: take the deepest level that has entries,
  // so the far samples still average the seam instead of dividing by no weight.
  while (level > 0 && levelSize[level] == 0) --level;
  computeSubContribution(k, radius, levelSize[level], diff[level][0], diff[level][1],
                         diff[level][2], pos[level][0], pos[level][1], row, x);
}

namespace {

// Window of a level around the entry that covers `row`.
void windowOf(int n, int nL, int R, int row, int* i0, int* i1) {
  // The quotient gives back the level's shift: 100 rows over 12 entries is 8, so s = 3. A quotient
  // that is no power of two leaves s at 0; that needs fewer entries than 2 to the level, and the
  // radii used at those levels (50 and more) then span the whole level wherever the centre lies.
  const int q = nL > 0 ? n / nL : 0;
  int s = 0;
  for (int t = 1; t <= 6; ++t)
    if (q == (1 << t)) s = t;
  // Rounds to the nearest entry, which can pass the end: row 99 at s = 3 gives 12, while a level
  // of 12 entries ends at 11.
  int c = (row + ((1 << s) >> 1)) >> s;
  if (c > nL - 1) c = nL - 1;
  *i0 = c - R > 0 ? c - R : 0;
  *i1 = c + R + 1 < nL ? c + R + 1 : nL;
}

}  // namespace

// Turns the window sums into weighted means: sums[0] is the total weight, sums[1 .. 3] the
// weighted Y, V and U. Clearing all three first leaves chroma at zero on odd rows instead of
// another row's value.
void DORNImageBlendingCR::finishSubContribution(int k, bool chroma, const float* sums) {
  contribY[k] = contribV[k] = contribU[k] = 0.0f;
  if (!(sums[0] > 0.0f)) return;  // no entry in the window: no correction from it
  const float inv = 1.0f / sums[0];
  contribY[k] = sums[1] * inv;
  if (chroma) {
    contribV[k] = sums[2] * inv;
    contribU[k] = sums[3] * inv;
  }
}

void DORNImageBlendingCR::computeSubContribution(int k, int R, int nL, short* diffY,
                                                 short* diffV, short* diffU, short* posX,
                                                 short* posRow, int row, int x) {
  int i0 = 0, i1 = 0;
  windowOf(height, nL, R, row, &i0, &i1);
  float sums[4];
  blendWindowSumsCR({diffY, diffV, diffU, posX, posRow}, i0, i1, x, row, (row & 1) == 0, sums);
  finishSubContribution(k, (row & 1) == 0, sums);
}

void DORNImageBlendingCR::blendOperation(int* seam, short* dY, short* dV, short* dU,
                                         int position, unsigned char* image, int width) {
  if (!valid_ || seam == nullptr || dY == nullptr || dV == nullptr || dU == nullptr) return;
  constructSeamData(seam, dY, dV, dU);
  blendRows(seam, position, image, width, 0, height);
}

// Needs the levels filled by constructSeamData. Writes luma rows first .. end - 1 and the chroma
// rows of the even ones among them, so disjoint bands write disjoint bytes. The contribution
// arrays are refilled for each row, so one object serves one thread at a time.
void DORNImageBlendingCR::blendRows(int* seam, int position, unsigned char* image, int width,
                                    int first, int end) {
  const int P = position, W = width, E = P + W;
  if (!valid_ || image == nullptr || W < 1 || P < 0 || E > 32767) return;
  if (first < 0) first = 0;
  if (end > height) end = height;
  unsigned char* chromaPlane = image + size_t(W) * size_t(height);
  for (int r = first; r < end; ++r) {
    const int s = seam[r];
    if (s < P || s >= E - 1) continue;  // no column right of the seam (or seam outside)
    int xs[kMaxSamples + 1];
    int count = 0;
    // Distances run 1, 5, 21, 85 and so on. The test comes before the step, so the last sample
    // lies at or past E: with E - s = 10 the columns are s + 1, s + 5 and s + 21.
    for (int t = 0, step = 1; t < E - s && count < kMaxSamples; step *= 4) {
      t += step;
      xs[count++] = s + t;
    }
    const int K = (count > 2 ? count : 2) - 1;
    for (int k = 0; k < K; ++k) computeContribution(k, r, xs[k]);
    // The overshooting sample gives way to the last column, so the runs end exactly there: in the
    // example K = 2 and the columns become s + 1, s + 5 and s + 9.
    xs[K] = E - 1;
    computeContribution(K, r, E - 1);

    unsigned char* luma = image + size_t(r) * size_t(W);
    int col = s - P + 1;
    float v = contribY[0];
    for (int k = 0; k < K; ++k) {
      const int L = xs[k + 1] - xs[k];
      // Each run restarts from its own contribution, so the rounding of the added steps does not
      // build up along the row.
      v = contribY[k];
      if (L <= 0) continue;
      const float step = (contribY[k + 1] - contribY[k]) / float(L);
      for (int p = 0; p < L; ++p, ++col) {
        luma[col] = addClamped(luma[col], v);
        v += step;
      }
    }
    // The runs stop one short of the last column. v now holds the end value of the last run, or
    // that sample's own value when the run was empty (L = 0).
    luma[W - 1] = addClamped(luma[W - 1], v);

    // Chroma rows follow the even rows; the plane has height / 2 rows, so the last row of
    // an odd height has none.
    if ((r & 1) != 0 || r / 2 >= height / 2) continue;
    unsigned char* chroma = chromaPlane + size_t(r / 2) * size_t(W);
    int byte = (s - P + 1) & ~1;
    float vv = contribV[0], vu = contribU[0];
    for (int k = 0; k < K; ++k) {
      // Run lengths count whole pairs between pair starts, so together they reach the last pair
      // without gaps: frame columns 11 and 15 belong to the pairs at 10 and 14, which makes two
      // pairs.
      const int Lp = (((xs[k + 1] - P) & ~1) - ((xs[k] - P) & ~1)) / 2;
      vv = contribV[k];
      vu = contribU[k];
      if (Lp <= 0) continue;
      const float inv = 1.0f / float(Lp);
      const float stepV = inv * (contribV[k + 1] - contribV[k]);
      const float stepU = inv * (contribU[k + 1] - contribU[k]);
      for (int p = 0; p < Lp; ++p, byte += 2) {
        chroma[byte] = addClamped(chroma[byte], vv);
        chroma[byte + 1] = addClamped(chroma[byte + 1], vu);
        vv += stepV;
        vu += stepU;
      }
    }
    const int last = (W - 1) & ~1;
    chroma[last] = addClamped(chroma[last], vv);
    if (last + 1 < W) chroma[last + 1] = addClamped(chroma[last + 1], vu);  // odd W: no U byte
  }
}

void DORNImageBlendingV::constructSeamData(int* seam, short* dY, short* dV, short* dU) {
  if (!valid()) return;
  blendSeamLevel0V(seam, dY, dV, dU, height, levelOf(diff[0], pos[0]));
  for (int L = 1; L < kBlendLevels; ++L)
    colorDiffLevels(diff[L][0], diff[L][1], diff[L][2], pos[L][0], pos[L][1], levelSize[L],
                    diff[L - 1][0], diff[L - 1][1], diff[L - 1][2], pos[L - 1][0],
                    pos[L - 1][1], levelSize[L - 1]);
}

void DORNImageBlendingV::computeSubContribution(int k, int R, int nL, short* diffY,
                                                short* diffV, short* diffU, short* posX,
                                                short* posRow, int row, int x) {
  int i0 = 0, i1 = 0;
  windowOf(height, nL, R, row, &i0, &i1);
  float sums[4];
  blendWindowSumsV({diffY, diffV, diffU, posX, posRow}, i0, i1, x, row, (row & 1) == 0, sums);
  finishSubContribution(k, (row & 1) == 0, sums);
}

// Each band builds the pyramid from the whole seam, since the windows reach rows outside the band;
// a row's correction therefore does not depend on how the rows are split.
void DORNImageBlendingV::blendOperationV(int* seam, short* dY, short* dV, short* dU,
                                         int position, unsigned char* image, int width,
                                         int firstRow, int endRow) {
  if (!valid() || seam == nullptr || dY == nullptr || dV == nullptr || dU == nullptr) return;
  constructSeamData(seam, dY, dV, dU);
  blendRows(seam, position, image, width, firstRow, endRow);
}

void* mvcBlendCPUThread(void* record) {
  auto* t = static_cast<BlendTaskRecord*>(record);
  DORNImageBlendingV blend(t->height);
  if (!blend.valid()) {
    __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag,
                        "mvcBlendCPUThread - no blending object for %d rows (band %d)\n",
                        t->height, t->band);
    t->failed = true;
    return nullptr;
  }
  blend.blendOperationV(t->seam, t->dY, t->dV, t->dU, t->position, t->image, t->width,
                        t->firstRow, t->endRow);
  return nullptr;
}

int dornMultithreadImageBlendingV(_PanoStitchData* pd, int* seam, short* dY, short* dV,
                                   short* dU, int position, unsigned char* image, int height,
                                   int width, int* start, int* end) {
  if (pd == nullptr || pd->taskPool == nullptr || seam == nullptr || dY == nullptr ||
      dV == nullptr || dU == nullptr || image == nullptr || start == nullptr || end == nullptr) {
    __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag,
                        "dornMultithreadImageBlendingV - invalid arguments\n");
    return -1;
  }
  BlendTaskRecord records[4];  // stay in this frame until the wait returns
  algoriMultiThread_s* pool = pd->taskPool;
  dornInitTaskNoCR(pool, 4);
  for (int k = 0; k < 4; ++k) {
    records[k] = {seam, dY, dV, dU, position, image, width, height, start[k], end[k], k};
    dornPostOrRunTask(pool, mvcBlendCPUThread, &records[k], k);
  }
  dornWaitTasksfinishedCR(pool);
  // Thrown only after the wait, as the workers use the records in this frame. Bands that had
  // memory may already be corrected in the image by then.
  for (const BlendTaskRecord& r : records)
    if (r.failed) throw std::bad_alloc();
  return 0;
}
