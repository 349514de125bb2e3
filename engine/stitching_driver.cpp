// Stitching driver with its decode, reader and writer threads.
#include "engine/stitching_driver.h"

#include <malloc.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "compose/color_correction.h"
#include "compose/color_matching.h"
#include "compose/gpu_warp.h"
#include "compose/luma_compensation.h"
#include "compose/seam_blending.h"
#include "compose/seam_compositing.h"
#include "compose/seam_finding.h"
#include "engine/engine_log.h"
#include "engine/keyframe_store.h"
#include "engine/pano_stitch_data.h"
#include "gpu/cl_owners.h"
#include "imageio/image_rotation_kernels.h"
#include "imageio/jpeg_stream_encode.h"
#include "platform/util/c_buffer.h"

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
  int32_t ok;  // set by the reader: 1 when the frame was corrected and warped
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

// What the decode thread needs: it decodes frame `index` into source.
struct DecodeRecord {
  int32_t index;
  unsigned char* source;
  _PanoStitchData* pd;
  pthread_mutex_t* mutex;  // guards *busy
  int32_t* busy;
  int32_t ok;  // set by the thread: 1 when the frame was decoded
};

void setBusy(pthread_mutex_t* m, int32_t* flag, int32_t v) {
  pthread_mutex_lock(m);
  *flag = v;
  pthread_mutex_unlock(m);
}

// The decode thread.
void* decodeFrame(void* arg) {
  DecodeRecord* rec = static_cast<DecodeRecord*>(arg);
  rec->ok = dornDecodeJpegStream2ImageData(rec->pd, rec->index, rec->source) ? 1 : 0;
  setBusy(rec->mutex, rec->busy, 0);
  return nullptr;
}

// One short-lived thread of the stitch with its busy flag under a mutex. start() raises
// the flag and starts the thread, which clears the flag as its last action; join() reads
// the flag every 1 ms (the design's busy-flag poll) until it is clear, then joins. At most
// one thread per hand-off; the destructor joins a running one.
class HandOff {
 public:
  HandOff(pthread_mutex_t* mutex, int32_t* busy) : mutex_(mutex), busy_(busy) {}
  ~HandOff() { join(); }
  HandOff(const HandOff&) = delete;
  HandOff& operator=(const HandOff&) = delete;

  bool start(void* (*body)(void*), void* record) {
    setBusy(mutex_, busy_, 1);
    running_ = pthread_create(&thread_, nullptr, body, record) == 0;
    if (!running_) setBusy(mutex_, busy_, 0);
    return running_;
  }
  void join() {
    if (!running_) return;
    for (;;) {
      pthread_mutex_lock(mutex_);
      const int32_t busy = *busy_;
      pthread_mutex_unlock(mutex_);
      if (busy == 0) break;
      usleep(1000);  // the design's 1 ms busy-flag poll
    }
    pthread_join(thread_, nullptr);
    running_ = false;
  }

 private:
  pthread_mutex_t* mutex_;
  int32_t* busy_;
  pthread_t thread_{};
  bool running_ = false;
};

using ovramem::CBuffer;
// An initialised mutex, destroyed by its owner.
using MutexOwner = ovramem::Owned<pthread_mutex_t, pthread_mutex_destroy>;

MutexOwner initMutex(pthread_mutex_t* m) {
  return MutexOwner(pthread_mutex_init(m, nullptr) == 0 ? m : nullptr);
}

// Every buffer of one stitch, the decode thread's mutex and flag, and the owners of the
// three thread mutexes (the reader's and the writer's live in pd).
struct DriverBuffers {
  explicit DriverBuffers(_PanoStitchData* owner) : pd(owner) {}
  DriverBuffers(const DriverBuffers&) = delete;
  DriverBuffers& operator=(const DriverBuffers&) = delete;

  _PanoStitchData* pd;
  CBuffer<int32_t> seam;       // panorama column per row
  CBuffer<int16_t> seamDiff;   // dY, dV, dU per row
  CBuffer<int32_t> pairSeams;  // seam of pair (k, k+1) at row block k+1
  IonBlock<unsigned char> source, readerSource, prev, readerWarped, cur;
  CBuffer<unsigned char> lines;  // one strip turned on its side
  pthread_mutex_t decodeMutex{};
  int32_t decodeBusy = 0;
  MutexOwner readLock, writeLock, decodeLock;
};

// The panorama's JPEG stream: ended and its buffer freed unless finish() took both.
class JpegStream {
 public:
  JpegStream() = default;
  ~JpegStream() {
    if (out_ == nullptr) return;
    ovraStreamJpegYUV420spEnd(compressor, errorManager, lineContext);
    free(out_);
  }
  JpegStream(const JpegStream&) = delete;
  JpegStream& operator=(const JpegStream&) = delete;

  bool start(int width, int height, int components) {
    out_ = ovraStreamJpegYUV420spStart(width, height, components, 80, &compressor,
                                       &errorManager, &lineContext);
    return out_ != nullptr;
  }
  // The JPEG (malloc'd) and its length, or null and 0 when the stream failed.
  unsigned char* finish(int& size) {
    size = ovraStreamJpegYUV420spEnd(compressor, errorManager, lineContext);
    unsigned char* out = out_;
    out_ = nullptr;
    if (size > 0) return out;
    free(out);
    size = 0;
    return nullptr;
  }

  jpeg_compress_struct* compressor = nullptr;
  jpeg_error_mgr* errorManager = nullptr;
  JpegLineContext* lineContext = nullptr;

 private:
  unsigned char* out_ = nullptr;
};

// The decode, reader and writer threads of one stitch, at most one of each, with their
// records; a record is filled only once its last thread has been joined. The members'
// destructors join all three, so this must go before the buffers and the stream.
struct StitchThreads {
  explicit StitchThreads(DriverBuffers* b)
      : decoder(&b->decodeMutex, &b->decodeBusy),
        reader(&b->pd->readMutex, &b->pd->readBusy),
        writer(&b->pd->writeMutex, &b->pd->writeBusy) {}

  bool startDecoder(const DecodeRecord& record) {
    decoder.join();
    decodeRecord = record;
    return decoder.start(decodeFrame, &decodeRecord);
  }
  bool startReader(const ReaderRecord& record) {
    reader.join();
    readerRecord = record;
    return reader.start(readImageFileM, &readerRecord);
  }
  bool startWriter(const WriterRecord& record) {
    writer.join();
    writerRecord = record;
    return writer.start(writeImageFileM, &writerRecord);
  }

  DecodeRecord decodeRecord{};
  ReaderRecord readerRecord{};
  WriterRecord writerRecord{};
  HandOff decoder, reader, writer;  // after the records: joined before they go
};

// What the loop over frames shares.
struct StitchRun {
  _PanoStitchData* pd;
  DriverBuffers* b;
  JpegStream* jpeg;
  StitchThreads* threads;
  int n, zslW, zslH, C, warpW, warpH, projection;
  const int* off;  // panorama column of each warped frame
  // Frame k is decoded into sources[k % 2]. The warped frames i-1 (prev) and i (cur) and
  // the reader's output (next) rotate among the three warped-frame buffers: a warp writes
  // every byte of its output, so none is copied (a failed one leaves an older frame there,
  // as a copy of the reader's buffer did).
  unsigned char* sources[2] = {};
  unsigned char* prev = nullptr;
  unsigned char* cur = nullptr;
  unsigned char* next = nullptr;
  // The seam finder's view of the pairs; frames i-1 and i are filled in per overlap.
  unsigned char* images[kMaxKeyFrames] = {};
  int widths[kMaxKeyFrames] = {};
  int heights[kMaxKeyFrames] = {};
  int* seams[kMaxKeyFrames] = {};
  int first[4] = {};  // blending bands of rows
  int end[4] = {};
};

// A warped frame the stitch can work on: the kernels' and the blending's multiples of 16.
bool stitchableGeometry(int n, int zslW, int zslH, int warpW, int warpH) {
  return warpW >= 16 && warpH >= 16 && (warpW & 15) == 0 && (warpH & 15) == 0 && zslW >= 2 &&
         zslH >= 2 && n >= 1 && n <= kMaxKeyFrames;
}

// A warped frame the panorama JPEG can hold: its height is the JPEG's width.
bool encodableFrame(int warpW, int warpH) {
  return warpH <= kMaxStreamWidth && warpW <= kMaxStreamLines;
}

// Frames 0 .. k-1 whose strips and the last frame fit the JPEG's largest dimension.
int framesThatFit(const int* off, int n, int warpW) {
  int k = 1;
  while (k < n && static_cast<int64_t>(off[k]) - off[0] + warpW <= kMaxStreamLines) ++k;
  return k;
}

// Frees what a stitch consumes whatever its outcome: the stored copies and the rotation
// buffer.
void releaseSweep(_PanoStitchData* pd) {
  dornFreeKeyFrameStore(pd);
  if (pd->rotationBuffer != nullptr) {
    clIonMemFree(pd->rotationBuffer);
    pd->rotationBuffer = nullptr;
  }
}

// Key frame 0's own JPEG as the result (n becomes 1), the sweep released; null, with
// the sweep kept, when the copy cannot be made.
unsigned char* oneFrameResult(_PanoStitchData* pd, int& n, int& size) {
  n = 1;
  unsigned char* copy = nullptr;
  size = static_cast<int>(pd->keyFrameSize[0]);
  if (pd->keyFrameData[0] != nullptr && size > 0) {
    copy = static_cast<unsigned char*>(malloc(static_cast<size_t>(size)));
    if (copy != nullptr) std::memcpy(copy, pd->keyFrameData[0], static_cast<size_t>(size));
  }
  if (copy == nullptr) {
    PANO_LOG("Can not allocate memory space for the one-frame result\n");
    size = 0;
    return nullptr;  // the sweep stays for a retry
  }
  releaseSweep(pd);
  return copy;
}

// A frame of ION memory, zero-filled as clIonMemAlloc hands it out: writing the zeros
// again would only touch every page of it before the stitch can start.
IonBlock<unsigned char> ionFrame(int bytes) {
  return IonBlock<unsigned char>(static_cast<unsigned char*>(clIonMemAlloc(bytes, 128)));
}

bool allocateSeamBuffers(DriverBuffers* b, int rows) {
  b->seam = ovramem::mallocArray<int32_t>(static_cast<size_t>(rows));
  if (!b->seam) {
    PANO_LOG("Can not allocate memory space for opt seam\n");
    return false;
  }
  b->seamDiff = ovramem::mallocArray<int16_t>(3 * static_cast<size_t>(rows));
  if (!b->seamDiff) {
    PANO_LOG("Can not allocate memory space for seam color diff\n");
    return false;
  }
  b->pairSeams = ovramem::mallocArray<int32_t>(static_cast<size_t>(kMaxKeyFrames) * rows);
  if (!b->pairSeams) {
    PANO_LOG("Can not allocate memory space for vec seam data\n");
    return false;
  }
  return true;
}

// The five frames, the strip and the three mutexes.
bool allocateFrameBuffers(DriverBuffers* b, int srcBytes, int warpBytes, size_t lineBytes) {
  b->source = ionFrame(srcBytes);
  if (!b->source) {
    PANO_LOG("Can not allocate memory space for source image data\n");
    return false;
  }
  b->prev = ionFrame(warpBytes);
  b->readerWarped = b->prev ? ionFrame(warpBytes) : nullptr;
  b->readerSource = b->readerWarped ? ionFrame(srcBytes) : nullptr;
  if (!b->readerSource) {
    PANO_LOG("Failed to allocate memory for previous source images.\n");
    return false;
  }
  b->cur = ionFrame(warpBytes);
  if (!b->cur) {
    PANO_LOG("Failed to allocate memory for current source images.\n");
    return false;
  }
  b->readLock = initMutex(&b->pd->readMutex);
  if (b->readLock) b->writeLock = initMutex(&b->pd->writeMutex);
  if (b->writeLock) b->decodeLock = initMutex(&b->decodeMutex);
  if (!b->decodeLock) {
    PANO_LOG("Can not create mutex.\n");
    return false;
  }
  b->lines = ovramem::mallocArray<unsigned char>(lineBytes);
  if (!b->lines) {
    PANO_LOG("Can not allocate memory space for panorama jpeg encoding.\n");
    return false;
  }
  return true;
}

// The frame buffers' first roles, the seam finder's pairs and the overlaps' column ranges.
void describeRun(StitchRun* r) {
  DriverBuffers* b = r->b;
  r->sources[0] = b->source.get();
  r->sources[1] = b->readerSource.get();
  // Frames 0 and 1 go to the two zero-filled buffers, frame 2 to the reader's own.
  r->cur = b->cur.get();
  r->next = b->prev.get();
  r->prev = b->readerWarped.get();
  const int n = r->n, warpW = r->warpW, warpH = r->warpH;
  const int* off = r->off;
  const int first[4] = {0, warpH / 4, warpH / 2, 3 * warpH / 4};
  const int end[4] = {warpH / 4, warpH / 2, 3 * warpH / 4, warpH};
  std::copy(first, first + 4, r->first);
  std::copy(end, end + 4, r->end);
  for (int k = 0; k + 1 < n; ++k) {
    r->widths[k] = warpW - (off[k + 1] - off[k]);
    r->heights[k] = warpH;
    r->seams[k] = r->b->pairSeams.get() + static_cast<size_t>(k + 1) * warpH;
  }
  for (int i = 1; i < n; ++i) {
    r->pd->overlapStartX[i][i - 1] = 0;
    r->pd->overlapEndX[i][i - 1] = warpW - (off[i] - off[i - 1]);
  }
}

// Frame k (none past the last) decoded by the decode thread.
bool startDecode(StitchRun* r, int k) {
  if (k >= r->n) return true;
  if (r->threads->startDecoder(
          DecodeRecord{k, r->sources[k % 2], r->pd, &r->b->decodeMutex, &r->b->decodeBusy, 0}))
    return true;
  PANO_LOG(" create decode thread failed !");
  return false;
}

// Once frame k is decoded: the reader corrects and warps it into next, and the decoder
// goes on to frame k+1 in the source buffer frame k-1's warp has given up.
bool startReaderAndDecoder(StitchRun* r, int k) {
  r->threads->decoder.join();
  if (r->threads->decodeRecord.ok == 0) {
    PANO_LOG("Key frame %d could not be decoded, no panorama\n", k);
    return false;
  }
  if (!r->threads->startReader(ReaderRecord{k, r->zslW * r->zslH * r->C, r->sources[k % 2],
                                            r->next, r->zslW, r->zslH, r->C, r->warpW, r->warpH,
                                            r->projection, r->pd, 0})) {
    PANO_LOG(" create read thread failed !");
    return false;
  }
  return startDecode(r, k + 1);
}

// Frame 0 is decoded, corrected and warped into cur here while the decode thread reads
// frame 1 (alongside, where decodes may overlap).
bool bringFirstFrame(StitchRun* r) {
  _PanoStitchData* pd = r->pd;
  const bool alongside = !decodeUsesRotationBuffer(pd);
  if (alongside && !startDecode(r, 1)) return false;
  if (!dornDecodeJpegStream2ImageData(pd, 0, r->sources[0])) {
    PANO_LOG("Key frame 0 could not be decoded, no panorama\n");
    return false;
  }
  dornImageColorCorrectionV(0, r->sources[0], r->zslW, r->zslH, pd->colorGamma);
  if (!alongside && !startDecode(r, 1)) return false;
  PANO_LOG("Image warping with GPGPU implementaion\n");
  if (dornImageWarpingOperationSingleG(pd, 0, r->warpW, r->warpH, r->zslW, r->zslH, r->C,
                                       pd->clCmdQueue, r->sources[0], r->cur,
                                       pd->warpTransMatrix, pd->frameHomography[0],
                                       pd->boundingBoxes[0], r->projection) != 0) {
    PANO_LOG("Key frame 0 could not be warped, no panorama\n");
    return false;
  }
  return startReaderAndDecoder(r, 1);
}

// Frame i warped into cur: frame 0 by the driver, later ones by the reader. Then the
// reader starts on frame i+1 and the decoder on i+2, so that decode, correction and warp
// ahead overlap the driver's work on frame i.
bool bringFrame(StitchRun* r, int i) {
  PANO_LOG("aImgNo = %d\n", i);
  if (i == 0) return bringFirstFrame(r);
  r->threads->reader.join();
  if (r->threads->readerRecord.ok == 0) {
    PANO_LOG("Key frame %d could not be warped, no panorama\n", i);
    return false;
  }
  std::swap(r->cur, r->next);
  return i + 1 >= r->n || startReaderAndDecoder(r, i + 1);
}

// The overlap of frames i-1 (P, prev) and i (Q, cur): luma compensation, seam, blending
// across it and P's pixels left of it, all into Q. False when the seam or the blending
// could not be made.
bool composeOverlap(StitchRun* r, int i) {
  _PanoStitchData* pd = r->pd;
  unsigned char* P = r->prev;
  unsigned char* Q = r->cur;
  const int warpW = r->warpW, warpH = r->warpH;
  const int dx = r->off[i] - r->off[i - 1];
  if (dx <= 0 || dx >= warpW) {
    PANO_LOG("Frames %d and %d do not overlap (offset %d), no seam\n", i - 1, i, dx);
    return true;
  }
  PANO_LOG("Luma compensation %d \n", i);
  dornLocalLumaCompensationV(warpW, warpH, P, Q, dx);
  PANO_LOG("Seam finding %d \n", i);
  r->images[i - 1] = P;
  r->images[i] = Q;
  if (dornMultithreadSeamFindingSingleV(pd, i, r->images, r->widths, r->heights, r->seams,
                                        pd->warpOffsetX, warpW) != 0) {
    PANO_LOG("No seam between frames %d and %d, no panorama\n", i - 1, i);
    return false;
  }
  int32_t* s = r->seams[i - 1];
  clampSeamToOverlap(s, warpH, warpW - dx);
  PANO_LOG("\nImage blending:\n");
  int32_t* seam = r->b->seam.get();
  int16_t* dY = r->b->seamDiff.get();
  int16_t* dV = dY + warpH;
  int16_t* dU = dY + 2 * warpH;
  seamDifferences(P, Q, s, dx, r->off[i], warpW, warpH, seam, dY, dV, dU);
  PANO_LOG("\nbefore dornMultithreadImageBlendingV\n");
  if (dornMultithreadImageBlendingV(pd, seam, dY, dV, dU, r->off[i], Q, warpH, warpW, r->first,
                                    r->end) != 0) {
    PANO_LOG("Frames %d and %d could not be blended, no panorama\n", i - 1, i);
    return false;
  }
  PANO_LOG("\after dornMultithreadImageBlendingV\n");
  composeLeftOfSeam(P, Q, s, dx, warpW, warpH);
  return true;
}

// Columns 0 .. count-1 of cur turned on their side and handed to the writer (the turn
// covers stripW columns, count rounded up to even), once the last strip is written.
bool emitStrip(StitchRun* r, int stripW, int count) {
  r->threads->writer.join();
  if (count <= 0) return true;
  const int warpW = r->warpW, warpH = r->warpH;
  unsigned char* lines = r->b->lines.get();
  ImageRotationYUV420SV(r->cur, static_cast<unsigned>(stripW), static_cast<unsigned>(warpH),
                        static_cast<unsigned>(warpW), 0, lines, static_cast<unsigned>(warpH), 90);
  return r->threads->startWriter(WriterRecord{warpH, warpW, count, lines,
                                              lines + static_cast<size_t>(stripW) * warpH,
                                              r->jpeg->compressor, r->jpeg->lineContext, r->pd});
}

}  // namespace

void* readImageFileM(void* arg) {
  ReaderRecord* rec = static_cast<ReaderRecord*>(arg);
  _PanoStitchData* pd = rec->pd;
  dornImageColorCorrectionV(rec->index, rec->source, rec->zslW, rec->zslH, pd->colorGamma);
  PANO_LOG("Image warping with ION memory GPU  implementaion\n");
  rec->ok = dornImageWarpingOperationSingleG(pd, rec->index, rec->warpW, rec->warpH, rec->zslW,
                                             rec->zslH, 1, pd->clCmdQueue, rec->source,
                                             rec->warped, pd->warpTransMatrix,
                                             pd->frameHomography[rec->index],
                                             pd->boundingBoxes[rec->index], rec->projection) == 0
                ? 1
                : 0;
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
  const bool geometryOk = stitchableGeometry(n, zslW, zslH, warpW, warpH);
  if (n > 1 && geometryOk && !encodableFrame(warpW, warpH)) {
    PANO_LOG("Warped frame size %dx%d is beyond the panorama JPEG's limits, no panorama\n",
             warpW, warpH);
    return nullptr;
  }
  DriverBuffers b(pd);
  if (!allocateSeamBuffers(&b, geometryOk ? warpH : 1)) return nullptr;
  if (n > 1 && geometryOk) {
    const int fit = framesThatFit(pd->warpOffsetX, n, warpW);
    if (fit < n) {
      PANO_LOG("The panorama ends at frame %d: later frames would exceed the JPEG's %d lines\n",
               fit - 1, kMaxStreamLines);
      n = fit;
    }
  }
  if (n <= 1 || !geometryOk) {
    if (n > 1) PANO_LOG("Warped frame size %dx%d cannot be stitched\n", warpW, warpH);
    return oneFrameResult(pd, n, size);
  }
  const int* off = pd->warpOffsetX;
  const int span = off[n - 1] - off[0];
  const int Hj = (span + warpW) & ~15;  // JPEG lines
  if (panoH != warpH)
    PANO_LOG("Panorama height %d differs from the warped height %d, streaming %d\n", panoH, warpH,
             warpH);
  JpegStream jpeg;
  if (!jpeg.start(warpH, Hj, C)) {
    PANO_LOG("Can not allocate memory space for panorama jpeg encoding.\n");
    return nullptr;
  }
  if (!allocateFrameBuffers(&b, (zslW * zslH * C) / 2, (warpW * warpH * C) / 2,
                            static_cast<size_t>(warpW) * warpH * 3 / 2))
    return nullptr;
  StitchThreads threads(&b);  // joined before the stream and the buffers go
  StitchRun run{pd, &b, &jpeg, &threads, n, zslW, zslH, C, warpW, warpH, projection, off};
  describeRun(&run);
  pd->writeBusy = 0;
  pd->readBusy = 0;
  PANO_LOG("global color matching \n");
  if (pd->colorMatchDirection == 1)
    reverseColorStatistics(n, pd->overlapColorLeft, pd->overlapColorRight);
  dornGlobalColorMatchingCR(n, pd->overlapColorLeft, pd->overlapColorRight, pd->colorGamma);

  int written = 0;
  for (int i = 0; i < n; ++i) {
    if (!bringFrame(&run, i)) return nullptr;
    if (i >= 1 && !composeOverlap(&run, i)) return nullptr;
    if (i < n - 1) {
      const int dn = std::clamp(off[i + 1] - off[i], 0, warpW);
      if (!emitStrip(&run, (dn + 1) & 0xFFFE, dn)) return nullptr;
      std::swap(run.prev, run.cur);
      written += dn;
    }
  }
  const int L = std::min(Hj - span, Hj - written);
  if (!emitStrip(&run, warpW, L)) return nullptr;
  if (L + written != Hj) PANO_LOG("wrote jpeg lines error, acctuall wrote %d", L + written);
  threads.writer.join();
  unsigned char* out = jpeg.finish(size);
  releaseSweep(pd);
  PANO_LOG(
      "\nCompleted panorama stitching with OpenCL GPGPU, ARM NEON, Vorn, CPU-C, and ION memory on "
      "Android platform: \n");
  return out;
}
