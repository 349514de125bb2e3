// Task records: one request of an instance on its way to the worker thread. The queues
// see every record as a _PRC_TargetTask, whose only member is the link.
//
// Each instance owns five records of its kind. They move free pool -> work queue ->
// worker -> free pool and always enter a queue with a null link.
#pragma once
#include <cstdint>

#include "api/ovra_queue.h"
#include "ovra/ovraTypes.h"

struct _PRC_TargetTask {
  _PRC_TargetTask* next = nullptr;
};

enum PanoTaskKind : int32_t {
  PANO_TASK_RUN = 1,   // run a request
  PANO_TASK_EXIT = 2,  // end the worker
};

struct _PRC_TrackingTask : _PRC_TargetTask {
  int32_t kind = 0;
  OVRA::_Image* pImage = nullptr;  // may be null
  int32_t rotation = 0;
  uint32_t flags = 0;
  uint32_t sync = 0;  // 1 Run_Sync, 0 Run_Async
  void* pRequestData = nullptr;
  // Outputs, written by the handle layer.
  int32_t isKeyFrame = 0, x = 0, y = 0, speed = 0, direction = 0;
};

struct _PRC_StitchingTask : _PRC_TargetTask {
  int32_t kind = 0;
  OVRA::_KeyFrame* pImage = nullptr;  // may be null
  int32_t x = 0, y = 0;
  uint32_t flags = 0;
  int32_t direction = 0;
  uint32_t sync = 0;
  void* pRequestData = nullptr;
};

using PanoFreePool = OVRA::QueueThreadsafe<_PRC_TargetTask>;
using PanoWorkQueue = OVRA::QueueThreadsafeCntInBlkOutBlk<_PRC_TargetTask>;
