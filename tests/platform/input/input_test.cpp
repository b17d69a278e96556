/*
 * Tests key names, injected input and the cursor state. Presses, mouse moves and touches are
 * injected into InputSystem, wait there, and become visible through the static Input calls once a
 * step takes a snapshot. One-frame values such as down, up and scroll are gone after the next
 * snapshot unless new input renews them. Within a frame the fixed steps run before the snapshot
 * and Update after it, so the two can see the same press in different frames. The key name tests
 * work on the name table and need a world only for its log.
 */
#include <gtest/gtest.h>

#include "platform/input/Input.h"
#include "tests/harness/TestWorld.h"

using namespace kw;

TEST(KeyCodes, NamesAndValuesOfTheTable) {
    // Checks both directions: the name parses to the number, and the number reads back as the
    // name, so an alias cannot stand in this table.
    struct Case {
        const char* name;
        int value;
    };
    const Case cases[] = {
        {"None", 0},          {"Backspace", 8},       {"Tab", 9},           {"Clear", 12},
        {"Return", 13},       {"Pause", 19},          {"Escape", 27},       {"Space", 32},
        {"Exclaim", 33},      {"Quote", 39},          {"Comma", 44},        {"Minus", 45},
        {"Period", 46},       {"Slash", 47},          {"Alpha0", 48},       {"Alpha9", 57},
        {"Colon", 58},        {"Semicolon", 59},      {"Equals", 61},       {"At", 64},
        {"LeftBracket", 91},  {"Backslash", 92},      {"BackQuote", 96},    {"A", 97},
        {"C", 99},            {"D", 100},             {"E", 101},           {"R", 114},
        {"S", 115},           {"W", 119},             {"Z", 122},           {"Delete", 127},
        {"Keypad0", 256},     {"Keypad9", 265},       {"KeypadPeriod", 266}, {"KeypadEnter", 271},
        {"KeypadEquals", 272}, {"UpArrow", 273},      {"DownArrow", 274},   {"RightArrow", 275},
        {"LeftArrow", 276},   {"Insert", 277},        {"Home", 278},        {"End", 279},
        {"PageUp", 280},      {"PageDown", 281},      {"F1", 282},          {"F12", 293},
        {"F15", 296},         {"Numlock", 300},       {"CapsLock", 301},    {"ScrollLock", 302},
        {"RightShift", 303},  {"LeftShift", 304},     {"RightControl", 305}, {"LeftControl", 306},
        {"RightAlt", 307},    {"LeftAlt", 308},       {"RightCommand", 309}, {"LeftCommand", 310},
        {"LeftWindows", 311}, {"RightWindows", 312},  {"AltGr", 313},       {"Help", 315},
        {"Print", 316},       {"SysReq", 317},        {"Break", 318},       {"Menu", 319},
        {"Mouse0", 323},      {"Mouse1", 324},        {"Mouse6", 329},      {"JoystickButton0", 330},
        {"JoystickButton19", 349}, {"Joystick1Button0", 350}, {"Joystick8Button19", 509},
    };
    for (const Case& c : cases) {
        auto parsed = ParseKeyCode(c.name);
        ASSERT_TRUE(parsed) << c.name;
        EXPECT_EQ(static_cast<int>(*parsed), c.value) << c.name;
        EXPECT_EQ(KeyCodeName(static_cast<KeyCode>(c.value)), c.name);
    }
    EXPECT_EQ(static_cast<int>(KeyCode::E), 101);
    EXPECT_EQ(static_cast<int>(KeyCode::Mouse0), 323);
    // Aliases parse to the same value; the name reads back as the main one.
    EXPECT_EQ(ParseKeyCode("RightApple"), KeyCode::RightCommand);
    EXPECT_EQ(ParseKeyCode("LeftApple"), KeyCode::LeftCommand);
}

TEST(KeyCodes, EveryValueRoundTripsInAscendingOrder) {
    auto all = AllKeyCodes();
    ASSERT_GT(all.size(), 300u);
    EXPECT_EQ(all.front(), KeyCode::None);
    EXPECT_EQ(all.back(), KeyCode::Joystick8Button19);
    for (size_t i = 0; i < all.size(); ++i) {
        if (i > 0) {
            // Strictly ascending, so no value occurs twice and an alias has no entry of its own.
            EXPECT_LT(static_cast<int>(all[i - 1]), static_cast<int>(all[i])) << "at " << i;
        }
        const std::string_view name = KeyCodeName(all[i]);
        ASSERT_FALSE(name.empty()) << static_cast<int>(all[i]);
        EXPECT_EQ(ParseKeyCode(name), all[i]) << name;
    }
    // Numbers between or beyond the known keys give an empty name rather than the nearest key's.
    EXPECT_EQ(KeyCodeName(static_cast<KeyCode>(1)), "");
    EXPECT_EQ(KeyCodeName(static_cast<KeyCode>(9999)), "");
}

TEST(KeyCodes, ParsingIsExact) {
    test::TestWorld w;
    // Covers wrong case, surrounding spaces, an empty string, a qualified name, a plain number and
    // names just past the end of their range.
    for (const char* bad : {"e", "space", "Leftshift", "LEFTSHIFT", "", " E", "E ", "Mouse7", "KeyCode.E", "101", "F16"}) {
        EXPECT_FALSE(ParseKeyCode(bad)) << "'" << bad << "'";
        // Emptied for each name so that the message found must come from this KeyCodeFromName
        // call.
        w.log().Clear();
        EXPECT_FALSE(KeyCodeFromName(bad));
        EXPECT_TRUE(w.log().Contains(std::string("unknown key code name '") + bad + "'")) << bad;
    }
    EXPECT_EQ(KeyCodeFromName("LeftShift"), KeyCode::LeftShift);
}

namespace {
// Reads the jump key in Update and in FixedUpdate, as movers do.
class JumpReader : public Behaviour {
    KW_COMPONENT(JumpReader, Behaviour)
public:
    // Keeps the frame numbers, not a count, so a test can tell in which frame the press arrived.
    std::vector<uint64_t> downInUpdate;
    int downInFixed = 0;
    void Update() override {
        if (Input::GetKeyDown(KeyCode::Space)) downInUpdate.push_back(world()->clock().frameCount);
    }
    void FixedUpdate() override {
        if (Input::GetKeyDown(KeyCode::Space)) ++downInFixed;
    }
};
void JumpReader::Reflect(TypeBuilder<JumpReader>&) {}
}  // namespace

class InputTest : public ::testing::Test {
protected:
    test::TestWorld w{test::MakeRegistry<JumpReader>()};
    // Declared after w because members are built in order and this reference is taken from it.
    InputSystem& in = w->System<InputSystem>();
};

TEST_F(InputTest, KeysGoDownStayHeldAndComeUp) {
    // One row per step: what is injected before it, then the three flags expected after it. down
    // and up last for one snapshot, held from press to release. A tap puts both changes before the
    // same snapshot, so down and up are both set while held is already false.
    struct Frame {
        const char* action;  // what is injected before the frame
        bool down, held, up;
    };
    const Frame frames[] = {
        {"", false, false, false},      {"press", true, true, false}, {"", false, true, false},
        {"press", false, true, false},  // pressing a held key changes nothing
        {"release", false, false, true}, {"", false, false, false},   {"tap", true, false, true},
        {"", false, false, false},
    };
    int i = 0;
    for (const Frame& f : frames) {
        const std::string a = f.action;
        if (a == "press" || a == "tap") in.PressKey(KeyCode::E);
        if (a == "release" || a == "tap") in.ReleaseKey(KeyCode::E);
        w.Step();
        SCOPED_TRACE("frame " + std::to_string(i++) + " " + a);
        EXPECT_EQ(Input::GetKeyDown(KeyCode::E), f.down);
        EXPECT_EQ(Input::GetKey(KeyCode::E), f.held);
        EXPECT_EQ(Input::GetKeyUp(KeyCode::E), f.up);
        EXPECT_FALSE(Input::GetKey(KeyCode::R));
    }
}

TEST_F(InputTest, InjectionWaitsForTheNextSnapshot) {
    in.PressKey(KeyCode::Space);
    w.Step();
    in.ReleaseKey(KeyCode::Space);
    EXPECT_TRUE(Input::GetKey(KeyCode::Space));
    EXPECT_TRUE(Input::GetKeyDown(KeyCode::Space));
    w.Step();
    EXPECT_TRUE(Input::GetKeyUp(KeyCode::Space));
    EXPECT_FALSE(Input::anyKey());
}

// Frames count from 1, so after two steps the press lands in frame 3, whose fixed step still has
// the old snapshot while Update has the new one. In frame 4 the fixed step reads the press, then
// the next snapshot drops the down flag before Update.
TEST_F(InputTest, UpdateSeesThePressOfItsFrame) {
    JumpReader* r = w.Add<JumpReader>(w.Create("Player"));
    w.Step(2);
    in.PressKey(KeyCode::Space);
    w.Step();
    EXPECT_EQ(r->downInUpdate, (std::vector<uint64_t>{3}));
    EXPECT_EQ(r->downInFixed, 0) << "the fixed steps of frame 3 ran before its snapshot";
    w.Step(2);
    EXPECT_EQ(r->downInUpdate, (std::vector<uint64_t>{3}));
    EXPECT_EQ(r->downInFixed, 1) << "the fixed step of frame 4 read the snapshot of frame 3";
}

TEST_F(InputTest, MouseButtonsPositionAndAxes) {
    in.PressMouseButton(1);
    in.SetMousePosition({100, 50});
    w.Step();
    EXPECT_TRUE(Input::GetMouseButtonDown(1));
    EXPECT_TRUE(Input::GetMouseButton(1));
    EXPECT_TRUE(Input::GetKey(KeyCode::Mouse1)) << "mouse buttons are key codes too";
    EXPECT_FALSE(Input::GetMouseButton(0));
    EXPECT_EQ(Input::mousePosition(), Vector3(100, 50, 0));
    in.MoveMouse({20, -10});
    in.Scroll({0, 1});
    w.Step();
    EXPECT_FALSE(Input::GetMouseButtonDown(1));
    EXPECT_EQ(Input::mousePosition(), Vector3(120, 40, 0));
    // Mouse axes are the movement times 0.1, so 20 gives 2 and -10 gives -1.
    EXPECT_FLOAT_EQ(Input::GetAxis("Mouse X"), 2.0f);
    EXPECT_FLOAT_EQ(Input::GetAxisRaw("Mouse Y"), -1.0f);
    EXPECT_EQ(Input::mouseScrollDelta(), Vector2(0, 1));
    in.ReleaseMouseButton(1);
    w.Step();
    EXPECT_TRUE(Input::GetMouseButtonUp(1));
    EXPECT_EQ(Input::GetAxis("Mouse X"), 0.0f) << "no movement, no mouse axis";
    EXPECT_EQ(Input::mouseScrollDelta(), Vector2(0, 0));
    EXPECT_FALSE(Input::GetMouseButton(7));
    EXPECT_TRUE(w.log().Contains("mouse button 7 does not exist"));
}

TEST_F(InputTest, KeyAxesRawAndSmoothed) {
    struct Case {
        std::vector<KeyCode> keys;
        float horizontal, vertical;
    };
    // Letters and arrows feed the same axis, and opposite keys cancel even across the two sets: S
    // with UpArrow gives 0.
    const Case cases[] = {
        {{KeyCode::D}, 1, 0},
        {{KeyCode::A}, -1, 0},
        {{KeyCode::RightArrow}, 1, 0},
        {{KeyCode::A, KeyCode::D}, 0, 0},
        {{KeyCode::W}, 0, 1},
        {{KeyCode::DownArrow}, 0, -1},
        {{KeyCode::S, KeyCode::UpArrow}, 0, 0},
        {{KeyCode::W, KeyCode::LeftArrow}, -1, 1},
    };
    for (const Case& c : cases) {
        for (KeyCode k : c.keys) in.PressKey(k);
        w.Step();
        EXPECT_EQ(Input::GetAxisRaw("Horizontal"), c.horizontal) << KeyCodeName(c.keys[0]);
        EXPECT_EQ(Input::GetAxisRaw("Vertical"), c.vertical) << KeyCodeName(c.keys[0]);
        in.ReleaseAllKeys();
        // 0.6 s lets the smoothed values return to rest, so the part below starts from 0.
        w.Step(30);
    }

    // Smoothed: 3 units per second towards the keys, 3 back to rest, and a reversal snaps through 0.
    in.PressKey(KeyCode::D);
    w.Step();
    // One step adds 3 * 0.02 = 0.06.
    EXPECT_NEAR(Input::GetAxis("Horizontal"), 0.06f, 1e-5f);
    // 17 steps would give 1.02, which is held at 1.
    w.Step(16);
    EXPECT_NEAR(Input::GetAxis("Horizontal"), 1.0f, 1e-5f);
    in.ReleaseKey(KeyCode::D);
    w.Step(5);
    // Five steps take off 5 * 0.06 = 0.3.
    EXPECT_NEAR(Input::GetAxis("Horizontal"), 0.7f, 1e-5f);
    in.PressKey(KeyCode::A);
    w.Step();
    // The old 0.7 is dropped at once and the step counts from 0; without the snap the value would
    // be 0.64.
    EXPECT_NEAR(Input::GetAxis("Horizontal"), -0.06f, 1e-5f);
    EXPECT_EQ(Input::GetAxis("Jump"), 0.0f);
    EXPECT_TRUE(w.log().Contains("axis 'Jump' is not set up"));
}

TEST_F(InputTest, TouchesMoveThroughTheirPhases) {
    // 4 is the finger's id, while GetTouch takes a position in the list of current touches.
    in.BeginTouch(4, {10, 10});
    w.Step();
    ASSERT_EQ(Input::touchCount(), 1);
    EXPECT_EQ(Input::GetTouch(0).fingerId, 4);
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Began);
    EXPECT_TRUE(Input::GetMouseButtonDown(0)) << "the first touch presses mouse button 0";
    EXPECT_EQ(Input::mousePosition(), Vector3(10, 10, 0));

    in.BeginTouch(7, {500, 20});
    w.Step();
    ASSERT_EQ(Input::touchCount(), 2);
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Stationary);
    EXPECT_EQ(Input::GetTouch(1).phase, TouchPhase::Began);
    EXPECT_TRUE(Input::GetMouseButton(0));
    EXPECT_FALSE(Input::GetMouseButtonDown(0));
    EXPECT_EQ(Input::mousePosition(), Vector3(10, 10, 0)) << "a second touch does not move the pointer";

    in.MoveTouch(4, {15, 30});
    // Both moves fall before one snapshot and merge: the delta runs from (10, 10) to (20, 40),
    // giving (10, 30).
    in.MoveTouch(4, {20, 40});
    w.Step();
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Moved);
    EXPECT_EQ(Input::GetTouch(0).deltaPosition, Vector2(10, 30));
    EXPECT_EQ(Input::GetTouch(0).position, Vector2(20, 40));
    EXPECT_EQ(Input::mousePosition(), Vector3(20, 40, 0));
    EXPECT_EQ(Input::GetTouch(1).phase, TouchPhase::Stationary);
    EXPECT_EQ(Input::GetTouch(1).deltaPosition, Vector2(0, 0));

    in.EndTouch(4);
    in.CancelTouch(7);
    // Finished touches stay listed for one snapshot, so their final phase can be read, and are
    // gone after the next.
    w.Step();
    ASSERT_EQ(Input::touchCount(), 2);
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Ended);
    EXPECT_EQ(Input::GetTouch(1).phase, TouchPhase::Canceled);
    EXPECT_TRUE(Input::GetMouseButtonUp(0));
    w.Step();
    EXPECT_EQ(Input::touchCount(), 0);
    EXPECT_FALSE(Input::GetMouseButton(0));

    Input::GetTouch(0);
    EXPECT_TRUE(w.log().Contains("touch index 0 out of range"));
    in.MoveTouch(9, {1, 1});
    w.Step();
    EXPECT_TRUE(w.log().Contains("touch 9 moved without beginning"));
}

TEST(CursorState, IsKeptPerWorld) {
    test::TestWorld a;
    test::TestWorld b;
    {
        World::Scope s(&a.world());
        Cursor::SetLockState(CursorLockMode::Locked);
        Cursor::SetVisible(false);
    }
    World::Scope s(&b.world());
    EXPECT_EQ(Cursor::lockState(), CursorLockMode::None);
    EXPECT_TRUE(Cursor::visible());
    // While s2 lives, the static Cursor calls go to a again, which has kept its own settings while
    // b was current.
    World::Scope s2(&a.world());
    EXPECT_EQ(Cursor::lockState(), CursorLockMode::Locked);
    EXPECT_FALSE(Cursor::visible());
}
