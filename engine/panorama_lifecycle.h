// Lifecycle of one panorama handle in the engine: initialisation after construction
// (OpenCL platform, warp kernels, empty store, gamma table), the final stitch that turns
// a sweep into the panorama JPEG, the single fetch of that JPEG, the reset that discards
// a sweep, and the release before destruction.
// The result JPEG holds the panorama on its side; when two or more frames were stitched
// a fixed 36-byte EXIF segment with the orientation (1 for a vertical sweep, 8 for a
// horizontal one) follows its start-of-image marker.
#pragma once
#include <cstddef>
#include <cstdint>

struct _PanoStitchData;

constexpr int kStitchNothing = 2;    // final stitch: no key frame to stitch
constexpr int kStitchNoResult = 16;  // final stitch: no JPEG (or no room for its copy)
constexpr int kFetchNoResult = 19;   // fetch: nothing waits

// 0, or the non-zero result of the platform or kernel set-up (the handle stays usable).
int OVRA_panorama_stitching_init(_PanoStitchData* pd, int viewFinderWidth, int viewFinderHeight,
                                 float focal, float pixelSize, int projection);
// Stops registration, places the frames, stitches them: 0 with the result waiting,
// kStitchNothing when no frame is stored, or kStitchNoResult (registration, set-up or
// stitch failed; no result). The sweep is closed from then on: further key frames are
// refused until a reset or a new key frame 1, and a repeated final stitch after a failed
// one stitches the placed frames again (kStitchNoResult after a failed registration or
// set-up; kStitchNothing once the frames are consumed).
int OVRA_panorama_stitching_makePanoramaResult(_PanoStitchData* pd);
// kFetchNoResult with *pSize 0 when nothing waits; a null dst reports the size and keeps
// the result; otherwise copies it (dst holds *pSize bytes of the size query) and frees it.
int OVRA_panorama_stitching_getPanoramaResult(_PanoStitchData* pd, unsigned char* dst,
                                              unsigned int* pSize);
// Discards the sweep: ends the registration thread (after its queued messages), frees the
// stored copies; a waiting result is no longer offered.
void OVRA_panorama_stitching_reset(_PanoStitchData* pd);
// Ends the thread and frees everything the handle holds, then the platform. Always 0.
int OVRA_panorama_stitching_release(_PanoStitchData* pd);

// Platform fields of the state: the platform's objects and the two warp kernels.
int dornInitializePanoStitchingGPGPUParam(_PanoStitchData* pd);
void dornReleasePanoStitchingGPGPUParam();
void dornInitColorCorrection(_PanoStitchData* pd);
