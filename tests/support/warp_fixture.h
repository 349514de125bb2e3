// Shared pieces of the GPU warp tests and benches: ION buffers as owners, cameras from
// angles, a textured NV21 frame, and the reference parameters of a warp.
#pragma once
#include <cstdint>
#include <vector>

#include "engine/pano_stitch_data.h"
#include "support/warp_reference.h"

namespace ovratest {

// A registered clIonMemAlloc buffer, freed on destruction (before the platform goes).
class IonBuffer {
 public:
  explicit IonBuffer(int size);
  ~IonBuffer();
  IonBuffer(const IonBuffer&) = delete;
  IonBuffer& operator=(const IonBuffer&) = delete;
  uint8_t* data() const { return data_; }
  int size() const { return size_; }

 private:
  uint8_t* data_;
  int size_;
};

// Camera with focal f, principal point (ppx, ppy) and R = Ry(yaw) * Rx(pitch) * Rz(roll)
// (degrees): column 2 of R is the viewing direction.
CameraParams_ makeCamera(float f, float ppx, float ppy, float yawDeg, float pitchDeg, float rollDeg);
// Smooth structure with fine detail, deterministic: luma and chroma of every pixel.
void fillTexture(uint8_t* nv21, int w, int h, uint32_t seed);
// Reference parameters of warping with camera cam at scale onto the box origin.
WarpRefParams refParams(const CameraParams_& cam, float scale, bool cylindrical, int srcW, int srcH,
                        int warpW, int warpH, const float* box);

}  // namespace ovratest
