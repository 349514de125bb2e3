// Corner selection on a pyramid level: FAST-10 per cell of a grid over the overlap
// rectangle, one strongest corner per block, and the fallback that keeps every corner.
#include <algorithm>
#include <cstddef>
#include <vector>

#include "platform/host/android_log.h"
#include "platform/util/log_tags.h"
#include "registration/dornImageRegisterCR.h"
#include "registration/fast10_kernels.h"

namespace {

// Both selectors pass this one threshold to the detector, so their scores are comparable. The
// separate literal 3 in those calls is the border width.
constexpr int kBarrier = 3;
constexpr int kCellCap = 200;  // corners kept per cell scan

}  // namespace

// Splits the rectangle into gx by gy blocks and each block into cx by cy cells, scans cell by cell
// through the virtual fast10DetectScored, and keeps the best corner of each block. The outputs are
// packed: a block without a corner leaves no gap.
int32_t dornImageRegister::_dornFeatExtractCorners(const uint8_t* img, int32_t stride, int32_t rows,
                                                   int32_t width, int32_t height, int32_t top,
                                                   int32_t bottom, int32_t left, int32_t right,
                                                   float* cornerRow, float* cornerCol,
                                                   float* cornerScore, int32_t* count) {
  *count = 0;
  const int t = std::max(top, 0), l = std::max(left, 0);
  const int b = std::min(bottom, height - 1), r = std::min(right, width - 1);
  // Limits are inclusive. The inset of 3 leaves room for the scan margin, so no window reaches
  // beyond the clamped rectangle.
  const int rowStart = t + 3, rowEnd = (t < b ? b : height - 1) - 3;
  const int colStart = (l < r && t < b) ? l + 3 : 3, colEnd = (l < r ? r : width - 1) - 3;
  const int ex = colEnd - colStart + 1, ey = rowEnd - rowStart + 1;
  // The longer side gets up to 24 blocks and the shorter up to 18, judged by the bordered buffer's
  // stride and row count.
  const int nx = stride > rows ? 24 : 18, ny = stride > rows ? 18 : 24;
  int gx = 0, gy = 0, cx = 0, cy = 0, cw = 0, ch = 0;
  if (ex >= 1 && ey >= 1) {
    // Dividing by ex / nx + 1 keeps gx below nx and at least 1. With ex = 1894 and nx = 24 the
    // divisor is 79 and gx is 23.
    gx = ex / (ex / nx + 1);
    gy = ey / (ey / ny + 1);
    // Rounds up so that no cell is wider than 50. For ex = 1894 and gx = 23, cx is 2, cw is 1894 /
    // 46 = 41 and bw is 82; the last 1894 - 23 * 82 = 8 columns are not scanned.
    cx = (ex + 50 * gx - 1) / (50 * gx);
    cy = (ey + 50 * gy - 1) / (50 * gy);
    cw = ex / (cx * gx);
    ch = ey / (cy * gy);
  }
  const int bw = cw * cx, bh = ch * cy;
  // The sizes are still 0 when the inset rectangle is empty. With both extents at least 1 the
  // divisions above give at least 1, so only the empty case ends here, with *count at 0.
  if (cw < 1 || ch < 1) {
    __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag,
                        "%s: image for FAST10 is too small (%dx%d)\n", "_dornFeatExtractCorners",
                        gx * bw + 1, gy * bh + 1);
    return -1;
  }
  std::vector<uint32_t> xy(2 * kCellCap), scores(kCellCap);
  int n = 0;
  for (int by = 0; by < gy; ++by) {
    for (int bx = 0; bx < gx; ++bx) {
      int bestScore = -1;
      int bestX = 0, bestY = 0;
      for (int iy = 0; iy < cy; ++iy) {
        for (int ix = 0; ix < cx; ++ix) {
          // (X, Y) is the first candidate pixel of the cell. The window starts 3 earlier and is 6
          // larger each way, so neighbouring windows overlap in their margins while the candidate
          // areas only touch.
          const int X = colStart + bx * bw + ix * cw, Y = rowStart + by * bh + iy * ch;
          const uint8_t* win = img + static_cast<ptrdiff_t>(Y - 3) * stride + (X - 3);
          uint32_t found = 0;
          fast10DetectScored(win, static_cast<uint32_t>(cw + 6), static_cast<uint32_t>(ch + 6),
                             static_cast<uint32_t>(stride), kBarrier, 3, xy.data(), scores.data(),
                             kCellCap, &found);
          for (uint32_t k = 0; k < found; ++k) {
            const uint32_t x = xy[2 * k], y = xy[2 * k + 1];
            const int score = static_cast<int>(scores[k]);
            // strictly greater: the first corner of the cell (and the first cell of the
            // block) wins a tie
            if (score > bestScore) {
              bestScore = score;
              // Detector coordinates count from the window's corner, which lies at (X - 3, Y - 3)
              // in the image.
              bestX = static_cast<int>(x) + X - 3;
              bestY = static_cast<int>(y) + Y - 3;
            }
          }
        }
      }
      // bestScore starts at -1, so a corner scoring 0 still counts. The grid has at most 23 x 17 =
      // 391 blocks; the second test guards the output arrays should the grid limits grow.
      if (bestScore < 0 || n >= kRegMaxCorners) continue;
      cornerRow[n] = static_cast<float>(bestY);
      cornerCol[n] = static_cast<float>(bestX);
      cornerScore[n] = static_cast<float>(bestScore);
      ++n;
    }
  }
  *count = n;
  return 0;
}

// One scan over the whole rectangle with no choice between corners. The window is not inset here,
// because the detector's border of 3 already keeps corners off its edges.
int32_t dornImageRegister::_dornFeatExtractAllCorners(const uint8_t* img, int32_t stride,
                                                      int32_t rows, int32_t width, int32_t height,
                                                      int32_t top, int32_t bottom, int32_t left,
                                                      int32_t right, float* cornerRow,
                                                      float* cornerCol, float* cornerScore,
                                                      int32_t* count) {
  (void)rows;
  *count = 0;
  const int t = std::max(top, 0), l = std::max(left, 0);
  const int b = std::min(bottom, height - 1), r = std::min(right, width - 1);
  const int row0 = t, col0 = (l < r && t < b) ? l : 0;
  const int row1 = t < b ? b : height - 1, col1 = l < r ? r : width - 1;
  const int ww = col1 - col0 + 1, wh = row1 - row0 + 1;
  // An empty rectangle is reported as success with no corners, whereas the block selector returns
  // -1.
  if (ww <= 0 || wh <= 0) return 0;
  std::vector<uint32_t> xy(2 * kRegMaxCorners), scores(kRegMaxCorners);
  const uint8_t* win = img + static_cast<ptrdiff_t>(row0) * stride + col0;
  uint32_t found = 0;
  fast10DetectScored(win, static_cast<uint32_t>(ww), static_cast<uint32_t>(wh),
                     static_cast<uint32_t>(stride), kBarrier, 3, xy.data(), scores.data(),
                     kRegMaxCorners, &found);
  for (uint32_t k = 0; k < found; ++k) {
    const uint32_t x = xy[2 * k], y = xy[2 * k + 1];
    cornerRow[k] = static_cast<float>(static_cast<int>(y) + row0);
    cornerCol[k] = static_cast<float>(static_cast<int>(x) + col0);
    cornerScore[k] = static_cast<float>(scores[k]);
  }
  *count = static_cast<int32_t>(found);
  return 0;
}
