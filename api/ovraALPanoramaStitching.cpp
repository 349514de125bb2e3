// OVRA::PanoramaStitching: the exported interface and its factory.
#include "ovra/ovraPanoramaStitching.h"

#include <new>

#include "api/ovraALPanoramaStitchingCPU.h"
#include "api/ovra_module_setting.h"
#include "platform/host/android_log.h"
#include "platform/util/log_tags.h"

namespace {
[[maybe_unused]] const unsigned char g_moduleLogSetting = ovraReadModuleLogSetting();
}  // namespace

namespace OVRA {

PanoramaStitching::~PanoramaStitching() {}

PanoramaStitching* PanoramaStitching::newInstance(Context* pOvraContext,
                                                  StitchingConfiguration config,
                                                  StitchingCallback cbFunc, void* pUserData) {
  // A null context is refused, though past this check the pointer is not used: the implementation
  // gets the configuration, the callback and the user data, but no context.
  if (pOvraContext == nullptr) {
    __android_log_print(ANDROID_LOG_ERROR, kOvraLogTag,
                        "OVRA::Panorama::newInstance - Invalid parameter 'pOvraContext'");
    return nullptr;
  }
  bool ok = false;
  PanoramaStitching* instance =
      new (std::nothrow) PanoramaStitchingImplCpu(config, cbFunc, pUserData, &ok);
  // Two failures meet here: the nothrow allocation gave null, or the constructor returned early
  // and left ok false.
  if (instance == nullptr || !ok) {
    __android_log_print(ANDROID_LOG_ERROR, kOvraLogTag,
                        "OVRA::PanoramaStitching::newInstance - Unable to initialize Panorama (B)");
    // Deleting null does nothing. An object whose set-up failed is still fully constructed, so its
    // virtual destructor runs and gives back whatever the constructor had obtained by then.
    delete instance;
    return nullptr;
  }
  return instance;
}

int PanoramaStitching::deleteInstance(PanoramaStitching* instance) {
  // From its own callback the worker would be freed under itself: refused, and the
  // instance goes on working.
  const auto* impl = dynamic_cast<const PanoramaStitchingImplCpu*>(instance);
  // For a null instance the cast gives null too, so this test is skipped, the delete below does
  // nothing and the call reports success.
  if (impl != nullptr && impl->OnOwnWorker()) {
    __android_log_print(ANDROID_LOG_ERROR, kOvraLogTag,
                        "OVRA::PanoramaStitching::deleteInstance - Cannot delete the instance "
                        "from its own result callback");
    return OVRA_ERROR_INTERNAL;
  }
  delete instance;
  return OVRA_SUCCESS;
}

}  // namespace OVRA
