// Blob detector and descriptor: see blob_descriptor.h.
#include "platform/blob_descriptor.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "platform/android_log.h"

// Finds blobs at a single scale in an 8-bit image and writes a 128-byte gradient histogram for
// each one kept. ovraBlobDescriptorInitC allocates planes for one image size;
// ovraBlobDescriptorFeaturesC then blurs the image twice, scores pixels by their Hessian
// determinant, sorts the local peaks by strength and describes the strongest. The handle's planes
// are scratch space overwritten by each successful call, so one handle cannot serve two calls at
// once. They are packed at width floats per row, while stride applies to the input image only.
struct OvraBlobDescriptor {
  int width = 0, height = 0, stride = 0;
  std::vector<float> blurred, tmp, response;
};

namespace {

struct Candidate {
  float x, y, response;
  int laplacian;
};

// Filters rows into tmp and then columns into dst, repeating edge pixels. src is no longer read
// once dst is written, so the two may be the same plane, but tmp must be separate.
void blur5(const float* src, float* tmp, float* dst, int w, int h) {
  static const float k[5] = {1 / 16.f, 4 / 16.f, 6 / 16.f, 4 / 16.f, 1 / 16.f};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float s = 0;
      for (int i = -2; i <= 2; ++i) s += k[i + 2] * src[y * w + std::clamp(x + i, 0, w - 1)];
      tmp[y * w + x] = s;
    }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float s = 0;
      for (int i = -2; i <= 2; ++i) s += k[i + 2] * tmp[std::clamp(y + i, 0, h - 1) * w + x];
      dst[y * w + x] = s;
    }
}

void describe(const float* img, int w, float cx, float cy, float sigma, uint8_t* out) {
  float hist[128] = {};
  const float step = 0.75f * sigma;
  for (int j = 0; j < 16; ++j)
    for (int i = 0; i < 16; ++i) {
      // At sigma sqrt(2) the step is about 1.06, so samples lie up to 8 pixels from the centre and
      // the gradient reads reach 9, within the 14-pixel border kept by the caller.
      int px = static_cast<int>(std::lround(cx + (i - 7.5f) * step));
      int py = static_cast<int>(std::lround(cy + (j - 7.5f) * step));
      float gx = img[py * w + px + 1] - img[py * w + px - 1];
      float gy = img[(py + 1) * w + px] - img[(py - 1) * w + px];
      float mag = std::sqrt(gx * gx + gy * gy);
      float ang = std::atan2(gy, gx);
      // An angle of pi scales to 8 and wraps to bin 0, the bin of -pi; angle 0 lands in bin 4.
      int bin = static_cast<int>(std::floor((ang + float(M_PI)) / float(2 * M_PI) * 8)) & 7;
      hist[((j / 4) * 4 + i / 4) * 8 + bin] += mag;
    }
  float n = 0;
  for (float v : hist) n += v * v;
  n = n > 0 ? 1.0f / std::sqrt(n) : 0.0f;
  // A normalized value of 0.1 is stored as 51, and values of 0.5 or more saturate at 255. A flat
  // patch has n = 0 and gives all zeros.
  for (int i = 0; i < 128; ++i) out[i] = static_cast<uint8_t>(std::min(255.0f, hist[i] * n * 512.0f));
}

}  // namespace

OvraBlobDescriptor* ovraBlobDescriptorInitC(int width, int height, int stride) {
  if (width < 16 || height < 16 || width > 8192 || height > 8192 || stride < width) {
    __android_log_print(ANDROID_LOG_ERROR, "OVRA",
                        "ovraBlobDescriptorInitC - bad geometry %d x %d, stride %d\n", width,
                        height, stride);
    return nullptr;
  }
  OvraBlobDescriptor* h = new (std::nothrow) OvraBlobDescriptor;
  if (h == nullptr) return nullptr;
  h->width = width;
  h->height = height;
  h->stride = stride;
  size_t n = static_cast<size_t>(width) * height;
  h->blurred.resize(n);
  h->tmp.resize(n);
  h->response.resize(n);
  return h;
}

int ovraBlobDescriptorFeaturesC(OvraBlobDescriptor* handle, const uint8_t* image, int maxCount,
                                BlobKeypoint* keypoints, uint8_t* descriptors, int* count) {
  if (count != nullptr) *count = 0;
  if (handle == nullptr || image == nullptr || maxCount < 1 || keypoints == nullptr ||
      descriptors == nullptr || count == nullptr) {
    __android_log_print(ANDROID_LOG_ERROR, "OVRA", "ovraBlobDescriptorFeaturesC - bad arguments\n");
    return -1;
  }
  const int w = handle->width, h = handle->height;
  float* src = handle->response.data();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) src[y * w + x] = image[y * handle->stride + x];
  blur5(src, handle->tmp.data(), handle->blurred.data(), w, h);
  blur5(handle->blurred.data(), handle->tmp.data(), handle->blurred.data(), w, h);
  const float* L = handle->blurred.data();
  float* R = handle->response.data();
  std::fill(R, R + static_cast<size_t>(w) * h, 0.0f);
  for (int y = 1; y < h - 1; ++y)
    for (int x = 1; x < w - 1; ++x) {
      const float* p = L + y * w + x;
      float dxx = p[1] + p[-1] - 2 * p[0], dyy = p[w] + p[-w] - 2 * p[0];
      float dxy = 0.25f * (p[w + 1] + p[-w - 1] - p[w - 1] - p[-w + 1]);
      R[y * w + x] = 4.0f * (dxx * dyy - dxy * dxy);
    }
  const float sigma = std::sqrt(2.0f);
  const int border = 14;
  std::vector<Candidate> cands;
  // An image under 29 pixels in either direction yields no candidates, though the call still
  // succeeds with a count of 0.
  for (int y = border; y < h - border; ++y)
    for (int x = border; x < w - border; ++x) {
      float v = R[y * w + x];
      if (v < 1.0f) continue;
      bool peak = true;
      // Equality also rejects, so a plateau of equal values yields no keypoint.
      for (int dy = -1; dy <= 1 && peak; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
          if ((dx || dy) && R[(y + dy) * w + x + dx] >= v) { peak = false; break; }
      if (!peak) continue;
      const float* p = L + y * w + x;
      // Dark centres give 1 and bright ones -1: a centre of 10 among neighbours of 20 sums to 80 -
      // 40 = 40.
      int lap = (p[1] + p[-1] + p[w] + p[-w] - 4 * p[0]) > 0 ? 1 : -1;
      cands.push_back({float(x), float(y), v, lap});
    }
  // Breaking ties by y and then x makes the order repeatable, which std::sort does not promise for
  // equal elements, and settles which of them survive maxCount.
  std::sort(cands.begin(), cands.end(), [](const Candidate& a, const Candidate& b) {
    return a.response > b.response || (a.response == b.response && (a.y < b.y || (a.y == b.y && a.x < b.x)));
  });
  int n = std::min<int>(maxCount, static_cast<int>(cands.size()));
  for (int i = 0; i < n; ++i) {
    keypoints[i] = BlobKeypoint{cands[i].x, cands[i].y, sigma, cands[i].response, 0, cands[i].laplacian};
    describe(L, w, cands[i].x, cands[i].y, sigma, descriptors + 128 * i);
  }
  *count = n;
  return 0;
}

void ovraBlobDescriptorReleaseC(OvraBlobDescriptor* handle) { delete handle; }
