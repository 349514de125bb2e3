// Matrix norms used by the least-squares solver's error and step measures.
#include "geometry/norm.h"

#include <cmath>

#include "platform/host/android_log.h"
#include "platform/util/log_tags.h"

namespace {

// Accumulates absolute values or squares in one float, over A alone or over A minus B, and for the
// relative types divides by the same sum over B. Null or empty A gives 0 silently, a refused type
// gives 0 with a log line.
float wrongType(int type) {
  __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag, "ovraNorm wrong ovraNormType %d\n", type);
  return 0.0f;
}

}  // namespace

float ovraNorm(const ovraMat_<float>* A, const ovraMat_<float>* B, ovraNormType type) {
  if (A == nullptr) return 0.0f;
  const int rows = A->rows, cols = A->cols;
  if (B == nullptr) {
    if (rows < 1 || cols < 1) return 0.0f;
    // The relative types are refused here because there is no B to divide by.
    if (type != OVRA_NORM_L1 && type != OVRA_NORM_L2SQR) return wrongType(type);
    float s = 0.0f;
    const long n = static_cast<long>(rows) * cols;
    for (long i = 0; i < n; ++i) s += type == OVRA_NORM_L1 ? std::fabs(A->data[i]) : A->data[i] * A->data[i];
    return s;
  }
  if (rows < 1 || cols < 1) return 0.0f;
  if (static_cast<unsigned>(type) > 3u) return wrongType(type);
  const bool abs = type == OVRA_NORM_L1 || type == OVRA_NORM_RELATIVE_L1;
  float num = 0.0f;
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j) {
      float d = A->data[i * cols + j] - B->data[i * B->cols + j];
      num += abs ? std::fabs(d) : d * d;
    }
  if (type == OVRA_NORM_L1 || type == OVRA_NORM_L2SQR) return num;
  float den = 0.0f;
  const long nb = static_cast<long>(B->rows) * B->cols;
  for (long i = 0; i < nb; ++i) den += abs ? std::fabs(B->data[i]) : B->data[i] * B->data[i];
  // For squares, A = (3, 4) and B = (3, 2) give 4 / 13. If both are all zero the result is NaN,
  // which ovraLevMarq::update treats as converged through !(change >= epsilon).
  return num / den;
}
