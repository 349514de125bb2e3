// The bundled hand-held sequences, fed as JPEG through the exported interface, judged
// without a reference: every frame is located in the panorama by fitting a camera
// (focal, tilt, roll, position) on a cylinder to patch matches, and the panorama is then
// compared with each warped frame. A correct panorama is made of exactly the frames the
// placement keeps (the leading frames whose neighbours overlap by at least half), every
// part of it shows one of them as it is, and neighbours placed by it agree where they
// overlap. A ghost or tear leaves tiles that neither neighbour explains, or neighbours
// that disagree; a wrong cut leaves content no kept frame covers, or frames missing.
#include "ovra/ovraPanoramaStitching.h"

#include <gtest/gtest.h>
#include <jpeglib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "support/opencl_env.h"
#include "support/sequence_data.h"
#include "support/sweep_renderer.h"
#include "support/test_env.h"

namespace {

using namespace OVRA;

// ---------------------------------------------------------------------------------------
// Luma images

struct Luma {
  int w = 0, h = 0;
  std::vector<float> px;
  float at(int x, int y) const { return px[static_cast<size_t>(y) * w + x]; }
  float& at(int x, int y) { return px[static_cast<size_t>(y) * w + x]; }
  // Bilinear; NaN outside.
  float sample(double x, double y) const {
    if (!(x >= 0 && y >= 0 && x <= w - 1 && y <= h - 1)) return NAN;
    const int x0 = std::min(static_cast<int>(x), w - 2), y0 = std::min(static_cast<int>(y), h - 2);
    const double fx = x - x0, fy = y - y0;
    const float* p = &px[static_cast<size_t>(y0) * w + x0];
    return static_cast<float>((p[0] * (1 - fx) + p[1] * fx) * (1 - fy) +
                              (p[w] * (1 - fx) + p[w + 1] * fx) * fy);
  }
};

Luma fromPlane(const std::vector<uint8_t>& plane, int w, int h) {
  Luma l;
  l.w = w;
  l.h = h;
  l.px.assign(plane.begin(), plane.end());
  return l;
}

Luma halve(const Luma& s) {
  Luma d;
  d.w = s.w / 2;
  d.h = s.h / 2;
  d.px.resize(static_cast<size_t>(d.w) * d.h);
  for (int y = 0; y < d.h; ++y)
    for (int x = 0; x < d.w; ++x)
      d.at(x, y) = 0.25f * (s.at(2 * x, 2 * y) + s.at(2 * x + 1, 2 * y) + s.at(2 * x, 2 * y + 1) +
                            s.at(2 * x + 1, 2 * y + 1));
  return d;
}

// Two passes of a 3-tap box: tolerance for the sub-pixel differences of resampling.
// NaN (outside a warped frame) spreads, so borders stay out of the comparisons.
Luma smooth(const Luma& s) {
  Luma a = s, b = s;
  for (int pass = 0; pass < 2; ++pass) {
    for (int y = 0; y < s.h; ++y)
      for (int x = 1; x + 1 < s.w; ++x)
        b.at(x, y) = (a.at(x - 1, y) + a.at(x, y) + a.at(x + 1, y)) / 3;
    for (int y = 1; y + 1 < s.h; ++y)
      for (int x = 0; x < s.w; ++x) a.at(x, y) = (b.at(x, y - 1) + b.at(x, y) + b.at(x, y + 1)) / 3;
  }
  return a;
}

// ---------------------------------------------------------------------------------------
// Decoding the result: luma and the EXIF orientation, then turned upright.

struct JpegError {
  jpeg_error_mgr mgr;
  jmp_buf jump;
};
void onJpegError(j_common_ptr info) { longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }

int exifOrientation(const jpeg_saved_marker_ptr markers) {
  for (jpeg_saved_marker_ptr m = markers; m != nullptr; m = m->next) {
    const uint8_t* d = m->data;
    const unsigned n = m->data_length;
    if (m->marker != JPEG_APP0 + 1 || n < 14 || std::string(reinterpret_cast<const char*>(d), 4) != "Exif")
      continue;
    const uint8_t* t = d + 6;
    const unsigned tn = n - 6;
    const bool big = t[0] == 'M';
    auto u16 = [&](unsigned o) { return big ? (t[o] << 8 | t[o + 1]) : (t[o + 1] << 8 | t[o]); };
    auto u32 = [&](unsigned o) {
      return big ? (static_cast<unsigned>(u16(o)) << 16 | u16(o + 2))
                 : (static_cast<unsigned>(u16(o + 2)) << 16 | u16(o));
    };
    const unsigned ifd = u32(4);
    if (ifd + 2 > tn) continue;
    const unsigned count = u16(ifd);
    for (unsigned e = 0; e < count && ifd + 2 + 12 * (e + 1) <= tn; ++e) {
      const unsigned o = ifd + 2 + 12 * e;
      if (u16(o) == 0x0112) return u16(o + 8);
    }
  }
  return 1;
}

bool decodeLuma(const std::vector<uint8_t>& file, Luma* out, int* orientation) {
  jpeg_decompress_struct info{};
  JpegError err{};
  info.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = onJpegError;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);
  jpeg_mem_src(&info, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_read_header(&info, TRUE);
  *orientation = exifOrientation(info.marker_list);
  info.out_color_space = JCS_GRAYSCALE;
  jpeg_start_decompress(&info);
  out->w = static_cast<int>(info.output_width);
  out->h = static_cast<int>(info.output_height);
  out->px.resize(static_cast<size_t>(out->w) * out->h);
  std::vector<uint8_t> row(static_cast<size_t>(out->w));
  while (info.output_scanline < info.output_height) {
    const int r = static_cast<int>(info.output_scanline);
    JSAMPROW rp = row.data();
    jpeg_read_scanlines(&info, &rp, 1);
    for (int x = 0; x < out->w; ++x) out->at(x, r) = row[static_cast<size_t>(x)];
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

// The image as a viewer shows it for EXIF orientation 1, 3, 6 or 8.
Luma upright(const Luma& s, int orientation) {
  if (orientation != 3 && orientation != 6 && orientation != 8) return s;
  Luma d;
  const bool turned = orientation != 3;
  d.w = turned ? s.h : s.w;
  d.h = turned ? s.w : s.h;
  d.px.resize(s.px.size());
  for (int y = 0; y < d.h; ++y)
    for (int x = 0; x < d.w; ++x) {
      float v;
      if (orientation == 8)  // stored row 0 is the left side, column 0 the bottom
        v = s.at(s.w - 1 - y, x);
      else if (orientation == 6)  // stored row 0 is the right side, column 0 the top
        v = s.at(y, s.h - 1 - x);
      else
        v = s.at(s.w - 1 - x, s.h - 1 - y);
      d.at(x, y) = v;
    }
  return d;
}

// ---------------------------------------------------------------------------------------
// Patch matching by normalised cross-correlation

struct Patch {
  std::vector<float> v;  // zero mean, unit norm
  int r = 0;
  bool ok = false;
};

Patch cutPatch(const Luma& img, int cx, int cy, int r, float minStd) {
  Patch p;
  p.r = r;
  if (cx - r < 0 || cy - r < 0 || cx + r >= img.w || cy + r >= img.h) return p;
  double sum = 0;
  for (int y = -r; y <= r; ++y)
    for (int x = -r; x <= r; ++x) p.v.push_back(img.at(cx + x, cy + y)), sum += p.v.back();
  const double mean = sum / p.v.size();
  double ss = 0;
  for (float& f : p.v) f = static_cast<float>(f - mean), ss += f * f;
  if (std::sqrt(ss / p.v.size()) < minStd) return p;
  for (float& f : p.v) f = static_cast<float>(f / std::sqrt(ss));
  p.ok = true;
  return p;
}

// NCC of the patch placed with its centre at integer (x, y) of img; -2 when it does not fit.
double nccAt(const Patch& p, const Luma& img, int x, int y) {
  const int r = p.r;
  if (x - r < 0 || y - r < 0 || x + r >= img.w || y + r >= img.h) return -2;
  double s = 0, s2 = 0, sp = 0;
  size_t k = 0;
  for (int dy = -r; dy <= r; ++dy) {
    const float* row = &img.px[static_cast<size_t>(y + dy) * img.w + x - r];
    for (int dx = 0; dx <= 2 * r; ++dx, ++k) s += row[dx], s2 += row[dx] * row[dx], sp += p.v[k] * row[dx];
  }
  const double n = static_cast<double>(p.v.size());
  const double var = s2 - s * s / n;
  return var > 1e-6 ? sp / std::sqrt(var) : 0;
}

struct Match {
  double x = 0, y = 0, score = -2;
};

// Best NCC position within +-radius of (px, py), with a parabolic sub-pixel peak.
Match searchPatch(const Patch& p, const Luma& img, int px, int py, int radius) {
  Match best;
  int bx = 0, by = 0;
  for (int y = py - radius; y <= py + radius; ++y)
    for (int x = px - radius; x <= px + radius; ++x) {
      const double s = nccAt(p, img, x, y);
      if (s > best.score) best.score = s, bx = x, by = y;
    }
  if (best.score <= -2) return best;
  auto peak = [](double a, double b, double c) {
    const double den = a - 2 * b + c;
    return (a > -2 && c > -2 && den < 0) ? std::clamp(0.5 * (a - c) / den, -0.5, 0.5) : 0.0;
  };
  best.x = bx + peak(nccAt(p, img, bx - 1, by), best.score, nccAt(p, img, bx + 1, by));
  best.y = by + peak(nccAt(p, img, bx, by - 1), best.score, nccAt(p, img, bx, by + 1));
  return best;
}

// ---------------------------------------------------------------------------------------
// A frame on the panorama's cylinder: ray R * (x - cx, y - cy, f), R = tilt * roll, the
// turn about the vertical being the horizontal offset u0; u = s * atan2(X, Z) + u0,
// v = s * Y / hypot(X, Z) + v0 with s = m * f.

struct Placement {
  double cx = 0, cy = 0, width = 1;
  std::array<double, 6> p{};  // log(f / width), log m, tilt, roll, u0, v0

  void rotation(double R[9]) const {
    const double ct = std::cos(p[2]), st = std::sin(p[2]), cr = std::cos(p[3]), sr = std::sin(p[3]);
    // Rx(tilt) * Rz(roll)
    const double M[9] = {cr, -sr, 0, ct * sr, ct * cr, -st, st * sr, st * cr, ct};
    std::copy(M, M + 9, R);
  }
  bool toPano(double x, double y, double* u, double* v) const {
    const double f = width * std::exp(p[0]), s = f * std::exp(p[1]);
    double R[9];
    rotation(R);
    const double c[3] = {x - cx, y - cy, f};
    const double X = R[0] * c[0] + R[1] * c[1] + R[2] * c[2];
    const double Y = R[3] * c[0] + R[4] * c[1] + R[5] * c[2];
    const double Z = R[6] * c[0] + R[7] * c[1] + R[8] * c[2];
    const double rho = std::hypot(X, Z);
    if (rho <= 0) return false;
    *u = s * std::atan2(X, Z) + p[4];
    *v = s * Y / rho + p[5];
    return true;
  }
  bool toFrame(double u, double v, double* x, double* y) const {
    const double f = width * std::exp(p[0]), s = f * std::exp(p[1]);
    double R[9];
    rotation(R);
    const double th = (u - p[4]) / s, hh = (v - p[5]) / s;
    const double P[3] = {std::sin(th), hh, std::cos(th)};
    const double cxr = R[0] * P[0] + R[3] * P[1] + R[6] * P[2];
    const double cyr = R[1] * P[0] + R[4] * P[1] + R[7] * P[2];
    const double czr = R[2] * P[0] + R[5] * P[1] + R[8] * P[2];
    if (czr <= 1e-6) return false;
    *x = f * cxr / czr + cx;
    *y = f * cyr / czr + cy;
    return true;
  }
};

struct Correspondence {
  double x, y, u, v;
};

// Robust Levenberg-Marquardt fit (Huber weights); returns the RMS of the inliers.
double fitPlacement(Placement* pl, const std::vector<Correspondence>& cs, double huber, int firstFree = 0) {
  double lambda = 1e-3;
  auto cost = [&](const Placement& q, std::vector<double>* res) {
    double c = 0;
    res->clear();
    for (const Correspondence& k : cs) {
      double u, v;
      if (!q.toPano(k.x, k.y, &u, &v)) u = v = 1e6;
      const double ru = u - k.u, rv = v - k.v;
      res->push_back(ru), res->push_back(rv);
      const double e = std::hypot(ru, rv);
      c += e <= huber ? 0.5 * e * e : huber * (e - 0.5 * huber);
    }
    return c;
  };
  std::vector<double> res;
  double c0 = cost(*pl, &res);
  const double steps[6] = {1e-4, 1e-4, 1e-5, 1e-5, 1e-3, 1e-3};
  for (int it = 0; it < 60; ++it) {
    std::vector<std::array<double, 6>> J(res.size());
    for (int j = 0; j < 6; ++j) {
      if (j < firstFree && j != 3) {
        for (auto& row : J) row[j] = 0;
        continue;
      }
      Placement a = *pl, b = *pl;
      a.p[j] += steps[j];
      b.p[j] -= steps[j];
      std::vector<double> ra, rb;
      cost(a, &ra);
      cost(b, &rb);
      for (size_t i = 0; i < res.size(); ++i) J[i][j] = (ra[i] - rb[i]) / (2 * steps[j]);
    }
    double A[6][6] = {}, g[6] = {};
    for (size_t i = 0; i < res.size(); i += 2) {
      const double e = std::hypot(res[i], res[i + 1]);
      const double w = e <= huber ? 1 : huber / e;
      for (size_t r = i; r < i + 2; ++r)
        for (int a = 0; a < 6; ++a) {
          g[a] += w * J[r][a] * res[r];
          for (int b = 0; b < 6; ++b) A[a][b] += w * J[r][a] * J[r][b];
        }
    }
    bool improved = false;
    for (int tries = 0; tries < 10 && !improved; ++tries) {
      double M[6][7];
      for (int a = 0; a < 6; ++a) {
        for (int b = 0; b < 6; ++b) M[a][b] = A[a][b] + (a == b ? lambda * (A[a][a] + 1e-9) : 0);
        M[a][6] = -g[a];
      }
      for (int col = 0; col < 6; ++col) {  // Gaussian elimination with pivoting
        int piv = col;
        for (int r = col + 1; r < 6; ++r)
          if (std::fabs(M[r][col]) > std::fabs(M[piv][col])) piv = r;
        std::swap(M[col], M[piv]);
        if (std::fabs(M[col][col]) < 1e-30) continue;
        for (int r = 0; r < 6; ++r) {
          if (r == col) continue;
          const double k = M[r][col] / M[col][col];
          for (int c = col; c < 7; ++c) M[r][c] -= k * M[col][c];
        }
      }
      Placement trial = *pl;
      for (int a = 0; a < 6; ++a)
        if (std::fabs(M[a][a]) > 1e-30) trial.p[a] += M[a][6] / M[a][a];
      trial.p[0] = std::clamp(trial.p[0], -1.5, 3.0);
      trial.p[1] = std::clamp(trial.p[1], -0.5, 0.5);
      std::vector<double> rt;
      const double ct = cost(trial, &rt);
      if (ct < c0) {
        improved = true;
        const bool small = c0 - ct < 1e-7 * c0;
        *pl = trial;
        c0 = ct;
        res = rt;
        lambda = std::max(lambda * 0.3, 1e-9);
        if (small) it = 1000;
      } else {
        lambda *= 10;
      }
    }
    if (!improved) break;
  }
  double ss = 0;
  int n = 0;
  for (size_t i = 0; i < res.size(); i += 2) {
    const double e = std::hypot(res[i], res[i + 1]);
    if (e < 3 * huber) ss += e * e, ++n;
  }
  return n > 0 ? std::sqrt(ss / n) : 1e9;
}

// ---------------------------------------------------------------------------------------
// Locating a frame

struct Located {
  bool found = false;
  Placement placement;
  int matches = 0;   // textured patches landing inside the panorama
  int inliers = 0;   // of them, matched within 2 px of the fitted placement with NCC >= 0.7
  double rms = 0;
};

// Offset of the frame in the panorama, at a quarter of the size: a grid of its patches is
// matched anywhere in the panorama and the offset most of the good matches agree on wins.
// Returns how many agree.
int globalOffset(const Luma& frame4, const Luma& pano4, double* tx, double* ty) {
  constexpr int r = 8;
  struct Vote {
    double x, y;
  };
  std::vector<Vote> votes;
  for (int fy = r; fy + r < frame4.h; fy += r)
    for (int fx = r; fx + r < frame4.w; fx += r) {
      Patch p = cutPatch(frame4, fx, fy, r, 3.0f);
      if (!p.ok) continue;
      double best = -2, bx = 0, by = 0;
      for (int y = r; y + r < pano4.h; ++y)
        for (int x = r; x + r < pano4.w; ++x) {
          const double sc = nccAt(p, pano4, x, y);
          if (sc > best) best = sc, bx = x - fx, by = y - fy;
        }
      if (best >= 0.8) votes.push_back({bx * 4.0, by * 4.0});
    }
  int most = 0;
  for (const Vote& a : votes) {
    int agree = 0;
    double sx = 0, sy = 0;
    for (const Vote& b : votes)
      if (std::fabs(a.x - b.x) <= 16 && std::fabs(a.y - b.y) <= 16) ++agree, sx += b.x, sy += b.y;
    if (agree > most) most = agree, *tx = sx / agree, *ty = sy / agree;
  }
  return most;
}

std::vector<Correspondence> matchGrid(const Luma& frame, const Luma& pano, const Placement& pl,
                                      int step, int r, int radius, double minScore,
                                      int* tried) {
  std::vector<Correspondence> cs;
  *tried = 0;
  for (int y = r; y + r < frame.h; y += step)
    for (int x = r; x + r < frame.w; x += step) {
      double u, v;
      if (!pl.toPano(x, y, &u, &v)) continue;
      if (u - r < 0 || v - r < 0 || u + r >= pano.w || v + r >= pano.h) continue;
      Patch p = cutPatch(frame, x, y, r, 4.0f);
      if (!p.ok) continue;
      // Where the panorama is flat or clipped there (by a gain, say) nothing can be matched.
      const int pu = static_cast<int>(std::lround(u)), pv = static_cast<int>(std::lround(v));
      if (!cutPatch(pano, pu, pv, r, 4.0f).ok) continue;
      int clipped = 0;
      for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx) clipped += pano.at(pu + dx, pv + dy) >= 250;
      if (clipped * 20 > (2 * r + 1) * (2 * r + 1)) continue;
      ++*tried;
      Match m = searchPatch(p, pano, static_cast<int>(std::lround(u)), static_cast<int>(std::lround(v)), radius);
      if (m.score >= minScore) cs.push_back({static_cast<double>(x), static_cast<double>(y), m.x, m.y});
    }
  return cs;
}

Located locate(const Luma& frame, const Luma& pano) {
  Located out;
  Luma frame2 = halve(frame), pano2 = halve(pano);
  double tx = 0, ty = 0;
  if (globalOffset(halve(frame2), halve(pano2), &tx, &ty) < 3) return out;
  Placement pl;
  pl.width = frame.w;
  pl.cx = frame.w / 2.0;
  pl.cy = frame.h / 2.0;
  pl.p = {1.0, 0, 0, 0, pl.cx + tx, pl.cy + ty};  // almost flat to start with
  // Half size, wide search; then full size, narrow search.
  Placement half = pl;
  half.width = pl.width / 2, half.cx = pl.cx / 2, half.cy = pl.cy / 2;
  half.p[4] /= 2, half.p[5] /= 2;
  int tried = 0;
  std::vector<Correspondence> cs = matchGrid(frame2, pano2, half, 8, 6, 12, 0.7, &tried);
  if (cs.size() < 12) return out;
  fitPlacement(&half, cs, 1.0, 3);  // roll and offset first, then the whole camera
  fitPlacement(&half, cs, 1.0);
  pl.p = half.p;
  pl.p[4] *= 2, pl.p[5] *= 2;
  for (int round = 0; round < 2; ++round) {
    cs = matchGrid(frame, pano, pl, 12, 8, round == 0 ? 6 : 3, 0.7, &tried);
    if (cs.size() < 12) return out;
    out.rms = fitPlacement(&pl, cs, 1.0);
  }
  out.placement = pl;
  out.matches = tried;
  for (const Correspondence& c : cs) {
    double u, v;
    if (pl.toPano(c.x, c.y, &u, &v) && std::hypot(u - c.u, v - c.v) <= 2) ++out.inliers;
  }
  // Shown as it is: most of its textured patches where the fit puts them.
  out.found = out.inliers >= 30 && out.inliers * 2 >= out.matches;
  return out;
}

// The frame resampled onto the panorama's pixels; NaN where it does not reach (with a
// margin of 3 px inside the frame's border).
Luma warpFrame(const Luma& frame, const Placement& pl, int w, int h) {
  Luma out;
  out.w = w;
  out.h = h;
  out.px.assign(static_cast<size_t>(w) * h, NAN);
  for (int v = 0; v < h; ++v)
    for (int u = 0; u < w; ++u) {
      double x, y;
      if (!pl.toFrame(u, v, &x, &y)) continue;
      if (x < 3 || y < 3 || x > frame.w - 4 || y > frame.h - 4) continue;
      out.at(u, v) = frame.sample(x, y);
    }
  return out;
}

// NCC of two images over a tile; NaN when either has a missing pixel or too little texture.
double tileNcc(const Luma& a, const Luma& b, int x0, int y0, int size, float minStd) {
  double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
  const int n = size * size;
  for (int y = y0; y < y0 + size; ++y)
    for (int x = x0; x < x0 + size; ++x) {
      const double p = a.at(x, y), q = b.at(x, y);
      if (std::isnan(p) || std::isnan(q)) return NAN;
      sa += p, sb += q, saa += p * p, sbb += q * q, sab += p * q;
    }
  const double va = saa - sa * sa / n, vb = sbb - sb * sb / n;
  if (va < minStd * minStd * n || vb < minStd * minStd * n) return NAN;
  return (sab - sa * sb / n) / std::sqrt(va * vb);
}

bool tileCovered(const Luma& a, int x0, int y0, int size) {
  for (int y = y0; y < y0 + size; ++y)
    for (int x = x0; x < x0 + size; ++x)
      if (std::isnan(a.at(x, y))) return false;
  return true;
}

double quantile(std::vector<double> v, double q) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(std::lround(q * (v.size() - 1)))];
}

// ---------------------------------------------------------------------------------------
// The sequences

struct Frame : ovratest::SequenceFrame {
  std::shared_ptr<const ovratest::Photo> image;
};

std::vector<Frame> loadSequence(const std::string& folder) {
  std::vector<Frame> frames;
  for (ovratest::SequenceFrame& s : ovratest::loadSequence(folder)) {
    Frame f;
    static_cast<ovratest::SequenceFrame&>(f) = std::move(s);
    f.image = ovratest::loadPhoto(f.path);
    if (!f.image) return {};
    frames.push_back(std::move(f));
  }
  return frames;
}

// How many leading frames the placement keeps, from the caller's positions: a neighbour
// is kept when it overlaps the previous frame by at least half its width and half its
// height. Within kBand of the limit either outcome is sound (the positions are good to a
// few pixels, the placement measures on the cylinder).
constexpr double kBand = 0.02;
void keptRange(const std::vector<Frame>& frames, int w, int h, int* least, int* most) {
  *least = *most = 1;
  bool sure = true;
  for (size_t j = 1; j < frames.size(); ++j) {
    const double across = 1 - std::fabs(frames[j].x - frames[j - 1].x) / static_cast<double>(w);
    const double down = 1 - std::fabs(frames[j].y - frames[j - 1].y) / static_cast<double>(h);
    const double overlap = std::min(across, down);
    if (overlap < 0.5 - kBand) break;
    *most = static_cast<int>(j) + 1;
    if (overlap < 0.5 + kBand) sure = false;
    if (sure) *least = static_cast<int>(j) + 1;
  }
}

struct SequenceCase {
  const char* name;
  const char* folder;
};
const SequenceCase kSequences[] = {
    {"hill", "sequences/daeyun_hill"},
    {"ledge", "sequences/daeyun_ledge"},
    {"pier", "sequences/daeyun_pier"},
    {"arches", "sequences/arches_a"},
};

constexpr int kTile = 24;
constexpr int kMargin = 6;  // the warps stop short of a frame's border
constexpr float kTileStd = 6.0f;  // grey levels: tiles flatter than this say nothing
// A tile shows one of the kept frames when it correlates with it at least this well, after
// both are smoothed; at most one tile in 50 may fall short. Correct stitches of these
// sequences give a 5th percentile of 0.97 and more.
constexpr double kExplained = 0.6;
// Neighbours as placed agree over their common tiles with a median of at least this: 0.98
// and more when the pair is registered, 0.2 for a skewed pair.
constexpr double kNeighbours = 0.8;
constexpr double kCovered = 0.98;  // share of the panorama's tiles the used frames reach

class RealSequenceTruth : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(RealSequenceTruth, PanoramaShowsTheKeptFramesAsTheyAre) {
  OVRA_REQUIRE_OPENCL();
  const SequenceCase& c = GetParam();
  std::vector<Frame> frames = loadSequence(c.folder);
  if (frames.empty()) GTEST_SKIP() << "sequence missing";
  const int fw = frames[0].image->width, fh = frames[0].image->height;
  const int n = static_cast<int>(frames.size());

  Context* context = Context::newInstance(static_cast<OperationMode>(0));
  ASSERT_NE(context, nullptr);
  StitchingConfiguration config{};
  config.sDim.nWidth = static_cast<uint32_t>(fw);  // positions are in the frames' pixels
  config.sDim.nHeight = static_cast<uint32_t>(fh);
  config.projection = OVRA_PANO_PROJECTION_CYLINDRICAL;
  PanoramaStitching* instance = PanoramaStitching::newInstance(context, config, nullptr, nullptr);
  ASSERT_NE(instance, nullptr);
  for (int i = 0; i < n; ++i) {
    _KeyFrameJPEG jpeg{frames[i].jpeg.data(), static_cast<uint32_t>(frames[i].jpeg.size())};
    _KeyFrame frame{};
    frame.type = OVRA_KEYFRAMETYPE_JPEG;
    frame.u.pKeyFrameJPEG = &jpeg;
    StitchingOutput out;
    ASSERT_EQ(instance->Run_Sync(StitchingInput{&frame, frames[i].x, frames[i].y, i == n - 1 ? 2u : 0u,
                                                OVRA_PANO_DIRECTION_HORIZONTAL},
                                 out),
              OVRA_SUCCESS)
        << "frame " << i;
  }
  unsigned int size = 0;
  ASSERT_EQ(instance->GetPanoramaResult(nullptr, &size), OVRA_SUCCESS);
  std::vector<uint8_t> file(size);
  ASSERT_EQ(instance->GetPanoramaResult(file.data(), &size), OVRA_SUCCESS);
  PanoramaStitching::deleteInstance(instance);
  Context::deleteInstance(context);

  Luma stored;
  int orientation = 1;
  ASSERT_TRUE(decodeLuma(file, &stored, &orientation));
  const Luma pano = upright(stored, orientation);
  ASSERT_GE(pano.w, 2 * kTile);
  ASSERT_GE(pano.h, 2 * kTile);

  std::vector<Luma> luma;
  std::vector<Located> located;
  for (const Frame& f : frames) {
    luma.push_back(fromPlane(f.image->y, f.image->width, f.image->height));
    located.push_back(locate(luma.back(), pano));
  }

  std::vector<Luma> warped;
  const Luma panoS = smooth(pano);
  for (int i = 0; i < n; ++i) {
    warped.push_back(located[i].found ? smooth(warpFrame(luma[i], located[i].placement, pano.w, pano.h))
                                      : Luma{});
    const Located& l = located[i];
    std::printf("[%s] frame %d: found %d, inliers %d of %d, rms %.2f px, focal %.0f, tilt %.2f deg, roll %.2f deg\n",
                c.name, i, l.found, l.inliers, l.matches, l.rms, fw * std::exp(l.placement.p[0]),
                l.placement.p[2] * 180 / M_PI, l.placement.p[3] * 180 / M_PI);
  }

  // The frames used: the shortest run of leading frames whose warps cover the panorama.
  auto coverage = [&](int k) {
    int covered = 0, tiles = 0;
    for (int y = kMargin; y + kTile + kMargin <= pano.h; y += kTile / 2)
      for (int x = kMargin; x + kTile + kMargin <= pano.w; x += kTile / 2) {
        ++tiles;
        for (int i = 0; i < k; ++i)
          if (located[i].found && tileCovered(warped[i], x, y, kTile)) {
            ++covered;
            break;
          }
      }
    return static_cast<double>(covered) / tiles;
  };
  int used = 1;
  while (used < n && coverage(used) < kCovered) ++used;
  const double covered = coverage(used);
  int least = 0, most = 0;
  keptRange(frames, fw, fh, &least, &most);
  std::printf("[%s] panorama %dx%d (orientation %d): frames used %d (placement keeps %d..%d), coverage %.3f\n",
              c.name, pano.w, pano.h, orientation, used, least, most, covered);

  // Every textured tile shows one of the used frames.
  std::vector<double> best;
  int unexplained = 0;
  for (int y = kMargin; y + kTile + kMargin <= pano.h; y += kTile / 2)
    for (int x = kMargin; x + kTile + kMargin <= pano.w; x += kTile / 2) {
      double b = NAN;
      for (int i = 0; i < used; ++i) {
        if (!located[i].found) continue;
        const double s = tileNcc(panoS, warped[i], x, y, kTile, kTileStd);
        if (!std::isnan(s) && !(b >= s)) b = s;
      }
      if (std::isnan(b)) continue;
      best.push_back(b);
      if (b < kExplained) ++unexplained;
    }
  // Neighbours agree where both reach.
  std::vector<std::pair<int, double>> pairMedian;  // right frame of the pair, median
  for (int i = 1; i < used; ++i) {
    std::vector<double> s;
    if (!located[i].found || !located[i - 1].found) continue;
    for (int y = kMargin; y + kTile + kMargin <= pano.h; y += kTile / 2)
      for (int x = kMargin; x + kTile + kMargin <= pano.w; x += kTile / 2) {
        const double v = tileNcc(warped[i - 1], warped[i], x, y, kTile, kTileStd);
        if (!std::isnan(v)) s.push_back(v);
      }
    pairMedian.emplace_back(i, quantile(s, 0.5));
    std::printf("[%s] frames %d-%d agree over %zu tiles: median %.3f, 10th pct %.3f\n", c.name, i - 1, i,
                s.size(), quantile(s, 0.5), quantile(s, 0.1));
  }
  std::printf("[%s] tiles explained by a used frame: %zu, 5th pct %.3f, median %.3f, below %.2f: %d\n",
              c.name, best.size(), quantile(best, 0.05), quantile(best, 0.5), kExplained, unexplained);

  EXPECT_GE(used, least) << "frames the placement keeps are missing";
  EXPECT_LE(used, most) << "frames beyond the cut are in the panorama";
  EXPECT_GE(covered, kCovered) << "content no used frame explains";
  for (int i = 0; i < used; ++i) {
    EXPECT_TRUE(located[i].found) << "frame " << i << " is not shown as it is: " << located[i].inliers
                                  << " of " << located[i].matches << " patches in place";
  }
  EXPECT_LE(unexplained, static_cast<int>(best.size()) / 50) << "ghost or tear";
  for (const auto& [i, median] : pairMedian)
    EXPECT_GE(median, kNeighbours) << "frames " << i - 1 << " and " << i << " disagree";
}

INSTANTIATE_TEST_SUITE_P(Bundled, RealSequenceTruth, ::testing::ValuesIn(kSequences),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
