// Dynamic programme of the seam search over a panorama-strip overlap (h = 1088 rows of a
// 1440-wide warped frame): every row's chroma energy (on even rows) and cost row, with
// the reference kernels (CR) against the vector kernels (V); and the whole search, on one
// worker against the pool.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "compose/seam_finding.h"
#include "engine/pano_stitch_data.h"
#include "compose/seam_kernels.h"
#include "pool/worker_pool.h"
#include "support/nv21_photo.h"

namespace {

using CostFn = void (*)(const SeamRow&);
using ChromaFn = void (*)(const uint8_t*, const uint8_t*, int, int, uint32_t*);
// The two row kernels of one variant, passed together so that a run never mixes reference and
// vector code.
struct Kernels {
  CostFn cost;
  ChromaFn chroma;
};

// Runs the programme from the bottom row to the top. Each row's costs build on those of the row
// below, and the choices go to back for every row.
void BM_SeamProgramme(benchmark::State& st, Kernels k) {
  const int w = int(st.range(0)), h = 1088, stride = 1440;
  std::mt19937 rng(3);
  std::vector<uint8_t> a(size_t(stride) * h * 3 / 2), b(a.size());
  for (auto& v : a) v = uint8_t(rng());
  for (auto& v : b) v = uint8_t(rng());
  // Rounded up so that an odd width keeps its last chroma pair: 961 columns give 481 pairs.
  const int pairs = (w + 1) >> 1;
  std::vector<uint32_t> rowA(w, 0), rowB(w), chroma(pairs);
  // One byte holds the choices of four columns, rounded up: 961 columns take 241 bytes a row.
  std::vector<uint8_t> back(size_t(h) * ((w + 3) >> 2));
  // The overlap is the right end of a and the left end of b; for w = 320 it starts at column 1120
  // of a.
  const int dx = stride - w;
  for (auto _ : st) {
    uint32_t* below = rowA.data();
    uint32_t* cost = rowB.data();
    SeamRow row;
    row.stride = stride;
    row.width = w;
    row.oddWidth = w & 1;
    row.chroma = chroma.data();
    for (int kk = 0; kk < h; ++kk) {
      const int r = h - 1 - kk;
      // Chroma has half the rows, so it is computed on every second row and reused for the next.
      // The first and last two rows compute none: kk = 2 is the first, with r = 1085 and chroma
      // row 542.
      if ((kk & 1) == 0 && kk >= 2 && kk < h - 2) {
        const size_t rho = size_t(r >> 1);
        // The chroma plane starts after h luma rows. Clearing the low bit keeps the start on a
        // whole pair: w = 961 gives dx = 479, so reading starts at 478.
        k.chroma(a.data() + size_t(h + rho) * stride + (dx & ~1), b.data() + size_t(h + rho) * stride,
                 stride, pairs, chroma.data());
      }
      row.a = a.data() + size_t(r) * stride + dx;
      row.b = b.data() + size_t(r) * stride;
      // The top and bottom rows lack a neighbour on one side, so the vertical term is switched off
      // there.
      row.vertical = r > 0 && r < h - 1;
      row.below = below;
      row.cost = cost;
      row.back = back.data() + size_t(r) * ((w + 3) >> 2);
      k.cost(row);
      // This row's costs become the row below for the next step, and the older buffer is reused.
      std::swap(below, cost);
    }
    benchmark::DoNotOptimize(back.data());
  }
  st.SetItemsProcessed(st.iterations() * int64_t(w) * h);
}

}  // namespace

// Width 961 exercises the odd-width case, where oddWidth is 1.
BENCHMARK_CAPTURE(BM_SeamProgramme, CR, Kernels{seamCostRowCR, seamChromaRowCR})
    ->Arg(320)->Arg(640)->Arg(961)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SeamProgramme, V, Kernels{seamCostRowV, seamChromaRowV})
    ->Arg(320)->Arg(640)->Arg(961)->Unit(benchmark::kMillisecond);

// The parts of the pooled search over a 1080p-sweep overlap's width, CR against V: the
// chroma rows and luma energies the workers compute, and the programme, row after row.
namespace {

using EnergyFn = void (*)(const SeamRow&, uint32_t*);
using ProgrammeFn = void (*)(const uint32_t*, const SeamRow&);

// Times the energy kernel alone, over rows 1 to 62 of 64, so that each has a row above and below
// as vertical = true requires.
void BM_SeamEnergyRows(benchmark::State& st, EnergyFn energy) {
  const int w = 1760, h = 64, stride = 1920;
  std::mt19937 rng(5);
  std::vector<uint8_t> a(size_t(stride) * h), b(a.size());
  for (auto& v : a) v = uint8_t(rng());
  for (auto& v : b) v = uint8_t(rng());
  // A constant chroma energy for every pair leaves the luma samples as the only varying input.
  std::vector<uint32_t> chroma((w + 1) >> 1, 7), e(size_t(w) * h);
  SeamRow row;
  row.stride = stride;
  row.width = w;
  row.chroma = chroma.data();
  row.vertical = true;
  for (auto _ : st) {
    for (int r = 1; r + 1 < h; ++r) {
      row.a = a.data() + size_t(r) * stride + (stride - w);
      row.b = b.data() + size_t(r) * stride;
      energy(row, e.data() + size_t(r) * w);
    }
    benchmark::DoNotOptimize(e.data());
  }
  st.SetItemsProcessed(st.iterations() * int64_t(w) * (h - 2));
}

// Times the programme step alone on ready-made random energies below 70000, so no pixel work
// enters the figure.
void BM_SeamProgrammeRows(benchmark::State& st, ProgrammeFn programme) {
  const int w = 1760, h = 64;
  std::mt19937 rng(6);
  // Both cost rows share one buffer: the first w entries and the next w swap roles after each row.
  std::vector<uint32_t> e(size_t(w) * h), rows(2 * size_t(w), 0);
  for (auto& v : e) v = rng() % 70000;
  std::vector<uint8_t> back(size_t(h) * ((w + 3) >> 2));
  SeamRow row;
  row.width = w;
  for (auto _ : st) {
    uint32_t* below = rows.data();
    uint32_t* cost = below + w;
    for (int r = h - 1; r >= 0; --r) {
      row.below = below;
      row.cost = cost;
      row.back = back.data() + size_t(r) * ((w + 3) >> 2);
      programme(e.data() + size_t(r) * w, row);
      std::swap(below, cost);
    }
    benchmark::DoNotOptimize(back.data());
  }
  st.SetItemsProcessed(st.iterations() * int64_t(w) * h);
}

void BM_SeamChromaRows(benchmark::State& st, ChromaFn chroma) {
  // 880 pairs are the 1760 overlap columns; of the 34 rows the 32 inner ones are run, so
  // neighbouring rows exist on both sides.
  const int pairs = 880, h = 34, stride = 1920;
  std::mt19937 rng(7);
  std::vector<uint8_t> a(size_t(stride) * h), b(a.size());
  for (auto& v : a) v = uint8_t(rng());
  for (auto& v : b) v = uint8_t(rng());
  std::vector<uint32_t> c(size_t(pairs) * h);
  for (auto _ : st) {
    for (int r = 1; r + 1 < h; ++r)
      chroma(a.data() + size_t(r) * stride + (stride - 2 * pairs), b.data() + size_t(r) * stride,
             stride, pairs, c.data() + size_t(r) * pairs);
    benchmark::DoNotOptimize(c.data());
  }
  st.SetItemsProcessed(st.iterations() * int64_t(pairs) * (h - 2));
}

}  // namespace

BENCHMARK_CAPTURE(BM_SeamChromaRows, CR, seamChromaRowCR)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SeamChromaRows, V, seamChromaRowV)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SeamEnergyRows, CR, seamEnergyRowCR)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SeamEnergyRows, V, seamEnergyRowV)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SeamProgrammeRows, CR, seamProgrammeRowCR)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SeamProgrammeRows, V, seamProgrammeRowV)->Unit(benchmark::kMicrosecond);

// The whole search over a 1080p-sweep overlap (1760 of 1920 columns, 896 rows) of a photo
// strip: the single task against the search spread over a four-worker pool.
namespace {

// Cuts two 1920-wide frames from one 2080-wide strip, the second 160 columns further right. Column
// x + 160 of a therefore equals column x of b, and the overlap matches exactly. Without the photo
// the strip is a flat 90.
struct SearchInputs {
  int stride = 1920, h = 896, dx = 160;
  std::vector<unsigned char> a, b;
  SearchInputs() {
    const auto photo = ovratest::loadPhotoYcc("photos/Path.jpg");
    const int W = stride + dx;
    std::vector<unsigned char> pano = photo.width > 0 ? ovratest::nv21FromYcc(photo, W, h)
                                                      : std::vector<unsigned char>(size_t(W) * h * 3 / 2, 90);
    a.resize(size_t(stride) * h * 3 / 2);
    b.resize(a.size());
    // Running to h * 3 / 2 copies luma and chroma rows alike; the even shift of 160 keeps the
    // chroma pairs whole.
    for (int r = 0; r < h * 3 / 2; ++r) {
      std::memcpy(&a[size_t(r) * stride], &pano[size_t(r) * W], size_t(stride));
      std::memcpy(&b[size_t(r) * stride], &pano[size_t(r) * W + dx], size_t(stride));
    }
  }
};

void BM_SeamSearch(benchmark::State& st, bool pooled) {
  // Static, so the photo is loaded once and both variants search the same frames.
  static SearchInputs in;
  const int w = in.stride - in.dx;
  std::vector<int> seam(size_t(in.h));
  auto pd = std::make_unique<_PanoStitchData>();
  if (pooled) dornInitializeThreadListCR(pd->taskPool, 4);
  unsigned char* images[2] = {in.a.data(), in.b.data()};
  // The pooled call takes arrays, one entry per frame. With two images there is one seam, so the
  // second width, height and seam entries are zero or null.
  int widths[2] = {w, 0}, heights[2] = {in.h, 0}, offsets[2] = {0, in.dx};
  int* seams[2] = {seam.data(), nullptr};
  for (auto _ : st) {
    if (pooled)
      dornMultithreadSeamFindingSingleV(pd.get(), 1, images, widths, heights, seams, offsets,
                                        in.stride);
    else
      dornPanoramaSeamOperationV(in.a.data(), in.b.data(), w, in.h, seam.data(), 0, in.dx,
                                 in.stride);
    benchmark::DoNotOptimize(seam.data());
  }
  for (int i = 0; i < kPoolSlots; ++i) dornQuitTaskCR(pd->taskPool, i);
  st.SetItemsProcessed(st.iterations() * int64_t(w) * in.h);
}

}  // namespace

BENCHMARK_CAPTURE(BM_SeamSearch, single, false)->Unit(benchmark::kMillisecond)->UseRealTime();
// Wall-clock time is used because the calling thread's CPU time would leave out the work done on
// the pool's threads.
BENCHMARK_CAPTURE(BM_SeamSearch, pool, true)->Unit(benchmark::kMillisecond)->UseRealTime();
