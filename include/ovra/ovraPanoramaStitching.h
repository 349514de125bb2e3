// OVRA::PanoramaStitching: stitches the key frames of a sweep into a panorama JPEG.
//
// One instance at a time. Requests run in order on the instance's worker thread, like the
// tracking instance (at most five in flight; callbacks on the worker thread). A request
// with the last-frame flag makes the panorama; fetch it afterwards with GetPanoramaResult
// on the caller's thread, never while a last-frame or reset request or deleteInstance runs.
// The key frame a request points to must stay valid until that request has run.
#pragma once
#include "ovra/ovraContext.h"
#include "ovra/ovraTypes.h"

namespace OVRA {

class OVRA_EXPORT PanoramaStitching {
 public:
  // Null when pOvraContext is null, another instance exists, or set-up fails.
  // cbFunc may be null; Run_Async is then refused.
  static PanoramaStitching* newInstance(Context* pOvraContext, StitchingConfiguration config,
                                        StitchingCallback cbFunc, void* pUserData);
  // Runs every queued request (and its callback), then destroys the instance.
  // Returns OVRA_SUCCESS, also for null.
  static int deleteInstance(PanoramaStitching* instance);

  virtual int Run_Sync(StitchingInput input, StitchingOutput& output) = 0;
  virtual int Run_Async(StitchingInput input, void* pRequestData) = 0;
  // A null pDst asks for the size only; the panorama is kept until it is copied out.
  virtual int GetPanoramaResult(unsigned char* pDst, unsigned int* pSize) = 0;
  virtual ~PanoramaStitching();
};

}  // namespace OVRA
