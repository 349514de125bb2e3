// Sweeps whose key frames lie far apart, through the exported interface: a camera turning
// inside a cylinder textured with a photograph, key frames 15 to 45 % of their width
// apart (and one wider gap), 16:9 and 4:3, left to right, right to left and vertical,
// JPEG and NV21. The panorama must cover the frames the placement keeps, and every part
// of it must show the photograph where the truth puts it: no tear, ghost or skew.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "imageio/jpeg_nv21_decode.h"
#include "ovra/ovraPanoramaStitching.h"
#include "support/opencl_env.h"
#include "support/sweep_renderer.h"
#include "support/test_env.h"

namespace {

using namespace OVRA;

constexpr double kRefFocal = 1500, kRefWidth = 1920, kPhotoPerPixel = 0.5;

enum class Layout { kLeftToRight, kRightToLeft, kDown, kUp };

struct SweepCase {
  Layout layout;
  int width, height;            // key frames
  std::vector<double> spacing;  // gaps between neighbours, fractions of the extent along
  bool raw;                     // NV21 key frames instead of JPEG
  int kept;                     // frames the placement keeps (the first gap of 50 % or more cuts)
};

bool vertical(const SweepCase& c) { return c.layout == Layout::kDown || c.layout == Layout::kUp; }
bool forward(const SweepCase& c) {
  return c.layout == Layout::kLeftToRight || c.layout == Layout::kDown;
}

std::string caseName(const ::testing::TestParamInfo<SweepCase>& info) {
  const SweepCase& c = info.param;
  const char* layout[] = {"l2r", "r2l", "down", "up"};
  std::string name = std::string(layout[static_cast<int>(c.layout)]) + "_" +
                     std::to_string(c.width) + "x" + std::to_string(c.height);
  for (double s : c.spacing) name += "_" + std::to_string(std::lround(s * 100));
  return name + (c.raw ? "_nv21" : "_jpeg");
}

struct Panorama {
  unsigned width = 0, height = 0;  // of the JPEG: rows run along the sweep
  std::vector<uint8_t> nv21;
};

class RegistrationTruth : public ::testing::TestWithParam<SweepCase> {
 protected:
  void SetUp() override {
    OVRA_REQUIRE_OPENCL();
    const SweepCase& c = GetParam();
    photo = ovratest::loadPhoto(ovratest::dataPath("photos/Path.jpg"));
    if (!photo) GTEST_SKIP() << "photo missing";
    spec.motion = ovratest::SweepMotion::kTurn;
    spec.axis = vertical(c) ? ovratest::SweepAxis::kVertical : ovratest::SweepAxis::kHorizontal;
    spec.viewWidth = static_cast<int>(kRefWidth);
    spec.viewHeight = static_cast<int>(kRefWidth) * c.height / c.width;
    spec.focal = kRefFocal;
    spec.direction = forward(c) ? +1 : -1;
    spec.photoPerPixel = kPhotoPerPixel;
    spec.blur = 0;
    const double extent = vertical(c) ? spec.viewHeight : spec.viewWidth;
    double p = 0;
    positions.push_back(0);
    for (double s : c.spacing) positions.push_back(spec.direction * (p += s * extent));
    spec.sweepLength = p;
    scene = std::make_unique<ovratest::SweepScene>(photo, spec);
    context = Context::newInstance(static_cast<OperationMode>(0));
    ASSERT_NE(context, nullptr);
    StitchingConfiguration config{};
    config.sDim.nWidth = static_cast<uint32_t>(spec.viewWidth);
    config.sDim.nHeight = static_cast<uint32_t>(spec.viewHeight);
    config.projection = OVRA_PANO_PROJECTION_CYLINDRICAL;
    instance = PanoramaStitching::newInstance(context, config, nullptr, nullptr);
    ASSERT_NE(instance, nullptr);
  }
  void TearDown() override {
    PanoramaStitching::deleteInstance(instance);
    Context::deleteInstance(context);
  }

  // Feeds every key frame (the last with the last-frame flag) and decodes the result.
  void stitch(Panorama* pano) {
    const SweepCase& c = GetParam();
    const int n = static_cast<int>(positions.size());
    for (int i = 0; i < n; ++i) {
      std::vector<uint8_t> bytes;
      if (c.raw)
        scene->renderNv21(positions[i], c.width, c.height, 0, 0.0, 1, &bytes, true);
      else
        bytes = scene->renderJpeg(positions[i], c.width, c.height, 92);
      _KeyFrameJPEG jpeg{bytes.data(), static_cast<uint32_t>(bytes.size())};
      _Image image{};
      image.pPtr = bytes.data();
      image.sDim.nWidth = static_cast<uint32_t>(c.width);
      image.sDim.nHeight = static_cast<uint32_t>(c.height);
      image.sDim.nStrides[0] = image.sDim.nStrides[1] = image.sDim.nWidth;
      image.clrFormat = OVRA_COLORFORMAT_YUV_NV21;
      _KeyFrame frame{};
      frame.type = c.raw ? OVRA_KEYFRAMETYPE_RAW : OVRA_KEYFRAMETYPE_JPEG;
      if (c.raw)
        frame.u.pKeyFrameRaw = &image;
      else
        frame.u.pKeyFrameJPEG = &jpeg;
      // the tracker reports the scene's motion, against the camera's
      const int p = static_cast<int>(std::lround(-positions[i]));
      StitchingOutput out;
      ASSERT_EQ(instance->Run_Sync(StitchingInput{&frame, vertical(c) ? 0 : p, vertical(c) ? p : 0,
                                                  i == n - 1 ? 2u : 0u,
                                                  vertical(c) ? OVRA_PANO_DIRECTION_VERTICAL
                                                              : OVRA_PANO_DIRECTION_HORIZONTAL},
                                   out),
                OVRA_SUCCESS)
          << "frame " << i;
    }
    unsigned int size = 0;
    ASSERT_EQ(instance->GetPanoramaResult(nullptr, &size), OVRA_SUCCESS);
    std::vector<uint8_t> file(size);
    ASSERT_EQ(instance->GetPanoramaResult(file.data(), &size), OVRA_SUCCESS);
    unsigned ch = 0;
    ovraGetJpegImageParam(file.data(), size, &pano->width, &pano->height, &ch);
    ASSERT_EQ(ch, 3u);
    pano->nv21.resize(static_cast<size_t>(pano->width) * pano->height * 3 / 2);
    unsigned char* out = pano->nv21.data();
    ovraDecodeJpegYUV420spBuffer(file.data(), size, &pano->width, &pano->height, &ch, &out);
  }

  std::shared_ptr<const ovratest::Photo> photo;
  ovratest::SweepSpec spec;
  std::unique_ptr<ovratest::SweepScene> scene;
  std::vector<double> positions;
  Context* context = nullptr;
  PanoramaStitching* instance = nullptr;
};

// The comparison loops touch only the photo and the panorama; sanitizer builds skip
// instrumenting them, as the renderer's, so that they do not dominate the test there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define OVRA_COMPARE_LOOP __attribute__((no_sanitize("address", "thread")))
#else
#define OVRA_COMPARE_LOOP
#endif

// Rows [r0, r0 + rows) of a W x H panorama luma plane against the photo: panorama pixel
// (column, row) shows photo point (along, cross) = (a + sa q (row - rc), b + sb q (column -
// cc)) about the band's centre (rc, cc). NCC over every `sub`-th pixel, -1 when flat.
OVRA_COMPARE_LOOP double bandNcc(const ovratest::Photo& photo, bool vertical, const uint8_t* luma,
                                 int W, int H, int r0, int rows, double q, double a, double b,
                                 int sa, int sb, int sub) {
  double sp = 0, sq = 0, spp = 0, sqq = 0, spq = 0;
  int n = 0;
  const double rc = r0 + 0.5 * (rows - 1), cc = 0.5 * (W - 1);
  for (int r = r0; r < r0 + rows && r < H; r += sub)
    for (int col = 4; col < W - 4; col += sub) {
      const double v = luma[static_cast<size_t>(r) * W + col];
      const double al = a + sa * q * (r - rc), cr = b + sb * q * (col - cc);
      const double x = std::clamp(vertical ? cr : al, 0.0, photo.width - 1.001);
      const double y = std::clamp(vertical ? al : cr, 0.0, photo.height - 1.001);
      const int ix = static_cast<int>(x), iy = static_cast<int>(y);
      const double fx = x - ix, fy = y - iy;
      const uint8_t* p = photo.y.data() + static_cast<size_t>(iy) * photo.width + ix;
      const double top = p[0] + fx * (p[1] - p[0]);
      const double bot = p[photo.width] + fx * (p[photo.width + 1] - p[photo.width]);
      const double t = top + fy * (bot - top);
      sp += v;
      sq += t;
      spp += v * v;
      sqq += t * t;
      spq += v * t;
      ++n;
    }
  if (n == 0) return -1.0;
  const double va = spp / n - (sp / n) * (sp / n), vb = sqq / n - (sq / n) * (sq / n);
  if (va < 1 || vb < 1) return -1.0;
  return (spq / n - (sp / n) * (sq / n)) / std::sqrt(va * vb);
}

// The panorama is the cylinder's texture seen from its axis: panorama rows run along the
// sweep and columns across it, both linear in photo coordinates with q photo pixels per
// panorama pixel (up to the sign of each axis). One band of rows after the other is laid
// on the photo by NCC; a right panorama matches everywhere with offsets that run on
// smoothly from band to band.
struct BandFit {
  double ncc = -1, along = 0, cross = 0;
};

TEST_P(RegistrationTruth, PanoramaCoversTheKeptFramesAndShowsThePhotoWhereTheTruthPutsIt) {
  const SweepCase& c = GetParam();
  Panorama pano;
  ASSERT_NO_FATAL_FAILURE(stitch(&pano));
  ASSERT_GT(pano.width, 0u);
  if (c.kept == 1) {
    // A single frame kept is handed back as it came: the scene's leftmost frame, the last
    // one fed when the sweep runs right to left.
    ASSERT_EQ(pano.width, static_cast<unsigned>(c.width));
    ASSERT_EQ(pano.height, static_cast<unsigned>(c.height));
    const double first = forward(c) ? positions.front() : positions.back();
    std::vector<uint8_t> frame;
    scene->renderNv21(first, c.width, c.height, 0, 0.0, 1, &frame, false);
    double sum = 0;
    for (size_t k = 0; k < static_cast<size_t>(c.width) * c.height; ++k)
      sum += std::fabs(static_cast<double>(pano.nv21[k]) - frame[k]);
    EXPECT_LT(sum / (c.width * c.height), 3.0) << "mean luma difference from the leftmost frame";
    return;
  }
  const bool vert = vertical(c);
  const double along = vert ? c.height : c.width;  // key-frame extent along the sweep
  const double fk = kRefFocal * c.width / kRefWidth;
  // Length along the sweep: the kept frames' turn plus one frame on the cylinder, less
  // what the common box and the rounding cut.
  const double turn = std::fabs(positions[c.kept - 1] - positions[0]) / kRefFocal;
  const double length = fk * (turn + 2 * std::atan(0.5 * along / fk));
  EXPECT_NEAR(pano.height, length, 0.06 * length)
      << "frames kept: " << c.kept << ", panorama " << pano.width << " x " << pano.height;

  const double q = kRefFocal * kPhotoPerPixel / fk;  // photo pixels per panorama pixel
  const int W = static_cast<int>(pano.width), H = static_cast<int>(pano.height);
  const uint8_t* luma = pano.nv21.data();
  constexpr int kBand = 96;
  auto search = [&](int r0, BandFit start, double range, double step, int sa, int sb, int sub) {
    BandFit best;
    for (double da = -range; da <= range; da += step)
      for (double db = -range; db <= range; db += step) {
        const double s = bandNcc(*photo, vert, luma, W, H, r0, kBand, q, start.along + da,
                                 start.cross + db, sa, sb, sub);
        if (s > best.ncc) best = {s, start.along + da, start.cross + db};
      }
    return best;
  };
  // First band: the axis signs and the place on the photo, coarse to fine.
  const double pw = vert ? photo->height : photo->width, ph = vert ? photo->width : photo->height;
  int sa = 1, sb = 1;
  BandFit first;
  for (int ta : {1, -1})
    for (int tb : {1, -1})
      for (double a = 0; a < pw; a += 6) {
        BandFit f;
        for (double b = -48; b <= 48; b += 6) {
          const double s =
              bandNcc(*photo, vert, luma, W, H, 0, kBand, q, a, 0.5 * ph + b, ta, tb, 8);
          if (s > f.ncc) f = {s, a, 0.5 * ph + b};
        }
        if (f.ncc > first.ncc) {
          first = f;
          sa = ta;
          sb = tb;
        }
      }
  first = search(0, first, 6, 1, sa, sb, 4);
  first = search(0, first, 1, 0.25, sa, sb, 2);
  EXPECT_GT(first.ncc, 0.9) << "first band";
  BandFit prev = first;
  for (int r0 = kBand; r0 + kBand <= H; r0 += kBand) {
    const BandFit expect = {0, prev.along + sa * q * kBand, prev.cross};
    BandFit f = search(r0, expect, 4, 1, sa, sb, 4);
    f = search(r0, f, 1, 0.5, sa, sb, 2);
    EXPECT_GT(f.ncc, 0.9) << "rows " << r0 << " .. " << r0 + kBand;
    // a tear or a skewed frame moves the scene against its neighbours
    EXPECT_LT(std::hypot(f.along - expect.along, f.cross - expect.cross), 2.0 * q + 0.5)
        << "rows " << r0 << " .. " << r0 + kBand;
    prev = f;
  }
}

std::vector<SweepCase> cases() {
  std::vector<SweepCase> out;
  const double spacings[] = {0.15, 0.29, 0.32, 0.40};
  const Layout layouts[] = {Layout::kLeftToRight, Layout::kRightToLeft, Layout::kDown};
  const std::pair<int, int> sizes[] = {{960, 540}, {960, 720}};
  for (int l = 0; l < 3; ++l)
    for (int z = 0; z < 2; ++z)
      for (int k = 0; k < 4; ++k)
        out.push_back({layouts[l], sizes[z].first, sizes[z].second,
                       std::vector<double>(3, spacings[k]), (l + z + k) % 2 == 1, 4});
  // Neighbours 47 % of the width apart overlap by under half their width on the cylinder,
  // and so does a 52 % gap after two close pairs: the panorama ends at the frame before
  // the gap (a single frame is the panorama itself).
  out.push_back({Layout::kLeftToRight, 960, 540, {0.47, 0.47}, false, 1});
  out.push_back({Layout::kLeftToRight, 960, 540, {0.3, 0.3, 0.52}, true, 3});
  out.push_back({Layout::kDown, 960, 720, {0.3, 0.3, 0.52}, false, 3});
  out.push_back({Layout::kUp, 960, 540, {0.32, 0.32, 0.32}, true, 4});
  // Right to left the placement walks from the scene's left: a wide last gap keeps only
  // the frame fed last.
  out.push_back({Layout::kRightToLeft, 960, 540, {0.3, 0.3, 0.52}, false, 1});
  out.push_back({Layout::kUp, 960, 720, {0.3, 0.3, 0.52}, true, 1});
  return out;
}
INSTANTIATE_TEST_SUITE_P(Table, RegistrationTruth, ::testing::ValuesIn(cases()), caseName);

}  // namespace
