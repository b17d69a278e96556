/*
 * Checks how static-style calls such as Time::deltaTime find their World. One test runs a table of
 * calls with no World current and expects a neutral result plus an error line on stderr. The other
 * makes the same kind of call inside a World's lifetime and again after it, to show that the guard
 * is silent in the first case and takes over in the second.
 */
#include <gtest/gtest.h>

#include <functional>

#include "platform/input/Input.h"
#include "platform/physics/Physics.h"
#include "tests/platform/core/Probes.h"

using namespace kw;
using namespace kw::test;

namespace {

struct NoWorldCase {
    // Matched as text in front of ": no current World", so it must be spelled exactly as the guard
    // prints it.
    const char* call;             // the name the error line must carry
    std::function<bool()> check;  // makes the call; true when it returned the neutral value
};

}  // namespace

// Static-looking calls made outside a frame or a World scope: no crash, a neutral value, and an error line
// on stderr that names the call.
TEST(CurrentWorld, StaticCallsWithoutAWorldLogTheCallAndReturnANeutralValue) {
    // A World still in scope would make the calls below succeed, and the cases would then fail for
    // the wrong reason.
    ASSERT_EQ(World::Current(), nullptr);
    // Neutral does not always mean zero: Range(3, 9) gives its lower bound 3, timeScale gives 1,
    // onUnitSphere gives up, and the screen width is the AppState default. Calls without a result
    // return true, so for them only the error line is tested.
    const NoWorldCase cases[] = {
        {"Time.deltaTime", [] { return Time::deltaTime() == 0.0f; }},
        {"Time.fixedDeltaTime", [] { return Time::fixedDeltaTime() == Clock{}.fixedDeltaTime; }},
        {"Time.time", [] { return Time::time() == 0.0f; }},
        {"Time.timeScale", [] { return Time::timeScale() == 1.0f; }},
        {"Time.frameCount", [] { return Time::frameCount() == 0; }},
        {"Time.SetTimeScale", [] { Time::SetTimeScale(0.5f); return true; }},
        {"Random.Range", [] { return Random::Range(3, 9) == 3; }},
        {"Random.value", [] { return Random::value() == 0.0f; }},
        {"Random.onUnitSphere", [] { return Random::onUnitSphere() == Vector3::up(); }},
        {"GameObject.Create", [] { return GameObject::Create("orphan") == nullptr; }},
        {"GameObject.Find", [] { return GameObject::Find("anything") == nullptr; }},
        {"GameObject.FindGameObjectsWithTag", [] { return GameObject::FindGameObjectsWithTag("Player").empty(); }},
        {"FindObjectOfType", [] { return FindObjectOfType<Probe>() == nullptr; }},
        {"Instantiate", [] { return Instantiate(nullptr) == nullptr; }},
        {"Application.Quit", [] { Application::Quit(); return true; }},
        {"Application.GetCommandLineArgs", [] { return Application::GetCommandLineArgs().empty(); }},
        {"Screen.width", [] { return Screen::width() == AppState{}.screenWidth; }},
        {"Input.GetKey", [] { return !Input::GetKey(KeyCode::Space); }},
        {"Input.GetAxis", [] { return Input::GetAxis("Horizontal") == 0.0f; }},
        {"Physics.Raycast", [] { return !Physics::Raycast(Vector3{}, Vector3::up()); }},
        {"Physics.OverlapSphere", [] { return Physics::OverlapSphere(Vector3{}, 1.0f).empty(); }},
    };
    for (const NoWorldCase& c : cases) {
        SCOPED_TRACE(c.call);
        // Captured anew for each case, so the text found can only come from this call.
        testing::internal::CaptureStderr();
        bool neutral = c.check();
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(neutral);
        EXPECT_NE(err.find(std::string(c.call) + ": no current World"), std::string::npos) << err;
    }
}

// The guard reads the World in scope, and only falls back once the scope has ended.
TEST(CurrentWorld, CallsReadTheWorldInScopeAndTheNeutralValueAfterIt) {
    {
        // The World is current as long as w lives; the inner braces end it before the second half
        // of the test.
        TestWorld w;
        // 0.5 differs from the neutral 1, so a read that wrongly fell back would show.
        Time::SetTimeScale(0.5f);
        w.Step(3);
        testing::internal::CaptureStderr();
        EXPECT_EQ(Time::timeScale(), 0.5f);
        EXPECT_EQ(Time::frameCount(), 3u);
        // Calls made with a World in scope must print no error at all.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
    ASSERT_EQ(World::Current(), nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(Time::timeScale(), 1.0f);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Time.timeScale: no current World"), std::string::npos);
}
