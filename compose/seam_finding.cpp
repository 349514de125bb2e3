// Seam search: working memory, the bottom-up programme over the row kernels and the
// trace from the cheapest top pixel; the pool task around it.
#include "compose/seam_finding.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <pthread.h>

#include "compose/seam_kernels.h"
#include "engine/pano_stitch_data.h"
#include "platform/host/android_log.h"
#include "platform/util/c_buffer.h"
#include "platform/util/log_tags.h"
#include "pool/worker_pool.h"

namespace {

void straightSeam(int* seam, int w, int h) {
  for (int r = 0; r < h; ++r) seam[r] = w < 1 ? 0 : (w - 1) / 2;
}

// Bytes read per row: A's columns dx .. dx + w - 1 and its pairs from dx & ~1, B's
// columns 0 .. w - 1 and its pairs, which pass column w - 1 by one byte for odd w.
bool overlapFits(const unsigned char* A, const unsigned char* B, int w, int64_t dx, int stride) {
  const int pairs = (w + 1) >> 1;
  return A != nullptr && B != nullptr && w >= 5 && dx >= 0 && dx + w <= stride &&
         (dx & ~int64_t(1)) + 2 * pairs <= stride && 2 * pairs <= stride;
}

void traceSeam(const uint32_t* top, const uint8_t* back, int w, int h, int* seam) {
  const int backStride = (w + 3) >> 2;
  int best = 0;
  for (int x = 1; x < w; ++x)
    if (top[x] < top[best]) best = x;  // strict: the leftmost minimum wins
  seam[0] = best;
  // The rows were written on other cores and each step waits for its byte: ask ahead for
  // the bytes a seam from here can reach kAhead rows on (one column a row at most).
  constexpr int kAhead = 32;
  for (int r = 0; r + 1 < h; ++r) {
    const int x = seam[r];
    if (r + kAhead < h) {
      const uint8_t* ahead = back + size_t(r + kAhead) * size_t(backStride);
      __builtin_prefetch(ahead + std::max(0, x - kAhead) / 4);
      __builtin_prefetch(ahead + std::min(w - 1, x + kAhead) / 4);
    }
    const unsigned code = (back[size_t(r) * size_t(backStride) + size_t(x >> 2)] >> (2 * (x & 3))) & 3u;
    seam[r + 1] = code == 1 ? x - 1 : (code == 2 ? x + 1 : x);
  }
}

// The chroma row in force for row r (k = h - 1 - r): rebuilt from chroma row r >> 1 on
// even k, kept from k - 1 (row r + 1) on odd k, zero near the bottom and top. -1: zero.
int chromaSourceRow(int r, int h) {
  if (((h - 1 - r) & 1) != 0) ++r;
  const int k = h - 1 - r;
  return k < 2 || k >= h - 2 ? -1 : r >> 1;
}

// The search spread over the pool. Rows are taken bottom-up in groups of a few rows;
// the energies of a group go into a ring of slots (group g into slot g % kSlots, once the
// programme has consumed group g - kSlots and that group's writer is done with the
// slot), and the programme runs group after group, row after row as
// dornPanoramaSeamOperationV does (so the seam is the same). The four workers and the
// caller each take the next group from a shared count, compute its energies into the
// ring and then run the programme over every group that is ready in turn, unless another
// thread is at it: the programme is not tied to one thread, so it moves on whenever any
// of them runs. When the next group is with a worker that is not done and nothing is
// left to take, the caller computes that group into its own rows and runs it (its
// writer still fills the slot), so workers that wake late (or are preempted) on a loaded
// machine only help less. A worker sleeps while its slot is not free; the caller waits
// only while another thread runs the programme and nothing is left to take. The counters
// are atomics; the mutex and cond serve only the sleepers.
constexpr int kGroupRows = 8;  // even: a group holds whole pairs of rows sharing a chroma row
constexpr int kHelpers = 4;
constexpr int kSlots = 16;
// Spins (a pause and two loads each) of the caller on another thread's programme before
// it sleeps: tens of microseconds on the x86-64 hosts, a group's programme or two. A
// spin keeps the core (a yield can hand it to another process for a whole time slice).
constexpr int kCallerSpins = 2048;

struct PooledSearch {
  const unsigned char* A;  // at overlap column 0
  const unsigned char* B;
  const unsigned char* chromaA;  // chroma row 0, at the pair facing B's pair 0
  const unsigned char* chromaB;
  int w, h, stride, pairs, groups;
  uint32_t* energy;  // kSlots slots of kGroupRows rows of w
  // The programme's rows, for the holder of `programming` only: costs of the row below
  // and of the row being made, and the 2-bit codes of every row.
  uint32_t* below;
  uint32_t* cost;
  uint8_t* back;
  std::atomic<bool> programming{false};  // a thread runs the programme
  std::atomic<int32_t> taken{0};         // groups handed out, in order
  std::atomic<int32_t> consumed{0};      // groups the programme has finished
  std::atomic<int32_t> filled[kSlots];   // last group whose writer is done with the slot
  std::atomic<int32_t> sleepers{0};      // threads in (or about to enter) the wait
  pthread_mutex_t mutex;  // taken by sleepers and by whoever wakes them
  pthread_cond_t cond;    // broadcast, with sleepers, when a counter or `programming` moves
};

struct EnergyWorker {
  PooledSearch* s;
  uint32_t* chroma;  // pairs entries of its own
};

uint32_t* slotOf(const PooledSearch& s, int g) {
  return s.energy + size_t(g % kSlots) * kGroupRows * size_t(s.w);
}

// Group g may be written into its slot.
bool slotFree(const PooledSearch& s, int g) {
  return s.consumed.load() >= g - kSlots + 1 && s.filled[g % kSlots].load() == g - kSlots;
}

inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  __asm__ __volatile__("yield");
#endif
}

// Wakes the sleepers after a counter moved. A sleeper counts itself before it tests the
// counters and both sides are sequentially consistent, so either the sleeper sees the
// move or this sees the sleeper; the broadcast under the mutex then reaches it.
void wakeSleepers(PooledSearch& s) {
  if (s.sleepers.load() == 0) return;
  pthread_mutex_lock(&s.mutex);
  pthread_cond_broadcast(&s.cond);
  pthread_mutex_unlock(&s.mutex);
}

// Sleeps until wake() holds, each test under the mutex and after counting itself.
template <class Wake>
void sleepUntil(PooledSearch& s, Wake wake) {
  pthread_mutex_lock(&s.mutex);
  s.sleepers.fetch_add(1);
  while (!wake()) pthread_cond_wait(&s.cond, &s.mutex);
  s.sleepers.fetch_sub(1);
  pthread_mutex_unlock(&s.mutex);
}

// Rows of group g: [top, end), group 0 at the bottom.
int groupEnd(const PooledSearch& s, int g) { return s.h - g * kGroupRows; }
int groupTop(const PooledSearch& s, int g) { return std::max(0, groupEnd(s, g) - kGroupRows); }

// Energies of group g into energy, in the programme's order: row end - 1 first.
void groupEnergies(const PooledSearch& s, int g, uint32_t* energy, uint32_t* chroma) {
  const size_t st = size_t(s.stride);
  const int end = groupEnd(s, g), top = groupTop(s, g);
  SeamRow row;
  row.stride = s.stride;
  row.width = s.w;
  row.oddWidth = (s.w & 1) != 0;
  row.chroma = chroma;
  int built = -2;
  for (int r = end - 1; r >= top; --r) {
    const int rho = chromaSourceRow(r, s.h);
    if (rho != built) {
      if (rho < 0)
        std::memset(chroma, 0, sizeof(uint32_t) * size_t(s.pairs));
      else
        seamChromaRowV(s.chromaA + size_t(rho) * st, s.chromaB + size_t(rho) * st, s.stride,
                       s.pairs, chroma);
      built = rho;
    }
    row.a = s.A + size_t(r) * st;
    row.b = s.B + size_t(r) * st;
    row.vertical = r > 0 && r < s.h - 1;
    seamEnergyRowV(row, energy + size_t(end - 1 - r) * size_t(s.w));
  }
}

// Group g into its slot, then marks the slot filled.
void fillSlot(PooledSearch& s, int g, uint32_t* chroma) {
  groupEnergies(s, g, slotOf(s, g), chroma);
  s.filled[g % kSlots].store(g);
  wakeSleepers(s);
}

// The programme over group g (= consumed) from its energies; `programming` held.
void programmeGroup(PooledSearch& s, int g, const uint32_t* e) {
  const size_t backStride = size_t((s.w + 3) >> 2);
  const int end = groupEnd(s, g), top = groupTop(s, g);
  SeamRow row;
  row.width = s.w;
  for (int r = end - 1; r >= top; --r) {
    row.below = s.below;
    row.cost = s.cost;
    row.back = s.back + size_t(r) * backStride;
    std::memset(row.back, 0, backStride);  // the row kernels keep the bits of other columns
    seamProgrammeRowV(e + size_t(end - 1 - r) * size_t(s.w), row);
    std::swap(s.below, s.cost);
  }
  s.consumed.store(g + 1);
  wakeSleepers(s);
}

// The programme over every group that is ready in turn, unless another thread runs it.
void advanceProgramme(PooledSearch& s) {
  for (;;) {
    if (s.programming.exchange(true)) return;
    int g = s.consumed.load();
    for (; g < s.groups && s.filled[g % kSlots].load() == g; ++g) programmeGroup(s, g, slotOf(s, g));
    s.programming.store(false);
    wakeSleepers(s);
    // A group filled after the last look, by a thread that found the programme taken.
    if (g >= s.groups || s.filled[g % kSlots].load() != g) return;
  }
}

void* energyWorker(void* arg) {
  const EnergyWorker& t = *static_cast<EnergyWorker*>(arg);
  PooledSearch& s = *t.s;
  for (;;) {
    const int g = s.taken.fetch_add(1);
    if (g >= s.groups) return nullptr;
    if (!slotFree(s, g)) sleepUntil(s, [&] { return slotFree(s, g); });
    fillSlot(s, g, t.chroma);
    advanceProgramme(s);
  }
}

// The caller's part, until the programme has consumed every group.
void callerSearch(PooledSearch& s, uint32_t* own, uint32_t* chroma) {
  for (;;) {
    advanceProgramme(s);
    const int done = s.consumed.load();
    if (done >= s.groups) return;
    int next = s.taken.load();  // the group the programme needs when nobody has taken it
    if (next < s.groups && slotFree(s, next)) {
      // Only next's claimant writes its slot, so the slot stays free until the claim.
      if (s.taken.compare_exchange_strong(next, next + 1)) fillSlot(s, next, chroma);
      continue;
    }
    if (!s.programming.exchange(true)) {
      // Nothing to take: the group the programme needs is with a worker.
      const int g = s.consumed.load();
      if (g < s.groups && s.filled[g % kSlots].load() != g) {
        groupEnergies(s, g, own, chroma);
        programmeGroup(s, g, own);
      }
      s.programming.store(false);
      wakeSleepers(s);
      continue;
    }
    // Another thread runs the programme and nothing is left to take.
    const auto moved = [&] { return s.consumed.load() != done || !s.programming.load(); };
    int spins = 0;
    while (!moved() && ++spins < kCallerSpins) cpuRelax();
    if (!moved()) sleepUntil(s, moved);
  }
}

// 0 with the seam; -1 when the working memory or the lock is not there (nothing written).
int pooledSeamSearch(algoriMultiThread_s* pool, const unsigned char* A, const unsigned char* B,
                     int w, int h, int* seam, int64_t dx, int stride) {
  const int pairs = (w + 1) >> 1;
  // The ring, then the caller's own group; every row is written before it is read.
  auto energy = ovramem::mallocArray<uint32_t>(size_t(kSlots + 1) * kGroupRows * size_t(w));
  auto rows = ovramem::callocArray<uint32_t>(2 * size_t(w));  // the row under the bottom costs 0
  auto chroma = ovramem::mallocArray<uint32_t>(size_t(kHelpers + 1) * size_t(pairs));
  auto back = ovramem::mallocArray<uint8_t>(size_t(h) * size_t((w + 3) >> 2));  // zeroed by row
  if (!energy || !rows || !chroma || !back) return -1;
  const size_t st = size_t(stride);
  PooledSearch s;
  s.A = A + size_t(dx);
  s.B = B;
  s.chromaA = A + size_t(h) * st + size_t(dx & ~int64_t(1));
  s.chromaB = B + size_t(h) * st;
  s.w = w;
  s.h = h;
  s.stride = stride;
  s.pairs = pairs;
  s.groups = (h + kGroupRows - 1) / kGroupRows;
  s.energy = energy.get();
  s.below = rows.get();
  s.cost = rows.get() + w;
  s.back = back.get();
  for (int k = 0; k < kSlots; ++k) s.filled[k].store(k - kSlots);
  if (pthread_mutex_init(&s.mutex, nullptr) != 0) return -1;
  if (pthread_cond_init(&s.cond, nullptr) != 0) {
    pthread_mutex_destroy(&s.mutex);
    return -1;
  }
  // Workers that are not running are skipped: a task run on this thread would take every
  // group before the programme starts and overrun the ring.
  EnergyWorker workers[kHelpers];
  int posted = 0;
  for (int k = 0; k < kHelpers; ++k)
    if (pool->slot[k].running != 0) ++posted;
  dornInitTaskNoCR(pool, posted);
  for (int k = 0; k < kHelpers; ++k) {
    workers[k] = {&s, chroma.get() + size_t(k + 1) * size_t(pairs)};
    if (pool->slot[k].running != 0 &&
        dornSetNewCustomFuncAndDataCR(pool, energyWorker, &workers[k], k) != 0)
      dornCountTaskDone(pool);
  }
  callerSearch(s, energy.get() + size_t(kSlots) * kGroupRows * size_t(w), chroma.get());
  // The workers still touch s (the counters, the lock) after the last group.
  dornWaitTasksfinishedCR(pool);
  pthread_cond_destroy(&s.cond);
  pthread_mutex_destroy(&s.mutex);
  traceSeam(s.below, back.get(), w, h, seam);
  return 0;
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
  if (!overlapFits(A, B, w, dx, stride)) {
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
  traceSeam(below, back.get(), w, h, seam);
  return 0;
}

void* imageseamfindingCPUThread(void* record) {
  auto* t = static_cast<SeamTaskRecord*>(record);
  t->result = dornPanoramaSeamOperationV(t->imageA, t->imageB, t->width, t->height, t->seam, t->xA, t->xB,
                             t->stride);
  return nullptr;
}

int dornMultithreadSeamFindingSingleV(_PanoStitchData* pd, int i, unsigned char** images,
                                      int* widths, int* heights, int** seams, int* xOffsets,
                                      int stride) {
  if (pd == nullptr || pd->taskPool == nullptr || i < 1 || i >= kMaxKeyFrames ||
      images == nullptr || widths == nullptr || heights == nullptr || seams == nullptr ||
      xOffsets == nullptr) {
    __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag,
                        "dornMultithreadSeamFindingSingleV - invalid arguments for pair %d\n", i);
    return -1;
  }
  algoriMultiThread_s* pool = pd->taskPool;
  const int64_t dx = int64_t(xOffsets[i]) - xOffsets[i - 1];
  if (seams[i - 1] != nullptr && heights[i - 1] >= 1 &&
      overlapFits(images[i - 1], images[i], widths[i - 1], dx, stride) &&
      pooledSeamSearch(pool, images[i - 1], images[i], widths[i - 1], heights[i - 1],
                       seams[i - 1], dx, stride) == 0)
    return 0;
  // Overlaps the search refuses, or no memory for the groups: the single task, which logs.
  SeamTaskRecord records[kMaxKeyFrames];  // stays in this frame until the wait returns
  SeamTaskRecord& rec = records[i - 1];
  rec = {images[i - 1], images[i], widths[i - 1], heights[i - 1],
         seams[i - 1],  xOffsets[i - 1], xOffsets[i], stride, -1};
  dornInitTaskNoCR(pool, 1);
  dornPostOrRunTask(pool, imageseamfindingCPUThread, &rec, 0);
  dornWaitTasksfinishedCR(pool);
  return rec.result;
}
