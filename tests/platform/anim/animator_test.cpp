/*
 * These tests drive the Animator and Animation components inside a small test world and check what
 * a caller can observe afterwards: current and next state, normalised time, parameters, events,
 * root motion and log text. Most cases build a controller as a JSON document, register it with the
 * world's controller library, attach it to a new object, set parameters and then step a number of
 * frames. A frame lasts 0.02 s, so 50 frames make one second and the expected values follow from
 * frame counts. Probe components record the frame in which an event reached them, which turns
 * timing into plain comparisons of numbers.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/anim/Animation.h"
#include "platform/anim/Animator.h"
#include "platform/audio/Audio.h"
#include "tests/harness/TestWorld.h"

using namespace kw;
using nlohmann::json;

namespace {

// Receives animation events and remembers the frame of each call.
class AnimProbe : public Behaviour {
    KW_COMPONENT(AnimProbe, Behaviour)
public:
    // Holds frame numbers rather than times, so expectations can be exact integers. A test that
    // looks at one phase clears the list before it starts the next.
    std::vector<uint64_t> steps;
    std::vector<std::pair<uint64_t, int>> hits;
    void Step() { steps.push_back(world()->clock().frameCount); }
    void Hit(int v) { hits.emplace_back(world()->clock().frameCount, v); }
};
// Events name their target method as a string, so the two methods have to be registered under the
// names used in the JSON. A controller that names a method no component class has is refused at
// load, as the bad-controller test shows.
void AnimProbe::Reflect(TypeBuilder<AnimProbe>& t) {
    t.Method("Step", &AnimProbe::Step);
    t.Method("Hit", &AnimProbe::Hit);
}

// Takes over root motion: sums what the animator offers.
class MoveHook : public Behaviour {
    KW_COMPONENT(MoveHook, Behaviour)
public:
    Vector3 total;
    int calls = 0;
    // Reads the displacement of the current frame without applying it, so the object stays where
    // it is while the sum grows. The call count lets a test compare hook calls with stepped
    // frames.
    void OnAnimatorMove() override {
        total += GetComponent<Animator>()->deltaPosition();
        ++calls;
    }
};
void MoveHook::Reflect(TypeBuilder<MoveHook>&) {}

// Plays a controller made in the test.
class AnimatorTest : public ::testing::Test {
protected:
    // Both probe types go into this world's registry; the scene test also creates AnimProbe from
    // its type name in JSON.
    test::TestWorld w{test::MakeRegistry<AnimProbe, MoveHook>()};

    // Registers the document under a fresh name (ctrl1, ctrl2 and so on). A caller that passes
    // errOut expects a possible failure and judges the text itself; without it, a refused document
    // fails the test at once with the loader's message.
    AnimatorControllerRef Controller(const json& doc, std::string* errOut = nullptr) {
        std::string err;
        auto c = w->Static<AnimatorControllerLibrary>().Add(w.world(), "ctrl" + std::to_string(++n_), doc.dump(), err);
        if (errOut) *errOut = err;
        else EXPECT_TRUE(c) << err;
        return c;
    }
    // Builds a new character on each call, with the probe and the animator on the same object so
    // that events find the probe. The start state can be read as soon as the controller is set,
    // before any frame has run.
    Animator* Make(const json& doc, GameObject** goOut = nullptr) {
        GameObject* go = w.Create("Character");
        probe = w.Add<AnimProbe>(go);
        Animator* a = w.Add<Animator>(go);
        a->SetRuntimeAnimatorController(Controller(doc));
        if (goOut) *goOut = go;
        return a;
    }
    // While a timed transition runs this still gives the source state, because the target becomes
    // current when the transition ends. A state outside the list gives "?".
    static std::string Current(Animator* a, int layer = 0) {
        // Names the current state by trying the names the tests use.
        for (const char* n : {"A", "B", "C", "Kick"})
            if (a->GetCurrentAnimatorStateInfo(layer).IsName(n)) return n;
        return "?";
    }
    // Points to the probe of the latest Make call; a test that makes several characters loses the
    // earlier ones here.
    AnimProbe* probe = nullptr;
    // Incremented before use, so controllers of one test never share a name.
    int n_ = 0;
};

// With the default length of 1 s a frame advances the normalised time by 0.02, so 24 frames read
// as 0.48.
json State(const std::string& name, float length = 1, bool loop = true) {
    return {{"name", name}, {"length", length}, {"loop", loop}};
}

// Builds one layer in which A is listed first and is therefore the start state. A carries the
// single transition and B has none, so a character that reaches B stays there unless a test adds
// another way out.
json TwoStates(const json& params, const json& transition) {
    json a = State("A");
    // json::array wraps the one transition in a list explicitly, since a braced list with a single
    // element is easily mistaken for the element itself.
    a["transitions"] = json::array({transition});
    // The json type turns a braced list of pairs that start with a string into an object, and
    // other lists into arrays. The extra brace level after "layers" therefore makes an array that
    // holds one layer object; dropping a level would change the document's shape.
    return {{"parameters", params}, {"layers", {{{"name", "Base"}, {"states", {a, State("B")}}}}}};
}

}  // namespace

// Each row gets a new character, so no parameter value carries over. The transition has no
// duration, so one frame is enough for B to become current. The rows with equal values pin the
// comparisons as strict: 0.5 against a threshold of 0.5 satisfies neither Greater nor Less.
TEST_F(AnimatorTest, ConditionModesDecideTransitions) {
    struct Case {
        const char* type;
        const char* mode;
        float threshold;
        json value;
        bool fires;
    };
    const Case cases[] = {
        {"float", "Greater", 0.5f, 0.6f, true},  {"float", "Greater", 0.5f, 0.5f, false},
        {"float", "Less", 0.5f, 0.4f, true},     {"float", "Less", 0.5f, 0.5f, false},
        {"int", "Greater", 1, 2, true},          {"int", "Less", 1, 1, false},
        {"int", "Equals", 2, 2, true},           {"int", "Equals", 2, 3, false},
        {"int", "NotEqual", 2, 3, true},         {"int", "NotEqual", 2, 2, false},
        {"bool", "If", 0, true, true},           {"bool", "If", 0, false, false},
        {"bool", "IfNot", 0, false, true},       {"bool", "IfNot", 0, true, false},
        {"trigger", "If", 0, true, true},        {"trigger", "If", 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.mode + " " + c.value.dump());
        json t = {{"to", "B"}, {"conditions", {{{"parameter", "P"}, {"mode", c.mode}, {"threshold", c.threshold}}}}};
        Animator* a = Make(TwoStates({{{"name", "P"}, {"type", c.type}}}, t));
        const std::string type = c.type;
        if (type == "float") a->SetFloat("P", c.value.get<float>());
        if (type == "int") a->SetInteger("P", c.value.get<int>());
        if (type == "bool") a->SetBool("P", c.value.get<bool>());
        // The false row leaves the trigger in its initial, unset state, since SetTrigger takes no
        // value.
        if (type == "trigger" && c.value.get<bool>()) a->SetTrigger("P");
        w.Step();
        EXPECT_EQ(Current(a), c.fires ? "B" : "A");
    }
}

TEST_F(AnimatorTest, ExitTimeGatesTransitions) {
    // Non-looping state: the transition without conditions fires once 0.5 of the state has played.
    json once = TwoStates(json::array(), {{"to", "B"}, {"exitTime", 0.5}});
    once["layers"][0]["states"][0]["loop"] = false;
    Animator* a = Make(once);
    // The bound is inclusive: 24 frames give 0.48 and stay in A, while the 25th reaches 0.50 and
    // leaves.
    w.Step(24);  // 0.48
    EXPECT_EQ(Current(a), "A");
    w.Step();  // 0.50
    EXPECT_EQ(Current(a), "B");

    // Looping state: an exit time of 0.5 with a condition waits for the next pass of 0.5 in a later cycle.
    json looped = TwoStates({{{"name", "Go"}, {"type", "bool"}}},
                            {{"to", "B"}, {"exitTime", 0.5}, {"conditions", {{{"parameter", "Go"}, {"mode", "If"}}}}});
    Animator* b = Make(looped);
    // Go is set at 0.6, after the first exit point at 0.5. If the exit time were tested as "at
    // least 0.5", the next frame would already leave A; instead the condition has to hold when the
    // point is passed.
    w.Step(30);  // 0.6: past this cycle's exit point
    b->SetBool("Go", true);
    w.Step(40);  // 1.4
    EXPECT_EQ(Current(b), "A");
    // The next exit point is 1.5, reached by frame 75. These six frames end at frame 76, so the
    // check runs one frame later than the crossing.
    w.Step(6);  // 1.52
    EXPECT_EQ(Current(b), "B");
}

// The states last 1 s, so a duration of 0.1 is five frames. The frame that starts the transition
// does not advance it: one frame starts it, four more leave it running at 0.08, and the sixth
// completes it.
TEST_F(AnimatorTest, TransitionDurationReportsBothStates) {
    Animator* a = Make(TwoStates({{{"name", "Go"}, {"type", "trigger"}}},
                                 {{"to", "B"}, {"duration", 0.1}, {"offset", 0.25},
                                  {"conditions", {{{"parameter", "Go"}, {"mode", "If"}}}}}));
    EXPECT_FALSE(a->IsInTransition(0));
    // With no transition running there is no next state, which shows as a path hash of 0.
    EXPECT_EQ(a->GetNextAnimatorStateInfo(0).fullPathHash, 0);
    a->SetTrigger("Go");
    w.Step();
    EXPECT_TRUE(a->IsInTransition(0));
    EXPECT_TRUE(a->GetCurrentAnimatorStateInfo(0).IsName("A"));
    EXPECT_TRUE(a->GetNextAnimatorStateInfo(0).IsName("B"));
    EXPECT_FLOAT_EQ(a->GetNextAnimatorStateInfo(0).normalizedTime, 0.25f);
    // The trigger is cleared when the transition starts, not when it ends, so it cannot start a
    // second one in the meantime.
    EXPECT_FALSE(a->GetBool("Go")) << "the transition consumed its trigger";
    w.Step(4);
    EXPECT_TRUE(a->IsInTransition(0));
    w.Step();
    EXPECT_FALSE(a->IsInTransition(0));
    EXPECT_TRUE(a->GetCurrentAnimatorStateInfo(0).IsName("B"));
    // B enters at its offset and plays during the blend: 0.25 plus five frames of 0.02 gives 0.35.
    EXPECT_NEAR(a->GetCurrentAnimatorStateInfo(0).normalizedTime, 0.35f, 1e-4f);
}

// A to B is given a long duration of 0.5 so that it is still running when the kick arrives in the
// third frame. The any-state transition has no duration, so Kick is current at once and nothing is
// left of the blend.
TEST_F(AnimatorTest, AnyStateTransitionsInterruptAndConsumeTheirTrigger) {
    json doc = TwoStates({{{"name", "Kick"}, {"type", "trigger"}}, {{"name", "Go"}, {"type", "bool"}}},
                         {{"to", "B"}, {"conditions", {{{"parameter", "Go"}, {"mode", "If"}}}}, {"duration", 0.5}});
    json kick = State("Kick", 0.5, false);
    kick["transitions"] = {{{"to", "A"}, {"exitTime", 1.0}}};
    doc["layers"][0]["states"].push_back(kick);
    doc["layers"][0]["anyState"] = {{{"to", "Kick"}, {"conditions", {{{"parameter", "Kick"}, {"mode", "If"}}}}}};
    Animator* a = Make(doc);
    a->SetBool("Go", true);
    w.Step(2);
    ASSERT_TRUE(a->IsInTransition(0));  // A -> B under way
    a->SetTrigger("Kick");
    w.Step();
    EXPECT_EQ(Current(a), "Kick") << "the any-state transition cut the running one short";
    EXPECT_FALSE(a->IsInTransition(0));
    EXPECT_FALSE(a->GetBool("Kick"));
    // With Go still true, A would start towards B again once the kick has returned to it.
    a->SetBool("Go", false);
    w.Step(25);  // the kick (0.5 s, not looping) ends and returns to A
    EXPECT_EQ(Current(a), "A");
    // A trigger set while nothing tests it stays set until a transition uses it.
    a->SetTrigger("Kick");
    // The reset comes before a frame is stepped, so the any-state transition never gets to test
    // the trigger and the character stays in A.
    a->ResetTrigger("Kick");
    w.Step();
    EXPECT_EQ(Current(a), "A");
}

TEST_F(AnimatorTest, DampedFloatFollowsTheTarget) {
    Animator* a = Make(TwoStates({{{"name", "F"}, {"type", "float"}}},
                                 {{"to", "B"}, {"conditions", {{{"parameter", "F"}, {"mode", "Greater"}, {"threshold", 5}}}}}));
    float prev = 0;
    float vel = 0, expect = 0;
    for (int i = 0; i < 30; ++i) {
        a->SetFloat("F", 1.0f, 0.1f, 0.02f);
        expect = Mathf::SmoothDamp(expect, 1.0f, vel, 0.1f, Mathf::Infinity, 0.02f);
        const float v = a->GetFloat("F");
        EXPECT_GT(v, prev);
        EXPECT_FLOAT_EQ(v, expect);
        prev = v;
    }
    // Thirty calls of 0.02 s cover 0.6 s, six damp times, so the value is close to the target but
    // has not reached it.
    EXPECT_GT(prev, 0.95f);
    EXPECT_LT(prev, 1.0f);
    a->SetFloat("F", 0.0f);
    EXPECT_EQ(a->GetFloat("F"), 0.0f) << "without a damp time the value is set at once";
    a->SetFloat("F", 1.0f, 0.1f, 0.02f);
    // vel still holds the speed left from the loop, so the comparison needs a velocity that starts
    // at zero. If the immediate set kept the old speed, the animator's value would differ from
    // this one.
    float freshVel = 0;
    EXPECT_FLOAT_EQ(a->GetFloat("F"), Mathf::SmoothDamp(0, 1, freshVel, 0.1f, Mathf::Infinity, 0.02f))
        << "an immediate set clears the damping speed";
}

// Of the six calls that follow, the first matches its parameter's type and the other five are
// refused, which is the count checked in the log. A refused call changes nothing: B1 stays true
// after SetFloat with 0, and the others keep their initial values.
TEST_F(AnimatorTest, WrongParameterTypeOrNameIsRefused) {
    Animator* a = Make(TwoStates({{{"name", "B1"}, {"type", "bool"}}, {{"name", "F1"}, {"type", "float"}},
                                  {{"name", "T1"}, {"type", "trigger"}}, {{"name", "I1"}, {"type", "int"}}},
                                 {{"to", "B"}, {"conditions", {{{"parameter", "B1"}, {"mode", "If"}}}}}));
    a->SetBool("B1", true);
    a->SetFloat("I1", 3.0f);
    a->SetInteger("F1", 2);
    a->SetBool("T1", true);
    a->SetTrigger("B1");
    a->SetFloat("B1", 0.0f);
    EXPECT_EQ(w.log().Count("refused"), 5);
    EXPECT_TRUE(w.log().Contains("parameter 'I1' is a int, not a float"));
    EXPECT_TRUE(a->GetBool("B1"));
    EXPECT_EQ(a->GetInteger("I1"), 0);
    EXPECT_EQ(a->GetFloat("F1"), 0.0f);
    EXPECT_FALSE(a->GetBool("T1")) << "a trigger reads back through GetBool";
    a->SetFloat("Missing", 1.0f);
    EXPECT_TRUE(w.log().Contains("no parameter 'Missing'"));
    a->SetInteger(Animator::StringToHash("I1"), 4);
    EXPECT_EQ(a->GetInteger("I1"), 4);
}

// Each float gets its own index as value, so an id that led to the wrong parameter would show up
// as a wrong number. Values are written by id and read by name, then the other way round for the
// int.
TEST_F(AnimatorTest, NamesAndIdsReachTheSameParameters) {
    auto floatName = [](int i) { return std::string("F").append(std::to_string(i)); };
    json params = json::array();
    for (int i = 0; i < 12; ++i) params.push_back({{"name", floatName(i)}, {"type", "float"}});
    params.push_back({{"name", "PvOUNYfK"}, {"type", "int"}});
    params.push_back({{"name", "T"}, {"type", "trigger"}});
    Animator* a = Make(TwoStates(params, {{"to", "B"}, {"conditions", {{{"parameter", "T"}, {"mode", "If"}}}}}));
    for (int i = 0; i < 12; ++i) a->SetFloat(Animator::StringToHash(floatName(i)), static_cast<float>(i));
    for (int i = 0; i < 12; ++i) EXPECT_EQ(a->GetFloat(floatName(i)), static_cast<float>(i));
    a->SetInteger("PvOUNYfK", 7);
    EXPECT_EQ(a->GetInteger(Animator::StringToHash("PvOUNYfK")), 7);
    // An undeclared name that hashes like a declared one is still unknown by name.
    a->SetInteger("NtFXxjWW", 9);
    EXPECT_TRUE(w.log().Contains("no parameter 'NtFXxjWW'"));
    EXPECT_EQ(a->GetInteger("PvOUNYfK"), 7);
    // F0 to F11 are declared, so F12 is one past the end. A call by id carries no name, hence the
    // message can speak of a hash only.
    a->SetFloat(Animator::StringToHash("F12"), 1.0f);
    EXPECT_TRUE(w.log().Contains("no parameter with hash"));
    a->SetTrigger(Animator::StringToHash("T"));
    EXPECT_TRUE(a->GetBool(Animator::StringToHash("T"))) << "a trigger reads back through GetBool by id too";
}

TEST_F(AnimatorTest, EventsFireOncePerLoopAtTheirTime) {
    json a = State("A", 1.0f, true);
    a["events"] = {{{"time", 0.25}, {"function", "Step"}}, {{"time", 0.0}, {"function", "Hit"}, {"int", 3}}};
    json b = State("B", 1.0f, false);
    b["events"] = {{{"time", 0.5}, {"function", "Step"}}};
    Animator* anim = Make({{"layers", {{{"name", "Base"}, {"states", {a, b}}}}}});
    w.Step(150);  // 3 s: three loops
    // Frame n ends at 0.02 n. The later loops pass 1.25 in frame 63 (1.26) and 2.25 in frame 113
    // (2.26), so the gaps stay at 50 frames and no drift builds up.
    EXPECT_EQ(probe->steps, (std::vector<uint64_t>{13, 63, 113})) << "0.25 is first passed in frame 13 (0.26)";
    ASSERT_EQ(probe->hits.size(), 4u) << "the event at 0 fires on entry and at each wrap (frames 50, 100, 150)";
    EXPECT_EQ(probe->hits[0], (std::pair<uint64_t, int>{1, 3}));
    EXPECT_EQ(probe->hits[1].first, 50u) << "the second cycle starts when 50 frames made 1 s";

    // A non-looping state fires its events once however long it stays.
    probe->steps.clear();
    // 200 frames are 4 s of a 1 s state. The time runs on past the end, yet the event at 0.5 must
    // not repeat.
    anim->Play("B");
    w.Step(200);
    EXPECT_EQ(probe->steps.size(), 1u);

    // Fast playback: several loops in one frame fire each loop's events.
    probe->steps.clear();
    // At speed 100 a frame covers 2 s. Three frames run from 0.1 to 6.1 and pass the event at
    // 0.25, 1.25 and so on up to 5.25, six times in all. Starting at 0.1 keeps the frame ends away
    // from the event time.
    anim->Play("A", 0, 0.1f);
    anim->speed = 100;  // 2 loops per frame
    w.Step(3);
    EXPECT_EQ(probe->steps.size(), 6u);
}

// Runs the same setup in two separate worlds and compares the frame lists, so anything that made
// event timing depend on more than the stepped frames would show. The probe is disabled before the
// first frame: disabling a component does not stop its events.
TEST_F(AnimatorTest, EventsReachDisabledComponentsAndSameOnEveryPeer) {
    auto run = [](std::vector<uint64_t>& out) {
        test::TestWorld peer(test::MakeRegistry<AnimProbe, MoveHook>());
        std::string err;
        json a = State("A", 0.3f, true);
        a["events"] = {{{"time", 0.5}, {"function", "Step"}}};
        auto c = peer->Static<AnimatorControllerLibrary>().Add(peer.world(), "peer",
                                                               json{{"layers", {{{"name", "L"}, {"states", {a}}}}}}.dump(), err);
        GameObject* go = peer.Create("P");
        AnimProbe* p = peer.Add<AnimProbe>(go);
        p->SetEnabled(false);
        peer.Add<Animator>(go)->SetRuntimeAnimatorController(c);
        peer.Step(100);
        out = p->steps;
    };
    std::vector<uint64_t> host, client;
    run(host);
    run(client);
    // The loop lasts 0.3 s with the event at 0.15 s, so it fires at 0.15, 0.45 and so on up to
    // 1.95 within the 2 s: seven times.
    EXPECT_EQ(host.size(), 7u);
    EXPECT_EQ(host, client);
}

// The state moves at 2 m/s forward and turns at 90 degrees per second, and the Forward parameter
// scales both. At 0.5 that leaves 1 m/s and 45 degrees per second.
TEST_F(AnimatorTest, RootMotionMovesTheObjectUnlessAHookTakesOver) {
    json walk = State("A");
    walk["motion"] = {{"velocity", {0, 0, 2}}, {"angularVelocity", {0, 90, 0}}, {"scaleParameter", "Forward"}};
    json doc = {{"parameters", {{{"name", "Forward"}, {"type", "float"}, {"default", 1}}}},
                {"layers", {{{"name", "Base"}, {"states", {walk}}}}}};
    GameObject* go;
    Animator* a = Make(doc, &go);
    w.Step(10);
    EXPECT_EQ(go->transform()->position(), Vector3::zero()) << "root motion is off by default";
    // The displacement is computed even when it is not applied: 2 m/s over 0.02 s is 0.04.
    EXPECT_NEAR(a->deltaPosition().z, 0.04f, 1e-5f);

    a->applyRootMotion = true;
    a->SetFloat("Forward", 0.5f);
    w.Step(50);  // 1 s at 1 m/s, turning 45 degrees
    EXPECT_NEAR(go->transform()->eulerAngles().y, 45.0f, 0.01f);
    // 1 m along a 45-degree arc: the chord is 2 r sin(22.5 degrees) with r = 1 / (pi / 4).
    EXPECT_NEAR(go->transform()->position().magnitude(), 2.0f / (Mathf::PI / 4) * std::sin(Mathf::PI / 8), 0.005f);
    // Without the turn the path would be straight along z and x would stay 0. On the arc, x is r
    // (1 - cos 45 degrees), about 0.37.
    EXPECT_GT(go->transform()->position().x, 0.3f) << "the displacement follows the turning body";

    // A hook replaces the application but sees the same displacement.
    MoveHook* hook = w.Add<MoveHook>(go);
    const Vector3 before = go->transform()->position();
    w.Step(25);
    EXPECT_EQ(go->transform()->position(), before);
    EXPECT_EQ(hook->calls, 25);
    // 25 frames are half a second at 1 m/s, so the offered displacement adds up to about 0.5 m
    // although the object stood still.
    EXPECT_NEAR(hook->total.magnitude(), 0.5f, 0.01f);
    hook->SetEnabled(false);
    w.Step();
    EXPECT_NE(go->transform()->position(), before) << "a disabled hook no longer takes over";
    // Enabled again it takes over again; once destroyed, the animator moves the object again.
    hook->SetEnabled(true);
    w.Step();
    // Taken after one frame with the hook enabled again, so the next frame compares two positions
    // from the time the hook is in charge.
    const Vector3 held = go->transform()->position();
    w.Step();
    EXPECT_EQ(go->transform()->position(), held);
    w->DestroyImmediate(hook);
    w.Step();
    EXPECT_NE(go->transform()->position(), held) << "a destroyed hook no longer takes over";
}

// Names are matched whole, either alone or with the layer name and a dot in front; a leading part
// such as "Crouch #1" does not match. Idle exists on both layers, so calls that mean one of them
// pass the layer.
TEST_F(AnimatorTest, PlayAndQueriesByNamesWithSymbols) {
    json doc = {{"layers",
                 {{{"name", "Base Layer"}, {"states", {State("Idle"), State("Crouch #1/low-pose", 2.0f, false)}}},
                  {{"name", "Upper Body"}, {"states", {State("Idle"), State("Wave - big", 1.0f)}}}}}};
    Animator* a = Make(doc);
    a->Play("Crouch #1/low-pose", 0, 0.5f);
    // Play takes effect within the call, so the new state and its start time can be read without
    // stepping a frame.
    AnimatorStateInfo info = a->GetCurrentAnimatorStateInfo(0);
    EXPECT_TRUE(info.IsName("Crouch #1/low-pose"));
    EXPECT_TRUE(info.IsName("Base Layer.Crouch #1/low-pose"));
    EXPECT_FALSE(info.IsName("Crouch #1"));
    EXPECT_FALSE(info.IsName("Upper Body.Crouch #1/low-pose"));
    EXPECT_EQ(info.shortNameHash, Animator::StringToHash("Crouch #1/low-pose"));
    EXPECT_EQ(info.fullPathHash, Animator::StringToHash("Base Layer.Crouch #1/low-pose"));
    EXPECT_EQ(info.normalizedTime, 0.5f);
    EXPECT_EQ(info.length, 2.0f);
    w.Step(50);  // 1 s of a 2 s clip
    EXPECT_NEAR(a->GetCurrentAnimatorStateInfo(0).normalizedTime, 1.0f, 1e-4f) << "non-looping time runs on past 1";

    a->Play("Wave - big");  // layer -1: the first layer that has it
    EXPECT_TRUE(a->GetCurrentAnimatorStateInfo(1).IsName("Upper Body.Wave - big"));
    EXPECT_TRUE(a->GetCurrentAnimatorStateInfo(0).IsName("Crouch #1/low-pose"));
    a->Play(Animator::StringToHash("Idle"), 1);
    EXPECT_TRUE(a->GetCurrentAnimatorStateInfo(1).IsName("Idle"));

    // A failed Play logs and leaves the running state alone, both for an unknown state and for a
    // layer out of range.
    a->Play("Nope", 0);
    EXPECT_TRUE(w.log().Contains("Play: no state 'Nope' on layer 0"));
    EXPECT_TRUE(a->GetCurrentAnimatorStateInfo(0).IsName("Crouch #1/low-pose"));
    a->Play("Idle", 5);
    EXPECT_TRUE(w.log().Contains("no layer 5"));

    a->CrossFade("Idle", 0.5f, 0);  // half the 2 s source: 1 s
    EXPECT_TRUE(a->IsInTransition(0));
    // CrossFade starts the blend in the call itself, so all 50 frames count towards the 1 s: 49
    // leave it at 0.98 and the 50th ends it. A transition started by a parameter needs one more
    // frame, as its first frame merely begins it.
    w.Step(49);
    EXPECT_TRUE(a->IsInTransition(0));
    w.Step();
    EXPECT_TRUE(a->GetCurrentAnimatorStateInfo(0).IsName("Idle"));
    EXPECT_EQ(a->GetLayerIndex("Upper Body"), 1);
    EXPECT_EQ(a->layerCount(), 2);
}

// The factors multiply: after 1 s the normalised time is animator speed x state speed x parameter
// / length. For the second row that is 2 x 0.5 x 1 / 2 = 0.5.
TEST_F(AnimatorTest, SpeedScalesPlayback) {
    json s = State("A", 2.0f);
    s["speed"] = 0.5;
    s["speedParameter"] = "Mult";
    Animator* a = Make({{"parameters", {{{"name", "Mult"}, {"type", "float"}, {"default", 1}}}},
                        {"layers", {{{"name", "Base"}, {"states", {s}}}}}});
    struct Case {
        float animatorSpeed, multiplier, expected;  // normalised time after 1 s
    };
    for (const Case& c : {Case{1, 1, 0.25f}, Case{2, 1, 0.5f}, Case{1, 4, 1.0f}, Case{0, 1, 0.0f}}) {
        // Restarts the state at 0 so that a row does not add to the time of the one before.
        a->Play("A", 0, 0.0f);
        a->speed = c.animatorSpeed;
        a->SetFloat("Mult", c.multiplier);
        w.Step(50);
        // The third row ends at exactly one full cycle and expects 1.0, not 0: the reported time
        // of a looping state keeps counting cycles instead of wrapping.
        EXPECT_NEAR(a->GetCurrentAnimatorStateInfo(0).normalizedTime, c.expected, 1e-4f)
            << c.animatorSpeed << " x " << c.multiplier;
        // Reports the parameter alone, without the state's own speed of 0.5 or the animator's
        // speed.
        EXPECT_EQ(a->GetCurrentAnimatorStateInfo(0).speedMultiplier, c.multiplier);
    }
}

TEST_F(AnimatorTest, ReplacingTheControllerResetsStateAndEvents) {
    json first = TwoStates({{{"name", "X"}, {"type", "int"}, {"default", 0}}},
                           {{"to", "B"}, {"conditions", {{{"parameter", "X"}, {"mode", "Equals"}, {"threshold", 1}}}}});
    Animator* a = Make(first);
    a->SetInteger("X", 1);
    w.Step();
    ASSERT_EQ(Current(a), "B");
    json c = State("C", 0.5f);
    c["events"] = {{{"time", 0.5}, {"function", "Hit"}, {"int", 9}}};
    // Uses Controller rather than Make, so the same animator and probe stay in use. The new
    // controller declares X too, but its value comes from the new default of 5, not from the 1 set
    // before.
    a->SetRuntimeAnimatorController(
        Controller({{"parameters", {{{"name", "X"}, {"type", "int"}, {"default", 5}}}}, {"layers", {{{"name", "Other"}, {"states", {c}}}}}}));
    EXPECT_EQ(a->GetInteger("X"), 5);
    EXPECT_EQ(Current(a), "C");
    w.Step(50);  // two cycles of 0.5 s
    ASSERT_EQ(probe->hits.size(), 2u);
    EXPECT_EQ(probe->hits[0].second, 9);
    // A null controller is allowed: the frame after it runs through, and a later setter logs
    // instead of writing a value.
    a->SetRuntimeAnimatorController(nullptr);
    w.Step();
    a->SetBool("X", true);
    EXPECT_TRUE(w.log().Contains("has no controller"));
}

// Each document departs from a valid one in the point its message names. The check looks for the
// message as part of the full error text, so the surrounding wording may change.
TEST_F(AnimatorTest, BadControllersFailTheLoadWithAClearMessage) {
    const json params = {{{"name", "F"}, {"type", "float"}}, {{"name", "B"}, {"type", "bool"}}};
    struct Case {
        json doc;
        const char* message;
    };
    json unknownState = TwoStates(params, {{"to", "Nowhere"}, {"conditions", {{{"parameter", "B"}, {"mode", "If"}}}}});
    json unknownParam = TwoStates(params, {{"to", "B"}, {"conditions", {{{"parameter", "Speed"}, {"mode", "If"}}}}});
    json wrongMode = TwoStates(params, {{"to", "B"}, {"conditions", {{{"parameter", "F"}, {"mode", "If"}}}}});
    json intMode = TwoStates(params, {{"to", "B"}, {"conditions", {{{"parameter", "F"}, {"mode", "Equals"}}}}});
    json badMode = TwoStates(params, {{"to", "B"}, {"conditions", {{{"parameter", "F"}, {"mode", "Bigger"}}}}});
    json bare = TwoStates(params, {{"to", "B"}});
    // The exit time makes the transition valid without a condition, so the missing length is what
    // the load trips over. The same filler transition serves the documents below.
    json noLength = TwoStates(params, {{"to", "B"}, {"exitTime", 1}});
    noLength["layers"][0]["states"][1].erase("length");
    json twice = TwoStates(params, {{"to", "B"}, {"exitTime", 1}});
    // Renaming B also leaves the transition without a target, yet the error expected is the
    // duplicate name.
    twice["layers"][0]["states"][1]["name"] = "A";
    json badEvent = TwoStates(params, {{"to", "B"}, {"exitTime", 1}});
    badEvent["layers"][0]["states"][1]["events"] = {{{"time", 0.5}, {"function", "NoSuchMethod"}}};
    json badAny = TwoStates(params, {{"to", "B"}, {"exitTime", 1}});
    badAny["layers"][0]["anyState"] = {{{"to", "Ghost"}, {"conditions", {{{"parameter", "B"}, {"mode", "If"}}}}}};
    json badType = TwoStates({{{"name", "Q"}, {"type", "double"}}}, {{"to", "B"}, {"exitTime", 1}});
    // Two names with the same CRC-32: ids could not tell them apart.
    json sameHash = TwoStates({{{"name", "PvOUNYfK"}, {"type", "float"}}, {{"name", "NtFXxjWW"}, {"type", "bool"}}},
                              {{"to", "B"}, {"exitTime", 1}});
    const Case cases[] = {
        {unknownState, "transition from 'A' to 'Nowhere': unknown state 'Nowhere'"},
        {unknownParam, "transition from 'A' to 'B': condition 0: unknown parameter 'Speed'"},
        {wrongMode, "mode If does not apply to the float parameter 'F'"},
        {intMode, "mode Equals does not apply to the float parameter 'F'"},
        {badMode, "unknown mode 'Bigger'"},
        {bare, "needs a condition or an exit time"},
        {noLength, "state 'B': missing \"length\""},
        {twice, "state 'A': declared twice"},
        {badEvent, "no component class has a method 'NoSuchMethod'"},
        {badAny, "any-state transition to 'Ghost': unknown state 'Ghost'"},
        {badType, "unknown type 'double'"},
        {sameHash, "parameters 'PvOUNYfK' and 'NtFXxjWW' have the same hash"},
        {json::array(), "must be a JSON object"},
    };
    for (const Case& c : cases) {
        std::string err;
        EXPECT_FALSE(Controller(c.doc, &err));
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        // rfind with position 0 can match at the very start only, so this is a prefix test against
        // the names Controller hands out.
        EXPECT_EQ(err.rfind("ctrl", 0), 0u) << "the message starts with the file: " << err;
    }
}

// The states, events and timings asserted here come from the data of the TestCharacter controller,
// so a change to that data has to be matched by the numbers in this test.
TEST_F(AnimatorTest, ScenesReferenceControllerFiles) {
    ASSERT_TRUE(w.LoadSceneJson("S", R"({"objects": [{"name": "Vorla", "components": [
        {"type": "AnimProbe"},
        {"type": "Animator", "fields": {"controller": "TestCharacter", "applyRootMotion": true}}]}]})"))
        << (w.log().lines().empty() ? "" : w.log().lines().back().text);
    GameObject* go = w->Find("Vorla");
    ASSERT_TRUE(go);
    Animator* a = go->GetComponent<Animator>();
    AnimProbe* p = go->GetComponent<AnimProbe>();
    EXPECT_TRUE(a->GetCurrentAnimatorStateInfo(0).IsName("Grounded Directional"));
    EXPECT_TRUE(a->GetBool("OnGround"));
    a->SetFloat("Forward", 1.0f);
    w.Step(50);
    EXPECT_EQ(p->steps.size(), 2u);
    EXPECT_NEAR(go->transform()->position().z, 2.0f, 0.01f);
    a->SetTrigger("KickToddler");
    w.Step(30);
    ASSERT_EQ(p->hits.size(), 1u);
    EXPECT_EQ(p->hits[0].second, 7);
    w.Step(40);
    EXPECT_TRUE(a->GetCurrentAnimatorStateInfo(0).IsName("Grounded Directional"));
    a->SetInteger("RC", 2);
    w.Step();
    EXPECT_TRUE(a->GetCurrentAnimatorStateInfo(0).IsName("Dance - 2"));

    // An instantiated copy plays on its own.
    GameObject* copy = w->Instantiate(go);
    // The copy shares the controller object but not the playback: the original is in "Dance - 2"
    // at this point, while the copy begins in the start state.
    Animator* ca = copy->GetComponent<Animator>();
    EXPECT_EQ(ca->runtimeAnimatorController(), a->runtimeAnimatorController());
    EXPECT_TRUE(ca->GetCurrentAnimatorStateInfo(0).IsName("Grounded Directional"));

    // An unknown controller name makes the whole scene load fail instead of leaving an animator
    // without a controller.
    EXPECT_FALSE(w.LoadSceneJson("T", R"({"objects": [{"name": "X", "components": [
        {"type": "Animator", "fields": {"controller": "NoSuchController"}}]}]})"));
    EXPECT_TRUE(w.log().Contains("animator controller 'NoSuchController' not found"));
}

TEST(LegacyAnimation, PlaysClipsOnceOrLooping) {
    test::TestWorld w;
    Animation* anim = w.Add<Animation>(w.Create("Door"));
    anim->AddClip("Open", 0.5f);
    anim->AddClip("Spin", 0.4f, WrapMode::Loop);
    anim->AddClip("Hold", 0.2f, WrapMode::ClampForever);
    struct Case {
        const char* clip;
        float speed;
        int frames;
        bool playing;
    };
    // A once-only clip of 0.5 s still plays at 0.48 (24 frames) and has stopped at 0.50 (25). At
    // double speed the same bound lies between 12 frames (0.48) and 13 (0.52). Looping and clamped
    // clips count as playing however long they run.
    const Case cases[] = {
        {"Open", 1, 24, true}, {"Open", 1, 25, false}, {"Open", 2, 12, true}, {"Open", 2, 13, false},
        {"Spin", 1, 500, true}, {"Hold", 1, 100, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.clip) + " x" + std::to_string(c.speed) + " frames " + std::to_string(c.frames));
        // Rows share one component, so Play has to start the clip from its beginning; the third
        // row would otherwise find "Open" already finished by the second.
        ASSERT_TRUE(anim->Play(c.clip));
        (*anim)[c.clip]->speed = c.speed;
        w.Step(c.frames);
        EXPECT_EQ(anim->isPlaying(), c.playing);
        EXPECT_EQ(anim->IsPlaying(c.clip), c.playing);
    }
    // The tolerance serves as a range: after 10 s the time of the 0.4 s loop must lie within one
    // cycle, so it wraps rather than adds up.
    EXPECT_NEAR((*anim)["Spin"]->time, 0.0f, 0.41f);
    // A clamped clip holds its time at its length, here after 2 s of play, while it still reports
    // itself as playing.
    EXPECT_EQ((*anim)["Hold"]->time, 0.2f);
    EXPECT_FALSE(anim->Play("Close"));
    EXPECT_TRUE(w.log().Contains("no clip 'Close'"));
    anim->Play("Spin");
    anim->Stop();
    EXPECT_FALSE(anim->isPlaying());
}

// Nothing calls Play here: the "clip" field of the scene data selects the clip that starts by
// itself. Ten frames of a 1 s clip give 0.2.
TEST(LegacyAnimation, SceneClipsPlayAutomatically) {
    test::TestWorld w;
    ASSERT_TRUE(w.LoadSceneJson("S", R"({"objects": [{"name": "Fan", "components": [{"type": "Animation",
        "fields": {"clip": "Turn", "clips": [{"name": "Turn", "length": 1.0, "wrapMode": "Loop"}]}}]}]})"));
    Animation* anim = w->Find("Fan")->GetComponent<Animation>();
    w.Step(10);
    EXPECT_TRUE(anim->IsPlaying("Turn"));
    EXPECT_NEAR((*anim)["Turn"]->normalizedTime(), 0.2f, 1e-4f);
    EXPECT_FALSE(w.LoadSceneJson("T", R"({"objects": [{"name": "Bad", "components": [{"type": "Animation",
        "fields": {"clips": [{"name": "Turn", "length": 1.0, "wrapMode": "Twice"}]}}]}]})"));
    EXPECT_TRUE(w.log().Contains("wrapMode must be Once, Loop or ClampForever"));
}

namespace {
// Plays a footstep from an animation event, as characters do; the first sound of a World brings up its
// audio facility from inside the animation pass.
class FootstepProbe : public Behaviour {
    KW_COMPONENT(FootstepProbe, Behaviour)
public:
    // Needs an AudioSource on the same object, which the test adds beside this probe.
    void Step() { GetComponent<AudioSource>()->PlayOneShot(AudioClips::Load("TestStep")); }
};
void FootstepProbe::Reflect(TypeBuilder<FootstepProbe>& t) { t.Method("Step", &FootstepProbe::Step); }

// A facility whose hooks run after the animators'.
struct LateSystem : WorldSystem {
    // The test relies on this order to have a facility still waiting for its turn when the
    // animators' pass creates another one.
    int order() const override { return 100; }
    int frames = 0;
    void OnFrameAnimate(float) override { ++frames; }
};
}  // namespace

// The event at 0.25 s first fires in frame 13, and its sound creates the audio facility while the
// world is going through its facilities for that frame. The second footstep, at 0.75 s, finds it
// present, so two sounds are recorded.
TEST(AnimatorEvents, MayBringUpAnotherFacilityMidFrame) {
    test::TestWorld w(test::MakeRegistry<FootstepProbe>());
    std::string err;
    json a = State("Walk", 0.5f, true);
    a["events"] = {{{"time", 0.5}, {"function", "Step"}}};
    auto c = w->Static<AnimatorControllerLibrary>().Add(w.world(), "walk", json{{"layers", {{{"name", "L"}, {"states", {a}}}}}}.dump(), err);
    ASSERT_TRUE(c) << err;
    GameObject* go = w.Create("Walker");
    w.Add<FootstepProbe>(go);
    w.Add<Animator>(go)->SetRuntimeAnimatorController(c);
    // FindSystem merely looks, while System brings a facility up on first use. Asking through
    // System here would create the audio facility too early and defeat the test.
    ASSERT_FALSE(w->FindSystem<AudioSystem>());
    // Keeps the source silent when it is added, so that the footstep is the first sound.
    w.Add<AudioSource>(go)->playOnAwake = false;
    ASSERT_FALSE(w->FindSystem<AudioSystem>()) << "the test needs the audio facility to start inside the frame";
    // Created before the first frame, so its count must equal the number of frames stepped; a
    // skipped or doubled pass in the frame that adds the audio facility would change it.
    LateSystem& late = w->System<LateSystem>();
    w.Step(50);  // two cycles
    ASSERT_TRUE(w->FindSystem<AudioSystem>());
    EXPECT_EQ(w->System<AudioSystem>().Count(AudioRecord::Kind::OneShot, "TestStep"), 2);
    EXPECT_EQ(late.frames, 50) << "the facilities after the animators still ran every frame";
}

TEST_F(AnimatorTest, OnlyEnabledAnimatorsOfActiveObjectsAdvance) {
    const json doc = {{"layers", {{{"name", "Base"}, {"states", {State("A", 1.0f)}}}}}};
    std::vector<Animator*> all;
    std::vector<GameObject*> objects;
    for (int i = 0; i < 3; ++i) {
        GameObject* go;
        all.push_back(Make(doc, &go));
        objects.push_back(go);
    }
    // Reads all three animators, including disabled ones and those on inactive objects, whose time
    // stays readable while it stands still.
    auto times = [&] {
        std::vector<float> t;
        for (Animator* a : all) t.push_back(a->GetCurrentAnimatorStateInfo(0).normalizedTime);
        return t;
    };
    w.Step(10);
    all[1]->SetEnabled(false);
    objects[2]->SetActive(false);
    w.Step(10);
    std::vector<float> t = times();
    // 20 frames give 0.4 for the first animator; the other two stopped after ten frames, at 0.2.
    EXPECT_NEAR(t[0], 0.4f, 1e-4f);
    EXPECT_NEAR(t[1], 0.2f, 1e-4f);
    EXPECT_NEAR(t[2], 0.2f, 1e-4f);
    all[1]->SetEnabled(true);  // keeps its state
    objects[2]->SetActive(true);
    all[0]->SetEnabled(false);
    // The roles are swapped: the first now rests at 0.4 while the other two continue from 0.2 to
    // 0.4, which they could not reach had they restarted.
    w.Step(10);
    t = times();
    EXPECT_NEAR(t[0], 0.4f, 1e-4f);
    EXPECT_NEAR(t[1], 0.4f, 1e-4f);
    EXPECT_NEAR(t[2], 0.4f, 1e-4f);
    // Destroying an object from the middle must not disturb the others. From here all[1] points to
    // a destroyed component, so times() may no longer be called and the last checks read the two
    // survivors directly.
    w->DestroyImmediate(objects[1]);
    all[0]->SetEnabled(true);
    w.Step(5);
    EXPECT_NEAR(all[0]->GetCurrentAnimatorStateInfo(0).normalizedTime, 0.5f, 1e-4f);
    EXPECT_NEAR(all[2]->GetCurrentAnimatorStateInfo(0).normalizedTime, 0.5f, 1e-4f);
}
