// After the sweep: one camera per key frame from the pairwise results (focal estimation,
// rotation chaining, bundle adjustment, levelling), then every frame's inner extent on the
// cylindrical or spherical panorama surface as a box in panorama pixels, cutting the
// sequence at the first frame that does not overlap the previous one well enough.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "engine/pano_stitch_data.h"
#include "geometry/bundle_adjuster.h"
#include "geometry/camera.h"
#include "geometry/initial_cameras.h"
#include "geometry/wave_correction.h"
#include "platform/host/android_log.h"
#include "platform/util/log_tags.h"
#include "registration/dornImageRegisterCR.h"

namespace {

constexpr float kPi = 3.14159265358979f;

// Edges in panorama pixels, with v growing from top to bottom. Top can exceed bottom when a frame
// has no inner extent, and left exceeds right when it straddles the seam.
struct Box {
  float top, bottom, left, right;
};

// Pair results of all 100 slots, for the right-to-left reordering.
struct PairSnapshot {
  int32_t matchCount[kMaxKeyFrames];
  int32_t matchPoints[kMaxKeyFrames][4 * kMaxMatches];
  float pairHomography[kMaxKeyFrames][9];
};

// trunc(v) as a float; values outside the int range (a ray behind the camera never gets
// here, but a broken rotation could) saturate instead of overflowing.
float truncTo(float v) {
  // Comparisons with NaN are false, so it would slip through the clamp below.
  if (std::isnan(v)) return 0.0f;
  return std::trunc(std::min(std::max(v, -2.0e9f), 2.0e9f));
}

// Inner extent of frame j on the panorama surface (border sampled every 4 pixels).
Box frameBox(const ovraProjector& proj, int width, int height, float s, bool cylindrical) {
  // Turns pixel (x, y) into the ray (X, Y, Z) and that into surface coordinates. u is s times the
  // angle around the vertical axis, so it jumps by a full turn behind the viewer. A ray with Y = 0
  // gets v = 0 on the cylinder but s * pi / 2 on the sphere.
  auto project = [&](float x, float y, float* u, float* v) {
    const float* m = proj.r_kinv;
    const float X = m[0] * x + m[1] * y + m[2];
    const float Y = m[3] * x + m[4] * y + m[5];
    const float Z = m[6] * x + m[7] * y + m[8];
    *u = s * std::atan2(X, Z);
    if (cylindrical)
      *v = s * Y / std::sqrt(X * X + Z * Z);
    else
      *v = s * (kPi - std::acos(Y / std::sqrt(X * X + Y * Y + Z * Z)));
  };
  // The inner extent takes the largest v of the top edge and the smallest of the bottom edge, so
  // each bound starts at the opposite infinity. Top-edge values -310, -300, -306 give a top of
  // -300.
  float topV = -INFINITY, bottomV = INFINITY, leftU = -INFINITY, rightU = INFINITY;
  const float yb = static_cast<float>(height - 1), xr = static_cast<float>(width - 1);
  for (int x = 0; x <= width - 1; x += 4) {
    float u, v;
    project(static_cast<float>(x), 0.0f, &u, &v);
    topV = std::max(topV, v);
    project(static_cast<float>(x), yb, &u, &v);
    bottomV = std::min(bottomV, v);
  }
  for (int y = 0; y <= height - 1; y += 4) {
    float u, v;
    project(0.0f, static_cast<float>(y), &u, &v);
    leftU = std::max(leftU, u);
    project(xr, static_cast<float>(y), &u, &v);
    rightU = std::min(rightU, u);
  }
  return {truncTo(topV), truncTo(bottomV), truncTo(leftU), truncTo(rightU)};
}

}  // namespace

// count comes in as the number of frames and leaves as the number kept. boxes needs one row more
// than the frames placed, because the joint box follows the last one. With fewer than two
// registered frames the result is 0 and neither homographies nor boxes is written.
int32_t dornImageRegister::zelRegistrationBundleAdjustment(int32_t& count, float homographies[][9],
                                                           float boxes[][4], int32_t flag) {
  __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag,
                      "dornImageRegister::zelRegistrationBundleAdjustment\n");
  if (panoData == nullptr || homographies == nullptr || boxes == nullptr) return -1;
  const int limit = std::min<int>(std::max<int>(count, 0), kMaxKeyFrames);
  // Only the leading run of registered frames counts, since each camera is chained from its
  // predecessor: statuses 1, 1, 0, 1 give k = 2.
  int k = 0;
  while (k < limit && panoData->registrationStatus[k] != 0) ++k;
  const int m = k > 1 ? k : 1;
  __android_log_print(
      ANDROID_LOG_DEBUG, kPanoramaLogTag,
      "%s:%d image number is recalculated from %d to %d according registration status\n",
      "zelRegistrationBundleAdjustment", 402, count, m);
  count = m;
  if (k <= 1) return 0;
  // A call with flag 0 saves the homographies; a call with another flag starts from that saved
  // copy, so it needs an earlier flag 0 call.
  if (flag == 0) {
    // Entry 0 stays in place: four frames 0, 1, 2, 3 become 0, 3, 2, 1. With two there is nothing
    // to swap.
    if (sweepDirection == 1 && count >= 3)
      std::reverse(frameNormHomography + 1, frameNormHomography + count);
    std::memcpy(frameNormHomographyCopy, frameNormHomography, sizeof(frameNormHomography));
  }
  std::memcpy(frameNormHomography, frameNormHomographyCopy, sizeof(frameNormHomography));
  // This call can lower count further, so the copy loop below must run after it.
  const int32_t r = _dornBundleAdjustment(boxes, count);
  if (r != 0) {
    __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag,
                        "Failed in bundle adjustment in registration.\n");
    dornRegistPyramidReleaseCR();
    return r;
  }
  for (int j = 0; j < count; ++j)
    std::memcpy(homographies[j], frameNormHomography[j], sizeof(float) * 9);
  return 0;
}

int32_t dornImageRegister::_dornBundleAdjustment(float boxes[][4], int32_t& count) {
  _PanoStitchData* pd = panoData;
  const int n = count;
  if (pd == nullptr || n < 2 || n > kMaxKeyFrames) return -1;
  std::vector<CameraParams_>& cameras = pd->cameras;
  // Clearing first gives n default cameras; resize alone would keep values from an earlier run.
  cameras.clear();
  cameras.resize(n);
  if (sweepDirection == 1) {
    // Slot j then holds the pair of the j-th and (j+1)-th frame from the left, mapping the
    // left one into the right one, as for a left-to-right sweep.
    std::unique_ptr<PairSnapshot> snap(new PairSnapshot);
    std::memcpy(snap->matchCount, pd->matchCount, sizeof(snap->matchCount));
    std::memcpy(snap->matchPoints, pd->matchPoints, sizeof(snap->matchPoints));
    std::memcpy(snap->pairHomography, pd->pairHomography, sizeof(snap->pairHomography));
    for (int j = 0; j <= n - 2; ++j) {
      // The last n - 1 of the 100 slots move to the front: with n = 3, slots 98 and 99 become 0
      // and 1.
      const int from = 101 - n + j;
      pd->matchCount[j] = snap->matchCount[from];
      std::memcpy(pd->matchPoints[j], snap->matchPoints[from], sizeof(pd->matchPoints[j]));
      std::memcpy(pd->pairHomography[j], snap->pairHomography[from], sizeof(pd->pairHomography[j]));
    }
  }
  std::vector<float> focals;
  estimateFocal(n, imageWidth, imageHeight, pd->pairHomography, focals);
  for (int j = 0; j < n; ++j)
    cameras[j].focal = j < static_cast<int>(focals.size()) ? focals[j] : 0.0f;
  // Ascending order matters: the step for j starts from camera j, which the step before has just
  // set. The focals must already be filled in.
  for (int j = 0; j + 1 < n; ++j) CalcRotation(cameras[j], pd->pairHomography[j], cameras[j + 1]);
  for (auto& c : cameras) {
    // The chain above ran without the half-image offset; it is added before the adjuster and K()
    // use the cameras.
    c.ppx = static_cast<float>(static_cast<double>(c.ppx) + imageWidth * 0.5);
    c.ppy = static_cast<float>(static_cast<double>(c.ppy) + imageHeight * 0.5);
  }
  const clock_t t1 = clock();
  dornBundleAdjuster adjuster;
  adjuster.params_per_camera = 3;
  adjuster.residuals_per_pair = 2;
  adjuster.f_ref = 1.0f;
  adjuster.pano_data = pd;
  if (!adjuster.estimate(cameras)) {
    __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag, "bundle adjustment failed\n");
    return -1;
  }
  __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag,
                      "bundle adjustment, keyframe no %d time: %.2f millisecs\n", n,
                      static_cast<double>(clock() - t1) * 0.001);

  std::vector<float> sorted;
  for (const auto& c : cameras) sorted.push_back(c.focal);
  std::sort(sorted.begin(), sorted.end());
  // The median keeps one stray focal from setting the scale: 900, 1000, 1010, 1500 give 1005.
  const float median = n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) * 0.5f;
  medianFocal = median;
  pd->warpScale = median;

  std::vector<ovraMat_<float>> rotations;
  for (const auto& c : cameras) rotations.push_back(c.R.clone());
  waveCorrection(rotations, WAVE_CORRECTION_HORIZONTAL);
  for (int j = 0; j < n; ++j) cameras[j].R = rotations[j];

  const float s = medianFocal;
  std::unique_ptr<ovraProjector> proj(new ovraProjector);
  proj->scale = s;
  // Half a turn in panorama pixels. With s = 1000 it is 3141, and the full turn is twice the
  // truncated value, 6282.
  const int w180 = static_cast<int>(static_cast<double>(s) * static_cast<double>(kPi));
  const int w360 = 2 * w180;
  const clock_t t4 = clock();
  float minWidth = static_cast<float>(imageWidth);
  Box run = {0, 0, 0, 0};
  for (int j = 0; j < n; ++j) {
    ovraMat_<float> T(3, 1);
    proj->setCameraParams(cameras[j].K(), cameras[j].R.clone(), T);
    Box b = frameBox(*proj, imageWidth, imageHeight, s, boxMode == 1);
    // With s = 1000, left 3000 and right -3100 give left -3282 and a width of 182.
    if (b.left > b.right) b.left -= static_cast<float>(w360);  // straddles the seam of the circle
    float width = std::fabs(b.right - b.left);
    if (width > static_cast<float>(w180)) width = static_cast<float>(w360) - width;
    boxes[j][0] = b.top;
    boxes[j][1] = b.bottom;
    boxes[j][2] = b.left;
    boxes[j][3] = b.right;
    // boxes[j - 1] still holds the previous frame's own extent here; the shared values are written
    // only after the loop.
    if (j > 0) {
      const Box P = {boxes[j - 1][0], boxes[j - 1][1], boxes[j - 1][2], boxes[j - 1][3]};
      const Box& C = b;
      bool cut = false;
      if (C.top >= C.bottom && P.bottom <= C.top) {
        __android_log_print(
            ANDROID_LOG_DEBUG, kPanoramaLogTag,
            "keyframe %d overlap with previous vertical check fail (no overlap), cut here\n", j);
        cut = true;
      } else if (std::min(P.bottom, C.bottom) - std::max(P.top, C.top) <
                 (P.bottom - P.top) * 0.5f) {
        // Frames must share at least half the previous height: -500..500 against 100..1100 shares
        // 400 of 1000 and is cut.
        __android_log_print(
            ANDROID_LOG_DEBUG, kPanoramaLogTag,
            "keyframe %d overlap with previous vertical check fail (not enough), cut here\n", j);
        cut = true;
      } else {
        // A jump of over half a turn means the frame crossed the seam, so its edge is compared one
        // turn further right: P.right 3000 and C.right -3000 give 3282. The stored box is
        // unchanged.
        const float rightU = C.right + (std::fabs(C.right - P.right) > w180 ? w360 : 0);
        const float leftU = C.left + (std::fabs(C.left - P.left) > w180 ? w360 : 0);
        // Both edges must move right and half the previous width must be shared. After 0..1000, a
        // frame at 400..1400 shares 600 and stays, while one at 600..1600 shares 400 and is cut.
        if (P.right >= rightU || P.left >= leftU || P.right - leftU < (P.right - P.left) * 0.5f) {
          __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag,
                              "before %d %.2f %d %.2f %.2f %.2f\n", static_cast<int>(C.right),
                              P.right, static_cast<int>(C.left), P.left, P.right - C.left,
                              (P.right - P.left) * 0.5f);
          __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag,
                              "after %d %.2f %d %.2f %.2f %.2f\n", static_cast<int>(rightU),
                              P.right, static_cast<int>(leftU), P.left, P.right - leftU,
                              (P.right - P.left) * 0.5f);
          __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag,
                              "keyframe %d overlap with previous horizontal check fail, cut here\n",
                              j);
          cut = true;
        }
      }
      if (cut) {
        // Frame j and its successors are dropped. Frame 0 is not checked, so count stays at least
        // 1.
        count = j;
        break;
      }
    }
    if (j == 0) {
      run = b;
    } else {
      // Vertically the run keeps what its frames have in common; horizontally it spans them all.
      run.top = std::max(run.top, b.top);
      run.bottom = std::min(run.bottom, b.bottom);
      run.left = std::min(run.left, b.left);
      run.right = std::max(run.right, b.right);
    }
    minWidth = std::min(minWidth, width);
  }
  proj.reset();
  // After a cut this row still holds the rejected frame's box, which the joint box replaces.
  boxes[count][0] = run.top;
  boxes[count][1] = run.bottom;
  boxes[count][2] = run.left;
  boxes[count][3] = run.right;
  for (int j = 0; j < count; ++j) {
    boxes[j][0] = run.top;
    boxes[j][1] = run.bottom;
    // Kept frames get the same width, that of the narrowest, measured from their own left edge.
    float right = boxes[j][2] + minWidth;
    // An edge past the seam wraps: 2900 + 600 = 3500 becomes -2782 with s = 1000, so right can
    // again be less than left in the result.
    if (right > static_cast<float>(w180)) right -= static_cast<float>(w360);
    boxes[j][3] = right;
  }
  __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag,
                      "boundingBoxes calculation, time: %.2f millisecs\n",
                      static_cast<double>(clock() - t4) * 0.001);
  return 0;
}
