// OVRA::PanoramaTracking: tracks the NV21 viewfinder frames of a sweep and reports the
// position, speed, direction and when to take a key frame.
//
// One instance at a time. Each instance runs its requests in order on its own worker
// thread; at most five are in flight (one running, four waiting), a further one gets
// OVRA_ERROR_PANO_QUEUE_FULL. Callbacks run on the worker thread: they may call Run_Async
// of their own instance; Run_Sync and deleteInstance of their own instance are refused
// from there (OVRA_ERROR_INTERNAL).
#pragma once
#include "ovra/ovraContext.h"
#include "ovra/ovraTypes.h"

namespace OVRA {

class OVRA_EXPORT PanoramaTracking {
 public:
  // Null when pOvraContext is null, another instance exists, or set-up fails.
  // cbFunc may be null; Run_Async is then refused.
  static PanoramaTracking* newInstance(Context* pOvraContext, TrackingConfiguration config,
                                       TrackingCallback cbFunc, void* pUserData);
  // Runs every queued request (and its callback), then destroys the instance.
  // Returns OVRA_SUCCESS, also for null. Called from one of the instance's own callbacks
  // it is refused with OVRA_ERROR_INTERNAL and the instance is left as it was.
  static int deleteInstance(PanoramaTracking* instance);

  // Tracks one frame and waits for its result.
  virtual int Run_Sync(TrackingInput input, TrackingOutput& output) = 0;
  // Queues one frame; the result goes to the callback with pRequestData.
  virtual int Run_Async(TrackingInput input, void* pRequestData) = 0;
  virtual ~PanoramaTracking();
};

}  // namespace OVRA
