/*
 * Creates an object, steps the world, then finds it by name.
 */
#include <gtest/gtest.h>

#include "tests/harness/TestWorld.h"

using namespace kw;

TEST(Smoke, CreatesAndSteps) {
    test::TestWorld w;
    GameObject* go = w.Create("A");
    w.Step(3);
    EXPECT_EQ(w->Find("A"), go);
}
