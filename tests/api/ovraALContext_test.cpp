// Context: sets up the primitives in mode 3 whatever mode it is given, keeps them up
// while any context lives, and deleteInstance accepts null.
#include "ovra/ovraContext.h"

#include <gtest/gtest.h>

#include "platform/jovkit/jovkit.h"

namespace {

TEST(Context, PrimitivesRunInModeThreeForAnyRequestedMode) {
  for (int mode : {0, 1, 3, 7, -5}) {
    SCOPED_TRACE(mode);
    jovSetOperationMode(JOV_MODE_REFERENCE);
    OVRA::Context* context = OVRA::Context::newInstance(static_cast<OVRA::OperationMode>(mode));
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(jovGetOperationMode(), 3);
    EXPECT_EQ(OVRA::Context::deleteInstance(context), OVRA::OVRA_SUCCESS);
  }
}

TEST(Context, DeleteTearsDownInOrderAndNullIsAccepted) {
  OVRA::Context* a = OVRA::Context::newInstance(static_cast<OVRA::OperationMode>(0));
  OVRA::Context* b = OVRA::Context::newInstance(static_cast<OVRA::OperationMode>(0));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(OVRA::Context::deleteInstance(a), 0);
  // The memory services stay up for the context still alive: its own deletion must
  // find them initialised (a second DeInit would fail if the first had ended them).
  EXPECT_EQ(jovMemDeInit(), JOV_OK);
  EXPECT_EQ(jovMemInit(), JOV_OK);
  EXPECT_EQ(OVRA::Context::deleteInstance(b), 0);
  EXPECT_NE(jovMemDeInit(), JOV_OK);  // both contexts ended their services
  EXPECT_EQ(OVRA::Context::deleteInstance(nullptr), OVRA::OVRA_SUCCESS);
}

}  // namespace
