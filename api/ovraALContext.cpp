// OVRA::Context and its implementation: creation and deletion bracket the whole use of
// the vision primitives (operation mode 3, memory services).
#include "ovra/ovraContext.h"

#include <new>

#include "api/ovra_module_setting.h"
#include "platform/jovkit/jovkit.h"

namespace {
[[maybe_unused]] const unsigned char g_moduleLogSetting = ovraReadModuleLogSetting();
}  // namespace

namespace OVRA {

// The object newInstance makes. The mode is kept; no behaviour depends on it.
class ContextImpl : private Context {
 public:
  explicit ContextImpl(OperationMode mode) : mode(mode) {}
  ~ContextImpl() override {
    jovMemDeInit();
    jovCleanUp();
  }
  Context* asContext() { return this; }

  OperationMode mode;
};

Context::Context() {}

Context::~Context() {}

Context* Context::newInstance(OperationMode mode) {
  ContextImpl* impl = new (std::nothrow) ContextImpl(mode);
  if (impl == nullptr) return nullptr;
  jovSetOperationMode(3);  // whatever mode was asked for
  jovMemInit();
  return impl->asContext();
}

int Context::deleteInstance(Context* context) {
  delete context;
  return OVRA_SUCCESS;
}

}  // namespace OVRA
