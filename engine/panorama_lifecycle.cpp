// Panorama lifecycle: init, final stitch, fetch, reset, release.
#include "engine/panorama_lifecycle.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "compose/color_matching.h"
#include "compose/gpu_warp.h"
#include "engine/engine_log.h"
#include "engine/keyframe_store.h"
#include "engine/pano_stitch_data.h"
#include "engine/registration_thread.h"
#include "engine/stitching_driver.h"
#include "engine/stitching_setup.h"
#include "gpu/dornOpenCLPlatform.h"
#include "gpu/ion_buffers.h"
#include "imageio/exif_orientation.h"
#include "pool/worker_pool.h"
#include "registration/dornImageRegisterCR.h"

namespace {

void freeDecodeBuffers(_PanoStitchData* pd) {
  dorncReleaseField(pd->decodeBufCur);
  dorncReleaseField(pd->decodeBufPrev);
  dorncReleaseField(pd->rawCopyBuf);
  dorncReleaseField(pd->rawJpegBuf);
  pd->rawCopyBytes = 0;
  pd->rawJpegBytes = 0;
}

void quitWorkers(_PanoStitchData* pd) {
  for (int i = 0; i < 100; ++i) dornQuitTaskCR(pd->taskPool, i);
}

}  // namespace

void dornInitColorCorrection(_PanoStitchData* pd) { dornColorCorrectionInitCR(pd->gammaLut); }

int dornInitializePanoStitchingGPGPUParam(_PanoStitchData* pd) {
  pd->clDevices = getDevices();
  pd->clContext = getContext();
  pd->clCmdQueue = getCmdQueue();
  pd->clProgram = getProgram();
  int r = initWarpOpenCLKernal(pd->clProgram);
  if (r != 0) {
    PANO_LOG("\nFailed to initialize kernel for warping.\n");
    PANO_LOG("\nFailed to initialize kernels.\n");
  }
  return r;
}

void dornReleasePanoStitchingGPGPUParam() { releaseWarpOpenCLKernel(); }

int OVRA_panorama_stitching_init(_PanoStitchData* pd, int viewFinderWidth, int, float focal,
                                 float pixelSize, int projection) {
  dornReleasePanoStitchingGPGPUParam();
  dornReleaseOpenclPlatformIONG();
  pd->viewFinderWidth = viewFinderWidth;
  pd->fCameraFocalLength = focal;
  pd->fCameraPixelSize = pixelSize;
  pd->projection = projection;
  pd->resultReady = 0;
  pd->rawCopyBuf = nullptr;
  pd->rawJpegBuf = nullptr;
  // The store and the gamma table come first: key frames can be fed even when the
  // platform does not come up.
  dornInitializePanoStitching(pd);
  dornInitColorCorrection(pd);
  pd->savedKeyFrame = 0;
  pd->numSrcImages = 0;
  pd->camMoveDirection = -1;
  stopThreadCR(pd->regThread);
  int r = createOpenclPlatform(projection);
  if (r != 0) {
    PANO_LOG("\nFailed to create OpenCL platform.\n");
    return r;
  }
  r = dornInitializePanoStitchingGPGPUParam(pd);
  if (r != 0) {
    PANO_LOG("\nFailed to initialize GPGPU parameters.\n");
    return r;
  }
  return 0;
}

namespace {

// Frames 0, 1, ... up to the first that did not register against its predecessor: the
// frames the placement can keep, counted in feed order.
int leadingRegistered(const _PanoStitchData* pd, int n) {
  int k = 0;
  while (k < n && pd->registrationStatus[k] != 0) ++k;
  return k;
}

void swapTriple(float* a, float* b) {
  for (int c = 0; c < 3; ++c) std::swap(a[c], b[c]);
}

// A right-to-left sweep is placed from its k leading registered frames, the last of them
// leftmost: slots 0 .. k-1 and the statistics of their pairs are put in that order, so
// that slot j is the frame camera j describes. Later slots are left out of the stitch.
void putSweepInSceneOrder(_PanoStitchData* pd, int k) {
  dornChangeImageSequenceOrderM(pd, k);
  if (pd->colorMatchDirection == 1) {
    for (int j = 0; j < k / 2; ++j)
      swapTriple(pd->overlapColorLeft[j][j + 1], pd->overlapColorLeft[k - 2 - j][k - 1 - j]);
    for (int j = 0; j < k / 2; ++j)
      swapTriple(pd->overlapColorRight[j + 1][j], pd->overlapColorRight[k - 1 - j][k - 2 - j]);
    pd->colorMatchDirection = 0;  // the statistics are in scene order now
  }
}

// Closes the sweep: stops registration, puts the frames in scene order and places them.
// Returns 0 with n the frames to stitch (0: nothing to stitch), or kStitchNoResult.
int closeSweep(_PanoStitchData* pd, int& n) {
  dornImageRegister* reg = pd->imageRegister;
  PANO_LOG(" make panorama result now");
  stopPanoramaRegCR(pd->regThread);
  waitforLocalRegistrationFinishedCR(pd->regThread);
  pd->sweepClosed = 1;
  pd->placedFrames = 0;
  if (pd->regThread->failed != 0) {
    // A frame was never registered: any placement would cut the sweep there unseen.
    PANO_LOG("Registration of the sweep did not complete, no panorama\n");
    pd->placedFrames = -1;
    freeDecodeBuffers(pd);
    return kStitchNoResult;
  }
  if (reg != nullptr) reg->dornRegistPyramidReleaseCR();
  freeDecodeBuffers(pd);
  n = pd->numSrcImages;
  pd->panoW = pd->g_zslImageWidth;
  pd->panoH = pd->g_zslImageHeight;
  PANO_LOG(
      "%s,panoW = %d, panoH = %d, g_zslImageW = %d, g_zslImageH = %d, numSrcImages = %d "
      "goodKeyframeNo = %d\n",
      "OVRA_panorama_stitching_makePanoramaResult", pd->panoW, pd->panoH, pd->g_zslImageWidth,
      pd->g_zslImageHeight, n, pd->goodKeyFrameNo);
  if (n != pd->goodKeyFrameNo) {
    PANO_LOG("goodKeyframeNo not equal with numSrcImages, use goodKeyframeNo instead!\n");
    n = pd->goodKeyFrameNo;
  }
  if (n < 0) n = 0;
  if (n > kMaxKeyFrames) n = kMaxKeyFrames;
  pd->numSrcImages = n;
  if (pd->camMoveDirection == 1) putSweepInSceneOrder(pd, leadingRegistered(pd, n));
  if (reg != nullptr && n >= 2) {
    int r;
    try {
      r = dornPanoramaStitchingInit(pd, reg, pd->numSrcImages,
                                    pd->camMoveDirection == 1 ? CAM_MOVE_RIGHT_TO_LEFT
                                                              : CAM_MOVE_LEFT_TO_RIGHT,
                                    pd->g_zslImageWidth, pd->g_zslImageHeight, pd->panoOriginX,
                                    pd->panoOriginY, pd->panoW, pd->panoH, pd->warpW, pd->warpH);
    } catch (const std::bad_alloc&) {
      PANO_LOG("Out of memory placing the frames\n");
      r = kStitchNoResult;
    }
    if (r != 0) {
      PANO_LOG("panorama stitching init fail\n");
      pd->placedFrames = -1;
      return kStitchNoResult;
    }
    n = pd->numSrcImages;
  }
  if (reg != nullptr) {
    delete reg;
    pd->imageRegister = nullptr;
  }
  pd->placedFrames = n;
  return 0;
}

}  // namespace

int OVRA_panorama_stitching_makePanoramaResult(_PanoStitchData* pd) {
  int n = 0;
  if (pd->sweepClosed == 0) {
    const int r = closeSweep(pd, n);
    if (r != 0) return r;
  } else {
    // An earlier final stitch of this sweep failed or consumed it: the frames still stored
    // are in scene order and placed, so only the stitch itself is run again.
    PANO_LOG("Final stitch of a closed sweep, %d frames placed\n", pd->placedFrames);
    if (pd->placedFrames < 0) return kStitchNoResult;
    n = pd->keyFrameData[0] != nullptr ? pd->placedFrames : 0;
  }
  if (n < 1) {
    PANO_LOG("No key frame to stitch, no panorama\n");
    pd->camMoveDirection = -1;
    return kStitchNothing;
  }
  dornInitializeThreadListCR(pd->taskPool, 4);
  if (pd->resultData != nullptr) {
    free(pd->resultData);
    pd->resultData = nullptr;
    pd->resultReady = 0;
    pd->resultSize = 0;
  }
  int size = 0;
  unsigned char* jpeg = nullptr;
  try {
    jpeg = dornPanoramaStitching(pd, n, pd->g_zslImageWidth, pd->g_zslImageHeight,
                                 pd->g_zslImageChannels, pd->warpW, pd->warpH, pd->panoW,
                                 pd->panoH, pd->panoOriginX, pd->panoOriginY, size,
                                 pd->projection);
  } catch (const std::bad_alloc&) {
    PANO_LOG("Out of memory stitching the panorama\n");
    jpeg = nullptr;
  }
  pd->numSrcImages = n;
  if (jpeg == nullptr || size < 2) {
    free(jpeg);
    pd->resultSize = 0;
    quitWorkers(pd);
    return kStitchNoResult;
  }
  pd->resultData = jpeg;
  pd->resultSize = static_cast<uint32_t>(size);
  if (n >= 2) {
    const size_t total = static_cast<size_t>(size) + kExifSegmentBytes;
    unsigned char* file = static_cast<unsigned char*>(malloc(total));
    if (file == nullptr) {
      free(jpeg);
      pd->resultData = nullptr;
      pd->resultSize = 0;
      PANO_LOG("panoStitchingFeed fail to allocate %ld bytes for file reading\n",
               static_cast<long>(total));
      quitWorkers(pd);
      return kStitchNoResult;
    }
    dornInsertExifOrientation(jpeg, static_cast<size_t>(size), pd->directionAngle, file);
    free(jpeg);
    pd->resultData = file;
    pd->resultSize = static_cast<uint32_t>(total);
  }
  pd->resultReady = 1;
  quitWorkers(pd);
  pd->camMoveDirection = -1;
  return 0;
}

int OVRA_panorama_stitching_getPanoramaResult(_PanoStitchData* pd, unsigned char* dst,
                                              unsigned int* pSize) {
  if (pd->resultReady == 0) {
    *pSize = 0;
    return kFetchNoResult;
  }
  if (dst == nullptr) {
    *pSize = pd->resultSize;
    return 0;
  }
  std::memcpy(dst, pd->resultData, pd->resultSize);
  *pSize = pd->resultSize;
  free(pd->resultData);
  pd->resultData = nullptr;
  pd->resultReady = 0;
  pd->resultSize = 0;
  return 0;
}

void OVRA_panorama_stitching_reset(_PanoStitchData* pd) {
  pd->savedKeyFrame = 0;
  pd->numSrcImages = 0;
  pd->camMoveDirection = -1;
  pd->resultReady = 0;
  pd->sweepClosed = 0;
  pd->placedFrames = 0;
  stopThreadCR(pd->regThread);
  dornFreeKeyFrameStore(pd);
}

int OVRA_panorama_stitching_release(_PanoStitchData* pd) {
  stopThreadCR(pd->regThread);
  quitWorkers(pd);
  dornFreeKeyFrameStore(pd);
  freeDecodeBuffers(pd);
  if (pd->rotationBuffer != nullptr) {
    clIonMemFree(pd->rotationBuffer);
    pd->rotationBuffer = nullptr;
  }
  delete pd->imageRegister;
  pd->imageRegister = nullptr;
  free(pd->resultData);
  pd->resultData = nullptr;
  pd->resultReady = 0;
  pd->resultSize = 0;
  dornReleasePanoStitchingGPGPUParam();
  dornReleaseOpenclPlatformIONG();
  return 0;
}
