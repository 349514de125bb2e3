// Levenberg-Marquardt state machine, damped step and the banded normal-matrix products.
#include "geometry/lev_marq.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "geometry/norm.h"
#include "geometry/svd.h"

namespace {

void zero(ovraMat_<float>* m) {
  if (m != nullptr && m->data != nullptr)
    std::memset(m->data, 0, sizeof(float) * static_cast<size_t>(m->rows) * m->cols);
}

void freeMat(ovraMat_<float>*& m) {
  delete m;  // the destructor frees owned data and leaves a view's buffer alone
  m = nullptr;
}

}  // namespace

ovraLevMarq::ovraLevMarq(int nc, int np, int ne, int mi, float eps) { init(nc, np, ne, mi, eps); }

void ovraLevMarq::init(int nc, int np, int ne, int mi, float eps) {
  ncameras = nc;
  nparams = np;
  nerrs = ne;
  clear();
  param = new ovraMat_<float>(np, 1);
  prevParam = new ovraMat_<float>(np, 1);
  JtJ = new ovraMat_<float>(np, np);
  JtJN = new ovraMat_<float>(np, np);
  Vt = new ovraMat_<float>(np, np);
  W = new ovraMat_<float>(np, 1);
  JtErr = new ovraMat_<float>(np, 1);
  if (ne >= 1) {
    err = new ovraMat_<float>(ne, 1);
    J = new ovraMat_<float>(np, ne);
    ranges = new int[2 * static_cast<size_t>(np)]();
    errT = new ovraMat_<float>(1, ne, err->data);
  }
  epsilon = eps;
  prevErrNorm = errNorm = FLT_MAX;
  lambdaLg10 = -3;
  maxIter = mi;
  state = STARTED;
  iters = 0;
}

void ovraLevMarq::clear() {
  freeMat(prevParam);
  freeMat(param);
  freeMat(errT);
  freeMat(err);
  freeMat(J);
  freeMat(JtJ);
  freeMat(JtJN);
  freeMat(JtErr);
  freeMat(Vt);
  freeMat(W);
  delete[] ranges;
  ranges = nullptr;
}

void ovraLevMarq::step() {
  const int n = nparams;
  if (n < 1) return;  // no parameters: nothing to solve, and no largest singular value
  std::memcpy(JtJN->data, JtJ->data, sizeof(float) * static_cast<size_t>(n) * n);
  const double f = std::exp(lambdaLg10 * 2.302585092994046) + 1.0;
  for (int i = 0; i < n; ++i) {
    float& d = JtJN->data[static_cast<size_t>(i) * n + i];
    d = static_cast<float>(f * d);
  }
  ovraMat_<float> U;
  ovraSVD(JtJN, W, &U, Vt);
  U.release();
  // D = diag(1 / W), except that a singular value at the rounding level of the largest
  // one counts as zero and gets no step. Such values belong to directions no error
  // depends on: a parameter without errors, or the common rotation of all cameras, which
  // changes no residual. Dividing by their rounding noise would give a step of arbitrary
  // size along them (NaN for an exact 0) and keep the iteration from settling.
  // Vt^T * D: each element has a single nonzero term, so scaling the columns gives
  // exactly the product.
  const float cutoff = FLT_EPSILON * W->data[0];
  ovraMat_<float> vtd = Vt->t();
  for (int j = 0; j < n; ++j) {
    float r = 1.0f / W->data[j];
    if (!std::isfinite(r) || !(W->data[j] > cutoff)) r = 0.0f;  // zero singular value: no step along that direction
    for (int i = 0; i < n; ++i) vtd.data[static_cast<size_t>(i) * n + j] *= r;
  }
  ovraMat_<float> delta = (vtd * *Vt) * *JtErr;
  *param = delta;
  for (int i = 0; i < n; ++i) param->data[i] = prevParam->data[i] - param->data[i];
}

bool ovraLevMarq::update(const ovraMat_<float>*& outParam, ovraMat_<float>*& outJ,
                         ovraMat_<float>*& outErr, int& outIters, int*& outRanges) {
  outJ = nullptr;
  outErr = nullptr;
  outIters = iters;
  outRanges = ranges;
  switch (state) {
    case DONE:
      outParam = param;
      return false;
    case STARTED:
      outParam = param;
      zero(J);
      zero(err);
      outJ = J;
      outErr = err;
      state = CALC_J;
      return true;
    case CALC_J:
      calJtJ(J->data, nparams, nerrs, JtJ->data, ranges);
      matrixMulTranspose(J->data, nparams, nerrs, errT->data, 1, JtErr->data, ranges);
      *prevParam = *param;
      step();
      if (iters == 0) prevErrNorm = ovraNorm(err, nullptr, OVRA_NORM_L2SQR);
      outParam = param;
      zero(err);
      outErr = err;
      state = CHECK_ERR;
      return true;
    default:
      break;
  }
  errNorm = ovraNorm(err, nullptr, OVRA_NORM_L2SQR);
  if (errNorm > prevErrNorm) {
    ++lambdaLg10;
    if (lambdaLg10 <= 16) {
      step();
      outParam = param;
      zero(err);
      outErr = err;
      return true;
    }
  }
  lambdaLg10 = lambdaLg10 - 1 > -16 ? lambdaLg10 - 1 : -16;
  float change = ovraNorm(param, prevParam, OVRA_NORM_RELATIVE_L2SQR);
  ++iters;
  if (iters >= maxIter || !(change >= epsilon)) {
    state = DONE;
    outParam = param;
    outIters = iters;
    return true;
  }
  outParam = param;
  prevErrNorm = errNorm;
  zero(J);
  outJ = J;
  outErr = err;
  outIters = iters;
  state = CALC_J;
  return true;
}

void calJtJ(const float* J, int rows, int cols, float* out, int* ranges) {
  (void)cols;
  for (int i = 0; i < rows; ++i) {
    const float* ri = J + static_cast<size_t>(i) * cols;
    for (int j = i; j < rows; ++j) {
      const float* rj = J + static_cast<size_t>(j) * cols;
      int lo = ranges[2 * i] > ranges[2 * j] ? ranges[2 * i] : ranges[2 * j];
      int hi = ranges[2 * i + 1] < ranges[2 * j + 1] ? ranges[2 * i + 1] : ranges[2 * j + 1];
      float s = 0.0f;
      for (int k = lo; k < hi; ++k) s += ri[k] * rj[k];
      out[static_cast<size_t>(i) * rows + j] = s;
    }
  }
  for (int i = 0; i < rows; ++i)
    for (int j = i + 1; j < rows; ++j)
      out[static_cast<size_t>(j) * rows + i] = out[static_cast<size_t>(i) * rows + j];
}

void matrixMulTranspose(const float* A, int rowsA, int colsA, const float* B, int rowsB,
                        float* out, int* ranges) {
  for (int i = 0; i < rowsA; ++i) {
    const float* a = A + static_cast<size_t>(i) * colsA;
    for (int j = 0; j < rowsB; ++j) {
      const float* b = B + static_cast<size_t>(j) * colsA;
      float s = 0.0f;
      for (int k = ranges[2 * i]; k < ranges[2 * i + 1]; ++k) s += a[k] * b[k];
      out[static_cast<size_t>(i) * rowsB + j] = s;
    }
  }
}
