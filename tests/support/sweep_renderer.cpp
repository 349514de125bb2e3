// Sweep rendering: bilinear sampling of a blurred photo along a pan or a cylindrical turn.
#include "support/sweep_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>

#include <jpeglib.h>

// The per-pixel loops touch only the scene's planes and the caller's frame; sanitizer builds
// skip instrumenting them so that rendering does not dominate the sweep tests there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define OVRA_RENDER_LOOP __attribute__((no_sanitize("address", "thread")))
#else
#define OVRA_RENDER_LOOP
#endif

namespace ovratest {
namespace {

std::mutex g_photoMutex;
std::map<std::string, std::shared_ptr<const Photo>> g_photos;

struct JpegDecompress {
  jpeg_decompress_struct info{};
  jpeg_error_mgr err{};
  JpegDecompress() {
    info.err = jpeg_std_error(&err);
    jpeg_create_decompress(&info);
  }
  ~JpegDecompress() { jpeg_destroy_decompress(&info); }
};

std::shared_ptr<const Photo> decodeFile(const std::string& path) {
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) return nullptr;
  std::vector<uint8_t> bytes;
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
  fclose(f);
  if (bytes.size() < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) return nullptr;
  // libjpeg's default error handler exits on a fatal error; the shared photos are known good.
  JpegDecompress dec;
  jpeg_mem_src(&dec.info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  if (jpeg_read_header(&dec.info, TRUE) != JPEG_HEADER_OK) return nullptr;
  dec.info.out_color_space = JCS_YCbCr;
  jpeg_start_decompress(&dec.info);
  auto photo = std::make_shared<Photo>();
  photo->width = static_cast<int>(dec.info.output_width);
  photo->height = static_cast<int>(dec.info.output_height);
  const int comps = dec.info.output_components;
  const size_t area = static_cast<size_t>(photo->width) * photo->height;
  photo->y.resize(area);
  photo->cb.assign(area, 128);
  photo->cr.assign(area, 128);
  std::vector<uint8_t> row(static_cast<size_t>(photo->width) * comps);
  while (dec.info.output_scanline < dec.info.output_height) {
    const size_t r = dec.info.output_scanline;
    JSAMPROW rp = row.data();
    jpeg_read_scanlines(&dec.info, &rp, 1);
    for (int x = 0; x < photo->width; ++x) {
      const size_t i = r * photo->width + x;
      photo->y[i] = row[static_cast<size_t>(x) * comps];
      if (comps == 3) {
        photo->cb[i] = row[static_cast<size_t>(x) * 3 + 1];
        photo->cr[i] = row[static_cast<size_t>(x) * 3 + 2];
      }
    }
  }
  jpeg_finish_decompress(&dec.info);
  return photo;
}

// Box blur of `len` pixels (fractional ends weighted) along one axis.
std::vector<uint8_t> blurPlane(const std::vector<uint8_t>& src, int w, int h, double len,
                               bool alongX) {
  if (len <= 1.0) return src;
  const int half = static_cast<int>(std::floor((len - 1.0) / 2.0));
  const double edge = ((len - 1.0) - 2.0 * half) / 2.0;  // weight of the two end taps
  const double norm = 1.0 / len;
  std::vector<uint8_t> dst(src.size());
  const int n = alongX ? w : h, lines = alongX ? h : w;
  const size_t step = alongX ? 1 : static_cast<size_t>(w);
  for (int l = 0; l < lines; ++l) {
    const size_t base = alongX ? static_cast<size_t>(l) * w : static_cast<size_t>(l);
    for (int i = 0; i < n; ++i) {
      double acc = 0;
      for (int t = -half - 1; t <= half + 1; ++t) {
        const double wt = (t < -half || t > half) ? edge : 1.0;
        if (wt == 0) continue;
        const int j = std::clamp(i + t, 0, n - 1);
        acc += wt * src[base + j * step];
      }
      dst[base + i * step] = static_cast<uint8_t>(std::lround(acc * norm));
    }
  }
  return dst;
}

OVRA_RENDER_LOOP inline float sampleBilinear(const uint8_t* plane, int w, int h, float x, float y) {
  x = std::clamp(x, 0.0f, static_cast<float>(w - 1) - 1e-3f);
  y = std::clamp(y, 0.0f, static_cast<float>(h - 1) - 1e-3f);
  const int ix = static_cast<int>(x), iy = static_cast<int>(y);
  const float fx = x - ix, fy = y - iy;
  const uint8_t* p = plane + static_cast<size_t>(iy) * w + ix;
  const float top = p[0] + fx * (p[1] - p[0]);
  const float bot = p[w] + fx * (p[w + 1] - p[w]);
  return top + fy * (bot - top);
}

inline uint8_t toByte(float v) {  // v >= 0 (a blend of bytes): round half up
  return static_cast<uint8_t>(std::min(static_cast<int>(v + 0.5f), 255));
}

// Maps upright pixel (ux, uy) of a w x h image into a frame turned so that a clockwise turn
// by `rotation` gives back the upright image; returns the frame index.
inline size_t framePixelOf(int ux, int uy, int w, int h, int rotation) {
  switch (rotation) {
    case 90:  // frame is h wide: upright row = frame x, upright col = w-1-frame y
      return static_cast<size_t>(w - 1 - ux) * h + uy;
    case 180:
      return static_cast<size_t>(h - 1 - uy) * w + (w - 1 - ux);
    case 270:  // upright row = h-1-frame x, upright col = frame y
      return static_cast<size_t>(ux) * h + (h - 1 - uy);
    default:
      return static_cast<size_t>(uy) * w + ux;
  }
}

}  // namespace

std::shared_ptr<const Photo> loadPhoto(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_photoMutex);
  auto it = g_photos.find(path);
  if (it != g_photos.end()) return it->second;
  auto photo = decodeFile(path);
  if (photo) g_photos[path] = photo;
  return photo;
}

std::shared_ptr<const Photo> cropPhoto(const Photo& photo, int x, int y, int width, int height) {
  x = std::clamp(x, 0, photo.width - 1);
  y = std::clamp(y, 0, photo.height - 1);
  width = std::clamp(width, 1, photo.width - x);
  height = std::clamp(height, 1, photo.height - y);
  auto out = std::make_shared<Photo>();
  out->width = width;
  out->height = height;
  for (const auto& [src, dst] : {std::pair{&photo.y, &out->y}, std::pair{&photo.cb, &out->cb},
                                 std::pair{&photo.cr, &out->cr}}) {
    dst->resize(static_cast<size_t>(width) * height);
    for (int r = 0; r < height; ++r)
      std::copy_n(src->data() + static_cast<size_t>(y + r) * photo.width + x, width,
                  dst->data() + static_cast<size_t>(r) * width);
  }
  return out;
}

SweepScene::SweepScene(std::shared_ptr<const Photo> photo, const SweepSpec& spec)
    : photo_(std::move(photo)), spec_(spec) {
  pw_ = photo_->width;
  ph_ = photo_->height;
  const bool alongX = spec_.axis == SweepAxis::kHorizontal;
  y_ = blurPlane(photo_->y, pw_, ph_, spec_.blur, alongX);
  cb_ = blurPlane(photo_->cb, pw_, ph_, spec_.blur, alongX);
  cr_ = blurPlane(photo_->cr, pw_, ph_, spec_.blur, alongX);
  const double margin = 2.0;
  const double halfW = 0.5 * spec_.viewWidth * spec_.photoPerPixel;
  const double halfH = 0.5 * spec_.viewHeight * spec_.photoPerPixel;
  const double travel = spec_.sweepLength * spec_.photoPerPixel;
  if (spec_.startX < 0) {
    if (alongX) {
      const double lo = halfW + margin, hi = pw_ - 1 - halfW - margin;
      const double room = std::max(0.0, (hi - lo - travel) / 2);  // centre the sweep's span
      spec_.startX = spec_.direction > 0 ? lo + room : hi - room;
    } else {
      spec_.startX = 0.5 * (pw_ - 1);
    }
  }
  if (spec_.startY < 0) {
    if (!alongX) {
      const double lo = halfH + margin, hi = ph_ - 1 - halfH - margin;
      const double room = std::max(0.0, (hi - lo - travel) / 2);
      spec_.startY = spec_.direction > 0 ? lo + room : hi - room;
    } else {
      spec_.startY = 0.5 * (ph_ - 1);
    }
  }
}

double SweepScene::panRoom() const {
  const double margin = 2.0;
  if (spec_.axis == SweepAxis::kHorizontal) {
    const double halfW = 0.5 * spec_.viewWidth * spec_.photoPerPixel;
    const double room = spec_.direction > 0 ? (pw_ - 1 - margin - halfW - spec_.startX)
                                            : (spec_.startX - halfW - margin);
    return room / spec_.photoPerPixel;
  }
  const double halfH = 0.5 * spec_.viewHeight * spec_.photoPerPixel;
  const double room = spec_.direction > 0 ? (ph_ - 1 - margin - halfH - spec_.startY)
                                          : (spec_.startY - halfH - margin);
  return room / spec_.photoPerPixel;
}

OVRA_RENDER_LOOP void SweepScene::renderNv21(double pos, int width, int height, int rotation,
                                             double noiseSigma, uint32_t seed,
                                             std::vector<uint8_t>* out, bool withChroma) const {
  width &= ~1;
  height &= ~1;
  const size_t area = static_cast<size_t>(width) * height;
  // A reused frame buffer is not cleared: every luma byte is written below, and chroma is
  // rendered or set to grey.
  if (out->size() != area * 3 / 2) out->assign(area * 3 / 2, 128);
  if (width <= 0 || height <= 0) return;
  if (!withChroma) std::fill(out->begin() + static_cast<std::ptrdiff_t>(area), out->end(), 128);
  // Reference-viewfinder pixels per output pixel; both axes share it (square pixels).
  const double k = static_cast<double>(spec_.viewWidth) / width;
  const bool horizontal = spec_.axis == SweepAxis::kHorizontal;
  const double ppp = spec_.photoPerPixel;
  const double cx = 0.5 * (width - 1), cy = 0.5 * (height - 1);
  // The photo point of an output pixel is separable: for a pan both coordinates are
  // affine; for a turn about the vertical axis the photo x depends on the column only and
  // the photo y is the row scaled by a per-column factor (and the other way round).
  const int along = horizontal ? width : height;
  std::vector<float> mapAlong(along), scaleCross(along);
  const double f = spec_.focal, theta = pos / spec_.focal;
  for (int i = 0; i < along; ++i) {
    const double r = (i - (horizontal ? cx : cy)) * k;  // reference pixels from the centre
    if (spec_.motion == SweepMotion::kPan) {
      mapAlong[i] = static_cast<float>((r + pos) * ppp);
      scaleCross[i] = static_cast<float>(k * ppp);
    } else {
      // The ray's angle on the cylinder, unwrapped: turns past half a circle go on along
      // the photo instead of jumping back to its far end.
      mapAlong[i] = static_cast<float>(f * (theta + std::atan2(r, f)) * ppp);
      scaleCross[i] = static_cast<float>(f / std::sqrt(r * r + f * f) * k * ppp);
    }
  }
  const float ox = static_cast<float>(spec_.startX), oy = static_cast<float>(spec_.startY);
  uint8_t* luma = out->data();
  for (int yy = 0; yy < height; ++yy) {
    const float dy = static_cast<float>(yy - cy);
    for (int xx = 0; xx < width; ++xx) {
      const float dx = static_cast<float>(xx - cx);
      float px, py;
      if (horizontal) {
        px = ox + mapAlong[xx];
        py = oy + dy * scaleCross[xx];
      } else {
        px = ox + dx * scaleCross[yy];
        py = oy + mapAlong[yy];
      }
      luma[framePixelOf(xx, yy, width, height, rotation)] =
          toByte(sampleBilinear(y_.data(), pw_, ph_, px, py));
    }
  }
  if (noiseSigma > 0) addSensorNoise(luma, area, noiseSigma, seed);
  if (!withChroma) return;
  // Chroma: one V,U pair per 2x2 block, sampled at the block centre.
  const int cw = width / 2, ch = height / 2;
  uint8_t* chroma = out->data() + area;
  for (int by = 0; by < ch; ++by) {
    const float dy = static_cast<float>(2 * by + 0.5 - cy);
    for (int bx = 0; bx < cw; ++bx) {
      const float dx = static_cast<float>(2 * bx + 0.5 - cx);
      float px, py;
      const int ia = horizontal ? 2 * bx : 2 * by;  // nearest sample of the separable maps
      if (horizontal) {
        px = ox + 0.5f * (mapAlong[ia] + mapAlong[ia + 1]);
        py = oy + dy * scaleCross[ia];
      } else {
        px = ox + dx * scaleCross[ia];
        py = oy + 0.5f * (mapAlong[ia] + mapAlong[ia + 1]);
      }
      const size_t u = framePixelOf(bx, by, cw, ch, rotation);
      chroma[2 * u] = toByte(sampleBilinear(cr_.data(), pw_, ph_, px, py));
      chroma[2 * u + 1] = toByte(sampleBilinear(cb_.data(), pw_, ph_, px, py));
    }
  }
}

std::vector<uint8_t> SweepScene::renderJpeg(double pos, int width, int height, int quality) const {
  std::vector<uint8_t> nv21;
  renderNv21(pos, width, height, 0, 0.0, 1, &nv21, true);
  width &= ~1;
  height &= ~1;
  jpeg_compress_struct info{};
  jpeg_error_mgr err{};
  info.err = jpeg_std_error(&err);
  jpeg_create_compress(&info);
  unsigned char* mem = nullptr;
  unsigned long memSize = 0;
  jpeg_mem_dest(&info, &mem, &memSize);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 3;
  info.in_color_space = JCS_YCbCr;
  jpeg_set_defaults(&info);  // YCbCr input: luma 2x2, i.e. 4:2:0
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
  const uint8_t* chroma = nv21.data() + static_cast<size_t>(width) * height;
  while (info.next_scanline < info.image_height) {
    const int r = static_cast<int>(info.next_scanline);
    for (int x = 0; x < width; ++x) {
      const size_t c = static_cast<size_t>(r / 2) * width + (x / 2) * 2;
      row[3 * x] = nv21[static_cast<size_t>(r) * width + x];
      row[3 * x + 1] = chroma[c + 1];  // Cb is the second byte of an NV21 pair
      row[3 * x + 2] = chroma[c];
    }
    JSAMPROW rp = row.data();
    jpeg_write_scanlines(&info, &rp, 1);
  }
  jpeg_finish_compress(&info);
  std::vector<uint8_t> out(mem, mem + memSize);
  jpeg_destroy_compress(&info);
  free(mem);
  return out;
}

std::vector<SweepKeyFrame> renderKeyFrames(const SweepScene& scene,
                                           const std::vector<double>& positions, int width,
                                           int height, bool jpeg, int quality) {
  std::vector<SweepKeyFrame> out;
  const SweepSpec& spec = scene.spec();
  const bool turn = spec.motion == SweepMotion::kTurn;
  for (double pos : positions) {
    SweepKeyFrame k;
    k.pos = pos;
    k.angle = turn ? pos / spec.focal : 0.0;
    k.focal = turn ? spec.focal * (width & ~1) / spec.viewWidth : 0.0;
    k.width = width & ~1;
    k.height = height & ~1;
    k.jpeg = jpeg;
    if (jpeg)
      k.data = scene.renderJpeg(pos, width, height, quality);
    else
      scene.renderNv21(pos, width, height, 0, 0.0, 1, &k.data, true);
    out.push_back(std::move(k));
  }
  return out;
}

std::vector<double> sweepPositions(const SweepSpec& spec, int frames, double speed, double jitter,
                                   uint32_t seed) {
  std::vector<double> pos(frames > 0 ? frames : 0);
  uint32_t s = seed * 747796405u + 1u;
  double p = 0;
  for (int i = 0; i < frames; ++i) {
    pos[i] = p * spec.direction;
    s = s * 1664525u + 1013904223u;
    const double j = jitter * ((s >> 8) / static_cast<double>(1u << 24) * 2.0 - 1.0);
    p += speed * (1.0 + j);
  }
  return pos;
}

void addSensorNoise(uint8_t* luma, size_t area, double sigma, uint32_t seed) {
  // Roughly Gaussian noise from a sum of four uniforms (variance 1/3, scaled to sigma).
  std::vector<int16_t> table(4096);
  uint32_t s = seed * 2654435761u + 12345u;
  auto next = [&s] {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
  };
  for (auto& t : table) {
    double sum = 0;
    for (int q = 0; q < 4; ++q) sum += (next() & 0xFFFF) / 65535.0 - 0.5;
    t = static_cast<int16_t>(std::lround(sum * std::sqrt(3.0) * sigma));
  }
  for (size_t i = 0; i < area; ++i)
    luma[i] = static_cast<uint8_t>(std::clamp(luma[i] + table[next() >> 20], 0, 255));
}

}  // namespace ovratest
