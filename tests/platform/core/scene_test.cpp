/*
 * Checks how scene files become live objects, how templates are instanced, and how scenes replace
 * or join one another. The fixture's world knows the Probe and Quiet components and reads its
 * assets from the fixtures folder. Tests either pass JSON text straight to the world, load a named
 * scene at once with LoadSceneNow, or request one through SceneManager and run a frame before
 * looking at the result. Most outcomes are read from the object tree, the log or the shared trace
 * that TraceOf returns.
 */
#include <gtest/gtest.h>

#include "platform/scene/SceneLoader.h"
#include "tests/platform/core/Probes.h"

using namespace kw;
using namespace kw::test;

namespace {

TestWorldOptions Fixtures() {
    TestWorldOptions o;
    o.assetRoot = std::string(KW_TEST_SOURCE_DIR) + "/platform/core/fixtures";
    return o;
}

struct Scenes : ::testing::Test {
    // Component types must be registered here to be usable by name in a scene file; the unknown
    // type case below relies on "Nope" not being among them.
    TestWorld w{MakeRegistry<Probe, Quiet>(), Fixtures()};
};

}  // namespace

TEST_F(Scenes, SceneFileBuildsObjectsComponentsPosesAndReferences) {
    // References are slash-separated paths from a root object, and "other" names an object while
    // "otherProbe" names an object whose Probe is wanted. Root refers to Other, which comes later
    // in the list, so references can be resolved only once the objects exist. On failure the last
    // log line is printed as the reason.
    ASSERT_TRUE(w.LoadSceneJson("S", R"({"objects": [
        {"name": "Root", "tag": "Vorla", "layer": 21, "position": [1, 2, 3], "rotation": [0, 90, 0],
         "components": [{"type": "Probe", "fields": {"counter": 4, "other": "Root/Arm/Hand",
                                                     "otherProbe": "Other", "traceFrames": false}}],
         "children": [{"name": "Arm", "position": [0, 0, 1], "children": [{"name": "Hand", "active": false}]}]},
        {"name": "Other", "components": [{"type": "Probe", "enabled": false}]}
    ]})")) << w.log().lines().back().text;
    GameObject* root = w->Find("Root");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->tag(), "Vorla");
    EXPECT_EQ(root->layer(), 21);
    Probe* p = root->GetComponent<Probe>();
    EXPECT_EQ(p->counter, 4);
    ASSERT_TRUE(p->other);
    EXPECT_EQ(p->other->name(), "Hand");
    // An inactive object can still be the target of a reference.
    EXPECT_FALSE(p->other->activeInHierarchy());
    EXPECT_EQ(p->otherProbe->name(), "Other");
    EXPECT_FALSE(p->otherProbe->enabled());
    // The arm is one unit forward of a root turned 90 degrees about y: it ends up at +x.
    Vector3 arm = root->transform()->Find("Arm")->position();
    // Root stands at (1, 2, 3) and the arm's offset (0, 0, 1) turns into (1, 0, 0), so x is 1 + 1
    // = 2 and z stays 3.
    EXPECT_NEAR(arm.x, 2.0f, 1e-5f);
    EXPECT_NEAR(arm.z, 3.0f, 1e-5f);
}

TEST_F(Scenes, TemplateInstancesCopyTheTemplateAndApplyOverrides) {
    // An override with a "type" sets fields on that component of the object at "path"; one without
    // a type sets a property of the object itself, here its layer. The second instance has no
    // overrides and serves as the control.
    ASSERT_TRUE(w.LoadSceneJson("S", R"({"objects": [
        {"template": "Props/Lamp", "name": "Lamp 1", "position": [3, 0, 0],
         "overrides": [{"path": "Bulb", "type": "Quiet", "fields": {"value": 9}}, {"path": "Bulb", "layer": 20}]},
        {"template": "Props/Lamp"}
    ]})")) << w.log().lines().back().text;
    GameObject* l1 = w->Find("Lamp 1");
    ASSERT_NE(l1, nullptr);
    EXPECT_EQ(l1->tag(), "Interactable");
    EXPECT_FLOAT_EQ(l1->transform()->Find("Bulb")->gameObject()->GetComponent<Quiet>()->value, 9.0f);
    EXPECT_EQ(l1->transform()->Find("Bulb")->gameObject()->layer(), 20);
    // The template's internal reference points into each instance.
    EXPECT_EQ(l1->GetComponent<Probe>()->other.get(), l1->transform()->Find("Bulb")->gameObject());
    GameObject* l2 = w->Find("Lamp");
    ASSERT_NE(l2, nullptr);
    // The first instance was overridden to 9 and layer 20. Reading 2.5 and layer 0 here shows that
    // overrides change the copy and do not leak through the shared template.
    EXPECT_FLOAT_EQ(l2->transform()->Find("Bulb")->gameObject()->GetComponent<Quiet>()->value, 2.5f);
    EXPECT_EQ(l2->transform()->Find("Bulb")->gameObject()->layer(), 0);
    // The template itself is not part of the scene.
    EXPECT_EQ(w->FindGameObjectsWithTag("Interactable").size(), 2u);
}

// One failing scene file. The label is there to tell the cases apart in a failure message, since
// they share one loop.
struct BadCase {
    const char* label;
    const char* json;
    const char* expect;  // a fragment the error must contain
};

TEST_F(Scenes, BadFilesFailWithFileObjectAndFieldAndLeaveNothingBehind) {
    const BadCase cases[] = {
        {"malformed", R"({"objects": [ {"name": "A" ] })", "not valid JSON"},
        {"no objects", R"({"things": []})", "needs an \"objects\" list"},
        {"unknown type", R"({"objects": [{"name": "A", "components": [{"type": "Nope"}]}]})",
         "object 'A': unknown component type 'Nope'"},
        {"unknown field", R"({"objects": [{"name": "A", "children": [{"name": "B", "components": [{"type": "Probe", "fields": {"speed": 1}}]}]}]})",
         "object 'A/B': field 'Probe.speed': unknown field"},
        {"wrong type", R"({"objects": [{"name": "A", "components": [{"type": "Probe", "fields": {"counter": "x"}}]}]})",
         "field 'Probe.counter': expected an integer"},
        {"bad vector", R"({"objects": [{"name": "A", "position": [1, 2]}]})", "field 'position'"},
        {"dangling reference", R"({"objects": [{"name": "A", "components": [{"type": "Probe", "fields": {"other": "A/Missing"}}]}]})",
         "field 'Probe.other': reference 'A/Missing' resolves to nothing"},
        {"reference of wrong kind", R"({"objects": [{"name": "A", "components": [{"type": "Probe", "fields": {"otherProbe": "B"}}]}, {"name": "B"}]})",
         "has no component of the referenced type"},
        {"missing template", R"({"objects": [{"template": "Props/Nothing"}]})", "no template 'Props/Nothing'"},
        {"self-containing template", R"({"objects": [{"template": "Props/Loop"}]})", "contains itself"},
        {"template escaping", R"({"objects": [{"template": "../../secret"}]})", "may not leave the asset folder"},
        {"layer out of range", R"({"objects": [{"name": "A", "layer": 40}]})", "field 'layer'"},
        {"bad listener", R"({"objects": [{"name": "A", "components": [{"type": "Probe", "fields": {"onPing": [{"target": "A", "method": "Nope"}]}}]}]})",
         "no component on 'A' has a method Nope"},
    };
    // A good scene is loaded first so that each failure has something to damage: Keeper must still
    // be found, and the object count must return to this starting value even when a bad file fails
    // after some of its objects could have been built.
    ASSERT_TRUE(w.LoadSceneJson("Good", R"({"objects": [{"name": "Keeper"}]})"));
    size_t objectsBefore = w->objects().size();
    for (const auto& c : cases) {
        // Clearing first makes the last line belong to this case and not to the one before.
        w.log().Clear();
        EXPECT_FALSE(w.LoadSceneJson("Bad", c.json)) << c.label;
        // An ASSERT, because calling back() on an empty list in the next check would be undefined.
        ASSERT_FALSE(w.log().lines().empty()) << c.label;
        EXPECT_NE(w.log().lines().back().text.find(c.expect), std::string::npos)
            << c.label << ": " << w.log().lines().back().text;
        EXPECT_NE(w->Find("Keeper"), nullptr) << c.label;
        EXPECT_EQ(w->objects().size(), objectsBefore) << c.label;
    }
    EXPECT_EQ(w.scenes().GetActiveScene().name, "Good");
}

TEST_F(Scenes, BrokenFileFromDiskNamesTheFileAndKeepsTheOldScene) {
    ASSERT_TRUE(w.scenes().LoadSceneNow("First"));
    EXPECT_FALSE(w.scenes().LoadSceneNow("Broken"));
    // The message leads from file to object to field, which is what lets someone find the mistake
    // in the scene file.
    EXPECT_TRUE(w.log().Contains("scenes/Broken.json: object 'Bad': field 'Probe.counter'"));
    EXPECT_NE(w->Find("One"), nullptr);
    EXPECT_EQ(w->Find("Ok"), nullptr);
}

TEST_F(Scenes, LoadByIndexAppliesAtTheNextFrameWithEventsAndKeepsPersistentObjects) {
    std::vector<std::string> events;
    w.scenes().sceneLoaded.AddListener([&](Scene s, LoadSceneMode) { events.push_back("loaded " + s.name); });
    w.scenes().activeSceneChanged.AddListener(
        [&](Scene a, Scene b) { events.push_back("changed " + a.name + "->" + b.name); });
    SceneManager::LoadScene(0);
    // LoadScene only queues the request, so the object appears after the Step below and not
    // before. Code that needs the scene at once uses LoadSceneNow.
    EXPECT_EQ(w->Find("One"), nullptr);
    w.Step();
    GameObject* one = w->Find("One");
    ASSERT_NE(one, nullptr);
    // Handles are used because a raw pointer to an object destroyed by the scene change could not
    // be tested; a handle turns false instead.
    Handle<GameObject> hOne = one;
    GameObject* keeper = w.Create("Keeper");
    DontDestroyOnLoad(keeper);
    Handle<GameObject> hKeeper = keeper;
    SceneManager::LoadScene("Second");
    w.Step();
    EXPECT_FALSE(hOne);
    EXPECT_TRUE(hKeeper);
    EXPECT_NE(w->Find("Two"), nullptr);
    EXPECT_NE(w->Find("Lamp A"), nullptr);
    EXPECT_EQ(SceneManager::GetActiveScene().buildIndex, 1);
    // For each load, sceneLoaded comes before activeSceneChanged. The world starts in a scene
    // called "Untitled", which is why the first change names it as the old one.
    EXPECT_EQ(events, (std::vector<std::string>{"loaded First", "changed Untitled->First", "loaded Second",
                                                "changed First->Second"}));
    EXPECT_EQ(SceneManager::sceneCountInBuildSettings(), 2);
    // Valid indexes are 0 and 1 here. The bad index is reported by the call itself, with no frame
    // run in between.
    SceneManager::LoadScene(7);
    EXPECT_TRUE(w.log().Contains("invalid scene build index 7"));
}

TEST_F(Scenes, TeardownRunsDisableAndDestroyBeforeTheNewSceneComesUp) {
    ASSERT_TRUE(w.scenes().LoadSceneNow("First"));
    w.Step();
    // Drops the lines traced while First came up, so the trace starts with the scene change.
    TraceOf().lines.clear();
    SceneManager::LoadScene("Second");
    w.Step();
    std::string t = TraceOf().Joined();
    // rfind with position 0 matches at the start only, making this a prefix test: the old scene's
    // teardown must come first, and whatever follows Two.OnEnable is left open.
    EXPECT_EQ(t.rfind("One.OnDisable One.OnDestroy Two.Awake Two.OnEnable", 0), 0u) << t;
}

TEST_F(Scenes, ResourcesLoadTemplatesOnceAndTextAssets) {
    GameObject* t1 = Resources::Load("Props/Lamp");
    GameObject* t2 = Resources::Load("Props/Lamp");
    ASSERT_NE(t1, nullptr);
    // Both calls give the same pointer, so a template is loaded once and shared. Changing it would
    // affect later instances, which is why Instantiate makes a copy.
    EXPECT_EQ(t1, t2);
    EXPECT_TRUE(t1->isTemplate());
    EXPECT_EQ(w->Find("Lamp"), nullptr);  // templates are not found in the scene
    EXPECT_EQ(Resources::Load("Props/Absent"), nullptr);
    GameObject* inst = Instantiate(t1);
    EXPECT_EQ(inst->name(), "Lamp(Clone)");
    EXPECT_EQ(inst->GetComponent<Probe>()->counter, 3);
    std::string text;
    EXPECT_FALSE(Resources::LoadText("nothing-here", text));
}

TEST_F(Scenes, SceneBoundListenersAreResolvedAtLoadAndRunFirst) {
    // Three ways to give a bound listener its argument: a fixed value, the value passed to Invoke
    // when "dynamic" is set, and a reference to an object.
    ASSERT_TRUE(w.LoadSceneJson("S", R"({"objects": [
        {"name": "Button", "components": [{"type": "Probe", "fields": {"traceFrames": false, "onPing": [
            {"target": "Panel", "type": "Probe", "method": "Say", "arg": "clicked"},
            {"target": "Panel", "method": "Add", "dynamic": true},
            {"target": "Panel", "method": "Touch", "arg": {"object": "Button"}}]}}]},
        {"name": "Panel", "components": [{"type": "Probe", "fields": {"traceFrames": false}}]}
    ]})")) << w.log().lines().back().text;
    Probe* button = w->Find("Button")->GetComponent<Probe>();
    Probe* panel = w->Find("Panel")->GetComponent<Probe>();
    bool runtimeSawText = false;
    // The flag becomes true only if Say has already set the text, which proves that the bound
    // listeners ran before this one.
    button->onPing.AddListener([&](int) { runtimeSawText = panel->text == "clicked"; });
    button->onPing.Invoke(6);
    EXPECT_EQ(panel->text, "clicked");
    // Add is the dynamic one, so it received the 6 from Invoke.
    EXPECT_EQ(panel->counter, 6);
    EXPECT_EQ(TraceOf().lines.back(), "Panel.Touch:Button");
    EXPECT_TRUE(runtimeSawText);
}

TEST_F(Scenes, AdditiveLoadsAndUnloadsKeepTheOtherScene) {
    ASSERT_TRUE(w.scenes().LoadSceneNow("First"));
    ASSERT_TRUE(w.scenes().LoadSceneNow("Second", LoadSceneMode::Additive));
    EXPECT_NE(w->Find("One"), nullptr);
    EXPECT_NE(w->Find("Two"), nullptr);
    // An additive load does not change the active scene.
    EXPECT_EQ(SceneManager::GetActiveScene().name, "First");
    SceneManager::UnloadSceneAsync("Second");
    w.Step();
    EXPECT_EQ(w->Find("Two"), nullptr);
    EXPECT_NE(w->Find("One"), nullptr);
}

TEST(Log, OffSwitchKeepsErrorsInTheCrashLog) {
    TestWorld w;
    w.log().enabled = false;
    Debug::Log("hidden");
    Debug::LogWarning("hidden too");
    Debug::LogError("kept");
    // While switched off, the log drops even the error from its lines, but the crash log still
    // records it.
    EXPECT_TRUE(w.log().lines().empty());
    ASSERT_EQ(w.log().crashLog().size(), 1u);
    EXPECT_EQ(w.log().crashLog()[0], "kept");
    w.log().enabled = true;
    Debug::LogWarning("seen");
    // Messages dropped while the log was off are not brought back when it is switched on again.
    ASSERT_EQ(w.log().lines().size(), 1u);
    EXPECT_EQ(w.log().lines()[0].level, LogLevel::Warning);
}
