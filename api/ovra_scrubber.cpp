// Stride filling by plane structure: 0 one byte-plane; 1, 2 luma + interleaved chroma;
// 3, 4, 5 one plane of 2, 3, 4 bytes per pixel; 6, 7 three planes with half-length
// chroma rows; 8 and above not recognised (all strides 0).
#include "api/ovra_scrubber.h"

#include <cstdint>

namespace OVRA {
namespace {

uint32_t halfUp(uint32_t s) { return (s + 1) >> 1; }

void fromDefaultStride(_ImageDimension& d, uint32_t f) {
  const uint32_t s = d.nStride;
  uint32_t* p = d.nStrides;
  switch (f) {
    case 0: case 3: case 4: case 5:
      p[0] = s; p[1] = 0; p[2] = 0;
      break;
    case 1: case 2:
      p[0] = s; p[1] = s; p[2] = 0;
      break;
    case 6: case 7:
      p[0] = s; p[1] = halfUp(s); p[2] = halfUp(s);
      break;
    default:
      p[0] = 0; p[1] = 0; p[2] = 0;
      break;
  }
}

void fromWidth(_ImageDimension& d, uint32_t f) {
  const uint32_t w = d.nWidth;
  uint32_t* p = d.nStrides;
  switch (f) {
    case 0:
      p[0] = w; p[1] = 0; p[2] = 0;
      break;
    case 1: case 2:
      p[0] = w;
      if (p[1] == 0) p[1] = w;
      p[2] = 0;
      break;
    case 3: case 4: case 5:
      p[0] = (f - 1) * w; p[1] = 0; p[2] = 0;  // 2, 3 or 4 bytes per pixel
      break;
    case 6: case 7:
      p[0] = w;
      if (p[1] == 0) p[1] = halfUp(w);
      if (p[2] == 0) p[2] = halfUp(w);
      break;
    default:
      p[0] = 0; p[1] = 0; p[2] = 0;
      break;
  }
}

}  // namespace

void Scrubber::Scrub(_ImageDimension& dim, ColorFormat format) {
  const uint32_t f = static_cast<uint32_t>(format);
  if (dim.nStrides[0] != 0) return;
  if (dim.nStride != 0)
    fromDefaultStride(dim, f);
  else
    fromWidth(dim, f);
}

void Scrubber::Scrub(_Image* image) {
  if (image == nullptr) return;
  Scrub(image->sDim, image->clrFormat);
}

}  // namespace OVRA
