// Procedural scene for the sweep targets.
#include "fuzz_scene.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace ovrafuzz {
namespace {

// The result depends on x, y and seed alone, so a scene block has the same value in whichever
// window it appears. Unsigned arithmetic wraps, so negative coordinates work too.
uint32_t hash(int x, int y, uint32_t seed) {
  uint32_t h = static_cast<uint32_t>(x) * 0x8da6b343u ^ static_cast<uint32_t>(y) * 0xd8163841u ^
               seed * 0xcb1ab31fu;
  // The shifts bring high bits down; without them the low bits that the callers keep would depend
  // only on the low bits of the inputs.
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  return h ^ (h >> 15);
}

// Rounds towards minus infinity for d > 0: with d = 23, v = -1 and v = -23 give -1, and v = -24
// gives -2. Plain division would give 0 from -22 to 22, a block of almost double size at the
// origin.
int floorDiv(int v, int d) { return v >= 0 ? v / d : -((-v + d - 1) / d); }

// Blocks of three sizes over a slow ramp: corners at every scale, no long repeats.
uint8_t luma(uint32_t seed, int x, int y) {
  const int coarse = static_cast<int>(hash(floorDiv(x, 23), floorDiv(y, 19), seed) & 255);
  const int mid = static_cast<int>(hash(floorDiv(x, 7), floorDiv(y, 9), seed + 1) & 255);
  const int fine = static_cast<int>(hash(floorDiv(x, 3), floorDiv(y, 3), seed + 2) & 63);
  // At most 127 + 85 + 31 = 243, which fits a byte.
  const int v = coarse / 2 + mid / 3 + fine / 2;
  return static_cast<uint8_t>(v > 255 ? 255 : v);
}

uint8_t chroma(uint32_t seed, int x, int y, int plane) {
  return static_cast<uint8_t>(96 + (hash(floorDiv(x, 31), floorDiv(y, 29), seed + 7 + plane) & 63));
}

struct JpegError {
  // Must stay the first member: onError casts libjpeg's pointer to it back to a JpegError.
  jpeg_error_mgr mgr;
  jmp_buf jump;
};

void onError(j_common_ptr info) { longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }

}  // namespace

std::vector<uint8_t> sceneNv21(uint32_t seed, int left, int top, int width, int height,
                               int stride) {
  // Rounds up, so an odd last row still gets chroma: 13 rows give 7.
  const int h2 = (height + 1) / 2;
  std::vector<uint8_t> out(static_cast<size_t>(stride) * (height + h2), 0);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      out[static_cast<size_t>(y) * stride + x] = luma(seed, left + x, top + y);
  uint8_t* c = out.data() + static_cast<size_t>(stride) * height;
  for (int y = 0; y < h2; ++y)
    for (int x = 0; x + 1 < stride && x < width + 1; x += 2) {
      c[static_cast<size_t>(y) * stride + x] = chroma(seed, left + x, top + 2 * y, 0);
      c[static_cast<size_t>(y) * stride + x + 1] = chroma(seed, left + x, top + 2 * y, 1);
    }
  return out;
}

std::vector<uint8_t> sceneJpeg(uint32_t seed, int left, int top, int width, int height) {
  std::vector<uint8_t> rows(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &rows[(static_cast<size_t>(y) * width + x) * 3];
      p[0] = luma(seed, left + x, top + y);
      p[1] = chroma(seed, left + x, top + y, 1);  // Cb is the U of NV21
      p[2] = chroma(seed, left + x, top + y, 0);
    }
  jpeg_compress_struct info;
  JpegError err;
  // Comes before jpeg_create_compress, which can itself report an error through info.err.
  info.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = onError;
  unsigned char* buffer = nullptr;
  unsigned long length = 0;
  std::vector<uint8_t> out;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&info);
    free(buffer);
    return {};
  }
  jpeg_create_compress(&info);
  // Given a null buffer, libjpeg allocates one and leaves it to the caller to free; pointer and
  // length are final only after jpeg_finish_compress.
  jpeg_mem_dest(&info, &buffer, &length);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 3;
  info.in_color_space = JCS_YCbCr;
  // Needs in_color_space set already, and must precede jpeg_set_quality, whose tables it would
  // reset.
  jpeg_set_defaults(&info);  // 2x2 luma sampling: 4:2:0
  jpeg_set_quality(&info, 90, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = &rows[static_cast<size_t>(info.next_scanline) * width * 3];
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  out.assign(buffer, buffer + length);
  jpeg_destroy_compress(&info);
  free(buffer);
  return out;
}

}  // namespace ovrafuzz
