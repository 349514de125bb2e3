// Portable reference of the bundle adjuster's ray residuals.
#include <cmath>

#include "geometry/residual_kernels.h"

// Also called by rayResidualsV for its last one to three points. Dividing by the lengths makes the
// result independent of a common positive factor in a or b. With a = b = diag(1, 1, 4), left (3,
// 0) and right (0, 0), u is (3, 0, 4), nu is 5 and the x residual is 0.6 * scale.
void rayResidualsCR(const int32_t* left, const int32_t* right, const float* a, const float* b,
                    int count, float scale, float* out) {
  for (int k = 0; k < count; ++k) {
    float x1 = static_cast<float>(left[2 * k]), y1 = static_cast<float>(left[2 * k + 1]);
    float x2 = static_cast<float>(right[2 * k]), y2 = static_cast<float>(right[2 * k + 1]);
    float ux = a[0] * x1 + a[1] * y1 + a[2];
    float uy = a[3] * x1 + a[4] * y1 + a[5];
    float uz = a[6] * x1 + a[7] * y1 + a[8];
    float vx = b[0] * x2 + b[1] * y2 + b[2];
    float vy = b[3] * x2 + b[4] * y2 + b[5];
    float vz = b[6] * x2 + b[7] * y2 + b[8];
    float nu = std::sqrt(ux * ux + uy * uy + uz * uz);
    float nv = std::sqrt(vx * vx + vy * vy + vz * vz);
    out[2 * k] = scale * (ux / nu - vx / nv);
    out[2 * k + 1] = scale * (uy / nu - vy / nv);
  }
}
