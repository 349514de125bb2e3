// One short stitching sweep through the exported interface.
//
// Input: a configuration byte block, then per key frame its kind, rotation, flags,
// direction and motion; JPEG frames of kind 2 carry their own bytes. Generated frames
// are windows of one textured scene, so that consecutive frames overlap and register.
#include <atomic>
#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include <jpeglib.h>

#include "fuzz_input.h"
#include "fuzz_scene.h"
#include "fuzz_targets.h"
#include "ovra/ovraPanorama.h"

namespace ovrafuzz {
namespace {

using namespace OVRA;

struct Size {
  int w, h;
};
// Key-frame sizes: landscape, portrait, odd and tiny ones among them.
constexpr Size kSizes[] = {{160, 120}, {320, 240}, {240, 320}, {176, 144},
                           {322, 182}, {161, 121}, {64, 48},   {32, 32}};
constexpr uint32_t kFlags[] = {0, 0, 0, 0, OVRA_PANO_FLAG_RESET, OVRA_PANO_FLAG_LAST_FRAME, 3,
                               0x80000000u};
constexpr float kFocal[] = {0.0f, 3.9f, 26.0f, -1.0f};
constexpr float kPixel[] = {0.0f, 0.0014f, 1e-9f, -1.0f};

[[noreturn]] void fail(const char* what, unsigned value) {
  fprintf(stderr, "stitch target: %s (%u)\n", what, value);
  abort();
}

struct StrictError {
  jpeg_error_mgr mgr;
  jmp_buf jump;
};
void strictExit(j_common_ptr info) { longjmp(reinterpret_cast<StrictError*>(info->err)->jump, 1); }
// Any warning (corrupt data, premature end) makes the stream unacceptable.
void strictMessage(j_common_ptr info, int level) {
  if (level < 0) longjmp(reinterpret_cast<StrictError*>(info->err)->jump, 1);
}

// A panorama reported as success must be a whole, clean JPEG.
void decodeStrictly(std::vector<uint8_t>& file) {
  jpeg_decompress_struct info;
  StrictError err;
  info.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = strictExit;
  err.mgr.emit_message = strictMessage;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&info);
    fail("fetched panorama is not a clean JPEG, bytes", static_cast<unsigned>(file.size()));
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, file.data(), file.size());
  jpeg_read_header(&info, TRUE);
  jpeg_start_decompress(&info);
  if (info.output_width == 0 || info.output_height == 0) fail("empty panorama", 0);
  std::vector<uint8_t> row(static_cast<size_t>(info.output_width) * info.output_components);
  while (info.output_scanline < info.output_height) {
    JSAMPROW p = row.data();
    jpeg_read_scanlines(&info, &p, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
}

// Everything a request points to, kept until the instance is gone (asynchronous requests
// read it later).
struct Frame {
  std::vector<uint8_t> bytes;
  _Image image{};
  _KeyFrameJPEG jpeg{};
  _KeyFrame key{};
};

int onDone(int, StitchingOutput, void* user, void*) {
  static_cast<std::atomic<int>*>(user)->fetch_add(1);
  return 0;
}

}  // namespace

int stitchSweep(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  const uint8_t c0 = in.u8(), c1 = in.u8(), c2 = in.u8();
  const Size key = kSizes[c0 & 7];
  const int scaleDown = 1 + ((c0 >> 3) & 1);  // viewfinder half the key frame's size
  const bool async = (c0 >> 4) & 1;
  const bool fetchShort = (c0 >> 5) & 1;
  const bool explicitLast = (c0 >> 6) & 1;  // end with a request of its own, no image
  const bool noEnd = (c0 >> 7) & 1;
  const int frames = 1 + c1 % 5;
  const uint32_t seed = c2;

  StitchingConfiguration config{};
  config.sDim.nWidth = static_cast<uint32_t>(key.w / scaleDown);
  config.sDim.nHeight = static_cast<uint32_t>(key.h / scaleDown);
  const uint8_t c3 = in.u8();
  config.projection = c3 & 1;
  config.fCameraFocalLength = kFocal[(c3 >> 1) & 3];
  config.fCameraPixelSize = kPixel[(c3 >> 3) & 3];

  std::atomic<int> done{0};
  int queued = 0;
  Context* context = Context::newInstance(static_cast<OperationMode>(0));
  if (context == nullptr) fail("no context", 0);
  PanoramaStitching* stitching =
      PanoramaStitching::newInstance(context, config, async ? onDone : nullptr, &done);
  if (stitching == nullptr) {
    Context::deleteInstance(context);
    return 0;
  }

  std::vector<std::unique_ptr<Frame>> kept;
  int left = 0, top = 0;  // scene position of the current key frame
  for (int i = 0; i < frames; ++i) {
    const uint8_t kind = in.u8(), rot = in.u8(), fl = in.u8(), dir = in.u8();
    const int dx = in.s8(), dy = in.s8();
    if (i > 0) {
      left += dx;
      top += dy / 4;
    }
    auto f = std::make_unique<Frame>();
    int w = key.w, h = key.h;
    if ((rot & 3) == 1 || (rot & 3) == 3) std::swap(w, h);  // the sensor's own orientation
    switch (kind & 3) {
      case 0:
      case 3: {  // NV21, packed or with padded rows
        const int stride = (kind & 3) == 3 ? w + 2 * (kind >> 4) : w;
        f->bytes = sceneNv21(seed, left, top, w, h, stride);
        f->image.pPtr = f->bytes.data();
        f->image.sDim.nWidth = static_cast<uint32_t>(w);
        f->image.sDim.nHeight = static_cast<uint32_t>(h);
        if (!(kind & 4)) f->image.sDim.nStrides[0] = f->image.sDim.nStrides[1] = stride;
        f->image.clrFormat = (kind & 8) ? static_cast<ColorFormat>(kind) : OVRA_COLORFORMAT_YUV_NV21;
        f->key.type = OVRA_KEYFRAMETYPE_RAW;
        f->key.u.pKeyFrameRaw = &f->image;
        break;
      }
      case 1:
        f->bytes = sceneJpeg(seed, left, top, w, h);
        break;
      case 2: {  // the input's own bytes
        const size_t n = in.u16() % 4096;
        f->bytes = in.bytes(n);
        break;
      }
    }
    if ((kind & 3) == 1 || (kind & 3) == 2) {
      f->jpeg.pData = f->bytes.empty() ? nullptr : f->bytes.data();
      f->jpeg.size = static_cast<uint32_t>(f->bytes.size());
      f->key.type = (kind & 0x40) ? static_cast<KeyFrameType>(kind) : OVRA_KEYFRAMETYPE_JPEG;
      f->key.u.pKeyFrameJPEG = &f->jpeg;
    }
    f->key.rotation = rot >= 0xF0 ? static_cast<int8_t>(rot) * 45 : (rot & 3) * 90;
    StitchingInput input{};
    input.pImage = (kind & 0x80) && (kind & 0x20) ? nullptr : &f->key;
    if (dir >= 0xF8) {  // positions as a careless caller might give them
      input.x = in.s32();
      input.y = in.s32();
    } else {
      input.x = -left / scaleDown;
      input.y = -top / scaleDown;
    }
    input.flags = kFlags[fl & 7];
    if (i == frames - 1 && !explicitLast && !noEnd) input.flags = OVRA_PANO_FLAG_LAST_FRAME;
    input.direction = (dir & 3) == 3 ? -1 : (dir & 3) == 2 ? OVRA_PANO_DIRECTION_VERTICAL
                                                          : OVRA_PANO_DIRECTION_HORIZONTAL;
    if (dir >= 0xF0 && dir < 0xF8) input.direction = static_cast<int8_t>(dir);
    StitchingOutput out;
    if (async && (fl & 0x80)) {
      if (stitching->Run_Async(input, nullptr) == OVRA_SUCCESS)
        ++queued;
      else
        stitching->Run_Sync(input, out);
    } else {
      stitching->Run_Sync(input, out);
    }
    kept.push_back(std::move(f));
  }
  if (explicitLast && !noEnd) {
    StitchingInput last{nullptr, 0, 0, OVRA_PANO_FLAG_LAST_FRAME, OVRA_PANO_DIRECTION_HORIZONTAL};
    StitchingOutput out;
    stitching->Run_Sync(last, out);
  }
  // The fetch must not overlap a final stitch: wait for every queued request's callback.
  while (done.load() < queued) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  {
    unsigned int need = 0;
    if (stitching->GetPanoramaResult(nullptr, &need) == OVRA_SUCCESS && need > 0) {
      if (fetchShort) {
        // A buffer declared one byte short must not be written past.
        std::vector<uint8_t> small(need - 1);
        unsigned int cap = need - 1;
        stitching->GetPanoramaResult(small.empty() ? nullptr : small.data(), &cap);
      }
      std::vector<uint8_t> file(need);
      unsigned int got = need;
      const int status = stitching->GetPanoramaResult(file.data(), &got);
      if (status == OVRA_SUCCESS) {
        if (got == 0 || got > need) fail("fetch size", got);
        file.resize(got);
        decodeStrictly(file);
      }
    }
  }
  PanoramaStitching::deleteInstance(stitching);
  Context::deleteInstance(context);
  return 0;
}

}  // namespace ovrafuzz
