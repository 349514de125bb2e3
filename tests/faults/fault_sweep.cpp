// The failure-injection programs' sweep.
#include "faults/fault_sweep.h"

#include <jpeglib.h>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <memory>

#include "faults/fault_injection.h"
#include "support/keyframe_sweep.h"

namespace faults {
namespace {

using namespace OVRA;

constexpr int kWidth = 320, kHeight = 180;
constexpr double kStep = 420;  // reference-viewfinder pixels between key frames

}  // namespace

// Rendered on the first call and kept for the life of the program. Without a scene the cached
// result stays empty, so ok() must be checked before feed() indexes into it.
const SweepFrames& sweepFrames() {
  static const SweepFrames frames = [] {
    SweepFrames f;
    const ovratest::KeyFrameSweep s =
        ovratest::makeKeyFrameSweep(kSweepFrames, kStep, kWidth, kHeight);
    if (!s.scene) return f;
    for (int i = 0; i < kSweepFrames; ++i) {
      // Both vectors grow together, so jpeg[i] and x[i] describe the same frame; a scene position
      // of -420.0 is stored as x = 420.
      f.jpeg.push_back(s.jpeg(i));
      // the tracker reports the scene's motion
      f.x.push_back(static_cast<int>(std::lround(-s.positions[static_cast<size_t>(i)])));
    }
    return f;
  }();
  return frames;
}

// If the context can't be made, instance_ stays null and ok() reports false. The request methods
// use instance_ unchecked, so callers test ok() first.
Stitcher::Stitcher() {
  context_ = Context::newInstance(static_cast<OperationMode>(0));
  if (context_ == nullptr) return;
  StitchingConfiguration config{};
  config.sDim.nWidth = 1920;
  config.sDim.nHeight = 1080;
  config.projection = OVRA_PANO_PROJECTION_CYLINDRICAL;
  instance_ = PanoramaStitching::newInstance(context_, config, nullptr, nullptr);
}

// The instance was created from the context, so it goes first.
Stitcher::~Stitcher() {
  PanoramaStitching::deleteInstance(instance_);
  Context::deleteInstance(context_);
}

int Stitcher::feed(int frame, bool last) {
  const SweepFrames& f = sweepFrames();
  const std::vector<uint8_t>& bytes = f.jpeg[static_cast<size_t>(frame)];
  // The descriptor points into the cached frame bytes, and the cast only drops const to fit the
  // interface's pointer type.
  _KeyFrameJPEG jpeg{const_cast<uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size())};
  _KeyFrame key{};
  key.type = OVRA_KEYFRAMETYPE_JPEG;
  key.u.pKeyFrameJPEG = &jpeg;
  StitchingInput in{&key, f.x[static_cast<size_t>(frame)], 0,
                    last ? static_cast<uint32_t>(OVRA_PANO_FLAG_LAST_FRAME) : 0u,
                    OVRA_PANO_DIRECTION_HORIZONTAL};
  StitchingOutput out;
  return instance_->Run_Sync(in, out);
}

int Stitcher::finish() {
  StitchingInput in{nullptr, 0, 0, OVRA_PANO_FLAG_LAST_FRAME, OVRA_PANO_DIRECTION_HORIZONTAL};
  StitchingOutput out;
  return instance_->Run_Sync(in, out);
}

int Stitcher::reset() {
  StitchingInput in{nullptr, 0, 0, OVRA_PANO_FLAG_RESET, OVRA_PANO_DIRECTION_HORIZONTAL};
  StitchingOutput out;
  return instance_->Run_Sync(in, out);
}

// Asks twice: a null buffer yields the size, then the second call fills a buffer of that size.
std::optional<std::vector<uint8_t>> Stitcher::take() {
  unsigned int size = 0;
  if (instance_->GetPanoramaResult(nullptr, &size) != OVRA_SUCCESS || size == 0)
    return std::nullopt;
  std::vector<uint8_t> file(size);
  if (instance_->GetPanoramaResult(file.data(), &size) != OVRA_SUCCESS) return std::nullopt;
  file.resize(size);
  return file;
}

// A non-zero from continues a sweep already begun: from = 3 feeds frames 3 and 4, with the
// last-frame flag on 4 only.
std::optional<std::vector<uint8_t>> Stitcher::sweep(int from) {
  for (int i = from; i < kSweepFrames; ++i)
    if (feed(i, i == kSweepFrames - 1) != OVRA_SUCCESS) return std::nullopt;
  return take();
}

// The temporary Stitcher is gone before this returns, but the first call must come while no other
// one exists. A failure is cached too, as an empty vector.
const std::vector<uint8_t>& cleanPanorama() {
  static const std::vector<uint8_t> pano = [] {
    Stitcher s;
    if (!s.ok()) return std::vector<uint8_t>();
    return s.sweep().value_or(std::vector<uint8_t>());
  }();
  return pano;
}

namespace {

struct StrictError {
  // Must stay the first member: strictExit casts libjpeg's jpeg_error_mgr pointer back to
  // StrictError.
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void strictExit(j_common_ptr info) {
  StrictError* e = reinterpret_cast<StrictError*>(info->err);
  (*info->err->format_message)(info, e->message);
  // libjpeg requires that error_exit never returns; this lands in the setjmp branch of
  // decodeStrictly.
  std::longjmp(e->jump, 1);
}

// A warning (level -1) ends the decode like an error; trace messages are ignored.
void strictMessage(j_common_ptr info, int level) {
  if (level < 0) strictExit(info);
}

}  // namespace

Decoded decodeStrictly(const std::vector<uint8_t>& file) {
  Decoded out;
  jpeg_decompress_struct info{};
  StrictError err{};
  // Fills in the default handlers, so the two overrides have to follow it.
  info.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = strictExit;
  err.pub.emit_message = strictMessage;
  // Declared before setjmp so that the jump back doesn't leave its scope.
  std::vector<uint8_t> row;
  // Set before the decompressor is created, since creating it can already raise an error.
  if (setjmp(err.jump) != 0) {
    out.error = err.message;
    jpeg_destroy_decompress(&info);
    return out;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_read_header(&info, TRUE);
  jpeg_start_decompress(&info);
  row.resize(static_cast<size_t>(info.output_width) * info.output_components);
  // Each row overwrites the previous one; the pixels are decoded only to provoke warnings.
  // jpeg_read_scanlines advances output_scanline, which ends the loop.
  while (info.output_scanline < info.output_height) {
    JSAMPROW r = row.data();
    jpeg_read_scanlines(&info, &r, 1);
  }
  jpeg_finish_decompress(&info);
  // Set only after the whole file has decoded, so a failed decode reports 0 x 0 along with its
  // message.
  out.width = static_cast<int>(info.output_width);
  out.height = static_cast<int>(info.output_height);
  jpeg_destroy_decompress(&info);
  return out;
}

std::string statusName(int status) {
  switch (status) {
    case OVRA_SUCCESS: return "OVRA_SUCCESS";
    case OVRA_ERROR_INTERNAL: return "OVRA_ERROR_INTERNAL";
    case OVRA_ERROR_RESOURCE: return "OVRA_ERROR_RESOURCE";
    case OVRA_ERROR_INVALID_PARAM: return "OVRA_ERROR_INVALID_PARAM";
    case OVRA_ERROR_UNSUPPORTED: return "OVRA_ERROR_UNSUPPORTED";
    case OVRA_ERROR_ENGINE: return "OVRA_ERROR_ENGINE";
    case OVRA_ERROR_PANO_NO_RESULT: return "OVRA_ERROR_PANO_NO_RESULT";
    default: break;
  }
  // Unlisted codes are shown in hex, -1 as 0xFFFFFFFF; that takes 11 bytes with the terminator.
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(status));
  return buf;
}

std::string sweepNotReady() {
  if (!rangesFound()) return "the library's or libjpeg's code was not found";
  // Checked before cleanPanorama(), whose sweep indexes these frames.
  if (!sweepFrames().ok()) return "photo missing";
  if (cleanPanorama().empty()) return "the clean sweep made no panorama";
  return "";
}

}  // namespace faults
