// Warp of one key frame (luma and chroma) to a warped frame of the same size: the
// single-threaded C++ reference of the kernels (CR) against the OpenCL warp on the
// machine's device (G). And the platform set-up of a stitching handle: the program
// built from a text the kernel cache has never seen (uncached) against the same set-up
// once the embedded source is cached (cached, every initialisation after the first).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "compose/gpu_warp.h"
#include "gpu/dornOpenCLPlatform.h"
#include "support/warp_fixture.h"
#include "support/warp_reference.h"

namespace {

// The runtime's kernel cache must be writable; keep it beside the program unless set.
void ensureKernelCache() {
  if (std::getenv("POCL_CACHE_DIR") == nullptr) setenv("POCL_CACHE_DIR", "pocl-cache", 0);
}

enum class Impl { kReference, kOpenCL };

// range(0) x range(1) key frame, warped with a camera turned by 10 degrees.
void BM_Warp(benchmark::State& st, Impl impl) {
  ensureKernelCache();
  const int w = int(st.range(0)), h = int(st.range(1)), bytes = w * h * 3 / 2;
  if (createOpenclPlatform(1) != 0 || initWarpOpenCLKernal(getProgram()) != 0) {
    st.SkipWithError("no OpenCL platform");
    return;
  }
  {
    auto pd = std::make_unique<_PanoStitchData>();
    pd->warpScale = 0.8f * w;
    pd->cameras.push_back(ovratest::makeCamera(0.8f * w, w / 2.0f, h / 2.0f, 10, 2, 0.5f));
    float box[4] = {-h / 2.0f, h / 2.0f - 1, -w / 2.0f + 0.14f * w, w / 2.0f + 0.14f * w - 1};
    ovratest::IonBuffer src(bytes), dst(bytes);
    if (src.data() == nullptr || dst.data() == nullptr) {
      st.SkipWithError("no ION buffers");
    } else {
      ovratest::fillTexture(src.data(), w, h, 99);
      const ovratest::WarpRefParams params =
          ovratest::refParams(pd->cameras[0], pd->warpScale, true, w, h, w, h, box);
      for (auto _ : st) {
        if (impl == Impl::kReference)
          ovratest::warpNV21Ref(params, src.data(), dst.data());
        else
          dornImageWarpingOperationSingleG(pd.get(), 0, w, h, w, h, 0, getCmdQueue(), src.data(),
                                           dst.data(), nullptr, nullptr, box, 1);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
      }
      st.SetItemsProcessed(st.iterations() * int64_t(w) * h);
    }
  }
  releaseWarpOpenCLKernel();
  dornReleaseOpenclPlatformIONG();
}
BENCHMARK_CAPTURE(BM_Warp, CR, Impl::kReference)->Args({4000, 3000})->Args({1920, 1080})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Warp, G, Impl::kOpenCL)->Args({4000, 3000})->Args({1920, 1080})->Unit(benchmark::kMillisecond)->UseRealTime();

// Platform and kernel set-up with release, as a stitching handle's initialisation does it.
void BM_PlatformInit(benchmark::State& st, bool cached) {
  ensureKernelCache();
  if (createOpenclPlatform(1) != 0) {  // warms the cache with the embedded source
    st.SkipWithError("no OpenCL platform");
    return;
  }
  dornReleaseOpenclPlatformIONG();
  static int unique = 0;
  std::string text;
  for (auto _ : st) {
    if (!cached) {
      // A function the cache has never seen forces a full build of the same kernels
      // (comments would not: they are gone before the cache looks).
      text = std::string(dornOpenclProgramSource(1)) + "\ninline int buildTag" +
             std::to_string(getpid()) + "_" + std::to_string(++unique) + "(void) { return 1; }\n";
      dornOpenclSetSourceOverride(text.c_str());
    }
    if (createOpenclPlatform(1) != 0 || initWarpOpenCLKernal(getProgram()) != 0) {
      st.SkipWithError("set-up failed");
      break;
    }
    releaseWarpOpenCLKernel();
    dornReleaseOpenclPlatformIONG();
  }
  dornOpenclSetSourceOverride(nullptr);
}
BENCHMARK_CAPTURE(BM_PlatformInit, uncached, false)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_PlatformInit, cached, true)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
