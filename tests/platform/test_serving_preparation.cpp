#include <gtest/gtest.h>

#include <string>

#include "platform/ui_services.h"

// Each owner's preparation runs once per serving; a second registration
// replaces the first, a removed one runs no more, and a preparation that
// removes its own owner while running leaves the others to run.
TEST(ServingPreparation, RunsEachOwnersLatestOnceUntilRemoved)
{
  std::string ran;
  const int a = 0, b = 0;
  AddServingPreparation(&a, [&ran] { ran += "a1"; });
  AddServingPreparation(&a, [&ran] { ran += "a2"; });
  AddServingPreparation(&b, [&ran, &b] {
    ran += "b";
    RemoveServingPreparation(&b);
  });
  PrepareServing();
  EXPECT_EQ(ran, "a2b");
  ran.clear();
  PrepareServing();
  EXPECT_EQ(ran, "a2");
  RemoveServingPreparation(&a);
  ran.clear();
  PrepareServing();
  EXPECT_EQ(ran, "");
}
