// Stitching set-up: frame placement, panorama extent, warp geometry.
#include "engine/stitching_setup.h"

#include <cmath>
#include <limits>

#include "compose/warp_setup.h"
#include "engine/engine_log.h"
#include "engine/pano_stitch_data.h"

namespace {

// Float to int32 rounding toward +inf / -inf, saturating (boxes of a failed estimate may
// hold anything).
int toInt(double v) {
  // NaN is the one value unequal to itself. It would pass both range tests below and reach a cast
  // whose result is undefined, so it becomes 0 here.
  if (!(v == v)) return 0;
  if (v >= static_cast<double>(std::numeric_limits<int>::max()))
    return std::numeric_limits<int>::max();
  if (v <= static_cast<double>(std::numeric_limits<int>::min()))
    return std::numeric_limits<int>::min();
  return static_cast<int>(v);
}
int ceilInt(float v) { return toInt(std::ceil(static_cast<double>(v))); }
int floorInt(float v) { return toInt(std::floor(static_cast<double>(v))); }

}  // namespace

void dornPanoramaExtent(const float* box0, const float* common, int& originX, int& originY,
                        int& panoW, int& panoH) {
  originY = ceilInt(box0[0]);
  originX = ceilInt(box0[2]);
  // Both edge pixels count, hence the + 1: left -10.4 and right 100.7 give -10 and 100, so 111
  // columns. The difference is taken in double because two saturated int edges could overflow an
  // int.
  panoW = toInt(static_cast<double>(floorInt(common[3])) - ceilInt(common[2]) + 1);
  // Clearing the low four bits turns a height of 999 into 992.
  panoH = toInt(static_cast<double>(floorInt(common[1])) - ceilInt(common[0]) + 1) & ~15;
}

int dornPanoramaStitchingInit(_PanoStitchData* pd, void* registration, int& n,
                              ENUM_CAM_MOVE_DIRECTION, int width, int height, int& originX,
                              int& originY, int& panoW, int& panoH, int& warpW, int& warpH) {
  dornImageRegister* reg = static_cast<dornImageRegister*>(registration);
  const float focal = reg->zelGetFocalLengthCR();
  const float pixelSize = reg->zelGetCamSensPixelSz();
  int32_t count = n;
  int r = reg->zelRegistrationBundleAdjustment(count, pd->frameHomography, pd->boundingBoxes, 0);
  // The count is handed back even when the adjustment fails.
  n = count;
  if (r != 0) {
    PANO_LOG("Error in bundle adjustment of image registration.\n");
    return r;
  }
  // This return reports success but leaves the origin, panorama size and warp size unwritten.
  if (n <= 0) {
    n = 1;
    PANO_LOG("Number of images less than 1 in dornPanoramaStitchingInit\n");
    return 0;
  }
  if (n > kMaxKeyFrames) n = kMaxKeyFrames;
  // The common box is read from the entry right after the n frame boxes, so n must be final before
  // this call.
  dornPanoramaExtent(pd->boundingBoxes[0], pd->boundingBoxes[n], originX, originY, panoW, panoH);
  dornInitializeWarpingCR(pd, height, width, focal, pd->warpTransMatrix, pixelSize);
  return dornGetWarpedImageSizeCR(pd, height, width, warpW, warpH, n, pd->warpOffsetX, originX,
                                  originY, pd->boundingBoxes, panoW);
}
