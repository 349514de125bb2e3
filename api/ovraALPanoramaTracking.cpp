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
  if (pOvraContext == nullptr) {
    __android_log_print(ANDROID_LOG_ERROR, kOvraLogTag,
                        "OVRA::PanoramaTracking::newInstance - Invalid parameter 'pOvraContext'");
    return nullptr;
  }
  bool ok = false;
  PanoramaTracking* instance =
      new (std::nothrow) PanoramaTrackingImplCpu(config, cbFunc, pUserData, &ok);
  if (instance == nullptr || !ok) {
    __android_log_print(ANDROID_LOG_ERROR, kOvraLogTag,
                        "OVRA::PanoramaTracking::newInstance - Unable to initialize Panorama (B)");
    delete instance;
    return nullptr;
  }
  return instance;
}

int PanoramaTracking::deleteInstance(PanoramaTracking* instance) {
  delete instance;
  return OVRA_SUCCESS;
}

}  // namespace OVRA
