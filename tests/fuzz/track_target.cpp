// One tracking sweep through the exported interface.
//
// Input: a configuration block, then per viewfinder frame its kind, rotation, flags and
// motion; frames of kind 2 carry their own pixels. Generated frames are windows of one
// textured scene moving by the given steps, so that the tracker finds blobs to follow.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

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
constexpr Size kSizes[] = {{160, 120}, {320, 240}, {120, 160}, {176, 144},
                           {162, 90},  {66, 50},   {16, 16},   {2, 2}};
// Indexed by the top two bits of c1, whose whole value also sets the frame count.
constexpr float kFov[] = {65.0f, 0.0f, 179.0f, -30.0f};
constexpr uint32_t kFlags[] = {0, 0, 0, 0, 0, OVRA_PANO_FLAG_RESET, OVRA_PANO_FLAG_LAST_FRAME, 3};

// The image's pointer leads into the bytes beside it, and a request holds the address of the
// image. Each Frame therefore sits behind a unique_ptr, so that growth of the vector moves
// neither.
struct Frame {
  std::vector<uint8_t> bytes;
  _Image image{};
};

int onTracked(int, TrackingOutput, void* user, void*) {
  static_cast<std::atomic<int>*>(user)->fetch_add(1);
  return 0;
}

}  // namespace

int trackSweep(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  const uint8_t c0 = in.u8(), c1 = in.u8(), c2 = in.u8();
  const Size view = kSizes[c0 & 7];
  const bool async = (c0 >> 3) & 1;
  const int pad = 2 * ((c0 >> 4) & 3);  // row padding of the configured strides
  const int frames = 1 + c1 % 40;
  const uint32_t seed = c2;

  TrackingConfiguration config{};
  config.sDim.nWidth = static_cast<uint32_t>(view.w);
  config.sDim.nHeight = static_cast<uint32_t>(view.h);
  if (pad != 0) config.sDim.nStrides[0] = config.sDim.nStrides[1] = view.w + pad;
  // Only the first plane's stride is replaced; the second keeps what the padding gave it.
  if (c0 & 0x40) config.sDim.nStrides[0] = static_cast<uint32_t>(view.w / 2);  // too small
  config.clrFormat = (c0 & 0x80) ? static_cast<ColorFormat>(c2) : OVRA_COLORFORMAT_YUV_NV21;
  config.cameraFOV = kFov[(c1 >> 6) & 3];
  // A stride of 0 counts as packed rows, so the width stands in for it.
  const int stride = static_cast<int>(config.sDim.nStrides[0] ? config.sDim.nStrides[0]
                                                               : config.sDim.nWidth);

  std::atomic<int> done{0};
  int queued = 0;
  Context* context = Context::newInstance(static_cast<OperationMode>(0));
  if (context == nullptr) abort();
  PanoramaTracking* tracking =
      PanoramaTracking::newInstance(context, config, async ? onTracked : nullptr, &done);
  // The configuration may hold a bad stride, field of view or format, so a refusal here is an
  // accepted outcome and only the context is released.
  if (tracking == nullptr) {
    Context::deleteInstance(context);
    return 0;
  }
  std::vector<std::unique_ptr<Frame>> kept;
  int left = 0, top = 0;
  for (int i = 0; i < frames; ++i) {
    const uint8_t kind = in.u8(), rot = in.u8(), fl = in.u8();
    // Steps are -16..15 across and -4..3 down, small against most views, so neighbouring frames
    // overlap.
    left += in.s8() / 8;
    top += in.s8() / 32;
    auto f = std::make_unique<Frame>();
    // The buffer has rows of at least the view's width, even when the configured stride is half of
    // it.
    const int rowBytes = stride > view.w ? stride : view.w;
    switch (kind & 3) {
      case 0:
      case 1:
        f->bytes = sceneNv21(seed, left, top, view.w, view.h, rowBytes);
        break;
      case 2: {  // the input's own pixels, zero past its end
        // Luma rows plus half as many chroma rows, rounded up: a 16x16 view with 16-byte rows
        // takes 16 * (16 + 8) = 384 bytes.
        f->bytes = in.bytes(static_cast<size_t>(rowBytes) * (view.h + (view.h + 1) / 2));
        f->bytes.resize(static_cast<size_t>(rowBytes) * (view.h + (view.h + 1) / 2), 0);
        break;
      }
      case 3:
        // A flat frame: with one value in every byte there is no texture to follow.
        f->bytes.assign(static_cast<size_t>(rowBytes) * (view.h + (view.h + 1) / 2), kind);
        break;
    }
    f->image.pPtr = f->bytes.data();
    f->image.sDim = config.sDim;
    f->image.clrFormat = config.clrFormat;
    TrackingInput input{};
    input.pImage = (kind & 0x80) && (fl & 0x80) ? nullptr : &f->image;
    // Values from 0xF0 up become -16..-1 and give -720..-45 degrees in steps of 45; the rest give
    // 0, 90, 180 or 270.
    input.rotation = rot >= 0xF0 ? static_cast<int8_t>(rot) * 45 : (rot & 3) * 90;
    input.flags = (fl & 0x40) ? static_cast<uint32_t>(fl) : kFlags[fl & 7];
    TrackingOutput out{};
    if (async && (kind & 0x40)) {
      // Only accepted requests are counted, because the wait below ends once that many callbacks
      // have come.
      if (tracking->Run_Async(input, nullptr) == OVRA_SUCCESS)
        ++queued;
      else
        tracking->Run_Sync(input, out);
    } else {
      tracking->Run_Sync(input, out);
    }
    // The frames stay alive until the function returns, after the tracker is deleted.
    kept.push_back(std::move(f));
  }
  if (c1 & 0x20) {
    TrackingInput last{nullptr, 0, OVRA_PANO_FLAG_LAST_FRAME};
    TrackingOutput out{};
    tracking->Run_Sync(last, out);
  }
  while (done.load() < queued) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  PanoramaTracking::deleteInstance(tracking);
  Context::deleteInstance(context);
  return 0;
}

}  // namespace ovrafuzz
