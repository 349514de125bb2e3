// PanoramaTrackingImplCpu: the tracking instance. Checks each request, sends it through
// the shared request runtime to its worker, which runs it through the tracking handle.
//
// One instance at a time (process-wide counter, unlocked: newInstance and deleteInstance
// of one kind are called from one thread at a time).
#pragma once
#include <cstdint>

#include "api/ovraLLPanorama_api.h"
#include "api/pano_instance_runtime.h"
#include "ovra/ovraPanoramaTracking.h"

class PanoramaTrackingImplCpu : public OVRA::PanoramaTracking {
 public:
  // *ok is set to true only when every step succeeded; the object must then be destroyed
  // by its virtual destructor either way.
  PanoramaTrackingImplCpu(OVRA::TrackingConfiguration config, OVRA::TrackingCallback cbFunc,
                          void* pUserData, bool* ok);
  ~PanoramaTrackingImplCpu() override;

  int Run_Sync(OVRA::TrackingInput input, OVRA::TrackingOutput& output) override;
  int Run_Async(OVRA::TrackingInput input, void* pRequestData) override;

  // True inside one of this instance's callbacks, where it must not be deleted.
  bool OnOwnWorker() const { return runtime.OnOwnWorker(); }

 private:
  int Run_Int(OVRA::TrackingInput input, OVRA::TrackingOutput* output, void* pRequestData,
              uint32_t sync);
  int CheckInput(const OVRA::TrackingInput& input) const;
  bool FrameFits(const OVRA::_Image& image, int32_t rotation) const;

  int RunTask(_PRC_TrackingTask* task);
  void StoreResult(const _PRC_TrackingTask* task, int status);
  int TakeResult(void* out);
  void Deliver(const _PRC_TrackingTask* task, int status);

  // The worker's way in. A member of its own, so the instance's destructor (which
  // rewrites the instance's virtual table pointers while the worker may still run) never
  // touches the object the worker calls through.
  class Runner final : public PanoTaskRunner<_PRC_TrackingTask> {
   public:
    explicit Runner(PanoramaTrackingImplCpu* self) : self(self) {}
    int RunTask(_PRC_TrackingTask* task) override { return self->RunTask(task); }
    void StoreResult(const _PRC_TrackingTask* task, int s) override { self->StoreResult(task, s); }
    int TakeResult(void* out) override { return self->TakeResult(out); }
    void Deliver(const _PRC_TrackingTask* task, int s) override { self->Deliver(task, s); }

   private:
    PanoramaTrackingImplCpu* self;
  };

  _PanoTrackData* handle = nullptr;
  OVRA::TrackingCallback cbFunc = nullptr;
  OVRA::_ImageDimension sDim{};
  OVRA::ColorFormat clrFormat{};
  float cameraFOV = 0.0f;
  void* pUserData = nullptr;
  // Result slot (guarded by the runtime's result mutex).
  int status = 0;
  OVRA::TrackingOutput output{0, 0, 0, 0, OVRA::OVRA_PANO_DIRECTION_UNKNOWN};
  Runner runner{this};
  PanoInstanceRuntime<_PRC_TrackingTask> runtime;  // stopped before the members above go
};
