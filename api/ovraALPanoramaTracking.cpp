// OVRA::PanoramaTracking: the exported interface and its factory.
#include "ovra/ovraPanoramaTracking.h"

#include <new>

#include "api/ovraALPanoramaTrackingCPU.h"
#include "api/ovra_module_setting.h"
#include "platform/host/android_log.h"
#include "platform/util/log_tags.h"

namespace {
[[maybe_unused]] const unsigned char g_moduleLogSetting = ovraReadModuleLogSetting();
}  // namespace

namespace OVRA {

PanoramaTracking::~PanoramaTracking() {}

PanoramaTracking* PanoramaTracking::newInstance(Context* pOvraContext,
                                                TrackingConfiguration config,
                                                TrackingCallback cbFunc, void* pUserData) {
  // As with stitching, the context only has to be non-null; it is not handed on to the
  // implementation.
  if (pOvraContext == nullptr) {
    __android_log_print(ANDROID_LOG_ERROR, kOvraLogTag,
                        "OVRA::PanoramaTracking::newInstance - Invalid parameter 'pOvraContext'");
    return nullptr;
  }
  bool ok = false;
  PanoramaTracking* instance =
      new (std::nothrow) PanoramaTrackingImplCpu(config, cbFunc, pUserData, &ok);
  // ok is what tells a usable instance from one whose constructor gave up early, since a
  // constructor cannot return a status.
  if (instance == nullptr || !ok) {
    __android_log_print(ANDROID_LOG_ERROR, kOvraLogTag,
                        "OVRA::PanoramaTracking::newInstance - Unable to initialize Panorama (B)");
    // Runs the virtual destructor on a half set-up object, so a handle that was created before the
    // failure is released; after a failed allocation the pointer is null and nothing happens.
    delete instance;
    return nullptr;
  }
  return instance;
}

int PanoramaTracking::deleteInstance(PanoramaTracking* instance) {
  // From its own callback the worker would be freed under itself: refused, and the
  // instance goes on working.
  const auto* impl = dynamic_cast<const PanoramaTrackingImplCpu*>(instance);
  // Any other thread may pass. A null instance gives a null impl, skips this test and ends in a
  // harmless delete with a success status.
  if (impl != nullptr && impl->OnOwnWorker()) {
    __android_log_print(ANDROID_LOG_ERROR, kOvraLogTag,
                        "OVRA::PanoramaTracking::deleteInstance - Cannot delete the instance "
                        "from its own result callback");
    return OVRA_ERROR_INTERNAL;
  }
  delete instance;
  return OVRA_SUCCESS;
}

}  // namespace OVRA
