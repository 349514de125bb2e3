// Photograph-based NV21 test images and reference JPEGs made by libjpeg's ordinary path.
#include "support/nv21_photo.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "imageio/jpeg_guard.h"
#include "support/test_env.h"

namespace ovratest {

// Turns photos into codec test input and measures how far decoded planes differ. A JPEG file is
// decoded to full-size Y, Cb and Cr planes, which nv21FromYcc resamples through the clamped
// bilinear sample to any size. encodeReference needs no photo and compresses a computed pattern
// instead. The two plane measures take raw pointers and strides, so they work on packed and padded
// buffers alike. Loading and decoding report failure as an empty image, which callers must test
// before resampling.
YccImage decodeYcc(const unsigned char* data, size_t size) {
  YccImage img;
  JpegDecompressor dec;
  jpeg_decompress_struct* info = dec.info();
  bool ok = jpegRun(dec.err(), [&] {
    jpeg_create_decompress(info);
    jpeg_mem_src(info, data, static_cast<unsigned long>(size));
    jpeg_read_header(info, TRUE);
    // Must follow jpeg_read_header, which sets the defaults, and precede jpeg_start_decompress,
    // which acts on the choice.
    info->out_color_space = JCS_YCbCr;
    info->dct_method = JDCT_IFAST;
    info->do_fancy_upsampling = FALSE;
    jpeg_start_decompress(info);
  });
  if (!ok || info->output_components != 3) return img;
  const int w = static_cast<int>(info->output_width), h = static_cast<int>(info->output_height);
  std::vector<unsigned char> row(static_cast<size_t>(w) * 3);
  img.width = w;
  img.height = h;
  img.y.resize(static_cast<size_t>(w) * h);
  img.cb.resize(img.y.size());
  img.cr.resize(img.y.size());
  unsigned char* rowPtr = row.data();
  YccImage* out = &img;
  ok = jpegRun(dec.err(), [&] {
    while (info->output_scanline < info->output_height) {
      // Read before the call below, which advances output_scanline; taken afterwards, each row
      // would be stored one too low.
      size_t r = info->output_scanline;
      jpeg_read_scanlines(info, &rowPtr, 1);
      for (int x = 0; x < w; ++x) {
        out->y[r * w + x] = rowPtr[3 * x];
        out->cb[r * w + x] = rowPtr[3 * x + 1];
        out->cr[r * w + x] = rowPtr[3 * x + 2];
      }
    }
    jpeg_finish_decompress(info);
  });
  // The planes may be partly filled by now, so a fresh empty image is returned instead of img.
  if (!ok) return YccImage();
  return img;
}

YccImage loadPhotoYcc(const std::string& relative) {
  std::ifstream in(dataPath(relative), std::ios::binary);
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  if (bytes.empty()) return YccImage();
  return decodeYcc(bytes.data(), bytes.size());
}

const YccImage& eveningGlowYcc() {
  // Initialised on the first call and never deleted, so the reference stays valid until the
  // process ends. A failed load is kept too and is not tried again.
  static const YccImage* img = new YccImage(loadPhotoYcc("photos/EveningGlow.jpg"));
  return *img;
}

namespace {

double sample(const std::vector<unsigned char>& plane, int w, int h, double x, double y) {
  // Positions outside the plane take the edge value: with w = 4, x = 3.6 becomes 3, then x1 stays
  // at 3 and fx is 0, so nothing past the row is read.
  x = std::fmin(std::fmax(x, 0.0), w - 1.0);
  y = std::fmin(std::fmax(y, 0.0), h - 1.0);
  int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
  int x1 = x0 + 1 < w ? x0 + 1 : x0, y1 = y0 + 1 < h ? y0 + 1 : y0;
  double fx = x - x0, fy = y - y0;
  auto at = [&](int xx, int yy) {
    return static_cast<double>(plane[static_cast<size_t>(yy) * w + xx]);
  };
  return (at(x0, y0) * (1 - fx) + at(x1, y0) * fx) * (1 - fy) +
         (at(x0, y1) * (1 - fx) + at(x1, y1) * fx) * fy;
}

unsigned char toByte(double v) {
  return static_cast<unsigned char>(std::lround(std::fmin(std::fmax(v, 0.0), 255.0)));
}

}  // namespace

std::vector<unsigned char> nv21FromYcc(const YccImage& photo, int width, int height) {
  const size_t w = width, h = height;
  // Halves round down, so a height of 5 gets two chroma rows.
  std::vector<unsigned char> out(w * h + (h / 2) * w);
  const double sx = static_cast<double>(photo.width) / width;
  const double sy = static_cast<double>(photo.height) / height;
  // Pixel centres are mapped onto each other, which the two halves account for. Going from 640 to
  // 320 columns, sx = 2 and x = 0 lands at 0.5, midway between photo pixels 0 and 1; without them
  // the picture would shift.
  for (size_t y = 0; y < h; ++y)
    for (size_t x = 0; x < w; ++x)
      out[y * w + x] = toByte(
          sample(photo.y, photo.width, photo.height, (x + 0.5) * sx - 0.5, (y + 0.5) * sy - 0.5));
  unsigned char* uv = out.data() + w * h;
  for (size_t r = 0; r < h / 2; ++r) {
    for (size_t j = 0; j < w / 2; ++j) {
      // In output pixels the pair's centre is the corner shared by its four pixels, 2j + 1. With
      // sx = 2 and j = 0 that is photo position 1.5.
      double cx = (2 * j + 1) * sx - 0.5, cy = (2 * r + 1) * sy - 0.5;  // centre of the 2 x 2
      // NV21 stores V before U, so Cr goes first.
      uv[r * w + 2 * j] = toByte(sample(photo.cr, photo.width, photo.height, cx, cy));
      uv[r * w + 2 * j + 1] = toByte(sample(photo.cb, photo.width, photo.height, cx, cy));
    }
  }
  return out;
}

std::vector<unsigned char> encodeReference(int width, int height, int components, int hSamp,
                                           int vSamp, int quality) {
  JpegCompressor enc;
  jpeg_compress_struct* info = enc.info();
  unsigned char* mem = nullptr;
  unsigned long memSize = 0;
  std::vector<unsigned char> row(static_cast<size_t>(width) * components);
  unsigned char* rowPtr = row.data();
  bool ok = jpegRun(enc.err(), [&] {
    jpeg_create_compress(info);
    jpeg_mem_dest(info, &mem, &memSize);
    info->image_width = width;
    info->image_height = height;
    info->input_components = components;
    info->in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_YCbCr : JCS_CMYK;
    jpeg_set_defaults(info);
    // Set after jpeg_set_defaults, which would otherwise put its own sampling back. Gray and CMYK
    // ignore hSamp and vSamp.
    if (components == 3) {
      info->comp_info[0].h_samp_factor = hSamp;
      info->comp_info[0].v_samp_factor = vSamp;
    }
    jpeg_set_quality(info, quality, TRUE);
    jpeg_start_compress(info, TRUE);
    while (info->next_scanline < info->image_height) {
      int y = static_cast<int>(info->next_scanline);
      // Builds each row just before it is written, as a ramp that differs per component and wraps
      // at 256: x = 100, y = 0, c = 0 gives 300 & 0xFF = 44.
      for (int x = 0; x < width; ++x)
        for (int c = 0; c < components; ++c)
          rowPtr[x * components + c] = static_cast<unsigned char>((x * 3 + y * 2 + c * 40) & 0xFF);
      jpeg_write_scanlines(info, &rowPtr, 1);
    }
    jpeg_finish_compress(info);
  });
  std::vector<unsigned char> out;
  if (ok && mem != nullptr) out.assign(mem, mem + memSize);
  std::free(mem);
  return out;
}

// step is the distance between samples in a row, so 2 compares one channel of interleaved chroma,
// and width then counts samples, not bytes.
double planePsnr(const unsigned char* a, size_t strideA, const unsigned char* b, size_t strideB,
                 int width, int height, size_t step) {
  double sum = 0;
  size_t count = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      double d = static_cast<double>(a[y * strideA + x * step]) - b[y * strideB + x * step];
      sum += d * d;
      ++count;
    }
  }
  // Zero error would divide by zero below; an empty window gets the same 99.
  if (count == 0 || sum == 0) return 99.0;
  // This is 255 squared over the mean squared error: planes that differ by 1 everywhere give about
  // 48.1 dB.
  return 10.0 * std::log10(255.0 * 255.0 * count / sum);
}

double planeMeanAbsDiff(const unsigned char* a, size_t strideA, const unsigned char* b,
                        size_t strideB, int width, int height, int every) {
  double sum = 0;
  size_t count = 0;
  // every must be positive for the loops to advance. A 100 x 100 window with every = 10 averages
  // 100 samples.
  for (int y = 0; y < height; y += every)
    for (int x = 0; x < width; x += every) {
      sum += std::abs(int(a[y * strideA + x]) - int(b[y * strideB + x]));
      ++count;
    }
  return count == 0 ? 0.0 : sum / count;
}

}  // namespace ovratest
