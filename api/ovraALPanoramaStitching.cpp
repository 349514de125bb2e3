// OVRA::PanoramaStitching: the exported interface.
#include "ovra/ovraPanoramaStitching.h"

#include "api/ovra_module_setting.h"

namespace {
[[maybe_unused]] const unsigned char g_moduleLogSetting = ovraReadModuleLogSetting();
}  // namespace

namespace OVRA {

PanoramaStitching::~PanoramaStitching() {}

}  // namespace OVRA
