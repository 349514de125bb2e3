// Reference warp: written for clarity, pixel by pixel, to be compared with the kernels.
#include "support/warp_reference.h"

#include <algorithm>
#include <cmath>

namespace ovratest {
namespace {

// Maps each output pixel back to a source position and blends the four neighbours there with
// integer weights. For a panorama point, warpSampleRef has ray build a 3D direction, projects it
// through the matrix and returns position and weights, which warpNV21Ref hands to blend. Chroma
// takes the same path and reuses the weights of its luma position.
constexpr float kMinDepth = 1e-6f;

// On the cylinder b is a height; on the sphere it is an angle, where b = pi/2 gives r[1] = 0.
void ray(const WarpRefParams& p, float theta, float b, float* r) {
  if (p.cylindrical) {
    r[0] = std::sin(theta);
    r[1] = b;
    r[2] = std::cos(theta);
  } else {
    const float pi = 3.14159265358979f;
    float phi = pi - b;
    r[0] = std::sin(phi) * std::sin(theta);
    r[1] = std::cos(phi);
    r[2] = std::sin(phi) * std::cos(theta);
  }
}

int blend(int tl, int tr, int bl, int br, const WarpSample& s) {
  // Adding 32768, half the weight total, rounds to nearest instead of down.
  return (tl * s.wTL + tr * s.wTR + bl * s.wBL + br * s.wBR + 32768) >> 16;
}

}  // namespace

WarpSample warpSampleRef(const WarpRefParams& p, float col, int row) {
  float theta = col * p.invScale;
  float b = static_cast<float>(row) * p.invScale;
  float r[3];
  ray(p, theta, b, r);
  const float* m = p.m;
  float fx = m[0] * r[0] + m[1] * r[1] + m[2] * r[2];
  float fy = m[3] * r[0] + m[4] * r[1] + m[5] * r[2];
  float fz = m[6] * r[0] + m[7] * r[1] + m[8] * r[2];
  // The negated test also catches NaN. A point behind the camera gets a tiny positive depth, and
  // its quotient is then clamped into the frame.
  if (!(fz > kMinDepth)) fz = kMinDepth;
  float inv = 1.0f / fz;
  WarpSample s;
  s.u = std::min(static_cast<float>(p.srcW - 1), std::max(0.0f, fx * inv));
  s.v = std::min(static_cast<float>(p.srcH - 1), std::max(0.0f, fy * inv));
  s.x0 = static_cast<int>(s.u);
  s.y0 = static_cast<int>(s.v);
  s.dx = static_cast<int>((s.u - static_cast<float>(s.x0)) * 256.0f);
  s.dy = static_cast<int>((s.v - static_cast<float>(s.y0)) * 256.0f);
  s.wBR = s.dx * s.dy;
  s.wBL = s.dy * 256 - s.wBR;
  s.wTR = s.dx * 256 - s.wBR;
  // The four weights sum to 65536: dx = 128, dy = 64 gives wBR 8192, wBL 8192, wTR 24576 and wTL
  // 24576.
  s.wTL = 65536 + s.wBR - (s.dx + s.dy) * 256;
  return s;
}

void warpNV21Ref(const WarpRefParams& p, const uint8_t* src, uint8_t* dst) {
  const int W = p.srcW, H = p.srcH;
  for (int h = 0; h < p.warpH; ++h) {
    for (int w = 0; w < p.warpW; ++w) {
      WarpSample s = warpSampleRef(p, static_cast<float>(p.originCol + w), p.originRow + h);
      // At the last column or row the neighbour is the pixel itself, which keeps the read inside
      // the plane; its weight is 0 there.
      int x1 = std::min(s.x0 + 1, W - 1), y1 = std::min(s.y0 + 1, H - 1);
      dst[w + h * p.warpW] = static_cast<uint8_t>(
          blend(src[s.x0 + s.y0 * W], src[x1 + s.y0 * W], src[s.x0 + y1 * W], src[x1 + y1 * W], s));
    }
  }
  // Chroma: one V,U pair per two luma columns of every even row, sampled at the luma
  // position; pairs beyond the buffer's end are its last pair.
  const int base = W * H, rows = H / 2, lastPair = base + rows * W - 2;
  uint8_t* dstUV = dst + p.warpW * p.warpH;
  for (int j = 0; j < p.warpH / 2; ++j) {
    for (int w = 0; w + 1 < p.warpW; w += 2) {
      WarpSample s = warpSampleRef(p, static_cast<float>(p.originCol + w), p.originRow + 2 * j);
      // Two luma rows share one chroma row: y0 = 5 reads row 2 and blends towards row 3, if there
      // is one.
      int row = std::min(s.y0 / 2, rows - 1), lower = std::min(row + 1, rows - 1);
      int col = s.x0 & ~1;
      int o = std::min(base + row * W + col, lastPair);
      int ol = std::min(base + lower * W + col, lastPair);
      int oR = std::min(o + 2, lastPair), olR = std::min(ol + 2, lastPair);
      for (int c = 0; c < 2; ++c)
        dstUV[j * p.warpW + w + c] = static_cast<uint8_t>(
            blend(src[o + c], src[oR + c], src[ol + c], src[olR + c], s));
    }
  }
}

}  // namespace ovratest
