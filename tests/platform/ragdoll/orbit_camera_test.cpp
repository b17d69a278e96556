/*
 * Drives an orbit camera through replaceable input functions and checks where it ends up after
 * each step. The fixture connects the world's OrbitCameraInput to its own fields, so a test sets
 * look, scroll or held, steps the world, and reads the camera's angles, distance or position.
 * Cursor lock requests are recorded in order in lockCalls.
 */
#include <gtest/gtest.h>

#include "platform/ragdoll/OrbitCameraController.h"
#include "tests/harness/TestWorld.h"

namespace kw {
namespace {

struct Orbit : ::testing::Test {
    test::TestWorld w;
    OrbitCameraController* cam = nullptr;
    GameObject* target = nullptr;
    Vector2 look{};
    float scroll = 0;
    bool held = false;
    std::vector<bool> lockCalls;

    void SetUp() override {
        // The functions read the fixture's fields at the time of the call, so a changed field
        // counts from the next step without connecting anything again.
        auto& in = w->Static<OrbitCameraInput>();
        in.look = [this] { return look; };
        in.scroll = [this] { return scroll; };
        in.rotateHeld = [this] { return held; };
        in.lockCursor = [this](bool l) { lockCalls.push_back(l); };
        target = w.Create("Target");
        target->transform()->SetPosition({1, 0, 2});
        cam = w.Add<OrbitCameraController>(w.Create("Camera"));
        cam->target = target->transform();
        cam->distance = 4;
    }
};

TEST_F(Orbit, FollowsItsTargetFromBehindAtItsDistance) {
    w.Step();
    Vector3 lookAt = Vector3(1, 0, 2) + cam->offset;
    // With both angles at 0 the camera looks along +z, so "behind" is 4 less in z than the point
    // looked at.
    EXPECT_EQ(cam->transform()->position(), lookAt - Vector3(0, 0, 4));
    target->transform()->SetPosition({3, 0, 2});
    w.Step();
    EXPECT_EQ(cam->transform()->position(), Vector3(3, 0, 2) + cam->offset - Vector3(0, 0, 4));
    // Game code may put the camera in front of the point looked at.
    cam->distance = -2;
    w.Step();
    EXPECT_EQ(cam->transform()->position(), Vector3(3, 0, 2) + cam->offset + Vector3(0, 0, 2));
}

TEST_F(Orbit, RotatesAlwaysOrOnlyWhileHeld) {
    look = {1, 0};
    w.Step();
    EXPECT_FLOAT_EQ(cam->x, cam->lookSensitivity);
    cam->rotateAlways = false;
    // look is still {1, 0} during these three steps; the angle must not move because held is
    // false.
    w.Step(3);
    EXPECT_FLOAT_EQ(cam->x, cam->lookSensitivity);
    held = true;
    w.Step();
    EXPECT_FLOAT_EQ(cam->x, 2 * cam->lookSensitivity);
    // Pitch stays within its limits.
    look = {0, -100};
    // Looking by a negative amount raises the pitch, so -100 runs into the upper limit.
    w.Step();
    EXPECT_FLOAT_EQ(cam->y, cam->pitchMax);
}

TEST_F(Orbit, ScrollZoomsWithinTheLimitsAndCursorLockFollowsTheFlag) {
    scroll = 100;
    w.Step();
    // Positive scroll brings the camera closer, negative scroll takes it away.
    EXPECT_FLOAT_EQ(cam->distance, cam->minDistance);
    scroll = -100;
    w.Step();
    EXPECT_FLOAT_EQ(cam->distance, cam->maxDistance);
    cam->scrollZoom = false;
    scroll = 3;
    w.Step();
    EXPECT_FLOAT_EQ(cam->distance, cam->maxDistance);
    cam->lockCursor = true;
    w.Step(2);
    cam->lockCursor = false;
    w.Step();
    // Two steps with the flag set give one call: the lock is requested when the flag changes, not
    // at each step.
    EXPECT_EQ(lockCalls, (std::vector<bool>{true, false}));
}

TEST_F(Orbit, NonFiniteInputIsRefused) {
    cam->Rotate(NAN, 0);
    EXPECT_TRUE(w.log().Contains("non-finite amount refused"));
    EXPECT_EQ(cam->x, 0.0f);
    // A bad value written straight into the field bypasses Rotate, so the step itself has to catch
    // it and keep the position finite.
    cam->distance = NAN;
    w.Step();
    EXPECT_TRUE(w.log().Contains("distance is not finite"));
    EXPECT_TRUE(cam->transform()->position().IsFinite());
}

}  // namespace
}  // namespace kw
