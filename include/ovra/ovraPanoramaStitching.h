// OVRA::PanoramaStitching: stitches the key frames of a sweep into a panorama JPEG.
//
// One instance at a time. Requests run in order on the instance's worker thread, like the
// tracking instance (at most five in flight; callbacks on the worker thread). A key frame
// that cannot be used (not decodable, another size than the sweep's first, against the
// sweep direction, beyond the hundredth) gets its failure status and is left out; the
// next key frame follows on. A key frame refused with OVRA_ERROR_RESOURCE changed
// nothing: it can be fed again. A request with the last-frame flag makes the panorama of
// the key frames used so far (after feeding its own, if any) and returns a failure status
// when no panorama could be made, also when there is no key frame to stitch; a last key
// frame refused for another reason returns its own status, and the panorama of the frames
// before is made all the same (one refused with OVRA_ERROR_RESOURCE stitches nothing:
// sent again, the request goes on). After a failed last-frame request the sweep is kept:
// a last-frame request without a key frame retries it, and key frames of a new sweep are
// refused until a request with the reset flag discards it. Fetch the panorama afterwards
// with GetPanoramaResult on the caller's thread; while a last-frame or reset request runs
// the fetch reports no result. Never fetch while deleteInstance runs.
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
  // Returns OVRA_SUCCESS, also for null. Called from one of the instance's own callbacks
  // it is refused with OVRA_ERROR_INTERNAL and the instance is left as it was.
  static int deleteInstance(PanoramaStitching* instance);

  virtual int Run_Sync(StitchingInput input, StitchingOutput& output) = 0;
  virtual int Run_Async(StitchingInput input, void* pRequestData) = 0;
  // A null pDst asks for the size only; the panorama is kept until it is copied out.
  // Otherwise *pSize is the capacity of pDst: when it is smaller than the panorama,
  // nothing is written, *pSize is set to the size needed, the panorama is kept and the
  // status is OVRA_ERROR_INVALID_PARAM. OVRA_ERROR_PANO_NO_RESULT (size 0) when none waits.
  virtual int GetPanoramaResult(unsigned char* pDst, unsigned int* pSize) = 0;
  virtual ~PanoramaStitching();
};

}  // namespace OVRA
