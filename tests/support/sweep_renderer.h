// Synthetic sweeps for tests and benches: what a phone camera sees while it pans across,
// or turns in front of, a real photograph. Gives NV21 viewfinder frames of any size with
// sensor noise and a little motion blur, optionally turned for a portrait sensor, and
// full-resolution NV21 or JPEG key frames, each with the true camera position.
//
// Positions are camera positions along the sweep axis in reference-viewfinder pixels
// (SweepScene::viewWidth wide): at position p the scene content at the frame centre has
// moved by -p pixels (the scene moves against the camera). Thread-safe: a scene is
// immutable once made and rendering touches only the caller's buffers.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ovratest {

// A decoded photograph as full-resolution Y, Cb, Cr planes (chroma not subsampled).
struct Photo {
  int width = 0, height = 0;
  std::vector<uint8_t> y, cb, cr;
};
// Decodes a JPEG file (libjpeg); cached per path, so repeated loads are free. Null on failure.
std::shared_ptr<const Photo> loadPhoto(const std::string& path);
// The same photo cut to a region (a cheap way to get further distinct scenes).
std::shared_ptr<const Photo> cropPhoto(const Photo& photo, int x, int y, int width, int height);

enum class SweepMotion { kPan, kTurn };  // translating crop, or a camera turning on its axis
enum class SweepAxis { kHorizontal, kVertical };

struct SweepSpec {
  SweepMotion motion = SweepMotion::kPan;
  SweepAxis axis = SweepAxis::kHorizontal;
  int viewWidth = 1920, viewHeight = 1080;  // reference viewfinder size (positions use it)
  double photoPerPixel = 0.5;       // photo pixels per reference-viewfinder pixel at the centre
  double startX = -1, startY = -1;  // photo point seen at the frame centre at position 0
                                    // (-1: centred on the cross axis, at the far end of
                                    // the room the sweep needs on the sweep axis)
  double focal = 1500;              // kTurn: focal length in reference-viewfinder pixels
  double sweepLength = 1920;        // kTurn/kPan with start -1: the positions the sweep spans
  int direction = +1;               // +1 camera moves right/down, -1 left/up
  double blur = 0.4;                // motion blur length in photo pixels along the axis
};

// A scene made from one photo and its SweepSpec (the photo prefiltered by the motion blur).
class SweepScene {
 public:
  SweepScene(std::shared_ptr<const Photo> photo, const SweepSpec& spec);
  const SweepSpec& spec() const { return spec_; }
  // Largest |position| for which every frame pixel stays on the photo (pan only).
  double panRoom() const;

  // Renders the view at camera position `pos` (reference-viewfinder pixels along the sweep,
  // sign included) at width x height (a multiple of the reference size gives a key frame
  // of the same field of view). rotation 0/90/180/270: the frame is what a sensor turned
  // that way delivers, so turning it clockwise by `rotation` gives the upright view (90 and
  // 270 deliver height x width frames). noiseSigma: luma noise in code values. `out` gets
  // a packed NV21 image (stride = width). withChroma false leaves chroma at 128 (faster).
  void renderNv21(double pos, int width, int height, int rotation, double noiseSigma, uint32_t seed,
                  std::vector<uint8_t>* out, bool withChroma = true) const;
  // The same view encoded as a 4:2:0 JPEG at the given quality. Empty on failure.
  std::vector<uint8_t> renderJpeg(double pos, int width, int height, int quality = 92) const;

 private:
  void photoPoint(double u, double v, double pos, double k, double* px, double* py) const;
  std::shared_ptr<const Photo> photo_;
  SweepSpec spec_;
  std::vector<uint8_t> y_, cb_, cr_;  // blurred planes
  int pw_ = 0, ph_ = 0;
};

// A key frame of a sweep with its true geometry.
struct SweepKeyFrame {
  double pos = 0;     // camera position, reference-viewfinder pixels (as tracking reports x/y)
  double angle = 0;   // kTurn: camera turn in radians (pos / focal); kPan: 0
  double focal = 0;   // kTurn: focal length in this frame's pixels; kPan: 0
  int width = 0, height = 0;
  bool jpeg = false;
  std::vector<uint8_t> data;  // packed NV21 (stride = width), or a 4:2:0 JPEG
};
// Renders the key frames at `positions`, each width x height (any multiple of the
// reference viewfinder size), noise-free, as NV21 or JPEG.
std::vector<SweepKeyFrame> renderKeyFrames(const SweepScene& scene,
                                           const std::vector<double>& positions, int width,
                                           int height, bool jpeg, int quality = 92);

// Camera positions of a sweep of `frames` frames at `speed` pixels per frame, starting at 0,
// sign from spec.direction; optional sub-pixel jitter of the speed (+-jitter fraction).
std::vector<double> sweepPositions(const SweepSpec& spec, int frames, double speed,
                                   double jitter = 0.0, uint32_t seed = 1);

// Adds repeatable, roughly Gaussian sensor noise of the given sigma to a luma plane.
void addSensorNoise(uint8_t* luma, size_t area, double sigma, uint32_t seed);

}  // namespace ovratest
