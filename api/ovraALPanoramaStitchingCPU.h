// PanoramaStitchingImplCpu: the stitching instance. Checks each request, sends it through
// the shared request runtime to its worker, which feeds the key frame to the stitching
// handle by its type; the finished panorama is fetched on the caller's thread.
//
// One instance at a time (process-wide counter, unlocked: newInstance and deleteInstance
// of one kind are called from one thread at a time).
#pragma once
#include <cstdint>
#include <mutex>

#include "api/ovraLLPanorama_api.h"
#include "api/pano_instance_runtime.h"
#include "ovra/ovraPanoramaStitching.h"

class PanoramaStitchingImplCpu : public OVRA::PanoramaStitching {
 public:
  // *ok is set to true only when every step succeeded; the object must then be destroyed
  // by its virtual destructor either way.
  PanoramaStitchingImplCpu(OVRA::StitchingConfiguration config, OVRA::StitchingCallback cbFunc,
                           void* pUserData, bool* ok);
  ~PanoramaStitchingImplCpu() override;

  int Run_Sync(OVRA::StitchingInput input, OVRA::StitchingOutput& output) override;
  int Run_Async(OVRA::StitchingInput input, void* pRequestData) override;
  int GetPanoramaResult(unsigned char* pDst, unsigned int* pSize) override;

  // True inside one of this instance's callbacks, where it must not be deleted.
  bool OnOwnWorker() const { return runtime.OnOwnWorker(); }

 private:
  int Run_Int(OVRA::StitchingInput input, void* pRequestData, uint32_t sync);
  // Rotation and direction, checked whatever the flags; prefix names the operation.
  static int CheckRotationAndDirection(const OVRA::StitchingInput& input, const char* prefix);

  int RunTask(_PRC_StitchingTask* task);
  // Worker thread: the handle-layer call for the task's key-frame type; its code.
  int Feed(const OVRA::_KeyFrame* frame, int flags, const _PRC_StitchingTask* task);
  void SetResultBusy(bool busy);
  void StoreResult(const _PRC_StitchingTask* task, int status);
  int TakeResult(void* out);
  void Deliver(const _PRC_StitchingTask* task, int status);

  // The worker's way in; a member of its own so the worker never calls through the
  // instance object while its destructor runs.
  class Runner final : public PanoTaskRunner<_PRC_StitchingTask> {
   public:
    explicit Runner(PanoramaStitchingImplCpu* self) : self(self) {}
    int RunTask(_PRC_StitchingTask* task) override { return self->RunTask(task); }
    void StoreResult(const _PRC_StitchingTask* t, int s) override { self->StoreResult(t, s); }
    int TakeResult(void* out) override { return self->TakeResult(out); }
    void Deliver(const _PRC_StitchingTask* t, int s) override { self->Deliver(t, s); }

   private:
    PanoramaStitchingImplCpu* self;
  };

  _PanoStitchData* handle = nullptr;
  float fCameraFocalLength = 0.0f;
  float fCameraPixelSize = 0.0f;
  uint32_t projection = 0;
  OVRA::StitchingCallback cbFunc = nullptr;
  OVRA::_ImageDimension sDim{};
  void* pUserData = nullptr;
  int status = 0;  // result slot (guarded by the runtime's result mutex)
  uint32_t lastWasRaw = 0;  // worker thread only
  // The fetch runs on the caller's thread: while a reset or a final stitch rewrites the
  // result (resultBusy), it reports no result instead of reading it.
  std::mutex resultLock;
  bool resultBusy = false;  // guarded by resultLock
  Runner runner{this};
  PanoInstanceRuntime<_PRC_StitchingTask> runtime;  // stopped before the members above go
};
