/*
 * Checks the key rebinding panel, built from the real "UI/RebindingPanel" template. A click on a
 * row's button makes the KeyboardEventSystem listen, and the next key pressed is stored under that
 * row's name, shown on its label and read back through KeyBindings. Every test has its own world
 * and store, so bindings do not carry over from one test to another.
 */
#include <gtest/gtest.h>

#include "platform/input/Input.h"
#include "platform/scene/SceneLoader.h"
#include "platform/ui/UI.h"
#include "services/KeyBindings.h"
#include "services/KeyboardEventSystem.h"
#include "tests/harness/TestWorld.h"

using namespace kw;

namespace {

// Paths are given as group and key name, such as "Movement/JumpKey". Row and Label append the
// button parts themselves and need the path to exist.
struct Panel {
    GameObject* root;
    KeyboardEventSystem* keys;
    Button* Row(const std::string& path) const { return root->transform()->Find(path + "/Button")->gameObject()->GetComponent<Button>(); }
    std::string Label(const std::string& path) const {
        return root->transform()->Find(path + "/Button/Text")->gameObject()->GetComponent<Text>()->text;
    }
};

// No step is run, so labels and listening have to work as soon as the panel is created.
Panel MakePanel(test::TestWorld& w) {
    GameObject* t = Resources::Load("UI/RebindingPanel");
    EXPECT_NE(t, nullptr);
    GameObject* root = w->Instantiate(t);
    return {root, root->GetComponent<KeyboardEventSystem>()};
}

// All the keys go down before the first step, so the panel sees them in the same frame. The second
// step leaves them released for the next call.
void Press(test::TestWorld& w, std::initializer_list<KeyCode> keys) {
    auto& input = w->System<InputSystem>();
    for (KeyCode k : keys) input.PressKey(k);
    w.Step();
    for (KeyCode k : keys) input.ReleaseKey(k);
    w.Step();
}

}  // namespace

TEST(RebindingPanel, TemplateRowsNameEveryBindingAndShowTheDefaults) {
    test::TestWorld w;
    Panel p = MakePanel(w);
    ASSERT_NE(p.keys, nullptr);
    int rows = 0;
    // Rows are matched by object name against the binding list, so a missing or misnamed row
    // lowers the count below 13 and a duplicate raises it.
    for (Transform* group : p.root->transform()->children())
        for (Transform* row : group->children())
            for (const auto& b : KeyBindings::ResetOrder())
                if (row->gameObject()->name() == b.key) {
                    ++rows;
                    EXPECT_EQ(p.Label(group->gameObject()->name() + "/" + b.key), KeyCodeName(b.defaultKey)) << b.key;
                }
    EXPECT_EQ(rows, 13);
    EXPECT_TRUE(w.store().values().empty());  // an empty store leaves the laid-out labels
}

TEST(RebindingPanel, StoredBindingsRelabelTheRowsAtCreation) {
    test::TestWorld w;
    // Stored before the panel is created, since the labels are filled in at that moment.
    // ForwardKey has no entry and keeps its "W".
    w.store().SetString("JumpKey", "J");
    Panel p = MakePanel(w);
    EXPECT_EQ(p.Label("Movement/JumpKey"), "J");
    EXPECT_EQ(p.Label("Movement/ForwardKey"), "W");
}

TEST(RebindingPanel, AClickThenAKeyStoresTheBindingOnce) {
    test::TestWorld w;
    Panel p = MakePanel(w);
    p.Row("Movement/ForwardKey")->onClick.Invoke();  // bound in the template
    EXPECT_TRUE(p.keys->IsListening());
    // Counted after the click, so the single extra save below belongs to the key press.
    int saves = w.store().saveCount;
    Press(w, {KeyCode::UpArrow});
    EXPECT_FALSE(p.keys->IsListening());
    EXPECT_EQ(KeyBindings::ForwardKey(), KeyCode::UpArrow);
    EXPECT_EQ(p.Label("Movement/ForwardKey"), "UpArrow");
    EXPECT_EQ(w.store().saveCount, saves + 1);
    Press(w, {KeyCode::W});  // idle again: nothing changes
    EXPECT_EQ(KeyBindings::ForwardKey(), KeyCode::UpArrow);
}

// The order in the list does not decide the winner: Space is stored although it is listed after A,
// and LeftShift although it is listed before Mouse1.
TEST(RebindingPanel, TwoKeysInOneFrameStoreTheLowerCode) {
    struct Case {
        std::initializer_list<KeyCode> pressed;
        KeyCode stored;
    } cases[] = {
        {{KeyCode::A, KeyCode::Space}, KeyCode::Space},
        {{KeyCode::Mouse0, KeyCode::Z}, KeyCode::Z},
        {{KeyCode::LeftShift, KeyCode::Mouse1}, KeyCode::LeftShift},
        {{KeyCode::Escape}, KeyCode::Escape},  // Escape is a key like any other
    };
    for (const Case& c : cases) {
        test::TestWorld w;
        Panel p = MakePanel(w);
        p.Row("Actions/ThrowKey")->onClick.Invoke();
        Press(w, c.pressed);
        EXPECT_EQ(KeyBindings::ThrowKey(), c.stored) << KeyCodeName(c.stored);
    }
}

TEST(RebindingPanel, ASecondClickOnlyChangesTheRowAndSharingAKeyIsAccepted) {
    test::TestWorld w;
    Panel p = MakePanel(w);
    p.Row("Actions/ReloadKey")->onClick.Invoke();
    // Clicking another row while listening moves the selection, so Q goes to this row and
    // ReloadKey is never written.
    p.Row("Actions/KickGrandsonKey")->onClick.Invoke();
    Press(w, {KeyCode::Q});
    EXPECT_EQ(KeyBindings::KickGrandsonKey(), KeyCode::Q);
    EXPECT_FALSE(w.store().HasKey("ReloadKey"));
    p.Row("Actions/InteractKey")->onClick.Invoke();
    Press(w, {KeyCode::Q});
    EXPECT_EQ(KeyBindings::InteractKey(), KeyBindings::KickGrandsonKey());
}

TEST(RebindingPanel, ClosingTheScreenDropsAHalfFinishedRebinding) {
    test::TestWorld w;
    Panel p = MakePanel(w);
    p.Row("Movement/JumpKey")->onClick.Invoke();
    p.root->SetActive(false);
    EXPECT_FALSE(p.keys->IsListening());
    EXPECT_EQ(p.keys->selectedButton, nullptr);
    // Switched on again before the key press, because an inactive panel would ignore K anyway and
    // prove nothing about the dropped selection.
    p.root->SetActive(true);
    Press(w, {KeyCode::K});
    EXPECT_FALSE(w.store().HasKey("JumpKey"));
}

TEST(RebindingPanel, ResetWritesAllThirteenDefaultsAndRelabels) {
    test::TestWorld w;
    Panel p = MakePanel(w);
    // Moves one binding off its default first, so that the reset has a label and a value to
    // restore.
    p.Row("Movement/ForwardKey")->onClick.Invoke();
    Press(w, {KeyCode::I});
    int saves = w.store().saveCount;
    p.root->transform()->Find("ResetButton")->gameObject()->GetComponent<Button>()->onClick.Invoke();
    // All thirteen entries are written under a single save.
    EXPECT_EQ(w.store().saveCount, saves + 1);
    for (const auto& b : KeyBindings::ResetOrder()) {
        EXPECT_EQ(w.store().GetString(b.key), KeyCodeName(b.defaultKey)) << b.key;
        // The fallback is None, so an entry that was not written would show up as None instead of
        // passing as the default.
        EXPECT_EQ(KeyBindings::Read(b.key, KeyCode::None), b.defaultKey) << b.key;  // read from the store
    }
    EXPECT_EQ(p.Label("Movement/ForwardKey"), "W");
    EXPECT_EQ(KeyBindings::ForwardKey(), KeyCode::W);
}

TEST(RebindingPanel, ABoundCallWithoutAButtonObjectIsRefused) {
    test::TestWorld w;
    Panel p = MakePanel(w);
    // The panel's root is passed where a row's button belongs, so the call must log and leave the
    // panel idle.
    p.keys->SendMessage("SetNewKeyBinding", Handle<GameObject>(p.root));
    EXPECT_FALSE(p.keys->IsListening());
    EXPECT_TRUE(w.log().Contains("needs the row's button object"));
}
