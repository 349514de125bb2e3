// Levenberg-Marquardt solver driven by its caller (reverse communication): each update
// moves the state machine one transition and hands out the solver's own Jacobian and/or
// error vector to be filled before the next call. The Jacobian has one row per
// parameter; ranges[2i], ranges[2i+1] bound the error columns where row i may be
// nonzero, so the normal matrix grows with the band, not with nparams^2 * nerrs.
// States: STARTED -> CALC_J (caller fills J, ranges, err) -> CHECK_ERR (caller fills
// err at the trial parameters; a worse error retries with 10x damping) -> CALC_J or DONE.
#pragma once
#include "geometry/ovra_mat.h"

class ovraLevMarq {
 public:
  enum { DONE = 0, STARTED = 1, CALC_J = 2, CHECK_ERR = 3 };

  ovraMat_<float>* prevParam = nullptr;  // nparams x 1
  ovraMat_<float>* param = nullptr;      // nparams x 1; the caller writes the start values
  ovraMat_<float>* err = nullptr;        // nerrs x 1
  ovraMat_<float>* J = nullptr;          // nparams x nerrs
  int* ranges = nullptr;                 // 2 * nparams
  ovraMat_<float>* errT = nullptr;       // 1 x nerrs view of err
  ovraMat_<float>* JtJ = nullptr;
  ovraMat_<float>* JtJN = nullptr;  // damped copy that is decomposed
  ovraMat_<float>* JtErr = nullptr;
  ovraMat_<float>* Vt = nullptr;
  ovraMat_<float>* W = nullptr;
  float prevErrNorm = 0.0f;
  float errNorm = 0.0f;
  int lambdaLg10 = 0;  // log10 of the damping, within -16 .. 16
  int maxIter = 0;
  float epsilon = 0.0f;  // stop on relative squared parameter change below this
  int state = DONE;
  int iters = 0;  // accepted iterations
  int nparams = 0;
  int nerrs = 0;  // below 1: no err/J/ranges, update must not be called
  int ncameras = 0;

  ovraLevMarq(int ncameras, int nparams, int nerrs, int maxIter, float eps);
  ~ovraLevMarq() { clear(); }
  ovraLevMarq(const ovraLevMarq&) = delete;
  ovraLevMarq& operator=(const ovraLevMarq&) = delete;

  void init(int ncameras, int nparams, int nerrs, int maxIter, float eps);
  void clear();
  // Returns false once done. J / err come back non-null when they must be filled.
  bool update(const ovraMat_<float>*& param, ovraMat_<float>*& J, ovraMat_<float>*& err,
              int& iters, int*& ranges);
  // param := prevParam - (JtJ damped)^-1 JtErr through the SVD; a singular value of at
  // most FLT_EPSILON times the largest (a direction no error depends on) gets no step.
  void step();
};

// out (rows x rows) = J * J^T summed over the overlap of the two rows' ranges.
void calJtJ(const float* J, int rows, int cols, float* out, int* ranges);
// out (rowsA x rowsB) = A * B^T, row i of A summed over its range only.
void matrixMulTranspose(const float* A, int rowsA, int colsA, const float* B, int rowsB,
                        float* out, int* ranges);
