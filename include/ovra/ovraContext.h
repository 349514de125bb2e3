// OVRA::Context: created before any instance and deleted after the last one; holds
// the vision primitives in their operation mode for its lifetime.
#pragma once
#include "ovra/ovraTypes.h"

namespace OVRA {

class OVRA_EXPORT Context {
 public:
  // Never returns null unless memory runs out. The mode is kept; nothing depends on it.
  static Context* newInstance(OperationMode mode);
  // Destroys a non-null context; returns OVRA_SUCCESS, also for null.
  static int deleteInstance(Context* context);

  virtual ~Context();

 protected:
  Context();  // objects exist only through newInstance
};

}  // namespace OVRA
