// A small JPEG sweep driven through the exported interface of libovraPanorama.so, for
// the failure-injection programs: one stitching instance, synchronous requests, the
// panorama fetched as bytes.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ovra/ovraPanoramaStitching.h"

namespace faults {

constexpr int kSweepFrames = 5;

struct SweepFrames {
  std::vector<std::vector<uint8_t>> jpeg;  // key frames, rendered once
  std::vector<int> x;                      // their positions as tracking reports them
  bool ok() const { return !jpeg.empty(); }
};
const SweepFrames& sweepFrames();

// One Context and one PanoramaStitching instance (only one may exist at a time).
class Stitcher {
 public:
  Stitcher();
  ~Stitcher();
  Stitcher(const Stitcher&) = delete;
  Stitcher& operator=(const Stitcher&) = delete;
  bool ok() const { return instance_ != nullptr; }

  int feed(int frame, bool last = false);  // key frame `frame` of sweepFrames()
  int finish();                            // a last-frame request without a key frame
  int reset();
  // The waiting panorama, taken; nullopt when none waits.
  std::optional<std::vector<uint8_t>> take();
  // Feeds frames from..last (the last with the last-frame flag) and takes the panorama;
  // nullopt when a request fails or no panorama waits.
  std::optional<std::vector<uint8_t>> sweep(int from = 0);

 private:
  OVRA::Context* context_ = nullptr;
  OVRA::PanoramaStitching* instance_ = nullptr;
};

// The panorama of the clean sweep from a fresh instance, made once per program.
const std::vector<uint8_t>& cleanPanorama();

// Empty when a fault program can run: the library's and libjpeg's code found, the sweep
// rendered and its clean panorama made; else what is missing.
std::string sweepNotReady();

struct Decoded {
  int width = 0, height = 0;
  std::string error;  // the first warning or error of a strict decode
};
// Decodes the whole file with libjpeg; any warning counts as a failure.
Decoded decodeStrictly(const std::vector<uint8_t>& file);

std::string statusName(int status);

}  // namespace faults
