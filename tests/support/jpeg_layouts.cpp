// Layout encoder, declared-size streams and libjpeg's memory record for the codec tests.
#include "support/jpeg_layouts.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>

#include "imageio/jpeg_guard.h"

namespace {

// Encodes windows of a photo into chosen JPEG layouts, alters the resulting bytes to declare other
// sizes or lose their end, and decodes streams for comparison. The encoder output feeds
// declaredSizeStream, and jpegMarkerAt finds the places that the two damaging helpers change.
// Separately, the allocation hooks keep these two process-wide counters, the bytes held now and
// their highest total, so a test resets the peak, runs a codec and then reads it.
std::atomic<uint64_t> g_held{0};
std::atomic<uint64_t> g_peak{0};

// Raises the peak without a lock. A failed exchange reloads peak with the current value, so the
// loop ends either when held is stored or when another thread has recorded at least as much.
void noteHeld(uint64_t held) {
  uint64_t peak = g_peak.load();
  while (held > peak && !g_peak.compare_exchange_weak(peak, held)) {
  }
}

unsigned char clampByte(double v) {
  return static_cast<unsigned char>(std::lround(std::min(std::max(v, 0.0), 255.0)));
}

}  // namespace

// libjpeg's memory back end calls these through its own symbol table, so the test
// program's definitions take their place (the library's are plain malloc and free).
extern "C" void* jpeg_get_large(j_common_ptr, size_t bytes) {
  // fetch_add returns the total before the addition, hence the second + bytes. Counting comes
  // before the limit test so that a refused request still shows: with 10 MiB held, a 2 GiB request
  // records 2 GiB + 10 MiB and is then taken off again.
  noteHeld(g_held.fetch_add(bytes) + bytes);
  // Exactly 1 GiB still passes. Null makes libjpeg raise its out-of-memory error, so a huge
  // declared frame fails without the memory being claimed.
  if (bytes > (size_t{1} << 30)) {
    g_held.fetch_sub(bytes);
    return nullptr;
  }
  return std::malloc(bytes);
}

extern "C" void jpeg_free_large(j_common_ptr, void* object, size_t bytes) {
  std::free(object);
  g_held.fetch_sub(bytes);
}

namespace ovratest {

// Restarts from what is still held, not from zero, because blocks that outlive the reset count
// towards the next peak too.
void resetJpegMemoryPeak() { g_peak.store(g_held.load()); }
uint64_t jpegMemoryPeak() { return g_peak.load(); }

std::vector<unsigned char> encodeLayout(const YccImage& photo, int x0, int y0, int width,
                                        int height, const JpegLayout& layout, int quality) {
  const int channels = layout.space == JpegSpace::kGray   ? 1
                       : layout.space == JpegSpace::kCmyk ? 4
                                                          : 3;
  std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * channels);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Index into the full photo planes, which are photo.width apart whatever the window's width.
      // Nothing is clamped, so the window must lie inside the photo. In a photo 100 wide, window
      // origin (10, 2) starts at 2 * 100 + 10 = 210.
      const size_t s = static_cast<size_t>(y0 + y) * photo.width + (x0 + x);
      const double Y = photo.y[s], cb = photo.cb[s] - 128.0, cr = photo.cr[s] - 128.0;
      unsigned char* p = &pixels[(static_cast<size_t>(y) * width + x) * channels];
      if (channels == 1) {
        p[0] = photo.y[s];
      } else if (channels == 3) {  // given as RGB; the library codes it as asked
        // Full-range YCbCr to RGB with chroma centred on zero. Y 100, Cb 128, Cr 178 gives cr =
        // 50, so R = 170.1, G = 64.3 and B = 100, stored as 170, 64 and 100.
        p[0] = clampByte(Y + 1.402 * cr);
        p[1] = clampByte(Y - 0.344136 * cb - 0.714136 * cr);
        p[2] = clampByte(Y + 1.772 * cb);
      } else {
        // For CMYK the three planes are used directly as ink values with a constant fourth
        // channel; the result is photo-like content, not a true colour conversion.
        p[0] = photo.y[s];
        p[1] = photo.cb[s];
        p[2] = photo.cr[s];
        p[3] = 40;
      }
    }
  }
  JpegCompressor enc;
  jpeg_compress_struct* info = enc.info();
  unsigned char* mem = nullptr;
  unsigned long memSize = 0;
  // Lives outside the lambda's steps because libjpeg keeps only a pointer to the scan script while
  // it compresses.
  jpeg_scan_info perComponent[3];
  bool ok = jpegRun(enc.err(), [&] {
    jpeg_create_compress(info);
    jpeg_mem_dest(info, &mem, &memSize);
    info->image_width = static_cast<JDIMENSION>(width);
    info->image_height = static_cast<JDIMENSION>(height);
    info->input_components = channels;
    info->in_color_space = channels == 1 ? JCS_GRAYSCALE : channels == 3 ? JCS_RGB : JCS_CMYK;
    jpeg_set_defaults(info);
    // jpeg_set_defaults picks YCbCr for RGB input, so RGB coding has to be asked for after it.
    // This call also resets the sampling factors, which is why they are set below and not before.
    if (layout.space == JpegSpace::kRgb) jpeg_set_colorspace(info, JCS_RGB);
    if (layout.space == JpegSpace::kYcc || layout.space == JpegSpace::kRgb) {
      info->comp_info[0].h_samp_factor = layout.hSamp;
      info->comp_info[0].v_samp_factor = layout.vSamp;
    }
    jpeg_set_quality(info, quality, TRUE);
    info->dct_method = JDCT_ISLOW;
    // The progressive script is built from the component count and colour space, so both must be
    // final by now.
    if (layout.scans == JpegScans::kProgressive) jpeg_simple_progression(info);
    if (layout.scans == JpegScans::kPerComponent) {
      for (int c = 0; c < info->num_components && c < 3; ++c) {
        // One component per scan, with all coefficients 0 to 63 at full precision, which keeps the
        // stream sequential but not interleaved.
        perComponent[c] = jpeg_scan_info{1, {c, 0, 0, 0}, 0, 63, 0, 0};
      }
      info->scan_info = perComponent;
      info->num_scans = info->num_components < 3 ? info->num_components : 3;
    }
    jpeg_start_compress(info, TRUE);
    // jpeg_write_scanlines advances next_scanline, which both selects the row and ends the loop.
    while (info->next_scanline < info->image_height) {
      JSAMPROW row = &pixels[static_cast<size_t>(info->next_scanline) * width * channels];
      jpeg_write_scanlines(info, &row, 1);
    }
    jpeg_finish_compress(info);
  });
  std::vector<unsigned char> out;
  // memSize is final only once jpeg_finish_compress has run, so a failed run returns an empty
  // vector. The buffer comes from malloc inside libjpeg and is released here after the copy.
  if (ok && mem != nullptr) out.assign(mem, mem + memSize);
  std::free(mem);
  return out;
}

std::vector<unsigned char> declaredSizeStream(const JpegLayout& layout, int width, int height) {
  YccImage tile;
  tile.width = tile.height = 16;
  tile.y.assign(256, 120);
  tile.cb.assign(256, 110);
  tile.cr.assign(256, 140);
  // A ramp over all 256 luma values gives the tiny image real detail to code.
  for (int k = 0; k < 256; ++k) tile.y[k] = static_cast<unsigned char>(k);
  std::vector<unsigned char> jpeg = encodeLayout(tile, 0, 0, 16, 16, layout, 50);
  // Walks the header segments from just after the two-byte start-of-image. A segment's big-endian
  // length counts its own two bytes but not the marker, so the next one begins at i + 2 + length.
  for (size_t i = 2; i + 8 < jpeg.size();) {
    if (jpeg[i] != 0xFF) break;
    const unsigned char marker = jpeg[i + 1];
    const size_t length = static_cast<size_t>(jpeg[i + 2]) << 8 | jpeg[i + 3];
    if (marker >= 0xC0 && marker <= 0xC2) {  // frame header: precision, height, width
      // Sizes are 16-bit big-endian, so at most 65535 can be declared: a height of 40000 (0x9C40)
      // is written as 9C 40.
      jpeg[i + 5] = static_cast<unsigned char>(height >> 8);
      jpeg[i + 6] = static_cast<unsigned char>(height);
      jpeg[i + 7] = static_cast<unsigned char>(width >> 8);
      jpeg[i + 8] = static_cast<unsigned char>(width);
      break;
    }
    i += 2 + length;
  }
  return jpeg;
}

size_t jpegMarkerAt(const std::vector<unsigned char>& jpeg, unsigned char code, int n) {
  // The countdown is reached only when both marker bytes match, so n falls once per occurrence.
  for (size_t i = 2; i + 1 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == code && --n == 0) return i;
  return jpeg.size();
}

std::vector<unsigned char> cutBeforeScan(const std::vector<unsigned char>& jpeg, int n) {
  size_t at = jpegMarkerAt(jpeg, 0xDA, n);
  // With no n-th scan the cut falls two bytes from the end, which removes the end-of-image marker
  // and keeps the scan data.
  if (at == jpeg.size() && jpeg.size() >= 2) at = jpeg.size() - 2;
  return std::vector<unsigned char>(jpeg.begin(), jpeg.begin() + static_cast<long>(at));
}

std::vector<unsigned char> frameRowsLowered(std::vector<unsigned char> jpeg, int rows) {
  for (unsigned char sof : {0xC0, 0xC1, 0xC2}) {
    const size_t at = jpegMarkerAt(jpeg, sof, 1);
    // A missing marker comes back as size(), so this test also moves on to the next frame type.
    if (at + 7 > jpeg.size()) continue;
    // Height bytes 00 B4 (180) lowered by 8 become 00 AC (172); the scan data is left alone.
    const int h = (jpeg[at + 5] << 8 | jpeg[at + 6]) - rows;
    jpeg[at + 5] = static_cast<unsigned char>(h >> 8);
    jpeg[at + 6] = static_cast<unsigned char>(h & 0xFF);
    break;
  }
  return jpeg;
}

bool decodesStrictly(const unsigned char* data, size_t size) {
  JpegDecompressor dec;
  jpeg_decompress_struct* info = dec.info();
  std::vector<unsigned char> row;
  bool ok = jpegRun(dec.err(), [&] {
    jpeg_create_decompress(info);
    jpeg_mem_src(info, data, static_cast<unsigned long>(size));
    jpeg_read_header(info, TRUE);
    jpeg_start_decompress(info);
  });
  if (!ok) return false;
  // Output width and component count are known only after jpeg_start_decompress, hence the decode
  // in two runs with the allocation between them.
  row.resize(static_cast<size_t>(info->output_width) * info->output_components);
  unsigned char* base = row.data();
  ok = jpegRun(dec.err(), [&] {
    while (info->output_scanline < info->output_height) {
      JSAMPROW p = base;
      jpeg_read_scanlines(info, &p, 1);
    }
    jpeg_finish_decompress(info);
  });
  // libjpeg's own count (jpeg_mem_src warns of a premature end as well).
  return ok && info->err->num_warnings == 0;
}

RgbImage decodeRgb(const unsigned char* data, size_t size) {
  RgbImage img;
  JpegDecompressor dec;
  jpeg_decompress_struct* info = dec.info();
  std::vector<unsigned char> rows;
  bool ok = jpegRun(dec.err(), [&] {
    jpeg_create_decompress(info);
    jpeg_mem_src(info, data, static_cast<unsigned long>(size));
    jpeg_read_header(info, TRUE);
    // These three settings belong between the two calls around them: jpeg_read_header fills in
    // defaults that would overwrite earlier values, and jpeg_start_decompress fixes the choice.
    info->out_color_space = JCS_RGB;
    info->dct_method = JDCT_IFAST;
    info->do_fancy_upsampling = FALSE;
    jpeg_start_decompress(info);
  });
  if (!ok) return img;
  const size_t w = info->output_width, h = info->output_height;
  rows.resize(w * h * 3);
  unsigned char* base = rows.data();
  ok = jpegRun(dec.err(), [&] {
    while (info->output_scanline < info->output_height) {
      JSAMPROW row = base + static_cast<size_t>(info->output_scanline) * w * 3;
      jpeg_read_scanlines(info, &row, 1);
    }
    jpeg_finish_decompress(info);
  });
  if (!ok) return img;
  // The image is filled in only after the last row has decoded, so a stream that fails midway
  // gives an empty result, not a partial one.
  img.width = static_cast<int>(w);
  img.height = static_cast<int>(h);
  img.rgb = std::move(rows);
  return img;
}

}  // namespace ovratest
