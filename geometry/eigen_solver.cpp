// Householder/Givens symmetric 3x3 eigensolver.
#include "geometry/eigen_solver.h"

#include <cmath>
#include <cstring>

namespace {

// Reduces A to a tridiagonal B with one reflection, then applies 2x2 reflections that shrink the
// remaining off-diagonal entries, updating the columns of Q in step so that they end as
// eigenvectors. Every reflection flips the sign of det Q, which qProper tracks; sorting the
// eigenvalues can flip it once more, and the last eigenvector is negated when the basis would come
// out left-handed.
constexpr int kMaxSteps = 1000;
constexpr double kTolerance = 1e-7;

// Unit (cs, sn) along (u, v) with cs <= 0; (-1, 0) for the zero pair.
void unitPair(float u, float v, float& cs, float& sn) {
  // Dividing by the larger magnitude first keeps the squares in float range: (3e20, 4e20) becomes
  // (0.75, 1), inv is 0.8, and the pair (0.6, 0.8) is flipped to (-0.6, -0.8).
  float m = std::fmax(std::fabs(u), std::fabs(v));
  if (m > 0.0f) {
    float im = 1.0f / m;
    u *= im;
    v *= im;
    float inv = 1.0f / std::sqrt(u * u + v * v);
    cs = inv * u;
    sn = inv * v;
    if (cs > 0.0f) {
      cs = -cs;
      sn = -sn;
    }
  } else {
    cs = -1.0f;
    sn = 0.0f;
  }
}

// Half-angle of the reflection given by (c2, s2); s >= 1/sqrt(2).
void reflectionAngle(float c2, float s2, float& s, float& c) {
  // With c2 <= 0 from unitPair, omc is at least 1, so nothing cancels and the division by s is
  // well conditioned. Example: c2 = -0.28, s2 = 0.96 give s = 0.8, c = 0.6.
  float omc = 1.0f - c2;
  s = static_cast<float>(std::sqrt(0.5 * static_cast<double>(omc)));
  c = static_cast<float>(0.5 * static_cast<double>(s2) / static_cast<double>(s));
}

bool converged(float d0, float d1, float e) {
  return std::fabs(static_cast<double>(e)) <=
         kTolerance * (std::fabs(static_cast<double>(d0)) + std::fabs(static_cast<double>(d1)));
}

void shape(ovraMat_<float>& m, int rows, int cols) {
  if (m.rows == rows && m.cols == cols && !m.external && m.data != nullptr) {
    std::memset(m.data, 0, sizeof(float) * rows * cols);
    return;
  }
  m = ovraMat_<float>(rows, cols);
}

}  // namespace

int SymmetricEigenSolver3X3<float>::operator()(const ovraMat_<float>& A, ovraMat_<float>& evals,
                                               ovraMat_<float>& evecs) const {
  const float* a = A.data;
  // A is not read after this line, so evecs may be the same matrix as A.
  const float a00 = a[0], a01 = a[1], a02 = a[2], a11 = a[4], a12 = a[5], a22 = a[8];
  float c, s;
  // This choice makes c * a02 + s * a12 zero, which is why no b02 is carried below.
  unitPair(a12, -a02, c, s);
  float Q[3][3] = {{c, s, 0}, {s, -c, 0}, {0, 0, 1}};
  bool qProper = false;
  float t0 = c * a00 + s * a01, t1 = c * a01 + s * a11;
  float b00 = c * t0 + s * t1;
  float b01 = s * t0 - c * t1;
  t0 = s * a00 - c * a01;
  t1 = s * a01 - c * a11;
  float b11 = s * t0 - c * t1;
  float b12 = s * a02 - c * a12;
  float b22 = a22;

  int steps = kMaxSteps;
  float c2, s2;
  // Each branch works on the block with the larger off-diagonal entry, so the smaller one is
  // multiplied by c, at most 1/sqrt(2) in magnitude, at every step.
  if (std::fabs(b12) <= std::fabs(b01)) {
    for (int i = 0; i < kMaxSteps; ++i) {
      unitPair(0.5f * (b00 - b11), b01, c2, s2);
      reflectionAngle(c2, s2, s, c);
      for (auto& q : Q) {
        float q0 = q[0], q1 = q[1], q2 = q[2];
        q[0] = c * q0 + s * q1;
        q[1] = q2;
        q[2] = c * q1 - s * q0;
      }
      qProper = !qProper;
      float u0 = c * b01 - s * b00, u1 = c * b11 - s * b01;
      t0 = c * b00 + s * b01;
      t1 = c * b01 + s * b11;
      float oldB12 = b12;
      b00 = c * t0 + s * t1;
      b11 = b22;
      b22 = c * u1 - s * u0;
      b01 = s * oldB12;
      b12 = c * oldB12;
      // Since |c| <= s, b12 is now no larger than b01, so testing b01 covers both; b12 is then
      // dropped and the remaining 2x2 block is diagonalised exactly.
      if (converged(b00, b11, b01)) {
        unitPair(0.5f * (b00 - b11), b01, c2, s2);
        reflectionAngle(c2, s2, s, c);
        for (auto& q : Q) {
          float q0 = q[0], q1 = q[1];
          q[0] = c * q0 + s * q1;
          q[1] = s * q0 - c * q1;
        }
        qProper = !qProper;
        t0 = c * b00 + s * b01;
        t1 = c * b01 + s * b11;
        u0 = s * b00 - c * b01;
        u1 = s * b01 - c * b11;
        b00 = c * t0 + s * t1;
        b11 = s * u0 - c * u1;
        steps = i;
        break;
      }
    }
  } else {
    // Mirror image of the loop above: the lower block is reflected, b00 moves to the middle, and
    // b01 is the entry that decays.
    for (int i = 0; i < kMaxSteps; ++i) {
      unitPair(0.5f * (b22 - b11), b12, c2, s2);
      reflectionAngle(c2, s2, s, c);
      for (auto& q : Q) {
        float q0 = q[0], q1 = q[1], q2 = q[2];
        q[0] = c * q1 - s * q2;
        q[1] = q0;
        q[2] = c * q2 + s * q1;
      }
      qProper = !qProper;
      t0 = c * b22 + s * b12;
      t1 = c * b12 + s * b11;
      float u0 = c * b12 - s * b22, u1 = c * b11 - s * b12;
      float oldB01 = b01;
      b22 = c * t0 + s * t1;
      b11 = b00;
      b00 = c * u1 - s * u0;
      b12 = s * oldB01;
      b01 = c * oldB01;
      if (converged(b11, b22, b12)) {
        unitPair(0.5f * (b11 - b22), b12, c2, s2);
        reflectionAngle(c2, s2, s, c);
        for (auto& q : Q) {
          float q1 = q[1], q2 = q[2];
          q[1] = c * q1 + s * q2;
          q[2] = s * q1 - c * q2;
        }
        qProper = !qProper;
        t0 = c * b11 + s * b12;
        t1 = c * b12 + s * b22;
        u0 = s * b11 - c * b12;
        u1 = s * b12 - c * b22;
        b11 = c * t0 + s * t1;
        b22 = s * u0 - c * u1;
        steps = i;
        break;
      }
    }
  }

  // At the step limit the closing reflection has not run, and this diagonal is sorted as it
  // stands.
  const float d[3] = {b00, b11, b22};
  int i0, i1, i2;
  // Parity of the permutation: d = (2, 5, 3) gives the order 1, 2, 0, a cyclic shift, hence even.
  bool odd;
  if (b00 >= b11) {
    if (b22 >= b11) {
      if (b22 < b00) {
        i0 = 0, i1 = 2, i2 = 1, odd = true;
      } else {
        i0 = 2, i1 = 0, i2 = 1, odd = false;
      }
    } else {
      i0 = 0, i1 = 1, i2 = 2, odd = false;
    }
  } else {
    if (b22 >= b00) {
      if (b22 >= b11) {
        i0 = 2, i1 = 1, i2 = 0, odd = true;
      } else {
        i0 = 1, i1 = 2, i2 = 0, odd = false;
      }
    } else {
      i0 = 1, i1 = 0, i2 = 2, odd = true;
    }
  }
  shape(evals, 3, 1);
  shape(evecs, 3, 3);
  const int idx[3] = {i0, i1, i2};
  for (int k = 0; k < 3; ++k) {
    evals.data[k] = d[idx[k]];
    for (int r = 0; r < 3; ++r) evecs.data[k * 3 + r] = Q[r][idx[k]];
  }
  // The sorted basis has determinant -1 exactly when these flags are equal; a negated eigenvector
  // remains an eigenvector.
  if (qProper == odd)
    for (int r = 0; r < 3; ++r) evecs.data[6 + r] = -evecs.data[6 + r];
  return steps;
}
