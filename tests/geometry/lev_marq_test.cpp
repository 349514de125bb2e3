// Levenberg-Marquardt state machine (damping sequence, stop rules, single iteration), a
// small least-squares fit with a parameter no error depends on, and the banded products.
#include "geometry/lev_marq.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

using Mat = ovraMat_<float>;

namespace {

// Line fit e_k = p0 x_k + p1 - y_k; p2 enters no error.
struct LineFit {
  std::vector<float> x{0, 1, 2, 3, 4, 5}, y{1.1f, 2.9f, 5.2f, 6.8f, 9.1f, 11.0f};
  void fill(const Mat* p, Mat* J, Mat* err, int* ranges) const {
    const int k = static_cast<int>(x.size());
    for (int i = 0; i < k; ++i) err->data[i] = p->data[0] * x[i] + p->data[1] - y[i];
    if (J != nullptr) {
      for (int i = 0; i < k; ++i) {
        J->at(0, i) = x[i];
        J->at(1, i) = 1;
        J->at(2, i) = 0;
      }
      for (int r = 0; r < 3; ++r) {
        ranges[2 * r] = 0;
        ranges[2 * r + 1] = k;
      }
    }
  }
};

TEST(LevMarq, FitsWithAParameterNoErrorDependsOn) {
  LineFit fit;
  ovraLevMarq lm(1, 3, 6, 50, 1e-12f);
  lm.param->data[2] = 0.25f;
  const Mat* p = nullptr;
  Mat* J = nullptr;
  Mat* err = nullptr;
  int iters = 0, *ranges = nullptr;
  int guard = 0;
  while (lm.update(p, J, err, iters, ranges) && err != nullptr && ++guard < 1000)
    fit.fill(p, J, err, ranges);
  ASSERT_LT(guard, 1000);
  // Least squares through the six points: slope 34.85 / 17.5, intercept 1.038095.
  EXPECT_NEAR(lm.param->data[0], 1.991429f, 1e-4f);
  EXPECT_NEAR(lm.param->data[1], 1.038095f, 1e-4f);
  EXPECT_EQ(lm.param->data[2], 0.25f);  // no step along a direction without errors
  EXPECT_GE(iters, 1);
}

// Drives the machine by hand: J is filled with a fixed well-posed pattern, err by `errAt`.
struct Machine {
  ovraLevMarq lm;
  const Mat* p = nullptr;
  Mat* J = nullptr;
  Mat* err = nullptr;
  int iters = 0;
  int* ranges = nullptr;
  explicit Machine(int maxIter, float eps) : lm(1, 2, 4, maxIter, eps) {}
  bool step(float errValue) {
    bool more = lm.update(p, J, err, iters, ranges);
    if (J != nullptr) {
      for (int e = 0; e < 4; ++e) {
        J->at(0, e) = static_cast<float>(e + 1);
        J->at(1, e) = 1.0f;
      }
      for (int r = 0; r < 2; ++r) {
        ranges[2 * r] = 0;
        ranges[2 * r + 1] = 4;
      }
    }
    if (err != nullptr)
      for (int e = 0; e < 4; ++e) err->data[e] = errValue;
    return more;
  }
};

TEST(LevMarq, SingleIterationEndsWithDoneAndNoError) {
  Machine m(1, 0.0f);
  m.lm.param->data[0] = 1;
  m.lm.param->data[1] = 1;
  ASSERT_TRUE(m.step(1.0f));  // STARTED: J and err wanted
  EXPECT_NE(m.J, nullptr);
  ASSERT_TRUE(m.step(0.5f));  // CALC_J: trial parameters, err wanted
  EXPECT_EQ(m.J, nullptr);
  ASSERT_NE(m.err, nullptr);
  EXPECT_TRUE(m.step(0.5f));  // CHECK_ERR accepts and reaches the limit
  EXPECT_EQ(m.err, nullptr);
  EXPECT_EQ(m.iters, 1);
  EXPECT_EQ(m.lm.state, ovraLevMarq::DONE);
  EXPECT_FALSE(m.step(0.5f));
}

TEST(LevMarq, RisingErrorRaisesDampingTo16ThenAcceptsThe20th) {
  Machine m(100, 0.0f);
  m.lm.param->data[0] = 1;
  m.lm.param->data[1] = 1;
  // Each update reads the error filled after the one before it.
  m.step(1.0f);  // STARTED; the start error is 1
  m.step(2.0f);  // CALC_J: prevErrNorm from 1; the first trial error is 2
  EXPECT_EQ(m.lm.lambdaLg10, -3);
  std::vector<int> seen;
  float e = 3.0f;
  int retries = 0;
  for (;;) {
    m.step(e);
    e *= 1.5f;
    if (m.J != nullptr || m.lm.state != ovraLevMarq::CHECK_ERR) break;
    seen.push_back(m.lm.lambdaLg10);
    ++retries;
  }
  EXPECT_EQ(retries, 19);
  ASSERT_FALSE(seen.empty());
  for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], -2 + static_cast<int>(i));
  EXPECT_EQ(m.lm.lambdaLg10, 16);  // the 20th rise is accepted at the top of the range
  EXPECT_EQ(m.iters, 1);
  EXPECT_EQ(m.lm.state, ovraLevMarq::CALC_J);
}

TEST(LevMarq, AcceptedStepsLowerDampingDownTo16Below) {
  Machine m(100, 0.0f);
  m.lm.param->data[0] = 3;
  m.lm.param->data[1] = -2;
  m.step(1.0f);
  float e = 1.0f;
  std::vector<int> lambdas;
  for (int i = 0; i < 60 && m.lm.state != ovraLevMarq::DONE; ++i) {
    e *= 0.9f;
    m.step(e);
    if (m.lm.state == ovraLevMarq::CALC_J) lambdas.push_back(m.lm.lambdaLg10);
  }
  ASSERT_GE(lambdas.size(), 15u);
  for (size_t i = 0; i < lambdas.size(); ++i)
    EXPECT_EQ(lambdas[i], std::max(-4 - static_cast<int>(i), -16)) << i;
}

TEST(LevMarq, RelativeChangeRulesTheStop) {
  // From all-zero parameters with a nonzero step the relative change is infinite: go on.
  Machine on(100, 1e-3f);
  on.step(1.0f);
  on.step(1.0f);
  on.step(0.5f);
  EXPECT_EQ(on.lm.state, ovraLevMarq::CALC_J);

  // A zero Jacobian and error give a zero step from zero parameters: 0 / 0 ends the run.
  ovraLevMarq lm(1, 2, 4, 100, 1e-3f);
  const Mat* p = nullptr;
  Mat* J = nullptr;
  Mat* err = nullptr;
  int iters = 0, *ranges = nullptr;
  lm.update(p, J, err, iters, ranges);  // everything stays zero, ranges empty
  lm.update(p, J, err, iters, ranges);
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(std::isfinite(p->data[i]));
  EXPECT_TRUE(lm.update(p, J, err, iters, ranges));
  EXPECT_EQ(lm.state, ovraLevMarq::DONE);
  EXPECT_EQ(err, nullptr);
  EXPECT_EQ(iters, 1);
  EXPECT_FALSE(lm.update(p, J, err, iters, ranges));
}

TEST(LevMarq, StepIsFiniteWhenAParameterRowIsZero) {
  ovraLevMarq lm(1, 3, 2, 10, 0.0f);
  float jtj[9] = {4, 1, 0, 1, 3, 0, 0, 0, 0};  // parameter 2: no error depends on it
  for (int i = 0; i < 9; ++i) lm.JtJ->data[i] = jtj[i];
  lm.JtErr->data[0] = 1;
  lm.JtErr->data[1] = 2;
  lm.prevParam->data[2] = 5;
  lm.lambdaLg10 = -16;
  lm.step();
  // (JtJ restricted to the first two) solves to (-1/11, 7/11); prevParam is subtracted from.
  EXPECT_NEAR(lm.param->data[0], -(1.0f / 11.0f), 1e-5f);
  EXPECT_NEAR(lm.param->data[1], -(7.0f / 11.0f), 1e-5f);
  EXPECT_EQ(lm.param->data[2], 5.0f);
}

TEST(LevMarq, NoParametersRunsToTheEndWithoutAStep) {
  ovraLevMarq lm(0, 0, 2, 10, 1e-6f);
  const Mat* p = nullptr;
  Mat* J = nullptr;
  Mat* err = nullptr;
  int iters = 0, *ranges = nullptr;
  int guard = 0;
  while (lm.update(p, J, err, iters, ranges) && err != nullptr && ++guard < 100) {
    err->data[0] = 1.0f;
    err->data[1] = -2.0f;
  }
  EXPECT_LT(guard, 100);
  EXPECT_EQ(lm.state, ovraLevMarq::DONE);
  EXPECT_EQ(iters, 1);
  EXPECT_EQ(p->rows, 0);
}

TEST(BandedProducts, RangesLimitTheSums) {
  const int rows = 3, cols = 6;
  const float J[rows * cols] = {1, 2, 3, 4, 5, 6, 1, 1, 1, 1, 1, 1, -1, 2, -3, 4, -5, 6};
  float full[9], out[9];
  int fullRanges[6] = {0, 6, 0, 6, 0, 6};
  calJtJ(J, rows, cols, full, fullRanges);
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < rows; ++j) {
      float s = 0;
      for (int k = 0; k < cols; ++k) s += J[i * cols + k] * J[j * cols + k];
      EXPECT_EQ(full[i * rows + j], s);
    }
  int split[6] = {0, 2, 2, 4, 4, 6};  // disjoint
  calJtJ(J, rows, cols, out, split);
  EXPECT_EQ(out[0], 5.0f);
  EXPECT_EQ(out[4], 2.0f);
  EXPECT_EQ(out[8], 61.0f);
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < rows; ++j)
      if (i != j) {
        EXPECT_EQ(out[i * rows + j], 0.0f) << i << "," << j;
      }
  int overlap[6] = {0, 4, 2, 6, 3, 5};
  calJtJ(J, rows, cols, out, overlap);
  EXPECT_EQ(out[1], 3.0f + 4.0f);           // rows 0 and 1 over [2, 4)
  EXPECT_EQ(out[3], out[1]);                // mirrored
  EXPECT_EQ(out[2], 4.0f * 4.0f);           // rows 0 and 2 over [3, 4)
  EXPECT_EQ(out[5], 4.0f - 5.0f);           // rows 1 and 2 over [3, 5)

  const float B[2 * cols] = {1, 0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 1};
  float mt[6];
  matrixMulTranspose(J, rows, cols, B, 2, mt, overlap);
  EXPECT_EQ(mt[0], 1.0f + 3.0f);   // row 0 over [0, 4) with B0
  EXPECT_EQ(mt[1], 2.0f + 4.0f);   // with B1
  EXPECT_EQ(mt[2], 1.0f + 1.0f);   // row 1 over [2, 6) with B0: columns 2, 4
  EXPECT_EQ(mt[5], 4.0f);          // row 2 over [3, 5) with B1: column 3
  int empty[6] = {3, 3, 0, 0, 5, 2};
  matrixMulTranspose(J, rows, cols, B, 2, mt, empty);
  for (float v : mt) EXPECT_EQ(v, 0.0f);
}

}  // namespace
