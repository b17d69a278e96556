/*
 * Checks the UI system inside a test world: hit-testing, value widgets, fades, clicks, dropdowns,
 * text entry, a joystick and immediate-mode drawing. Widgets are built in code through the
 * fixture's helpers or loaded from the JSON scenes below. Tests then act in one of two ways: Click
 * and Release by name take effect within the call, while injected pointer and text events wait in
 * a queue until w.Step() runs a frame. What happened is read back from widget state, from the log,
 * or from texts that listeners append to a vector, which shows order and count as well as values.
 */
#include <gtest/gtest.h>

#include "platform/ui/UI.h"
#include "tests/harness/TestWorld.h"

using namespace kw;

namespace {

// Records calls made through scene-bound listeners.
class ClickRecorder : public Behaviour {
    KW_COMPONENT(ClickRecorder, Behaviour)
    std::vector<std::string> calls;
    // Each handler appends its kind and its value as one text, so a single vector comparison
    // checks the order of the calls and the converted arguments: IntArg(3) leaves "int 3".
    void NoArg() { calls.push_back("none"); }
    void IntArg(int v) { calls.push_back("int " + std::to_string(v)); }
    void StrArg(std::string v) { calls.push_back("string " + v); }
    void BoolArg(bool v) { calls.push_back(std::string("bool ") + (v ? "true" : "false")); }
    void FloatArg(float v) { calls.push_back("float " + FloatToText(v)); }
    // A null reference is written as "null" instead of being followed, so an argument that failed
    // to resolve shows up as a readable mismatch.
    void ObjArg(GameObject* g) { calls.push_back("object " + (g ? g->name() : std::string("null"))); }
    void ToggleArg(Toggle* t) { calls.push_back(std::string("toggle ") + (t ? t->name() : "null")); }
};

// The scene files below name these methods in their "method" entries, so a name changed here has
// to change there too.
void ClickRecorder::Reflect(TypeBuilder<ClickRecorder>& t) {
    t.Method("NoArg", &ClickRecorder::NoArg);
    t.Method("IntArg", &ClickRecorder::IntArg);
    t.Method("StrArg", &ClickRecorder::StrArg);
    t.Method("BoolArg", &ClickRecorder::BoolArg);
    t.Method("FloatArg", &ClickRecorder::FloatArg);
    t.Method("ObjArg", &ClickRecorder::ObjArg);
    t.Method("ToggleArg", &ClickRecorder::ToggleArg);
}

// Draws one label per pass and counts button presses.
class GuiProbe : public GuiBehaviour {
    KW_COMPONENT(GuiProbe, GuiBehaviour)
    int pressed = 0;
    int passes = 0;
    // The counter goes up before the label is drawn, so the first pass reads "pass 1". A pass
    // makes two GUI calls, a label and a button, and Button returns true only in the pass that
    // sees the click.
    void OnGUI() override {
        ++passes;
        GUI::Label(Rect(0, 0, 200, 20), "pass " + std::to_string(passes));
        if (GUI::Button(Rect(10, 40, 100, 20), "Press")) ++pressed;
    }
};
void GuiProbe::Reflect(TypeBuilder<GuiProbe>&) {}

class UiTest : public ::testing::Test {
protected:
    // Both component types have to be in the registry, as the scenes create the recorder by its
    // type name. GoogleTest builds a new fixture for each test, so no objects or log lines carry
    // over.
    test::TestWorld w{test::MakeRegistry<ClickRecorder, GuiProbe>()};
    UISystem& ui() { return w->System<UISystem>(); }
    // Screen 1920 x 1080: a root canvas's centre is (960, 540).
    static Vector2 At(float dx, float dy) { return {960 + dx, 540 + dy}; }

    GameObject* MakeCanvas(const std::string& name, int order) {
        GameObject* go = w.Create(name);
        w.Add<Canvas>(go)->sortingOrder = order;
        return go;
    }
    // The position is the offset of the widget's centre from its parent's centre, in the parent's
    // scaled units, and the size is the full width and height. A 50 x 50 graphic at {150, 0}
    // therefore spans 125 to 175 horizontally. The rectangle is added and sized before the
    // graphic.
    template <class G = Image>
    G* MakeGraphic(const std::string& name, GameObject* parent, Vector2 pos, Vector2 size) {
        GameObject* go = w.Create(name, parent);
        go->transform()->SetLocalPosition({pos.x, pos.y, 0});
        w.Add<RectTransform>(go)->sizeDelta = size;
        return w.Add<G>(go);
    }
    // A miss becomes the text "none", so hits and misses fit in the same table of expected names.
    std::string NameAt(Vector2 p) {
        GameObject* g = ui().TopmostAt(p);
        return g ? g->name() : "none";
    }
};

// Back spans 200 pixels each way from the centre. Ghost lies on the higher canvas and covers every
// tested point except (900, 0), so if raycastTarget were ignored it would win nearly all the
// cases.
TEST_F(UiTest, HitTestingTakesTopmostTargetBySortOrderThenHierarchy) {
    // The higher-order canvas is made first, so its win comes from the order, not from creation.
    GameObject* high = MakeCanvas("High", 5);
    GameObject* low = MakeCanvas("Low", 0);
    Image* back = MakeGraphic("Back", low, {0, 0}, {400, 400});
    MakeGraphic("BackChild", back->gameObject(), {150, 0}, {50, 50});
    MakeGraphic("Front", low, {0, 0}, {100, 100});
    MakeGraphic("HighTop", high, {-150, 0}, {100, 100});
    MakeGraphic("Ghost", high, {0, 0}, {1000, 1000})->raycastTarget = false;
    // The group has no graphic of its own. Its setting has to reach the child Blocked, which is
    // still a raycast target itself and lies on the higher canvas.
    GameObject* group = w.Create("Group", high);
    w.Add<CanvasGroup>(group)->blocksRaycasts = false;
    MakeGraphic("Blocked", group, {0, 150}, {100, 100});
    MakeGraphic("Hidden", high, {0, -150}, {100, 100})->gameObject()->SetActive(false);

    struct Case {
        Vector2 point;
        const char* expected;
    } cases[] = {
        {At(0, 0), "Front"},        // later sibling above the earlier one
        {At(150, 0), "BackChild"},  // a child above its parent
        {At(-150, 0), "HighTop"},   // higher sort order above the lower canvas
        {At(0, 150), "Back"},       // a group that does not block raycasts lets the hit through
        {At(0, -150), "Back"},      // inactive objects are not hit
        {At(199, 199), "Back"},     // just inside the edge
        {At(200, 0), "none"},       // the maximum edge is outside
        {At(900, 0), "none"},
    };
    for (const auto& c : cases) EXPECT_EQ(NameAt(c.point), c.expected) << c.point.x << "," << c.point.y;

    // World positions of screen-space widgets are screen pixels: a label placed at a projected point.
    GameObject* label = MakeGraphic("Label", high, {0, 0}, {20, 20})->gameObject();
    // The label covers x 90 to 110 and y 890 to 910 after this, although its canvas is centred on
    // (960, 540).
    label->transform()->SetPosition({100, 900, 0});
    EXPECT_EQ(NameAt({105, 905}), "Label");
    w->Destroy(label);
    w.Step();

    // The result runs from the topmost hit downwards, so Front is at index 0 and Back at index 1.
    auto all = ui().RaycastAll(At(0, 0));
    ASSERT_EQ(all.size(), 2u);  // the ghost is no raycast target
    EXPECT_EQ(all[1].gameObject->name(), "Back");
}

TEST_F(UiTest, ScaledParentsAndWorldSpaceCanvasesMapToScreenRects) {
    GameObject* canvas = MakeCanvas("C", 0);
    Image* parent = MakeGraphic("Parent", canvas, {100, 0}, {10, 10});
    parent->transform()->SetLocalScale({2, 2, 1});
    MakeGraphic("Child", parent->gameObject(), {50, 0}, {20, 20});
    // Child centre: 100 + 2 * 50 = 200 from the centre, 40 pixels wide.
    EXPECT_EQ(NameAt(At(219, 0)), "Child");
    // The child's right edge is at 200 + 20 = 220, so 219 hits and 221 misses. The parent, centred
    // at 100 and 20 pixels wide after scaling, cannot answer for either point.
    EXPECT_EQ(NameAt(At(221, 0)), "none");

    GameObject* camGo = w.Create("Cam");
    camGo->SetTag("MainCamera");
    w.Add<Camera>(camGo);
    GameObject* wc = w.Create("WorldCanvas");
    w.Add<Canvas>(wc)->renderMode = RenderMode::WorldSpace;
    // The canvas sits straight ahead of the camera, so its centre projects to the middle of the
    // screen. Once the camera is at z 20 the canvas is still on the same axis, so only a check of
    // the depth can turn the hit into a miss.
    wc->transform()->SetPosition({0, 0, 10});
    w.Add<RectTransform>(wc)->sizeDelta = {2, 2};
    w.Add<Image>(wc);
    EXPECT_EQ(NameAt(At(0, 0)), "WorldCanvas");
    camGo->transform()->SetPosition({0, 0, 20});  // now behind the camera
    EXPECT_EQ(NameAt(At(0, 0)), "none");
}

TEST_F(UiTest, ValueSettersNotifyOnlyOnChangeAndSilentSettersNever) {
    GameObject* c = MakeCanvas("C", 0);
    Toggle* toggle = w.Add<Toggle>(w.Create("T", c));
    Slider* slider = w.Add<Slider>(w.Create("S", c));
    Dropdown* drop = w.Add<Dropdown>(w.Create("D", c));
    // The options have to exist before the steps run, because they set the range of the value:
    // three options allow 0 to 2, which is why 9 becomes 2.
    drop->AddOptions({"a", "b", "c"});
    InputField* field = w.Add<InputField>(w.Create("I", c));
    std::vector<std::string> heard;
    toggle->onValueChanged.AddListener([&](bool v) { heard.push_back(std::string("toggle ") + (v ? "1" : "0")); });
    slider->onValueChanged.AddListener([&](float v) { heard.push_back("slider " + FloatToText(v)); });
    drop->onValueChanged.AddListener([&](int v) { heard.push_back("drop " + std::to_string(v)); });
    field->onValueChanged.AddListener([&](std::string v) { heard.push_back("field " + v); });

    // The steps share the same widgets, so their order matters. SetIsOnWithoutNotify(false) is
    // silent but does change the state, and that is why the next SetIsOn(true) counts as a change
    // and is heard. In the same way the silent SetValueWithoutNotify(0) on the dropdown comes
    // before a SetValue(1) that is heard.
    struct Step {
        std::function<void()> act;
        const char* heard;  // "" when nothing is heard
    } steps[] = {
        {[&] { toggle->SetIsOn(false); }, ""},
        {[&] { toggle->SetIsOn(true); }, "toggle 1"},
        {[&] { toggle->SetIsOn(true); }, ""},
        {[&] { toggle->SetIsOnWithoutNotify(false); }, ""},
        {[&] { toggle->SetIsOn(true); }, "toggle 1"},
        {[&] { slider->SetValue(0.5f); }, "slider 0.5"},
        {[&] { slider->SetValue(0.5f); }, ""},
        {[&] { slider->SetValue(7.0f); }, "slider 1"},  // clamped to the maximum
        {[&] { slider->SetValue(2.0f); }, ""},          // clamps to the same value
        {[&] { slider->SetValueWithoutNotify(0.25f); }, ""},
        {[&] { drop->SetValue(2); }, "drop 2"},
        {[&] { drop->SetValue(9); }, ""},  // clamps to 2
        {[&] { drop->SetValueWithoutNotify(0); }, ""},
        {[&] { drop->SetValue(1); }, "drop 1"},
        {[&] { field->SetText("hi"); }, "field hi"},
        {[&] { field->SetText("hi"); }, ""},
        {[&] { field->SetTextWithoutNotify("yo"); }, ""},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        heard.clear();
        steps[i].act();
        std::string got = heard.empty() ? "" : heard[0];
        EXPECT_EQ(got, steps[i].heard) << "step " << i;
        // The comparison above looks at the first entry only, so this is what catches a setter
        // that notifies twice.
        EXPECT_LE(heard.size(), 1u) << "step " << i;
    }
    // The silent setters ran last on the slider and the field, so 0.25 and "yo" show that they
    // store the value even though nobody is told.
    EXPECT_TRUE(toggle->isOn());
    EXPECT_FLOAT_EQ(slider->value(), 0.25f);
    EXPECT_EQ(drop->value(), 1);
    EXPECT_EQ(field->text(), "yo");
}

TEST_F(UiTest, SliderRangeWholeNumbersAndBadValues) {
    Slider* s = w.Add<Slider>(w.Create("S"));
    s->minValue = 1;
    s->maxValue = 5;
    s->wholeNumbers = true;
    // Halves round to the even neighbour: 2.5 gives 2 while 3.5 gives 4. Values outside the range
    // end at its limits, so -3 gives 1 and 9 gives 5.
    struct Case {
        float in, out;
    } cases[] = {{2.4f, 2}, {2.5f, 2}, {3.5f, 4}, {-3, 1}, {9, 5}, {4.6f, 5}};
    for (const auto& c : cases) {
        s->SetValue(c.in);
        EXPECT_EQ(s->value(), c.out) << c.in;
    }
    // The last case left the slider at 5, and a refused NaN has to keep that value. NaN needs its
    // own check because every comparison with it is false, so an ordinary clamp does not catch it.
    s->SetValue(NAN);
    EXPECT_EQ(s->value(), 5);
    EXPECT_TRUE(w.log().Contains("refused a NaN value"));
    Image* img = w.Add<Image>(w.Create("Img"));
    img->SetFillAmount(0.3f);
    img->SetFillAmount(NAN);
    EXPECT_FLOAT_EQ(img->fillAmount(), 0.3f);
    img->SetFillAmount(4);
    EXPECT_FLOAT_EQ(img->fillAmount(), 1.0f);
    EXPECT_FALSE(img->SetSprite("no-such-sprite"));
    EXPECT_FALSE(img->sprite.valid());
}

TEST_F(UiTest, CrossFadeRestartsFromTheCurrentAlpha) {
    Image* img = w.Add<Image>(w.Create("Img"));
    img->CrossFadeAlpha(0, 1.0f, true);
    w.RunFor(0.5f);
    EXPECT_NEAR(img->GetAlpha(), 0.5f, 1e-4f);
    // Restarting mid-way: from 0.5 towards 0 over a fresh second.
    img->CrossFadeAlpha(0, 1.0f, true);
    // Half of the new second takes the alpha from 0.5 to 0.25. Had the first fade simply gone on,
    // it would have reached 0 by now.
    w.RunFor(0.5f);
    EXPECT_NEAR(img->GetAlpha(), 0.25f, 1e-4f);
    // This makes 1.1 seconds since the restart, past the end of the fade, so the alpha has to be
    // exactly 0 and no longer merely close to it.
    w.RunFor(0.6f);
    EXPECT_EQ(img->GetAlpha(), 0.0f);
    EXPECT_FALSE(img->isFading());

    // A zero duration sets the alpha at once; the colour's own alpha is separate.
    img->CrossFadeAlpha(0.84f, 0, true);
    EXPECT_FLOAT_EQ(img->GetAlpha(), 0.84f);
    EXPECT_FLOAT_EQ(img->color.a, 1.0f);

    // At time scale 0 only a fade on real time moves.
    Image* scaled = w.Add<Image>(w.Create("Scaled"));
    // The last argument of CrossFadeAlpha chooses the clock: true ignores the time scale. Over
    // half a second img goes from 0.84 to 0.42, while scaled stays at 1.
    w->clock().timeScale = 0;
    img->CrossFadeAlpha(0, 1.0f, true);
    scaled->CrossFadeAlpha(0, 1.0f, false);
    w.RunFor(0.5f);
    EXPECT_NEAR(img->GetAlpha(), 0.42f, 1e-4f);
    EXPECT_FLOAT_EQ(scaled->GetAlpha(), 1.0f);

    img->CrossFadeAlpha(NAN, 1.0f, true);
    EXPECT_TRUE(w.log().Contains("CrossFadeAlpha: refused"));
}

// The seven onClick entries cover one parameter kind each, with a fixed "arg" from the file.
// "dynamic" passes on the event's own value instead, here the toggle's new state. The last entry
// refers to Canvas/Tog, which comes later in the file, so references can only be resolved once all
// the objects exist.
constexpr const char* kBoundScene = R"({
  "objects": [
    {"name": "Receiver", "components": [{"type": "ClickRecorder"}]},
    {"name": "Canvas", "components": [{"type": "Canvas"}], "children": [
      {"name": "Btn", "components": [{"type": "RectTransform"}, {"type": "Image"}, {"type": "Button", "fields": {
        "onClick": [
          {"target": "Receiver", "method": "NoArg"},
          {"target": "Receiver", "method": "IntArg", "arg": 3},
          {"target": "Receiver", "method": "StrArg", "arg": "hello"},
          {"target": "Receiver", "method": "BoolArg", "arg": true},
          {"target": "Receiver", "method": "FloatArg", "arg": 0.5},
          {"target": "Receiver", "method": "ObjArg", "arg": {"object": "Canvas/Btn"}},
          {"target": "Receiver", "method": "ToggleArg", "arg": {"object": "Canvas/Tog"}}
        ]}}]},
      {"name": "Tog", "position": [0, 300, 0], "components": [{"type": "RectTransform"}, {"type": "Image"},
        {"type": "Toggle", "fields": {"onValueChanged": [
          {"target": "Receiver", "type": "ClickRecorder", "method": "BoolArg", "dynamic": true}]}}]},
      {"name": "Off", "components": [{"type": "Button", "fields": {"interactable": false,
        "onClick": [{"target": "Receiver", "method": "NoArg"}]}}]}
    ]}
  ]
})";

TEST_F(UiTest, ClickByNameRunsBoundListenersOfEveryArgumentKind) {
    // The last log line is added to the failure message, and the check for an empty log is needed
    // because back() on an empty vector is undefined.
    ASSERT_TRUE(w.LoadSceneJson("Bound", kBoundScene)) << (w.log().lines().empty() ? "" : w.log().lines().back().text);
    auto* rec = w->Find("Receiver")->GetComponent<ClickRecorder>();
    int runtime = 0;
    w->Find("Canvas/Btn")->GetComponent<Button>()->onClick.AddListener([&] {
        // Scene-bound listeners have all run before runtime subscribers.
        EXPECT_EQ(rec->calls.size(), 7u);
        ++runtime;
    });
    ASSERT_TRUE(ui().Click("Btn"));
    std::vector<std::string> want = {"none",       "int 3",        "string hello", "bool true",
                                      "float 0.5", "object Btn", "toggle Tog"};
    EXPECT_EQ(rec->calls, want);
    EXPECT_EQ(runtime, 1);

    rec->calls.clear();
    // The toggle starts off, so two clicks report true and then false.
    ASSERT_TRUE(ui().Click("Tog"));
    ASSERT_TRUE(ui().Click("Tog"));
    EXPECT_EQ(rec->calls, (std::vector<std::string>{"bool true", "bool false"}));

    rec->calls.clear();
    // The result tells whether an object of that name was found, not whether a listener ran.
    EXPECT_TRUE(ui().Click("Off"));  // found, but not interactable
    EXPECT_TRUE(rec->calls.empty());
    EXPECT_FALSE(ui().Click("Missing"));
    EXPECT_TRUE(w.log().Contains("no active object named 'Missing'"));
}

TEST_F(UiTest, PointerClicksNeedPressAndReleaseOnTheSameTarget) {
    GameObject* c = MakeCanvas("C", 0);
    Button* a = MakeGraphic<Image>("A", c, {-200, 0}, {100, 100})->gameObject()->AddComponent<Button>();
    Button* b = MakeGraphic<Image>("B", c, {200, 0}, {100, 100})->gameObject()->AddComponent<Button>();
    // A label on top of A passes its clicks to the button below it in the hierarchy.
    MakeGraphic<Text>("Label", a->gameObject(), {0, 0}, {50, 20});
    int na = 0, nb = 0;
    a->onClick.AddListener([&] { ++na; });
    b->onClick.AddListener([&] { ++nb; });

    // Both points lie on the label, which reaches 25 pixels sideways and 10 up and down from A's
    // centre. The click therefore has to pass from the text to the button on its parent.
    ui().InjectPointerDown(At(-200, 0));
    ui().InjectPointerUp(At(-195, 2));
    w.Step();
    EXPECT_EQ(na, 1);

    // The press belongs to A and the release to B, so neither button may count a click.
    ui().InjectPointerDown(At(-200, 0));
    ui().InjectPointerMove(At(200, 0));
    ui().InjectPointerUp(At(200, 0));
    w.Step();
    EXPECT_EQ(na, 1);
    EXPECT_EQ(nb, 0);

    // Two fingers at once, each its own pointer.
    ui().InjectPointerDown(At(-200, 0), 0);
    ui().InjectPointerDown(At(200, 0), 1);
    ui().InjectPointerUp(At(200, 0), 1);
    ui().InjectPointerUp(At(-200, 0), 0);
    w.Step();
    EXPECT_EQ(na, 2);
    EXPECT_EQ(nb, 1);

    // Events wait for the UI phase of the next frame.
    ui().InjectPointerDown(At(200, 0));
    ui().InjectPointerUp(At(200, 0));
    EXPECT_EQ(nb, 1);
    w.Step();
    EXPECT_EQ(nb, 2);
}

TEST_F(UiTest, PointerTriggersFireOnPressAndRelease) {
    GameObject* c = MakeCanvas("C", 0);
    GameObject* btn = MakeGraphic("ThrowButton", c, {0, 0}, {100, 100})->gameObject();
    auto* trig = w.Add<EventTrigger>(btn);
    std::vector<std::string> seen;
    trig->onPointerDown.AddListener([&] { seen.push_back("down"); });
    trig->onPointerUp.AddListener([&] { seen.push_back("up"); });
    trig->onPointerClick.AddListener([&] { seen.push_back("click"); });
    ASSERT_TRUE(ui().Press("ThrowButton"));
    // Holding for three frames must not repeat the event: "down" is sent once for each press.
    w.Step(3);
    EXPECT_EQ(seen, std::vector<std::string>{"down"});
    ASSERT_TRUE(ui().Release("ThrowButton"));
    EXPECT_EQ(seen, (std::vector<std::string>{"down", "up", "click"}));
    EXPECT_FALSE(ui().Release("ThrowButton"));  // not pressed any more

    seen.clear();
    ui().InjectPointerDown(At(10, 10), 0);
    ui().InjectPointerMove(At(300, 10), 0);  // slides off: release elsewhere, no click
    // The release goes to the object that was pressed, not to what is under the pointer, so a
    // control that acts while held still learns that it was let go.
    ui().InjectPointerUp(At(300, 10), 0);
    w.Step();
    EXPECT_EQ(seen, (std::vector<std::string>{"down", "up"}));
}

// A dropdown whose template holds a toggle item with a label.
struct DropdownFixture {
    Dropdown* drop;
    Text* caption;
};

// Builds Canvas/Drop with a Label and a Template/Content/Item/Item Label below it. Both texts are
// taken out of raycasting, so a pointer on them reaches the image that carries the dropdown or the
// toggle. The world owns the objects, so the returned pointers are valid only while it keeps them.
DropdownFixture MakeDropdown(test::TestWorld& w) {
    GameObject* canvas = w.Create("Canvas");
    w.Add<Canvas>(canvas);
    GameObject* d = w.Create("Drop", canvas);
    w.Add<RectTransform>(d)->sizeDelta = {200, 40};
    w.Add<Image>(d);
    Dropdown* drop = w.Add<Dropdown>(d);
    GameObject* cap = w.Create("Label", d);
    Text* caption = w.Add<Text>(cap);
    caption->raycastTarget = false;
    GameObject* tmpl = w.Create("Template", d);
    tmpl->transform()->SetLocalPosition({0, -60, 0});
    w.Add<RectTransform>(tmpl)->sizeDelta = {200, 150};
    w.Add<Image>(tmpl);
    GameObject* content = w.Create("Content", tmpl);
    GameObject* item = w.Create("Item", content);
    w.Add<RectTransform>(item)->sizeDelta = {200, 30};
    w.Add<Image>(item);
    w.Add<Toggle>(item);
    GameObject* itemLabel = w.Create("Item Label", item);
    Text* it = w.Add<Text>(itemLabel);
    it->raycastTarget = false;
    // These references are set before the first frame, because the dropdown's Start already uses
    // the template and the caption.
    drop->templateObject = tmpl;
    drop->captionText = caption;
    drop->itemText = it;
    drop->AddOptions({"1v1", "1v2", "2v2"});
    return {drop, caption};
}

TEST_F(UiTest, DropdownBuildsItsListAsAChildCanvasWithTheTemplateToggleFirst) {
    auto [drop, caption] = MakeDropdown(w);
    w.Step();  // Start hides the template and shows the caption
    EXPECT_EQ(w->Find("Canvas/Drop/Template"), nullptr);  // inactive now
    EXPECT_EQ(caption->text, "1v1");
    int heard = -1;
    drop->onValueChanged.AddListener([&](int v) { heard = v; });

    ASSERT_TRUE(ui().Click("Drop"));
    ASSERT_TRUE(drop->IsExpanded());
    GameObject* list = drop->list();
    EXPECT_EQ(list->name(), "Dropdown List");
    EXPECT_EQ(list->transform()->parent(), drop->transform());
    // What a list helper finds: the first canvas under the dropdown, its toggles in hierarchy order.
    Canvas* listCanvas = drop->gameObject()->GetComponentInChildren<Canvas>(true);
    ASSERT_EQ(listCanvas->gameObject(), list);
    EXPECT_TRUE(listCanvas->overrideSorting);
    auto toggles = list->GetComponentsInChildren<Toggle>(true);
    // The search includes inactive objects, so the list's own copy of the template item comes
    // first and is followed by the three options. Option i is therefore at index i + 1, here and
    // in the scene test below.
    ASSERT_EQ(toggles.size(), 4u);
    EXPECT_FALSE(toggles[0]->gameObject()->activeSelf());
    EXPECT_EQ(toggles[1]->gameObject()->name(), "Item 0: 1v1");
    EXPECT_TRUE(toggles[1]->isOn());
    EXPECT_FALSE(toggles[2]->isOn());
    EXPECT_EQ(toggles[3]->GetComponentInChildren<Text>()->text, "2v2");

    // The list sorts above everything, so a pointer on the third item picks it.
    Rect r;
    // The rectangle is asked for instead of written as numbers, so the test does not depend on how
    // the list lays out its rows.
    ASSERT_TRUE(ui::ScreenRect(toggles[3]->gameObject(), r));
    EXPECT_EQ(ui().TopmostAt(r.center()), toggles[3]->gameObject());
    ui().InjectPointerDown(r.center());
    ui().InjectPointerUp(r.center());
    w.Step();
    EXPECT_EQ(drop->value(), 2);
    EXPECT_EQ(heard, 2);
    EXPECT_EQ(caption->text, "2v2");
    // The dropdown counts as closed in the frame of the click, while the list object is looked up
    // only after one more frame.
    EXPECT_FALSE(drop->IsExpanded());
    w.Step();
    EXPECT_EQ(w->Find("Canvas/Drop/Dropdown List"), nullptr);

    // A click beside the open list lands on the blocker and closes it without a choice.
    heard = -1;
    ASSERT_TRUE(ui().Click("Drop"));
    ui().InjectPointerDown({10, 10});
    ui().InjectPointerUp({10, 10});
    w.Step();
    EXPECT_FALSE(drop->IsExpanded());
    EXPECT_EQ(heard, -1);
    EXPECT_EQ(drop->value(), 2);
}

// The json delimiter is needed because the option "2v2(Coming soon)" contains a closing bracket
// followed by a quote, which would end a plain raw string. Options may be bare strings or objects
// with a "text". The template is inactive in the file, so the paths into it have to resolve to
// inactive objects as well.
constexpr const char* kMenuScene = R"json({
  "objects": [
    {"name": "Receiver", "components": [{"type": "ClickRecorder"}]},
    {"name": "Canvas", "components": [{"type": "Canvas", "fields": {"sortingOrder": 2}}], "children": [
      {"name": "GetItemButton", "position": [300, 0, 0], "components": [
        {"type": "RectTransform", "fields": {"sizeDelta": [80, 80]}}, {"type": "Image"},
        {"type": "EventTrigger", "fields": {
          "onPointerDown": [{"target": "Receiver", "method": "BoolArg", "arg": true}],
          "onPointerUp": [{"target": "Receiver", "method": "BoolArg", "arg": false}]}}]},
      {"name": "RuleDropdown", "components": [
        {"type": "RectTransform", "fields": {"sizeDelta": [200, 40]}}, {"type": "Image"},
        {"type": "Dropdown", "fields": {
          "options": ["1v1", {"text": "1v2"}, "2v2(Coming soon)"], "value": 1,
          "captionText": "Canvas/RuleDropdown/Label", "template": "Canvas/RuleDropdown/Template",
          "itemText": "Canvas/RuleDropdown/Template/Viewport/Item/Item Label",
          "onValueChanged": [{"target": "Receiver", "method": "IntArg", "dynamic": true}]}}],
       "children": [
        {"name": "Label", "components": [{"type": "Text"}]},
        {"name": "Template", "active": false, "position": [0, -100, 0], "components": [{"type": "RectTransform"}],
         "children": [{"name": "Viewport", "children": [
           {"name": "Item", "components": [{"type": "RectTransform", "fields": {"sizeDelta": [200, 30]}},
             {"type": "Image"}, {"type": "Toggle"}],
            "children": [{"name": "Item Label", "components": [{"type": "Text", "fields": {"raycastTarget": false}}]}]}]}]}]}
    ]}
  ]
})json";

TEST_F(UiTest, WidgetsAndTriggersLoadFromSceneFiles) {
    ASSERT_TRUE(w.LoadSceneJson("Menu", kMenuScene)) << (w.log().lines().empty() ? "" : w.log().lines().back().text);
    w.Step();
    auto* rec = w->Find("Receiver")->GetComponent<ClickRecorder>();
    auto* drop = w->Find("Canvas/RuleDropdown")->GetComponent<Dropdown>();
    EXPECT_EQ(drop->value(), 1);
    EXPECT_EQ(w->Find("Canvas/RuleDropdown/Label")->GetComponent<Text>()->text, "1v2");

    ui().InjectPointerDown(At(300, 0), 0);
    w.Step();
    // The recorder holds this one entry only, so loading the dropdown with value 1 raised no "int
    // 1" of its own.
    EXPECT_EQ(rec->calls, std::vector<std::string>{"bool true"});
    ui().InjectPointerUp(At(300, 0), 0);
    w.Step();
    EXPECT_EQ(rec->calls, (std::vector<std::string>{"bool true", "bool false"}));

    rec->calls.clear();
    ASSERT_TRUE(ui().Click("RuleDropdown"));
    auto toggles = drop->list()->GetComponentsInChildren<Toggle>(true);
    ASSERT_EQ(toggles.size(), 4u);
    EXPECT_EQ(toggles[3]->GetComponentInChildren<Text>()->text, "2v2(Coming soon)");
    // toggles[1] is option 0. The value was 1, so this is a change, and the dynamic listener
    // receives the new index.
    ASSERT_TRUE(ui().Click(toggles[1]->gameObject()));
    EXPECT_EQ(rec->calls, std::vector<std::string>{"int 0"});
    EXPECT_EQ(drop->value(), 0);
}

TEST_F(UiTest, DropdownWithoutTemplateRefusesToOpen) {
    GameObject* c = MakeCanvas("C", 0);
    Dropdown* d = w.Add<Dropdown>(w.Create("D", c));
    d->AddOptions({"a"});
    // Without a template there is nothing to build the list from, so Show logs the reason and
    // leaves the dropdown closed.
    d->Show();
    EXPECT_FALSE(d->IsExpanded());
    EXPECT_TRUE(w.log().Contains("no template"));
}

TEST_F(UiTest, InputFieldFocusTypingLimitAndEndOfEdit) {
    GameObject* c = MakeCanvas("C", 0);
    InputField* f = MakeGraphic("Field", c, {0, 0}, {300, 40})->gameObject()->AddComponent<InputField>();
    f->characterLimit = 4;
    MakeGraphic("Elsewhere", c, {0, 300}, {100, 100});
    std::vector<std::string> ended, changed;
    f->onEndEdit.AddListener([&](std::string s) { ended.push_back(s); });
    f->onValueChanged.AddListener([&](std::string s) { changed.push_back(s); });

    // Text that arrives without a focused field is dropped and not kept for the next one, as the
    // later checks on the field show.
    ui().InjectText("lost");  // nothing is focused
    w.Step();
    EXPECT_EQ(f->text(), "");
    ASSERT_TRUE(ui().Click("Field"));
    EXPECT_TRUE(f->isFocused());
    ui().InjectText("héllo!");
    w.Step();
    EXPECT_EQ(f->text(), "héll");  // four characters, not four bytes
    // The characters are handled one by one: two backspaces turn "héll" into "hé", Y makes "héY",
    // and the newline ends the edit, so Z no longer has a focused field to go to.
    ui().InjectText("\b\bY\nZ");
    w.Step();
    EXPECT_EQ(f->text(), "héY");
    EXPECT_FALSE(f->isFocused());
    EXPECT_EQ(ended, std::vector<std::string>{"héY"});
    EXPECT_EQ(changed.back(), "héY");

    f->ActivateInputField();
    ui().InjectPointerDown(At(0, 300));  // pressing elsewhere ends the edit
    ui().InjectPointerUp(At(0, 300));
    w.Step();
    EXPECT_FALSE(f->isFocused());
    EXPECT_EQ(ended.size(), 2u);
    // The press elsewhere has already ended the edit, so the count of ended edits stays at 2.
    f->DeactivateInputField();  // not focused: no second end
    EXPECT_EQ(ended.size(), 2u);
}

TEST_F(UiTest, JoystickFollowsDragsWithinUnitRangeAndRestsAtZero) {
    GameObject* c = MakeCanvas("C", 0);
    GameObject* js = MakeGraphic("VariableJoystick", c, {-600, -300}, {200, 200})->gameObject();
    auto* stick = w.Add<VariableJoystick>(js);
    stick->deadZone = 0.1f;
    GameObject* handle = w.Create("Handle", js);
    stick->handle = w.Add<RectTransform>(handle);
    const Vector2 centre = At(-600, -300);

    EXPECT_EQ(stick->Horizontal(), 0.0f);
    EXPECT_EQ(stick->Vertical(), 0.0f);
    // Half the stick's width, 100 pixels, is full deflection, so an offset of 50 gives 0.5. The
    // offset (300, 300) is shortened to length 1, about 0.707 on each axis. The offset (5, 5) has
    // a length of about 0.07, below the dead zone of 0.1, and gives 0. Outside the dead zone
    // values are not rescaled.
    struct Case {
        Vector2 offset;
        float h, v;
    } cases[] = {
        {{50, 0}, 0.5f, 0.0f},
        {{0, -100}, 0.0f, -1.0f},
        {{300, 0}, 1.0f, 0.0f},  // outside the ring: clamped to length 1
        {{300, 300}, 0.70710677f, 0.70710677f},
        {{5, 5}, 0.0f, 0.0f},  // inside the dead zone
        {{-80, 60}, -0.8f, 0.6f},
    };
    ui().InjectPointerDown(centre, 0);
    w.Step();
    for (const auto& k : cases) {
        // Both moves are handled in the same frame and the second one decides the result, so the
        // extra 20 pixels do not show in the values.
        ui().InjectPointerMove(centre + Vector2{0, 20}, 0);  // past the drag threshold first
        ui().InjectPointerMove(centre + k.offset, 0);
        w.Step();
        EXPECT_NEAR(stick->Horizontal(), k.h, 1e-5f) << k.offset.x << "," << k.offset.y;
        EXPECT_NEAR(stick->Vertical(), k.v, 1e-5f) << k.offset.x << "," << k.offset.y;
        EXPECT_LE(std::fabs(stick->Horizontal()), 1.0f);
    }
    // This relies on (-80, 60) being the last case. Its length is exactly 100, so the handle
    // follows it without being shortened.
    EXPECT_NEAR(handle->transform()->localPosition().x, -80.0f, 1e-4f);
    ui().InjectPointerUp(centre + Vector2{-80, 60}, 0);
    w.Step();
    EXPECT_EQ(stick->Horizontal(), 0.0f);
    EXPECT_EQ(stick->Vertical(), 0.0f);
    EXPECT_EQ(handle->transform()->localPosition().x, 0.0f);
}

TEST_F(UiTest, ImmediateModeCallsAreRecordedPerPass) {
    auto* probe = w.Add<GuiProbe>(w.Create("Probe"));
    w.Step();
    // The recorded entries carry the number of the frame that drew them, which shows that they are
    // not left over from an earlier one.
    EXPECT_EQ(ui().guiFrame(), w->clock().frameCount);
    ASSERT_EQ(ui().guiEntries().size(), 2u);
    EXPECT_TRUE(ui().GuiHasLabel("pass 1"));
    w.Step();
    EXPECT_TRUE(ui().GuiHasLabel("pass 2"));
    EXPECT_FALSE(ui().GuiHasLabel("pass 1"));  // the old pass is replaced, not appended

    // GUI rectangles count from the top-left corner: (60, 50) lies inside the button.
    const float h = static_cast<float>(w->app().screenHeight);
    ui().InjectPointerDown({60, h - 50});
    ui().InjectPointerUp({62, h - 50});
    w.Step();
    EXPECT_EQ(probe->pressed, 1);
    // A further pass without input must not report the same click again.
    w.Step();
    EXPECT_EQ(probe->pressed, 1);
    // No pass runs for a disabled probe, so this shows that the entries are cleared every frame
    // and not only when something new is drawn.
    probe->SetEnabled(false);
    w.Step();
    EXPECT_TRUE(ui().guiEntries().empty());
}

// In a scene file an unknown sprite rejects the whole load, and the object that named it must not
// stay behind in the world. SetSprite in code, by contrast, only returns false.
TEST_F(UiTest, UnknownSpriteInASceneFileFailsTheLoad) {
    EXPECT_FALSE(w.LoadSceneJson("Bad", R"({"objects": [{"name": "I", "components": [
        {"type": "Image", "fields": {"sprite": "NoSuchSprite"}}]}]})"));
    EXPECT_TRUE(w.log().Contains("unknown sprite 'NoSuchSprite'"));
    EXPECT_EQ(w->Find("I"), nullptr);
}

}  // namespace
