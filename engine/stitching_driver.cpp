// Stitching driver with its reader and writer threads.
#include "engine/stitching_driver.h"

#include <malloc.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "compose/color_correction.h"
#include "compose/color_matching.h"
#include "compose/gpu_warp.h"
#include "compose/luma_compensation.h"
#include "compose/seam_blending.h"
#include "compose/seam_finding.h"
#include "engine/engine_log.h"
#include "engine/keyframe_store.h"
#include "engine/pano_stitch_data.h"
#include "gpu/ion_buffers.h"
#include "imageio/image_rotation_kernels.h"
#include "imageio/jpeg_stream_encode.h"

namespace {

constexpr int kMaxStreamWidth = 8192;
constexpr int kMaxStreamLines = 65500;  // JPEG's largest dimension: the panorama's length

struct ReaderRecord {
  int32_t index;
  int32_t frameBytes;  // not read
  unsigned char* source;
  unsigned char* warped;
  int32_t zslW, zslH, C, warpW, warpH, projection;
  _PanoStitchData* pd;
};

struct WriterRecord {
  int32_t width;  // line width (= warpH)
  int32_t warpW;  // handed on, not read by the encoder
  int32_t count;
  unsigned char* luma;
  unsigned char* chroma;
  jpeg_compress_struct* compressor;
  JpegLineContext* lineContext;
  _PanoStitchData* pd;
};

void setBusy(pthread_mutex_t* m, int32_t* flag, int32_t v) {
  pthread_mutex_lock(m);
  *flag = v;
  pthread_mutex_unlock(m);
}

// Waits until the thread has cleared its flag, then joins it.
void waitAndJoin(pthread_mutex_t* m, int32_t* flag, pthread_t* thread, bool* running) {
  if (!*running) return;
  for (;;) {
    pthread_mutex_lock(m);
    const int32_t busy = *flag;
    pthread_mutex_unlock(m);
    if (busy == 0) break;
    usleep(1000);
  }
  pthread_join(*thread, nullptr);
  *running = false;
}

// Every buffer of one stitch; released in one place on every path.
struct DriverBuffers {
  int32_t* seam = nullptr;
  int16_t* seamDiff = nullptr;
  int32_t* pairSeams = nullptr;
  unsigned char* source = nullptr;
  unsigned char* readerSource = nullptr;
  unsigned char* prev = nullptr;
  unsigned char* readerWarped = nullptr;
  unsigned char* cur = nullptr;
  unsigned char* lines = nullptr;
  bool mutexes = false;

  void release(_PanoStitchData* pd) {
    if (mutexes) {
      pthread_mutex_destroy(&pd->readMutex);
      pthread_mutex_destroy(&pd->writeMutex);
      mutexes = false;
    }
    free(lines);
    for (unsigned char** p : {&readerSource, &source, &prev, &cur, &readerWarped}) {
      if (*p != nullptr) clIonMemFree(*p);
      *p = nullptr;
    }
    free(seam);
    free(seamDiff);
    free(pairSeams);
    lines = nullptr;
    seam = nullptr;
    seamDiff = nullptr;
    pairSeams = nullptr;
  }
};

// Frees what a stitch consumes whatever its outcome: the stored copies and the rotation
// buffer.
void releaseSweep(_PanoStitchData* pd) {
  dornFreeKeyFrameStore(pd);
  if (pd->rotationBuffer != nullptr) {
    clIonMemFree(pd->rotationBuffer);
    pd->rotationBuffer = nullptr;
  }
}

unsigned char* oneFrameResult(_PanoStitchData* pd, int& size) {
  unsigned char* copy = nullptr;
  size = static_cast<int>(pd->keyFrameSize[0]);
  if (pd->keyFrameData[0] != nullptr && size > 0) {
    copy = static_cast<unsigned char*>(malloc(static_cast<size_t>(size)));
    if (copy != nullptr) std::memcpy(copy, pd->keyFrameData[0], static_cast<size_t>(size));
  }
  if (copy == nullptr) size = 0;
  return copy;
}

unsigned char* ionFrame(int bytes, bool zero) {
  unsigned char* p = static_cast<unsigned char*>(clIonMemAlloc(bytes, 128));
  if (p != nullptr && zero) std::memset(p, 0, static_cast<size_t>(bytes));
  return p;
}

void swapTriple(float* a, float* b) {
  for (int c = 0; c < 3; ++c) {
    float t = a[c];
    a[c] = b[c];
    b[c] = t;
  }
}

// Pair statistics recorded right to left are put in the stitch's left-to-right order.
void reverseColorStatistics(_PanoStitchData* pd, int n) {
  for (int k = 0; k < n / 2; ++k)
    swapTriple(pd->overlapColorLeft[k][k + 1], pd->overlapColorLeft[n - 2 - k][n - 1 - k]);
  for (int k = 0; k < n / 2; ++k)
    swapTriple(pd->overlapColorRight[k + 1][k], pd->overlapColorRight[n - 1 - k][n - 2 - k]);
}

// Seam differences (previous minus current) per row and the seam as panorama columns.
void seamDifferences(const unsigned char* P, const unsigned char* Q, const int32_t* s, int dx,
                     int offset, int warpW, int warpH, int32_t* seam, int16_t* dY, int16_t* dV,
                     int16_t* dU) {
  const size_t u = static_cast<size_t>(warpW) * warpH;
  for (int r = 0; r < warpH; ++r) {
    const size_t row = static_cast<size_t>(r) * warpW;
    seam[r] = s[r] + offset;
    dY[r] = static_cast<int16_t>(P[row + dx + s[r]] - Q[row + s[r]]);
    if ((r & 1) == 0) {
      const size_t c = u + static_cast<size_t>(r / 2) * warpW;
      const size_t pc = c + ((s[r] + dx) & ~1);
      const size_t qc = c + (s[r] & ~1);
      dV[r] = static_cast<int16_t>(P[pc] - Q[qc]);
      dU[r] = static_cast<int16_t>(P[pc + 1] - Q[qc + 1]);
    } else {
      dV[r] = dV[r - 1];
      dU[r] = dU[r - 1];
    }
  }
}

// Left of the seam the current frame takes the previous frame's pixels.
void composeLeftOfSeam(const unsigned char* P, unsigned char* Q, const int32_t* s, int dx,
                       int warpW, int warpH) {
  const size_t u = static_cast<size_t>(warpW) * warpH;
  for (int r = 0; r < warpH; ++r) {
    const size_t row = static_cast<size_t>(r) * warpW;
    std::memcpy(Q + row, P + row + dx, static_cast<size_t>(s[r]) + 1);
  }
  for (int r = 0; r < warpH; r += 2) {
    const size_t c = u + static_cast<size_t>(r / 2) * warpW;
    const size_t bytes = static_cast<size_t>((s[r] + (2 | (dx & 1))) & ~1);
    std::memcpy(Q + c, P + c + (dx & ~1), bytes);
  }
}

}  // namespace

void* readImageFileM(void* arg) {
  ReaderRecord* rec = static_cast<ReaderRecord*>(arg);
  _PanoStitchData* pd = rec->pd;
  dornDecodeJpegStream2ImageData(pd, rec->index, rec->source);
  dornImageColorCorrectionV(rec->index, rec->source, rec->zslW, rec->zslH, pd->colorGamma);
  if (rec->index >= 2) {
    PANO_LOG("Image warping with ION memory GPU  implementaion\n");
    dornImageWarpingOperationSingleG(pd, rec->index, rec->warpW, rec->warpH, rec->zslW, rec->zslH,
                                     1, pd->clCmdQueue, rec->source, rec->warped,
                                     pd->warpTransMatrix, pd->frameHomography[rec->index],
                                     pd->boundingBoxes[rec->index], rec->projection);
  }
  setBusy(&pd->readMutex, &pd->readBusy, 0);
  return nullptr;
}

void* writeImageFileM(void* arg) {
  WriterRecord* rec = static_cast<WriterRecord*>(arg);
  for (int l = 0; l < rec->count; ++l) {
    ovraStreamJpegYUV420spOneLine(rec->width, rec->warpW, 0,
                                  rec->luma + static_cast<size_t>(rec->width) * l,
                                  rec->chroma + static_cast<size_t>(rec->width) * (l / 2),
                                  rec->compressor, rec->lineContext);
  }
  setBusy(&rec->pd->writeMutex, &rec->pd->writeBusy, 0);
  return nullptr;
}

unsigned char* dornPanoramaStitching(_PanoStitchData* pd, int& n, int zslW, int zslH, int C,
                                     int warpW, int warpH, int, int panoH, int, int, int& size,
                                     int projection) {
  PANO_LOG(
      "\n Start panorama stitching with OpenCL GPGPU, ARM NEON, Vorn, CPU-C, and ION memory on "
      "Android platform: \n");
  size = 0;
#if defined(__GLIBC__)
  // The sweep's registration buffers were freed just before; glibc keeps freed blocks of a
  // thread's arena resident, and the stitch would stack its frames on top. Hand them back.
  malloc_trim(0);
#endif
  DriverBuffers b;
  const bool geometryOk = warpW >= 16 && warpH >= 16 && (warpW & 15) == 0 &&
                          (warpH & 15) == 0 && warpH <= kMaxStreamWidth &&
                          warpW <= kMaxStreamLines && zslW >= 2 && zslH >= 2 && n >= 1 &&
                          n <= kMaxKeyFrames &&
                          (n == 1 || static_cast<int64_t>(pd->warpOffsetX[n - 1]) -
                                             pd->warpOffsetX[0] + warpW <=
                                         kMaxStreamLines);
  const int rows = geometryOk ? warpH : 1;
  b.seam = static_cast<int32_t*>(malloc(sizeof(int32_t) * rows));
  if (b.seam == nullptr) {
    PANO_LOG("Can not allocate memory space for opt seam\n");
    return nullptr;
  }
  b.seamDiff = static_cast<int16_t*>(malloc(sizeof(int16_t) * 3 * rows));
  if (b.seamDiff == nullptr) {
    PANO_LOG("Can not allocate memory space for seam color diff\n");
    b.release(pd);
    return nullptr;
  }
  b.pairSeams = static_cast<int32_t*>(malloc(sizeof(int32_t) * kMaxKeyFrames * rows));
  if (b.pairSeams == nullptr) {
    PANO_LOG("Can not allocate memory space for vec seam data\n");
    b.release(pd);
    return nullptr;
  }
  if (n <= 1 || !geometryOk) {
    if (n > 1) PANO_LOG("Warped frame size %dx%d cannot be stitched\n", warpW, warpH);
    n = 1;
    unsigned char* copy = oneFrameResult(pd, size);
    releaseSweep(pd);
    b.release(pd);
    return copy;
  }
  const int* off = pd->warpOffsetX;
  const int span = off[n - 1] - off[0];
  const int Hj = (span + warpW) & ~15;
  if (panoH != warpH)
    PANO_LOG("Panorama height %d differs from the warped height %d, streaming %d\n", panoH, warpH,
             warpH);
  jpeg_compress_struct* compressor = nullptr;
  jpeg_error_mgr* errorManager = nullptr;
  JpegLineContext* lineContext = nullptr;
  unsigned char* jpeg =
      ovraStreamJpegYUV420spStart(warpH, Hj, C, 80, &compressor, &errorManager, &lineContext);
  if (jpeg == nullptr) {
    PANO_LOG("Can not allocate memory space for panorama jpeg encoding.\n");
    n = 1;
    unsigned char* copy = oneFrameResult(pd, size);
    releaseSweep(pd);
    b.release(pd);
    return copy;
  }
  auto fail = [&]() -> unsigned char* {
    ovraStreamJpegYUV420spEnd(compressor, errorManager, lineContext);
    free(jpeg);
    b.release(pd);
    size = 0;
    return nullptr;
  };
  const int srcBytes = (zslW * zslH * C) / 2;
  const int warpBytes = (warpW * warpH * C) / 2;
  b.source = ionFrame(srcBytes, true);
  if (b.source == nullptr) {
    PANO_LOG("Can not allocate memory space for source image data\n");
    return fail();
  }
  b.prev = ionFrame(warpBytes, true);
  if (b.prev == nullptr) {
    PANO_LOG("Failed to allocate memory for previous source images.\n");
    return fail();
  }
  b.readerWarped = ionFrame(warpBytes, false);
  if (b.readerWarped == nullptr) {
    PANO_LOG("Failed to allocate memory for previous source images.\n");
    return fail();
  }
  b.readerSource = ionFrame(srcBytes, false);
  if (b.readerSource == nullptr) {
    PANO_LOG("Failed to allocate memory for previous source images.\n");
    return fail();
  }
  b.cur = ionFrame(warpBytes, true);
  if (b.cur == nullptr) {
    PANO_LOG("Failed to allocate memory for current source images.\n");
    return fail();
  }
  if (pthread_mutex_init(&pd->readMutex, nullptr) != 0) {
    PANO_LOG("Can not create mutex.\n");
    return fail();
  }
  if (pthread_mutex_init(&pd->writeMutex, nullptr) != 0) {
    pthread_mutex_destroy(&pd->readMutex);
    PANO_LOG("Can not create mutex.\n");
    return fail();
  }
  b.mutexes = true;

  int first[4] = {0, warpH / 4, warpH / 2, 3 * warpH / 4};
  int end[4] = {warpH / 4, warpH / 2, 3 * warpH / 4, warpH};
  unsigned char* images[kMaxKeyFrames] = {};
  int widths[kMaxKeyFrames] = {};
  int heights[kMaxKeyFrames] = {};
  int* seams[kMaxKeyFrames] = {};
  for (int k = 0; k + 1 < n; ++k) {
    widths[k] = warpW - (off[k + 1] - off[k]);
    heights[k] = warpH;
    seams[k] = b.pairSeams + static_cast<size_t>(k + 1) * warpH;
  }
  for (int i = 1; i < n; ++i) {
    pd->overlapStartX[i][i - 1] = 0;
    pd->overlapEndX[i][i - 1] = warpW - (off[i] - off[i - 1]);
  }
  b.lines = static_cast<unsigned char*>(malloc(static_cast<size_t>(warpW) * warpH * 3 / 2));
  if (b.lines == nullptr) {
    PANO_LOG("Can not allocate memory space for panorama jpeg encoding.\n");
    return fail();
  }
  pd->writeBusy = 0;
  pd->readBusy = 0;

  PANO_LOG("global color matching \n");
  if (pd->colorMatchDirection == 1) reverseColorStatistics(pd, n);
  if (n <= kMaxKeyFrames)
    dornGlobalColorMatchingCR(n, pd->overlapColorLeft, pd->overlapColorRight, pd->colorGamma);

  ReaderRecord reader{};
  WriterRecord writer{};
  pthread_t readerThread{};
  pthread_t writerThread{};
  bool readerRunning = false;
  bool writerRunning = false;
  auto joinAll = [&]() {
    waitAndJoin(&pd->readMutex, &pd->readBusy, &readerThread, &readerRunning);
    waitAndJoin(&pd->writeMutex, &pd->writeBusy, &writerThread, &writerRunning);
  };
  auto startWriter = [&](int count, int stripWidth) -> bool {
    setBusy(&pd->writeMutex, &pd->writeBusy, 1);
    writer = WriterRecord{warpH,   warpW, count, b.lines, b.lines + static_cast<size_t>(stripWidth) * warpH,
                          compressor, lineContext, pd};
    if (pthread_create(&writerThread, nullptr, writeImageFileM, &writer) != 0) {
      setBusy(&pd->writeMutex, &pd->writeBusy, 0);
      return false;
    }
    writerRunning = true;
    return true;
  };

  unsigned char* P = b.prev;
  unsigned char* Q = b.cur;
  int written = 0;
  for (int i = 0; i < n; ++i) {
    PANO_LOG("aImgNo = %d\n", i);
    if (i == 0) {
      dornDecodeJpegStream2ImageData(pd, 0, b.source);
      dornImageColorCorrectionV(0, b.source, zslW, zslH, pd->colorGamma);
    } else {
      waitAndJoin(&pd->readMutex, &pd->readBusy, &readerThread, &readerRunning);
      if (i == 1) {
        std::memcpy(b.source, b.readerSource, static_cast<size_t>(zslW) * zslH * 3 / 2);
      } else {
        std::memcpy(Q, b.readerWarped, static_cast<size_t>(warpBytes));
        PANO_LOG("The warp copy finished ");
      }
    }
    if (i < n - 1) {
      setBusy(&pd->readMutex, &pd->readBusy, 1);
      reader = ReaderRecord{i + 1, zslW * zslH * C, b.readerSource, b.readerWarped, zslW, zslH,
                            C,     warpW,           warpH,          projection,     pd};
      if (pthread_create(&readerThread, nullptr, readImageFileM, &reader) != 0) {
        setBusy(&pd->readMutex, &pd->readBusy, 0);
        PANO_LOG(" create read thread failed !");
        joinAll();
        return fail();
      }
      readerRunning = true;
    }
    if (i <= 1) {
      PANO_LOG("Image warping with GPGPU implementaion\n");
      dornImageWarpingOperationSingleG(pd, i, warpW, warpH, zslW, zslH, C, pd->clCmdQueue,
                                       b.source, Q, pd->warpTransMatrix, pd->frameHomography[i],
                                       pd->boundingBoxes[i], projection);
    }
    if (i >= 1) {
      const int dx = off[i] - off[i - 1];
      if (dx <= 0 || dx >= warpW) {
        PANO_LOG("Frames %d and %d do not overlap (offset %d), no seam\n", i - 1, i, dx);
      } else {
        PANO_LOG("Luma compensation %d \n", i);
        dornLocalLumaCompensationV(warpW, warpH, P, Q, dx);
        PANO_LOG("Seam finding %d \n", i);
        images[i - 1] = P;
        images[i] = Q;
        dornMultithreadSeamFindingSingleV(pd, i, images, widths, heights, seams,
                                          pd->warpOffsetX, warpW);
        int32_t* s = seams[i - 1];
        const int overlapW = warpW - dx;
        for (int r = 0; r < warpH; ++r) {
          if (s[r] < 0) s[r] = 0;
          if (s[r] > overlapW - 1) s[r] = overlapW - 1;
        }
        PANO_LOG("\nImage blending:\n");
        int16_t* dY = b.seamDiff;
        int16_t* dV = b.seamDiff + warpH;
        int16_t* dU = b.seamDiff + 2 * warpH;
        seamDifferences(P, Q, s, dx, off[i], warpW, warpH, b.seam, dY, dV, dU);
        PANO_LOG("\nbefore dornMultithreadImageBlendingV\n");
        dornMultithreadImageBlendingV(pd, b.seam, dY, dV, dU, off[i], Q, warpH, warpW, first, end);
        PANO_LOG("\after dornMultithreadImageBlendingV\n");
        composeLeftOfSeam(P, Q, s, dx, warpW, warpH);
      }
    }
    if (i < n - 1) {
      int dn = off[i + 1] - off[i];
      if (dn < 0) dn = 0;
      if (dn > warpW) dn = warpW;
      waitAndJoin(&pd->writeMutex, &pd->writeBusy, &writerThread, &writerRunning);
      const int sw = (dn + 1) & 0xFFFE;
      if (sw > 0) {
        ImageRotationYUV420SV(Q, static_cast<unsigned>(sw), static_cast<unsigned>(warpH),
                              static_cast<unsigned>(warpW), 0, b.lines,
                              static_cast<unsigned>(warpH), 90);
        if (!startWriter(dn, sw)) {
          joinAll();
          return fail();
        }
      }
      unsigned char* t = P;
      P = Q;
      Q = t;
      written += dn;
    }
  }
  int L = Hj - span;
  if (written + L > Hj) L = Hj - written;
  waitAndJoin(&pd->writeMutex, &pd->writeBusy, &writerThread, &writerRunning);
  ImageRotationYUV420SV(Q, static_cast<unsigned>(warpW), static_cast<unsigned>(warpH),
                        static_cast<unsigned>(warpW), 0, b.lines, static_cast<unsigned>(warpH), 90);
  if (L > 0 && !startWriter(L, warpW)) {
    joinAll();
    return fail();
  }
  if (L + written != Hj) PANO_LOG("wrote jpeg lines error, acctuall wrote %d", L + written);
  waitAndJoin(&pd->writeMutex, &pd->writeBusy, &writerThread, &writerRunning);
  size = ovraStreamJpegYUV420spEnd(compressor, errorManager, lineContext);
  b.release(pd);
  releaseSweep(pd);
  PANO_LOG(
      "\nCompleted panorama stitching with OpenCL GPGPU, ARM NEON, Vorn, CPU-C, and ION memory on "
      "Android platform: \n");
  if (size <= 0) {
    free(jpeg);
    size = 0;
    return nullptr;
  }
  return jpeg;
}
