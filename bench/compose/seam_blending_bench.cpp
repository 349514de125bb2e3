// Blending of one warped frame (1440 wide, range(0) rows) across a wavy seam 300 columns
// in: the reference object (CR, exact weights) against the vector object (V).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "compose/seam_blending.h"

namespace {

// Blends the same synthetic frame row by row along a sine-shaped seam, with colour differences
// that vary per row. The image is blended in place, so each iteration continues from the last
// one's output.
enum class Impl { kReference, kVector };

void BM_SeamBlend(benchmark::State& st, Impl impl) {
  const int W = 1440, n = int(st.range(0)), P = 2000;
  std::vector<int> seam(n);
  std::vector<short> dY(n), dV(n), dU(n);
  for (int r = 0; r < n; ++r) {
    // Seam columns are in panorama coordinates: with the frame at P = 2000 they stay within 2270
    // to 2330, columns 270 to 330 of the frame.
    seam[r] = P + 300 + int(30 * std::sin(r * 0.01));
    dY[r] = short((r * 7) % 61 - 30);
    dV[r] = short((r * 5) % 41 - 20);
    dU[r] = short((r * 3) % 41 - 20);
  }
  const std::vector<unsigned char> src(size_t(W) * n * 3 / 2, 128);
  std::vector<unsigned char> img = src;
  for (auto _ : st) {
    if (impl == Impl::kReference) {
      // The blender is built inside the timed loop, so its construction counts for both variants.
      DORNImageBlendingCR b(n);
      b.blendOperation(seam.data(), dY.data(), dV.data(), dU.data(), P, img.data(), W);
    } else {
      DORNImageBlendingV b(n);
      b.blendOperationV(seam.data(), dY.data(), dV.data(), dU.data(), P, img.data(), W, 0, n);
    }
    benchmark::DoNotOptimize(img.data());
  }
  st.SetItemsProcessed(st.iterations() * int64_t(W) * n);
}

}  // namespace

BENCHMARK_CAPTURE(BM_SeamBlend, CR, Impl::kReference)->Arg(544)->Arg(1088)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SeamBlend, V, Impl::kVector)->Arg(544)->Arg(1088)->Unit(benchmark::kMillisecond);
