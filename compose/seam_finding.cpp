// Seam search: working memory, the bottom-up programme over the row kernels and the
// trace from the cheapest top pixel; the pool task around it.
#include "compose/seam_finding.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "compose/seam_kernels.h"
#include "engine/worker_pool.h"
#include "platform/host/android_log.h"
#include "platform/util/c_buffer.h"
#include "platform/util/log_tags.h"

namespace {

void straightSeam(int* seam, int w, int h) {
  for (int r = 0; r < h; ++r) seam[r] = w < 1 ? 0 : (w - 1) / 2;
}

}  // namespace

int dornPanoramaSeamOperationV(unsigned char* A, unsigned char* B, int w, int h, int* seam,
                               int xA, int xB, int stride) {
  if (seam == nullptr || h < 1) {
    __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag,
                        "dornPanoramaSeamOperationV - no seam rows (h %d)\n", h);
    return -1;
  }
  const int64_t dx = int64_t(xB) - xA;
  const int pairs = (w + 1) >> 1;
  // Bytes read per row: A's columns dx .. dx + w - 1 and its pairs from dx & ~1, B's
  // columns 0 .. w - 1 and its pairs, which pass column w - 1 by one byte for odd w.
  const bool inside = A != nullptr && B != nullptr && dx >= 0 && dx + w <= stride &&
                      (dx & ~int64_t(1)) + 2 * pairs <= stride && 2 * pairs <= stride;
  if (w < 5 || !inside) {
    __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag,
                        "dornPanoramaSeamOperationV - overlap %d x %d at %lld does not fit "
                        "stride %d\n",
                        w, h, static_cast<long long>(dx), stride);
    straightSeam(seam, w, h);
    return -1;
  }
  const int backStride = (w + 3) >> 2;
  auto rowA = ovramem::callocArray<uint32_t>(size_t(w));
  auto rowB = ovramem::callocArray<uint32_t>(size_t(w));
  auto chroma = ovramem::callocArray<uint32_t>(size_t(pairs));
  auto back = ovramem::callocArray<uint8_t>(size_t(h) * size_t(backStride));
  if (!rowA || !rowB || !chroma || !back) {
    __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag,
                        "dornPanoramaSeamOperationV - no working memory for %d x %d\n", w, h);
    straightSeam(seam, w, h);
    return -1;
  }
  const size_t st = size_t(stride);
  const unsigned char* chromaA = A + size_t(h) * st + size_t(dx & ~int64_t(1));
  const unsigned char* chromaB = B + size_t(h) * st;
  uint32_t* below = rowA.get();  // calloc: the row under the bottom one costs 0
  uint32_t* cost = rowB.get();
  SeamRow row;
  row.stride = stride;
  row.width = w;
  row.oddWidth = (w & 1) != 0;
  row.chroma = chroma.get();
  for (int k = 0; k < h; ++k) {
    const int r = h - 1 - k;
    if ((k & 1) == 0) {
      if (k < 2 || k >= h - 2) {
        std::memset(chroma.get(), 0, sizeof(uint32_t) * size_t(pairs));
      } else {
        const size_t rho = size_t(r >> 1);
        seamChromaRowV(chromaA + rho * st, chromaB + rho * st, stride, pairs, chroma.get());
      }
    }
    row.a = A + size_t(r) * st + size_t(dx);
    row.b = B + size_t(r) * st;
    row.vertical = r > 0 && r < h - 1;
    row.below = below;
    row.cost = cost;
    row.back = back.get() + size_t(r) * size_t(backStride);
    seamCostRowV(row);
    std::swap(below, cost);
  }
  int best = 0;
  for (int x = 1; x < w; ++x)
    if (below[x] < below[best]) best = x;  // strict: the leftmost minimum wins
  seam[0] = best;
  for (int r = 0; r + 1 < h; ++r) {
    const int x = seam[r];
    const unsigned code = (back[size_t(r) * size_t(backStride) + size_t(x >> 2)] >> (2 * (x & 3))) & 3u;
    seam[r + 1] = code == 1 ? x - 1 : (code == 2 ? x + 1 : x);
  }
  return 0;
}

void* imageseamfindingCPUThread(void* record) {
  auto* t = static_cast<SeamTaskRecord*>(record);
  dornPanoramaSeamOperationV(t->imageA, t->imageB, t->width, t->height, t->seam, t->xA, t->xB,
                             t->stride);
  return nullptr;
}

void dornMultithreadSeamFindingSingleV(_PanoStitchData* pd, int i, unsigned char** images,
                                       int* widths, int* heights, int** seams, int* xOffsets,
                                       int stride) {
  if (pd == nullptr || pd->taskPool == nullptr || i < 1 || i >= kMaxKeyFrames ||
      images == nullptr || widths == nullptr || heights == nullptr || seams == nullptr ||
      xOffsets == nullptr) {
    __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag,
                        "dornMultithreadSeamFindingSingleV - invalid arguments for pair %d\n", i);
    return;
  }
  SeamTaskRecord records[kMaxKeyFrames];  // stays in this frame until the wait returns
  SeamTaskRecord& rec = records[i - 1];
  rec = {images[i - 1], images[i], widths[i - 1], heights[i - 1],
         seams[i - 1],  xOffsets[i - 1], xOffsets[i], stride};
  algoriMultiThread_s* pool = pd->taskPool;
  dornInitTaskNoCR(pool, 1);
  dornPostOrRunTaskCR(pool, imageseamfindingCPUThread, &rec, 0);
  dornWaitTasksfinishedCR(pool);
}
