// Blob detector and descriptor: see blob_descriptor.h.
// Scale space: per octave a base image at sigma s0 = 1.6 (octave pixels) and its blur to
// s0 sqrt(2); that level taken every other pixel and blurred on to s0 is the next octave's
// base. Scale levels run sigma = s0 2^(j/2) frame pixels, each with a scale-normalised
// determinant-of-Hessian map; blobs are maxima over their 3 x 3 neighbourhood in their own and both adjacent levels
// (looked up at the adjacent level's own resolution), refined to sub-pixel by a quadratic fit.
#include "platform/blob/blob_descriptor.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <vector>

#include "platform/host/android_log.h"
#include "platform/blob/blob_kernels.h"
#include "platform/util/log_tags.h"

namespace {

constexpr int kMinSide = 16;
constexpr int kMaxSide = 8192;
constexpr int kMaxOctaves = 4;
constexpr int kMinOctaveSide = 40;   // a smaller octave holds no full descriptor window
// Detection threshold: that of a matched blob of about 6 grey levels (peak A^2 / 16), lowered
// on frames of weak contrast to a twentieth of the tenth strongest blob; never below what
// the frame's own noise gives (noise of sigma n answers up to about 0.1 n^2).
constexpr float kMaxThreshold = 2.0f;
constexpr float kRelThreshold = 0.05f;
constexpr int kRelRank = 10;
constexpr float kNoiseFactor = 0.3f;  // x sigma^2: three times the strongest noise blob
constexpr float kMinThreshold = 0.05f;
// Central window: on a turning camera the scene moves faster off the image centre, by
// 1 + (x / f)^2 at column x, so a median of feature displacements overestimates the turn
// the more the features lie outward (at a 60 degree field of view 1.7 to 3.0 % with blobs
// over the whole frame, 1.1 to 2.3 % over the central 60 %). Only the blobs of the central
// 60 % of each axis are kept while at least kMinCentral of them are found; else (weak or
// blank centre) the whole frame serves.
constexpr float kCentralHalf = 0.3f;  // of the width and of the height, either side
constexpr int kMinCentral = 60;
constexpr float kCellTarget = 80.0f; // spread cells of about 80 x 80 frame pixels
constexpr float kMagnify = 3.0f;     // descriptor cell width in blob sigmas
// Blur of each octave's base in octave pixels. Below about 1.5 the finest level follows
// noise and the aliasing of the scale-down: at 1.0 only 58-75 % of blobs were found again
// after a small shift of a real scene, at 1.6 70-86 %.
constexpr float kBaseSigma = 1.6f;
constexpr int kGrid = 16;            // descriptor samples per side (4 cells of 4)
// Scale normalisation sigma^4, sigma^2 widened by 1/6: the [1 -2 1] stencil is the second
// derivative smoothed by a unit triangle (variance 1/6). Without it the finer level of each
// octave answers too weakly against the coarser one and scales are misjudged.
constexpr float kVar1 = kBaseSigma * kBaseSigma + 1.0f / 6.0f;
constexpr float kVar2 = 2.0f * kBaseSigma * kBaseSigma + 1.0f / 6.0f;
constexpr float kNorm1 = kVar1 * kVar1;
constexpr float kNorm2 = kVar2 * kVar2;

struct Octave {
  int w = 0, h = 0;
  float* base = nullptr;   // sigma s0 in octave pixels
  float* blur2 = nullptr;  // sigma s0 sqrt(2)
  float* resp1 = nullptr;  // normalised det of Hessian of base
  float* resp2 = nullptr;  // and of blur2
};

struct Candidate {
  float x, y;       // frame pixels
  float response;
  int32_t level;
  int32_t laplacian;
  float ox, oy;     // octave pixels (for the descriptor)
  int32_t cell;
  int32_t rank;
};

struct GaussKernel {
  int radius = 0;
  float taps[16] = {};
};

GaussKernel makeKernel(float sigma) {
  GaussKernel k;
  k.radius = std::min(15, static_cast<int>(std::ceil(2.5f * sigma)));
  float sum = 0.0f;
  for (int i = 0; i <= k.radius; ++i) {
    k.taps[i] = std::exp(-0.5f * i * i / (sigma * sigma));
    sum += i == 0 ? k.taps[i] : 2.0f * k.taps[i];
  }
  for (int i = 0; i <= k.radius; ++i) k.taps[i] /= sum;
  return k;
}

}  // namespace

struct OvraBlobDescriptor {
  int width = 0, height = 0, stride = 0;
  int octaves = 0;
  Octave oct[kMaxOctaves];
  std::unique_ptr<float[]> arena;  // every image below, uninitialised
  float* tmp = nullptr;            // separable blur intermediate
  float* rowPad = nullptr;         // one padded row
  std::unique_ptr<int[]> columns;  // one row's maxima
  std::vector<Candidate> cands;
  std::vector<float> responses;  // threshold scratch
  std::vector<int32_t> cellCount;
  int cellsX = 1, cellsY = 1;
  GaussKernel toBase, toBlur2, toNext;
};

namespace {

// Horizontal half of a separable Gaussian with edge replication, row by row into tmp; the
// source is either floats (src) or the caller's 8-bit frame (img, stride).
void blurRows(const float* src, const uint8_t* img, int stride, float* tmp, float* pad, int w,
              int h, const GaussKernel& k) {
  const int r = k.radius;
  for (int y = 0; y < h; ++y) {
    if (img != nullptr) {
      const uint8_t* s = img + static_cast<size_t>(y) * stride;
      for (int x = 0; x < w; ++x) pad[r + x] = s[x];
    } else {
      std::memcpy(pad + r, src + static_cast<size_t>(y) * w, sizeof(float) * w);
    }
    for (int i = 0; i < r; ++i) {
      pad[i] = pad[r];
      pad[r + w + i] = pad[r + w - 1];
    }
    blobBlurRowV(pad, tmp + static_cast<size_t>(y) * w, w, k.taps, r);
  }
}

// Vertical half: every row of tmp into dst.
void blurColumns(const float* tmp, float* dst, int w, int h, const GaussKernel& k) {
  const int r = k.radius;
  const float* rows[32];  // radius <= 15
  for (int y = 0; y < h; ++y) {
    for (int i = -r; i <= r; ++i)
      rows[i + r] = tmp + static_cast<size_t>(std::clamp(y + i, 0, h - 1)) * w;
    blobBlurColumnV(rows, dst + static_cast<size_t>(y) * w, w, k.taps, r);
  }
}

// Scale-normalised determinant of the Hessian; the border rows and columns are 0 (never a
// maximum).
void hessianResponse(const float* img, float* resp, int w, int h, float norm) {
  std::fill(resp, resp + w, 0.0f);
  std::fill(resp + static_cast<size_t>(h - 1) * w, resp + static_cast<size_t>(h) * w, 0.0f);
  for (int y = 1; y < h - 1; ++y) {
    const float* p = img + static_cast<size_t>(y) * w;
    blobHessianRowV(p - w, p, p + w, resp + static_cast<size_t>(y) * w, w, norm);
  }
}

struct LevelView {
  const float* resp;  // null: not computed (responseAt)
  const float* img;
  int w, h, octave;
  float sigma;  // octave pixels
  float norm;   // scale normalisation of the responses
};

LevelView levelView(const OvraBlobDescriptor& hd, int j) {
  const Octave& o = hd.oct[j / 2];
  if (j % 2 == 0)
    return {j == 0 ? nullptr : o.resp1, o.base, o.w, o.h, j / 2, kBaseSigma, kNorm1};
  return {o.resp2, o.blur2, o.w, o.h, j / 2, kBaseSigma * std::sqrt(2.0f), kNorm2};
}

// Largest response in the 3 x 3 block of level v nearest to frame point (fx, fy).
// One response of level v computed from its image, as blobHessianRow* would have: for the
// finest level, which is never searched and only read around the next level's candidates.
float responseAt(const LevelView& v, int x, int y) {
  if (x < 1 || y < 1 || x > v.w - 2 || y > v.h - 2) return 0.0f;
  const float* p = v.img + static_cast<size_t>(y) * v.w + x;
  const float dxx = (p[1] + p[-1]) - 2.0f * p[0];
  const float dyy = (p[v.w] + p[-v.w]) - 2.0f * p[0];
  const float dxy = 0.25f * ((p[v.w + 1] + p[-v.w - 1]) - (p[v.w - 1] + p[-v.w + 1]));
  return v.norm * (dxx * dyy - dxy * dxy);
}

// Largest response in the 3 x 3 block of level v nearest to frame point (fx, fy).
float neighbourMax(const LevelView& v, float fx, float fy) {
  const float s = 1.0f / static_cast<float>(1 << v.octave);
  const int cx = std::clamp(static_cast<int>(fx * s + 0.5f), 1, v.w - 2);  // fx, fy >= 0
  const int cy = std::clamp(static_cast<int>(fy * s + 0.5f), 1, v.h - 2);
  float m = -1e30f;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx)
      m = std::max(m, v.resp != nullptr ? v.resp[(cy + dy) * v.w + cx + dx]
                                        : responseAt(v, cx + dx, cy + dy));
  return m;
}

int descriptorBorder(float sigma) {
  // half window, one sample for the gradient, one pixel for the interpolation
  return static_cast<int>(std::ceil(2.0f * kMagnify * sigma * (1.0f + 2.0f / kGrid))) + 2;
}

void findCandidates(OvraBlobDescriptor& hd, float floorThreshold) {
  hd.cands.clear();
  const int levels = 2 * hd.octaves;
  int* xs = hd.columns.get();
  for (int j = 1; j + 1 < levels; ++j) {
    const LevelView v = levelView(hd, j), below = levelView(hd, j - 1), above = levelView(hd, j + 1);
    const int b = descriptorBorder(v.sigma);
    const float scale = static_cast<float>(1 << v.octave);
    for (int y = b; y < v.h - b; ++y) {
      const float* r = v.resp + static_cast<size_t>(y) * v.w;
      // Ties go to the first in raster order and to the finer level, so that a plateau
      // still gives one blob.
      const int found = blobRowMaximaV(r - v.w, r, r + v.w, b, v.w - b, floorThreshold, xs);
      for (int q = 0; q < found; ++q) {
        const int x = xs[q];
        const float c = r[x];
        const float fx = x * scale, fy = y * scale;
        // the level below may be computed on demand: ask the one above first
        if (!(c >= neighbourMax(above, fx, fy)) || !(c > neighbourMax(below, fx, fy))) continue;
        // Quadratic fit over the 3 x 3 block for the sub-pixel peak.
        const float gx = 0.5f * (r[x + 1] - r[x - 1]);
        const float gy = 0.5f * (r[x + v.w] - r[x - v.w]);
        const float hxx = r[x + 1] + r[x - 1] - 2.0f * c;
        const float hyy = r[x + v.w] + r[x - v.w] - 2.0f * c;
        const float hxy = 0.25f * (r[x + v.w + 1] + r[x - v.w - 1] - r[x + v.w - 1] - r[x - v.w + 1]);
        const float det = hxx * hyy - hxy * hxy;
        float ox = 0.0f, oy = 0.0f;
        if (det > 0.0f) {
          ox = std::clamp(-(hyy * gx - hxy * gy) / det, -0.5f, 0.5f);
          oy = std::clamp(-(hxx * gy - hxy * gx) / det, -0.5f, 0.5f);
        }
        const float* p = v.img + static_cast<size_t>(y) * v.w + x;
        const float lap = p[1] + p[-1] + p[v.w] + p[-v.w] - 4.0f * p[0];
        Candidate cd;
        cd.ox = x + ox;
        cd.oy = y + oy;
        cd.x = cd.ox * scale;
        cd.y = cd.oy * scale;
        cd.response = c;
        cd.level = j;
        cd.laplacian = lap > 0.0f ? 1 : -1;
        cd.cell = 0;
        cd.rank = 0;
        hd.cands.push_back(cd);
      }
    }
  }
}

// Noise sigma of an 8-bit frame from the median absolute response of the Laplacian-like
// mask [1 -2 1; -2 4 -2; 1 -2 1] (sigma 6 n for noise n; texture covers the minority of
// pixels of a frame where the noise matters), on every other row and column.
float noiseSigma(const uint8_t* img, int w, int h, int stride) {
  uint32_t hist[256] = {};
  uint32_t n = 0;
  for (int y = 1; y + 1 < h; y += 2) {
    const uint8_t* p = img + static_cast<size_t>(y) * stride;
    for (int x = 1; x + 1 < w; x += 2) {
      const int v = (p[x - stride - 1] + p[x - stride + 1] + p[x + stride - 1] + p[x + stride + 1]) -
                    2 * (p[x - stride] + p[x + stride] + p[x - 1] + p[x + 1]) + 4 * p[x];
      ++hist[std::min(255, std::abs(v))];
      ++n;
    }
  }
  uint32_t acc = 0;
  int med = 0;
  while (med < 255 && (acc += hist[med]) < (n + 1) / 2) ++med;
  return static_cast<float>(med) / (0.6745f * 6.0f);
}

// Drops the candidates below the frame's threshold (see kMaxThreshold).
void applyThreshold(OvraBlobDescriptor& hd, float floorThreshold) {
  auto& c = hd.cands;
  float thr = std::max(kMaxThreshold, floorThreshold);
  if (static_cast<int>(c.size()) >= kRelRank) {
    std::vector<float>& r = hd.responses;
    r.clear();
    for (const Candidate& cd : c) r.push_back(cd.response);
    std::nth_element(r.begin(), r.begin() + (kRelRank - 1), r.end(), std::greater<float>());
    thr = std::max(floorThreshold, std::min(kMaxThreshold, kRelThreshold * r[kRelRank - 1]));
  }
  c.erase(std::remove_if(c.begin(), c.end(), [thr](const Candidate& cd) { return cd.response < thr; }),
          c.end());
}

// Keeps the central window's candidates when there are enough of them (see kCentralHalf).
void preferCentre(OvraBlobDescriptor& hd) {
  const float cx = 0.5f * (hd.width - 1), cy = 0.5f * (hd.height - 1);
  const float hx = kCentralHalf * hd.width, hy = kCentralHalf * hd.height;
  auto outside = [&](const Candidate& c) { return std::fabs(c.x - cx) > hx || std::fabs(c.y - cy) > hy; };
  const auto central = std::count_if(hd.cands.begin(), hd.cands.end(), [&](const Candidate& c) { return !outside(c); });
  if (central < kMinCentral) return;
  hd.cands.erase(std::remove_if(hd.cands.begin(), hd.cands.end(), outside), hd.cands.end());
}

// Keeps maxCount candidates spread over the frame: every cell's strongest, then every
// cell's second strongest, and so on; within one round the stronger first.
int selectSpread(OvraBlobDescriptor& hd, int maxCount) {
  auto stronger = [](const Candidate& a, const Candidate& b) {
    if (a.response != b.response) return a.response > b.response;
    if (a.y != b.y) return a.y < b.y;
    if (a.x != b.x) return a.x < b.x;
    return a.level < b.level;
  };
  std::sort(hd.cands.begin(), hd.cands.end(), stronger);
  std::fill(hd.cellCount.begin(), hd.cellCount.end(), 0);
  const float cw = static_cast<float>(hd.width) / hd.cellsX;
  const float ch = static_cast<float>(hd.height) / hd.cellsY;
  for (Candidate& c : hd.cands) {
    const int cx = std::min(hd.cellsX - 1, static_cast<int>(c.x / cw));
    const int cy = std::min(hd.cellsY - 1, static_cast<int>(c.y / ch));
    c.cell = cy * hd.cellsX + cx;
    c.rank = hd.cellCount[c.cell]++;
  }
  // a total order (no two candidates share position and level): std::sort needs no buffer
  std::sort(hd.cands.begin(), hd.cands.end(), [&](const Candidate& a, const Candidate& b) {
    return a.rank < b.rank || (a.rank == b.rank && stronger(a, b));
  });
  return std::min<int>(maxCount, static_cast<int>(hd.cands.size()));
}

struct DescriptorTables {
  float gauss[kGrid][kGrid];
  int cell0[kGrid];   // first spatial cell of sample i (may be -1)
  float frac[kGrid];  // weight of cell0 + 1
};

const DescriptorTables& tables() {
  static const DescriptorTables t = [] {
    DescriptorTables d{};
    const float c = 0.5f * (kGrid - 1), sw = 0.5f * kGrid;
    for (int j = 0; j < kGrid; ++j)
      for (int i = 0; i < kGrid; ++i)
        d.gauss[j][i] = std::exp(-((i - c) * (i - c) + (j - c) * (j - c)) / (2.0f * sw * sw));
    for (int i = 0; i < kGrid; ++i) {
      const float u = (i + 0.5f) / 4.0f - 0.5f;
      d.cell0[i] = static_cast<int>(std::floor(u));
      d.frac[i] = u - std::floor(u);
    }
    return d;
  }();
  return t;
}

void describe(const float* img, int w, float cx, float cy, float sigma, uint8_t* out) {
  const DescriptorTables& t = tables();
  constexpr int kRim = kGrid + 2;
  const float sp = 4.0f * kMagnify * sigma / kGrid;  // sample spacing, octave pixels
  const float start = -(0.5f * (kGrid - 1) + 1.0f) * sp;
  // Bilinear samples on a (kGrid + 2)^2 grid; every sample lies inside the image (the
  // detection border leaves room), so x0 + 1 and y0 + 1 are valid.
  int xi[kRim];
  float xf[kRim];
  for (int i = 0; i < kRim; ++i) {
    const float x = cx + start + i * sp;
    xi[i] = static_cast<int>(x);
    xf[i] = x - xi[i];
  }
  float v[kRim * kRim];
  for (int j = 0; j < kRim; ++j) {
    const float y = cy + start + j * sp;
    const int y0 = static_cast<int>(y);
    const float fy = y - y0;
    const float* r0 = img + static_cast<size_t>(y0) * w;
    const float* r1 = r0 + w;
    for (int i = 0; i < kRim; ++i) {
      const float top = r0[xi[i]] + xf[i] * (r0[xi[i] + 1] - r0[xi[i]]);
      const float bot = r1[xi[i]] + xf[i] * (r1[xi[i] + 1] - r1[xi[i]]);
      v[j * kRim + i] = top + fy * (bot - top);
    }
  }
  float mag[kGrid * kGrid], orient[kGrid * kGrid];
  blobGradientsV(v, kRim, &t.gauss[0][0], kGrid, mag, orient);
  float hist[6][6][8] = {};  // one spare cell on each side takes the spill
  for (int j = 0; j < kGrid; ++j) {
    for (int i = 0; i < kGrid; ++i) {
      const float m = mag[j * kGrid + i];
      const float o = orient[j * kGrid + i];
      int ob = static_cast<int>(o);
      const float of = o - ob;
      ob &= 7;
      const int ob1 = (ob + 1) & 7;
      const int ci = t.cell0[i] + 1, cj = t.cell0[j] + 1;
      const float fi = t.frac[i], fj = t.frac[j];
      const float w00 = (1 - fi) * (1 - fj) * m, w01 = fi * (1 - fj) * m;
      const float w10 = (1 - fi) * fj * m, w11 = fi * fj * m;
      hist[cj][ci][ob] += w00 * (1 - of);
      hist[cj][ci][ob1] += w00 * of;
      hist[cj][ci + 1][ob] += w01 * (1 - of);
      hist[cj][ci + 1][ob1] += w01 * of;
      hist[cj + 1][ci][ob] += w10 * (1 - of);
      hist[cj + 1][ci][ob1] += w10 * of;
      hist[cj + 1][ci + 1][ob] += w11 * (1 - of);
      hist[cj + 1][ci + 1][ob1] += w11 * of;
    }
  }
  float d[128];
  float n2 = 0.0f;
  for (int cj = 0; cj < 4; ++cj)
    for (int ci = 0; ci < 4; ++ci)
      for (int b = 0; b < 8; ++b) {
        const float e = hist[cj + 1][ci + 1][b];
        d[(cj * 4 + ci) * 8 + b] = e;
        n2 += e * e;
      }
  // Unit length, large gradients clipped (lighting changes), unit length again.
  float inv = n2 > 0.0f ? 1.0f / std::sqrt(n2) : 0.0f;
  float m2 = 0.0f;
  for (float& e : d) {
    e = std::min(e * inv, 0.2f);
    m2 += e * e;
  }
  inv = m2 > 0.0f ? 512.0f / std::sqrt(m2) : 0.0f;
  for (int i = 0; i < 128; ++i) out[i] = static_cast<uint8_t>(std::min(255.0f, d[i] * inv + 0.5f));
}

}  // namespace

namespace {
// The last released handle, kept with its arena: a caller that makes and releases a handle
// per frame of one geometry then allocates (and faults in) its 3.5 MB once. Held in a
// global so that it stays reachable; at most one is kept.
std::atomic<OvraBlobDescriptor*> g_spare{nullptr};
}  // namespace

OvraBlobDescriptor* ovraBlobDescriptorInitC(int width, int height, int stride) {
  if (width < kMinSide || height < kMinSide || width > kMaxSide || height > kMaxSide ||
      stride < width) {
    __android_log_print(ANDROID_LOG_ERROR, kOvraLogTag,
                        "ovraBlobDescriptorInitC - bad geometry %d x %d, stride %d\n", width,
                        height, stride);
    return nullptr;
  }
  if (OvraBlobDescriptor* spare = g_spare.exchange(nullptr)) {
    if (spare->width == width && spare->height == height) {
      spare->stride = stride;  // nothing else depends on the stride
      return spare;
    }
    delete spare;
  }
  OvraBlobDescriptor* h = new (std::nothrow) OvraBlobDescriptor;
  if (h == nullptr) {
    __android_log_print(ANDROID_LOG_ERROR, kOvraLogTag,
                        "ovraBlobDescriptorInitC - out of memory\n");
    return nullptr;
  }
  h->width = width;
  h->height = height;
  h->stride = stride;
  int w = width, hh = height;
  size_t candCap = 1, floats = static_cast<size_t>(width) * height + width + 32;
  size_t area[kMaxOctaves] = {};
  h->octaves = 0;
  for (int o = 0; o < kMaxOctaves; ++o) {
    // The second octave is always made: the finest detection level needs a level above.
    if (o > 1 && std::min(w, hh) < kMinOctaveSide) break;
    h->oct[o].w = w;
    h->oct[o].h = hh;
    area[o] = static_cast<size_t>(w) * hh;
    floats += (o > 0 ? 4 : 3) * area[o];
    candCap += 2 * (static_cast<size_t>(w + 1) / 2) * ((hh + 1) / 2);  // strict maxima never touch
    ++h->octaves;
    w = (w + 1) / 2;
    hh = (hh + 1) / 2;
  }
  h->arena.reset(new (std::nothrow) float[floats]);
  if (!h->arena) {
    delete h;
    __android_log_print(ANDROID_LOG_ERROR, kOvraLogTag,
                        "ovraBlobDescriptorInitC - out of memory\n");
    return nullptr;
  }
  float* next = h->arena.get();
  auto take = [&next](size_t n) {
    float* p = next;
    next += n;
    return p;
  };
  for (int o = 0; o < h->octaves; ++o) {
    Octave& oc = h->oct[o];
    oc.base = take(area[o]);
    oc.blur2 = take(area[o]);
    oc.resp1 = o > 0 ? take(area[o]) : nullptr;
    oc.resp2 = take(area[o]);
  }
  h->tmp = take(static_cast<size_t>(width) * height);
  h->rowPad = take(width + 32);
  h->columns.reset(new (std::nothrow) int[width]);
  if (!h->columns) {
    delete h;
    __android_log_print(ANDROID_LOG_ERROR, kOvraLogTag,
                        "ovraBlobDescriptorInitC - out of memory\n");
    return nullptr;
  }
  h->cands.reserve(candCap);
  h->responses.reserve(candCap);
  h->cellsX = std::max(1, static_cast<int>(std::lround(width / kCellTarget)));
  h->cellsY = std::max(1, static_cast<int>(std::lround(height / kCellTarget)));
  h->cellCount.resize(h->cellsX * h->cellsY);
  // The frame is taken as already blurred by about sigma 0.5 (a scaled-down viewfinder).
  h->toBase = makeKernel(std::sqrt(kBaseSigma * kBaseSigma - 0.25f));
  h->toBlur2 = makeKernel(kBaseSigma);
  h->toNext = makeKernel(kBaseSigma * std::sqrt(0.5f));
  return h;
}

int ovraBlobDescriptorFeaturesC(OvraBlobDescriptor* handle, const uint8_t* image, int maxCount,
                                BlobKeypoint* keypoints, uint8_t* descriptors, int* count) {
  if (count != nullptr) *count = 0;
  if (handle == nullptr || image == nullptr || maxCount < 1 || keypoints == nullptr ||
      descriptors == nullptr || count == nullptr) {
    __android_log_print(ANDROID_LOG_ERROR, kOvraLogTag,
                        "ovraBlobDescriptorFeaturesC - bad arguments\n");
    return -1;
  }
  OvraBlobDescriptor& hd = *handle;
  blurRows(nullptr, image, hd.stride, hd.tmp, hd.rowPad, hd.width, hd.height, hd.toBase);
  blurColumns(hd.tmp, hd.oct[0].base, hd.width, hd.height, hd.toBase);
  for (int o = 0; o < hd.octaves; ++o) {
    Octave& oc = hd.oct[o];
    blurRows(oc.base, nullptr, 0, hd.tmp, hd.rowPad, oc.w, oc.h, hd.toBlur2);
    blurColumns(hd.tmp, oc.blur2, oc.w, oc.h, hd.toBlur2);
    if (o + 1 < hd.octaves) {
      // The next base: blur2 taken every other pixel (sigma s0 / sqrt(2) there, little
      // aliasing) and blurred on to s0 at a quarter of the cost of doing it here.
      Octave& next = hd.oct[o + 1];
      for (int y = 0; y < next.h; ++y) {
        const float* src = oc.blur2 + static_cast<size_t>(2 * y) * oc.w;
        float* dst = next.base + static_cast<size_t>(y) * next.w;
        for (int x = 0; x < next.w; ++x) dst[x] = src[2 * x];
      }
      blurRows(next.base, nullptr, 0, hd.tmp, hd.rowPad, next.w, next.h, hd.toNext);
      blurColumns(hd.tmp, next.base, next.w, next.h, hd.toNext);
    }
    if (o > 0) hessianResponse(oc.base, oc.resp1, oc.w, oc.h, kNorm1);  // level 0: responseAt
    hessianResponse(oc.blur2, oc.resp2, oc.w, oc.h, kNorm2);
  }
  const float sn = noiseSigma(image, hd.width, hd.height, hd.stride);
  const float floorThreshold = std::max(kMinThreshold, kNoiseFactor * sn * sn);
  findCandidates(hd, floorThreshold);
  applyThreshold(hd, floorThreshold);
  preferCentre(hd);
  const int n = selectSpread(hd, maxCount);
  for (int i = 0; i < n; ++i) {
    const Candidate& c = hd.cands[i];
    const LevelView v = levelView(hd, c.level);
    BlobKeypoint k;
    k.x = c.x;
    k.y = c.y;
    k.scale = v.sigma * static_cast<float>(1 << v.octave);
    k.response = c.response;
    k.level = c.level - 1;
    k.laplacian = c.laplacian;
    keypoints[i] = k;
    describe(v.img, v.w, c.ox, c.oy, v.sigma, descriptors + static_cast<size_t>(kBlobDescriptorBytes) * i);
  }
  *count = n;
  return 0;
}

void ovraBlobDescriptorReleaseC(OvraBlobDescriptor* handle) {
  if (handle == nullptr) return;
  delete g_spare.exchange(handle);
}

void ovraBlobDescriptorTrimC() { delete g_spare.exchange(nullptr); }
