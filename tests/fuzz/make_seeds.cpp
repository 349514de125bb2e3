// Writes the seed corpora of the fuzz targets into <dir>/{jpeg,stitch,track}/:
//   fuzz_make_seeds tests/fuzz/corpus
// The committed corpus is this program's output; rerun it after changing an input layout.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "fuzz_scene.h"

namespace {

using Bytes = std::vector<uint8_t>;

void put(const std::string& path, const Bytes& b) {
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr || fwrite(b.data(), 1, b.size(), f) != b.size()) {
    fprintf(stderr, "cannot write %s\n", path.c_str());
    exit(1);
  }
  fclose(f);
}

struct Layout {
  int w, h, hs, vs;  // size and luma sampling factors
  int components;    // 1 grey, 3 YCbCr
  bool progressive, arithmetic, optimize;
  int restart;       // rows between restart markers, 0 none
};

Bytes encode(const Layout& l) {
  jpeg_compress_struct info;
  jpeg_error_mgr err;
  info.err = jpeg_std_error(&err);
  jpeg_create_compress(&info);
  unsigned char* buf = nullptr;
  unsigned long len = 0;
  jpeg_mem_dest(&info, &buf, &len);
  info.image_width = l.w;
  info.image_height = l.h;
  info.input_components = l.components;
  info.in_color_space = l.components == 1 ? JCS_GRAYSCALE : JCS_YCbCr;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 75, TRUE);
  if (l.components == 3) {
    info.comp_info[0].h_samp_factor = l.hs;
    info.comp_info[0].v_samp_factor = l.vs;
  }
  if (l.progressive) jpeg_simple_progression(&info);
  info.arith_code = l.arithmetic;
  info.optimize_coding = l.optimize;
  info.restart_in_rows = l.restart;
  jpeg_start_compress(&info, TRUE);
  const Bytes nv21 = ovrafuzz::sceneNv21(5, 0, 0, l.w, l.h, l.w + (l.w & 1));
  const int stride = l.w + (l.w & 1);
  std::vector<uint8_t> row(static_cast<size_t>(l.w) * l.components);
  while (info.next_scanline < info.image_height) {
    const int y = static_cast<int>(info.next_scanline);
    for (int x = 0; x < l.w; ++x) {
      row[static_cast<size_t>(x) * l.components] = nv21[static_cast<size_t>(y) * stride + x];
      if (l.components == 3) {
        const uint8_t* c = &nv21[static_cast<size_t>(l.h) * stride + (y / 2) * stride + (x & ~1)];
        row[x * 3 + 1] = c[1];
        row[x * 3 + 2] = c[0];
      }
    }
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&info, &p, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  Bytes out(buf, buf + len);
  free(buf);
  return out;
}

// The stream cut just before its n-th scan header: libjpeg would end it quietly there.
Bytes cutBeforeScan(Bytes j, int n) {
  for (size_t i = 2; i + 1 < j.size(); ++i) {
    if (j[i] == 0xFF && j[i + 1] == 0xDA && --n == 0) {
      j.resize(i);
      return j;
    }
  }
  fprintf(stderr, "no such scan\n");
  exit(1);
}

// Frame record of the stitching target: kind, rotation, flags, direction, dx, dy.
void frame(Bytes* b, uint8_t kind, uint8_t rot, uint8_t flags, uint8_t dir, int dx, int dy) {
  b->insert(b->end(), {kind, rot, flags, dir, static_cast<uint8_t>(static_cast<int8_t>(dx)),
                       static_cast<uint8_t>(static_cast<int8_t>(dy))});
}

// Frame record of the tracking target: kind, rotation, flags, dx, dy.
void view(Bytes* b, uint8_t kind, uint8_t rot, uint8_t flags, int dx, int dy) {
  b->insert(b->end(), {kind, rot, flags, static_cast<uint8_t>(static_cast<int8_t>(dx)),
                       static_cast<uint8_t>(static_cast<int8_t>(dy))});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s CORPUS_DIR\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  for (const char* t : {"", "/jpeg", "/stitch", "/track"}) mkdir((dir + t).c_str(), 0755);

  // JPEG: the layouts cameras and files produce, small.
  const struct {
    const char* name;
    Layout l;
  } jpegs[] = {
      {"baseline_420.jpg", {32, 24, 2, 2, 3, false, false, false, 0}},
      {"progressive_420.jpg", {48, 32, 2, 2, 3, true, false, false, 0}},
      {"baseline_444.jpg", {24, 16, 1, 1, 3, false, false, false, 0}},
      {"progressive_422.jpg", {40, 24, 2, 1, 3, true, false, false, 0}},
      {"baseline_440.jpg", {16, 32, 1, 2, 3, false, false, false, 0}},
      {"grey.jpg", {24, 24, 1, 1, 1, false, false, false, 0}},
      {"odd_17x13.jpg", {17, 13, 2, 2, 3, false, false, true, 0}},
      {"restart.jpg", {64, 48, 2, 2, 3, false, false, false, 1}},
      {"arithmetic.jpg", {32, 16, 2, 2, 3, false, true, false, 0}},
      {"one_pixel.jpg", {1, 1, 2, 2, 3, false, false, false, 0}},
  };
  for (const auto& j : jpegs) put(dir + "/jpeg/" + j.name, encode(j.l));
  Bytes cut = encode(jpegs[1].l);
  cut.resize(cut.size() * 2 / 3);
  put(dir + "/jpeg/progressive_cut.jpg", cut);

  // Stitching: c0 (size, scale, async, short fetch, explicit last, no end), c1 (frames - 1),
  // scene seed, c3 (projection, focal, pixel size), then the frames.
  {
    Bytes b = {0x00, 2, 1, 0x01};  // 160x120 NV21, three frames a quarter apart
    for (int i = 0; i < 3; ++i) frame(&b, 0, 0, 0, 0, 40, 0);
    put(dir + "/stitch/nv21_left_to_right", b);
  }
  {
    Bytes b = {0x01, 2, 2, 0x00};  // 320x240 JPEG, spherical
    for (int i = 0; i < 3; ++i) frame(&b, 1, 0, 0, 0, 80, 0);
    put(dir + "/stitch/jpeg_spherical", b);
  }
  {
    Bytes b = {0x00, 2, 3, 0x01};  // right to left
    for (int i = 0; i < 3; ++i) frame(&b, 1, 0, 0, 0, -40, 0);
    put(dir + "/stitch/jpeg_right_to_left", b);
  }
  {
    Bytes b = {0x00, 2, 4, 0x01};  // vertical sweep, 30 rows a step
    for (int i = 0; i < 3; ++i) frame(&b, 0, 0, 0, 2, 0, 120);
    put(dir + "/stitch/nv21_vertical", b);
  }
  {
    Bytes b = {0x0B, 2, 5, 0x03};  // 176x144 key frames, half-size viewfinder, sensor at 90
    for (int i = 0; i < 3; ++i) frame(&b, 0x13, 1, 0, 0, 44, 0);
    put(dir + "/stitch/nv21_rotated_padded", b);
  }
  {
    Bytes b = {0x40, 1, 6, 0x01};  // the input's own JPEG, then an image-less last request
    frame(&b, 1, 0, 0, 0, 0, 0);
    frame(&b, 2, 0, 0, 0, 40, 0);
    const Bytes j = encode({160, 120, 2, 2, 3, false, false, false, 0});
    b.push_back(static_cast<uint8_t>(j.size() & 255));
    b.push_back(static_cast<uint8_t>(j.size() >> 8));
    b.insert(b.end(), j.begin(), j.end());
    put(dir + "/stitch/own_jpeg_explicit_last", b);
  }
  // A frame of the input's own JPEG bytes (kind 2): the length, then the stream.
  auto ownJpeg = [](Bytes* b, const Bytes& j) {
    if (j.size() >= 4096) {
      fprintf(stderr, "own JPEG of %zu bytes is too long\n", j.size());
      exit(1);
    }
    b->push_back(static_cast<uint8_t>(j.size() & 255));
    b->push_back(static_cast<uint8_t>(j.size() >> 8));
    b->insert(b->end(), j.begin(), j.end());
  };
  const Bytes progressive = encode({160, 120, 2, 2, 3, true, false, false, 0});
  {
    Bytes b = {0x00, 3, 5, 0x01};  // 160x120: a progressive frame cut between its scans
    frame(&b, 1, 0, 0, 0, 0, 0);
    frame(&b, 2, 0, 0, 0, 40, 0);
    ownJpeg(&b, cutBeforeScan(progressive, 4));
    frame(&b, 1, 0, 0, 0, 0, 0);
    frame(&b, 1, 0, 0, 0, 40, 0);
    put(dir + "/stitch/progressive_cut_between_scans", b);
  }
  {
    Bytes b = {0x00, 0, 5, 0x01};  // the same as the only frame: the one-frame panorama
    frame(&b, 2, 0, 0, 0, 0, 0);
    ownJpeg(&b, cutBeforeScan(progressive, 3));
    put(dir + "/stitch/progressive_cut_only_frame", b);
  }
  {
    Bytes b = {0x00, 2, 5, 0x01};  // frame 2 of another size than frame 1
    frame(&b, 1, 0, 0, 0, 0, 0);
    frame(&b, 2, 0, 0, 0, 40, 0);
    ownJpeg(&b, encode({96, 72, 2, 2, 3, false, false, false, 0}));
    frame(&b, 1, 0, 0, 0, 0, 0);
    put(dir + "/stitch/frame_of_another_size", b);
  }
  {
    Bytes b = {0x10, 3, 7, 0x01};  // asynchronous, a reset in the middle
    frame(&b, 0, 0, 0x80, 0, 40, 0);
    frame(&b, 0, 0, 0x84, 0, 40, 0);
    frame(&b, 0, 0, 0x80, 0, 40, 0);
    frame(&b, 0, 0, 0x80, 0, 40, 0);
    put(dir + "/stitch/async_reset", b);
  }

  // Tracking: c0 (size, async, stride padding, short stride, colour format), c1 (frames - 1,
  // last-frame request, field of view), scene seed, then the frames.
  {
    Bytes b = {0x00, 39 | 0x20, 1};  // 160x120, 40 frames panning 6 px each
    for (int i = 0; i < 40; ++i) view(&b, 0, 0, 0, 48, 0);
    put(dir + "/track/pan_right", b);
  }
  {
    Bytes b = {0x19, 29 | 0x20, 2};  // 320x240 padded rows, asynchronous, panning left
    for (int i = 0; i < 30; ++i) view(&b, 0x40, 0, 0, -64, 0);
    put(dir + "/track/async_pan_left", b);
  }
  {
    Bytes b = {0x02, 29, 3};  // portrait, sensor at 90 degrees, vertical motion
    for (int i = 0; i < 30; ++i) view(&b, 0, 1, 0, 0, 127);
    put(dir + "/track/rotated_vertical", b);
  }
  {
    Bytes b = {0x06, 9 | 0x20, 4};  // 16x16 frames of the input's own pixels, a reset
    for (int i = 0; i < 10; ++i) {
      view(&b, 2, 0, i == 5 ? 5 : 0, 0, 0);
      for (int k = 0; k < 16 * 24; ++k) b.push_back(static_cast<uint8_t>(k * 7 + i * 13));
    }
    put(dir + "/track/own_pixels_reset", b);
  }
  return 0;
}
