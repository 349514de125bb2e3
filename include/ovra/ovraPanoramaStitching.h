// OVRA::PanoramaStitching: stitches the key frames of a sweep into a panorama JPEG.
//
// Requests run in order on the instance's worker thread, like the tracking instance;
// the finished panorama is fetched with GetPanoramaResult on the caller's thread.
#pragma once
#include "ovra/ovraContext.h"
#include "ovra/ovraTypes.h"

namespace OVRA {

class OVRA_EXPORT PanoramaStitching {
 public:
  virtual int Run_Sync(StitchingInput input, StitchingOutput& output) = 0;
  virtual int Run_Async(StitchingInput input, void* pRequestData) = 0;
  // A null pDst asks for the size only; the panorama is kept until it is copied out.
  virtual int GetPanoramaResult(unsigned char* pDst, unsigned int* pSize) = 0;
  virtual ~PanoramaStitching();
};

}  // namespace OVRA
