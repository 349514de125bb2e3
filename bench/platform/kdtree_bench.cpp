// Matching one frame's descriptors against the reference frame's, as the tracker does: two
// nearest neighbours for every query. Baseline: an exhaustive scan over all reference rows
// (the same distance); tree: building the tree over the reference and querying it with the
// tracker's arguments. Rows are descriptors of real frames (the tracker's 100) or, for the
// larger counts, those repeated with small changes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "platform/blob/blob_descriptor.h"
#include "platform/jovkit/jovkit.h"
#include "platform/blob/kdtree.h"
#include "support/sweep_renderer.h"
#include "support/test_env.h"

#ifdef OVRA_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#endif

namespace {

struct Rows {
  int n = 0;
  std::vector<uint8_t> bytes;
  std::vector<float> inv;
};

Rows frameRows(double pos, uint32_t seed, int count) {
  Rows r;
  auto photo = ovratest::loadPhoto(ovratest::dataPath("photos/Path.jpg"));
  if (!photo) return r;
  ovratest::SweepSpec spec;
  ovratest::SweepScene scene(photo, spec);
  std::vector<uint8_t> nv21, small(480 * 270);
  scene.renderNv21(pos, 1920, 1080, 0, 2.0, seed, &nv21, false);
  jovScaleDownu8_v2(nv21.data(), 1920, 1080, 1920, small.data(), 480, 270, 480);
  std::vector<BlobKeypoint> kp(100);
  std::vector<uint8_t> desc(100 * 128);
  int found = 0;
  OvraBlobDescriptor* h = ovraBlobDescriptorInitC(480, 270, 480);
  ovraBlobDescriptorFeaturesC(h, small.data(), 100, kp.data(), desc.data(), &found);
  ovraBlobDescriptorReleaseC(h);
  if (found == 0) return r;
  std::mt19937 rng(seed);
  for (int i = 0; i < count; ++i) {
    const uint8_t* src = &desc[(i % found) * 128];
    double s = 0;
    for (int d = 0; d < 128; ++d) {
      int v = src[d] + (i >= found ? static_cast<int>(rng() % 9) - 4 : 0);
      v = std::clamp(v, 0, 255);
      r.bytes.push_back(static_cast<uint8_t>(v));
      s += double(v) * v;
    }
    r.inv.push_back(s > 0 ? static_cast<float>(1.0 / std::sqrt(s)) : 0.0f);
  }
  r.n = count;
  return r;
}

float scaledDistance(const uint8_t* a, float ia, const uint8_t* b, float ib) {
  float s = 0;
  for (int d = 0; d < 128; ++d) {
    const float v = a[d] * ia - b[d] * ib;
    s += v * v;
  }
  return s;
}

void BM_Match2nn(benchmark::State& st, bool useTree) {
  const int n = static_cast<int>(st.range(0));
  Rows ref = frameRows(0.0, 1, n), cur = frameRows(14.0, 2, n);
  if (ref.n == 0 || cur.n == 0) {
    st.SkipWithError("no test photo");
    return;
  }
  int64_t sink = 0;
  for (auto _ : st) {
    if (useTree) {
      KelKDTree* tree = nullptr;
      kelKDTreeCreate128u8f32(1, ref.bytes.data(), ref.inv.data(), ref.n, &tree);
      for (int q = 0; q < cur.n; ++q) {
        int32_t idx[2];
        float dist[2];
        int found = 0;
        kelKDTreeQuery128u8f32(tree, &cur.bytes[q * 128], cur.inv[q], 2, 2.0f, 32, nullptr, &found,
                               idx, dist);
        sink += idx[0];
      }
      kelKDTreeDestroy128u8f32(tree);
    } else {
      for (int q = 0; q < cur.n; ++q) {
        float d1 = 1e30f, d2 = 1e30f;
        int i1 = -1;
        for (int i = 0; i < ref.n; ++i) {
          const float d = scaledDistance(&cur.bytes[q * 128], cur.inv[q], &ref.bytes[i * 128], ref.inv[i]);
          if (d < d1) {
            d2 = d1;
            d1 = d;
            i1 = i;
          } else if (d < d2) {
            d2 = d;
          }
        }
        sink += i1;
      }
    }
    benchmark::DoNotOptimize(sink);
  }
  st.SetItemsProcessed(st.iterations() * n);  // queries
}

#ifdef OVRA_HAVE_OPENCV
// Yardstick: OpenCV's BFMatcher (L2, k = 2, one thread) over the same rows held as the
// unit-scaled float rows a user of it would keep, the same distances up to the square root.
void BM_Match2nnOpenCV(benchmark::State& st) {
  const int n = static_cast<int>(st.range(0));
  Rows ref = frameRows(0.0, 1, n), cur = frameRows(14.0, 2, n);
  if (ref.n == 0 || cur.n == 0) {
    st.SkipWithError("no test photo");
    return;
  }
  auto scaled = [](const Rows& r) {
    cv::Mat m(r.n, 128, CV_32F);
    for (int i = 0; i < r.n; ++i)
      for (int d = 0; d < 128; ++d) m.at<float>(i, d) = r.bytes[i * 128 + d] * r.inv[i];
    return m;
  };
  const cv::Mat train = scaled(ref), query = scaled(cur);
  cv::setNumThreads(1);
  cv::BFMatcher matcher(cv::NORM_L2);
  st.SetLabel("yardstick");
  std::vector<std::vector<cv::DMatch>> matches;
  for (auto _ : st) {
    matcher.knnMatch(query, train, matches, 2);
    benchmark::DoNotOptimize(matches.data());
  }
  st.SetItemsProcessed(st.iterations() * n);  // queries
}
BENCHMARK(BM_Match2nnOpenCV)->Name("BM_Match2nn/BFMatcher")->Arg(100)->Arg(400)->Arg(1600)->Unit(benchmark::kMicrosecond);
#endif
BENCHMARK_CAPTURE(BM_Match2nn, brute, false)->Arg(100)->Arg(400)->Arg(1600)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Match2nn, tree, true)->Arg(100)->Arg(400)->Arg(1600)->Unit(benchmark::kMicrosecond);

}  // namespace
