/*
 * Drives the in-game options menu and the text settings through the real "UI/OptionsMenu"
 * template, inside a throwaway TestWorld per scenario. MakeLevel builds the surroundings the menu
 * works on (level music, game manager, optionally a player) and then the menu itself. The tests
 * act through Escape taps or widget setters and check the widgets, the prefs store and static
 * state such as the cursor and the language filter. Stored settings have to be in place before
 * MakeLevel runs, because the menu takes them up as it starts.
 */
#include <gtest/gtest.h>

#include "characters/CharacterControls.h"
#include "online/ItemManagerScript.h"
#include "online/GameManager.h"
#include "online/MatchFlow.h"
#include "online/Player_Network.h"
#include "platform/audio/Audio.h"
#include "platform/input/Input.h"
#include "platform/scene/SceneLoader.h"
#include "platform/ui/UI.h"
#include "online/EscapeMenu.h"
#include "services/KeyBindings.h"
#include "services/TextManager.h"
#include "game/SPGameManager.h"
#include "platform/net/NetworkBehaviour.h"
#include "platform/ragdoll/OrbitCameraController.h"
#include "platform/render/Camera.h"
#include "tests/harness/TestWorld.h"
#include "tests/services/HostPlayer.h"

using namespace kw;

namespace {

// Has no behaviour of its own; its enabled flag is what the tests read. It sits in the player's
// componentsToDisable list next to the two controllers, but is not switched back on while the menu
// is open, so it shows the disabling by itself.
class LocalOnlyProbe : public Behaviour {
    KW_COMPONENT(LocalOnlyProbe, Behaviour)
};
void LocalOnlyProbe::Reflect(TypeBuilder<LocalOnlyProbe>&) {}

// Builds a new registry on each call, because the unique_ptr hands ownership to the world it is
// passed to.
std::unique_ptr<TypeRegistry> Types() { return test::MakeRegistry<LocalOnlyProbe>(); }

// The shared level canvas's menu, the network manager with the level music, and optionally a player.
struct Level {
    GameObject* menuObject = nullptr;
    EscapeMenu* menu = nullptr;
    AudioSource* music = nullptr;
    // This pointer and the two below stay null when MakeLevel is called without a player.
    ItemManagerScript* player = nullptr;
    LocalOnlyProbe* localOnly = nullptr;
    OrbitCameraController* orbit = nullptr;

    // The path is relative to the menu's root object. The template test compares this result with
    // null, whereas Holder and At dereference it directly, so their paths must exist.
    Transform* Find(const std::string& path) const { return menuObject->transform()->Find(path); }
    GameObject* Holder() const { return Find("EscapeMenuHolder")->gameObject(); }
    // One object can be asked for more than one component type: SetToDefault is fetched both as a
    // Toggle and as a Button.
    template <class T>
    T* At(const std::string& path) const { return Find(path)->gameObject()->GetComponent<T>(); }
};

// The menu is instantiated last, so the music, the game manager and the player already exist when
// it starts. The local argument matters only together with withPlayer.
Level MakeLevel(test::TestWorld& w, bool withPlayer, bool local = true) {
    Level l;
    GameObject* nm = w.Create("NetworkManager");
    w.Add<NetworkController>(nm);
    // Reuses a source that came with the network controller if there is one, so that the object
    // does not end up with a second source and the tests watching the wrong volume.
    l.music = nm->GetComponent<AudioSource>() ? nm->GetComponent<AudioSource>() : w.Add<AudioSource>(nm);
    l.music->playOnAwake = false;
    w.Add<GameManager>(w.Create("GameManager"));
    if (withPlayer) {
        GameObject* p = w.Create("PlayerObject");
        p->SetTag("Vorla");
        w.Add<NetIdentity>(p);
        l.player = w.Add<ItemManagerScript>(p);
        l.localOnly = w.Add<LocalOnlyProbe>(p);
        GameObject* camObject = w.Create("PlayerCamera", p);
        l.player->cam = w.Add<Camera>(camObject);
        l.orbit = w.Add<OrbitCameraController>(camObject);
        // Starts locked, so that a later false shows the menu has released it.
        l.orbit->lockCursor = true;
        w.Add<MyThirdPersonUserControl>(p);
        w.Add<MyThirdPersonCharacter>(p);
        auto* net = w.Add<Player_Network>(p);
        // The orbit controller is left out of this list: with the menu open it is expected to stay
        // enabled and only lose its cursor lock.
        net->componentsToDisable = {Handle<Behaviour>(l.localOnly), Handle<Behaviour>(p->GetComponent<MyThirdPersonUserControl>()),
                                    Handle<Behaviour>(p->GetComponent<MyThirdPersonCharacter>())};
        // The host's own player, or a plain copy that is nobody's local player.
        if (local) EXPECT_TRUE(test::MakeHostPlayer(w, p));
        else w.Step();
        // Both branches must leave the player registered. With an empty list Escape frees the
        // cursor but opens nothing, so a fixture problem would otherwise look like a menu failure.
        EXPECT_EQ(GameManager::playersList().size(), 1u);
    }
    GameObject* t = Resources::Load("UI/OptionsMenu");
    EXPECT_NE(t, nullptr);
    l.menuObject = w->Instantiate(t);
    l.menu = l.menuObject->GetComponent<EscapeMenu>();
    // Gives the menu one frame to start, since the tests read its widgets as soon as this returns.
    w.Step();
    return l;
}

// Press and release each get their own frame, so one call counts as one key press and the key is
// up again before the next. Two calls in a row therefore open the menu and close it.
void TapEscape(test::TestWorld& w) {
    auto& input = w->System<InputSystem>();
    input.PressKey(KeyCode::Escape);
    w.Step();
    input.ReleaseKey(KeyCode::Escape);
    w.Step();
}

}  // namespace

// The menu finds its children by name, so renaming one in the template breaks the link without a
// compile error. The path is printed on failure to show which one is gone.
TEST(EscapeMenu, TemplateHasTheChildNamesTheMenuLooksFor) {
    test::TestWorld w(Types());
    Level l = MakeLevel(w, false);
    for (const char* path : {"EscapeMenuHolder/BackgroundImage", "EscapeMenuHolder/CloseMenuButton", "EscapeMenuHolder/ButtonHolder",
                             "EscapeMenuHolder/ButtonHolder/MusicAudio/Slider", "EscapeMenuHolder/ButtonHolder/MasterAudioHolder/Slider",
                             "EscapeMenuHolder/ButtonHolder/ExitGameButton/AreYouSureText", "EscapeMenuHolder/ButtonHolder/ToggleX",
                             "EscapeMenuHolder/ButtonHolder/ToggleY", "EscapeMenuHolder/ButtonHolder/LanguageToggle",
                             "EscapeMenuHolder/ButtonHolder/MouseSensitivity/SetToDefault",
                             "EscapeMenuHolder/ButtonHolder/KeyBindingsPanel"})
        EXPECT_NE(l.Find(path), nullptr) << path;
    // The menu's own handle and the path lookup must give the same object, as the other tests
    // judge open or closed by the one found by path.
    EXPECT_EQ(l.menu->escapeMenuHolder.get(), l.Holder());
    EXPECT_FALSE(l.Holder()->activeSelf());
}

TEST(EscapeMenu, EmptyStoreDefaultsAndStoredSettingsAtStart) {
    struct Case {
        const char* what;
        // A captureless lambda that fills the store for one row, run before the menu exists.
        void (*store)(PrefsStore&);
        float music, master, sensitivity;
        bool x, y;
    } cases[] = {
        {"empty", [](PrefsStore&) {}, 0.15f, 0.5f, 1.0f, false, false},
        {"stored",
         [](PrefsStore& s) {
             s.SetFloat("BackgroundMusicVolume", 0.9f);
             s.SetFloat("MasterVolume", 0.25f);
             s.SetFloat("MouseSensitivity", 3.0f);
             s.SetInt("MouseX", 1);
             s.SetInt("MouseY", 0);
         },
         0.9f, 0.25f, 3.0f, true, false},
        {"non-zero is on", [](PrefsStore& s) { s.SetInt("MouseY", 5); }, 0.15f, 0.5f, 1.0f, false, true},
    };
    for (const Case& c : cases) {
        test::TestWorld w(Types());
        // Has to come before MakeLevel; values stored after the menu's start would not be the ones
        // it loads.
        c.store(w.store());
        Level l = MakeLevel(w, false);
        EXPECT_FLOAT_EQ(l.music->volume, c.music) << c.what;
        EXPECT_FLOAT_EQ(AudioListener::volume(), c.master) << c.what;
        // The empty row expects 1 here too, along with at least one save below: starting values
        // are written back to the store, not just applied.
        EXPECT_FLOAT_EQ(w.store().GetFloat("MouseSensitivity"), c.sensitivity) << c.what;
        EXPECT_EQ(l.At<Toggle>("EscapeMenuHolder/ButtonHolder/ToggleX")->isOn(), c.x) << c.what;
        EXPECT_EQ(l.At<Toggle>("EscapeMenuHolder/ButtonHolder/ToggleY")->isOn(), c.y) << c.what;
        EXPECT_FLOAT_EQ(l.At<Slider>("EscapeMenuHolder/ButtonHolder/MusicAudio/Slider")->value(), c.music) << c.what;
        EXPECT_FLOAT_EQ(l.At<Slider>("EscapeMenuHolder/ButtonHolder/MasterAudioHolder/Slider")->value(), c.master) << c.what;
        EXPECT_GE(w.store().saveCount, 1) << c.what;
    }
}

TEST(EscapeMenu, ControlsStoreTheirValuesAtOnce) {
    test::TestWorld w(Types());
    Level l = MakeLevel(w, false);
    // Taken after start-up, because starting the menu saves as well.
    int saves = w.store().saveCount;
    l.At<Slider>("EscapeMenuHolder/ButtonHolder/MasterAudioHolder/Slider")->SetValue(0.8f);
    EXPECT_FLOAT_EQ(AudioListener::volume(), 0.8f);
    EXPECT_FLOAT_EQ(w.store().GetFloat("MasterVolume"), 0.8f);
    l.At<Slider>("EscapeMenuHolder/ButtonHolder/MusicAudio/Slider")->SetValue(0.4f);
    EXPECT_FLOAT_EQ(l.music->volume, 0.4f);
    EXPECT_FLOAT_EQ(w.store().GetFloat("BackgroundMusicVolume"), 0.4f);
    l.At<Toggle>("EscapeMenuHolder/ButtonHolder/ToggleX")->SetIsOn(true);
    EXPECT_EQ(w.store().GetInt("MouseX"), 1);
    l.At<Toggle>("EscapeMenuHolder/ButtonHolder/ToggleX")->SetIsOn(false);
    EXPECT_EQ(w.store().GetInt("MouseX"), 0);
    l.At<Toggle>("EscapeMenuHolder/ButtonHolder/ToggleY")->SetIsOn(true);
    EXPECT_EQ(w.store().GetInt("MouseY"), 1);
    // Five changes since the baseline, namely one per slider, two on ToggleX and one on ToggleY,
    // give five saves: one for each change.
    EXPECT_EQ(w.store().saveCount, saves + 5);
}

TEST(EscapeMenu, SensitivitySliderAndItsDefaultButton) {
    test::TestWorld w(Types());
    Level l = MakeLevel(w, false);
    auto* slider = l.At<Slider>("EscapeMenuHolder/ButtonHolder/MouseSensitivity/Slider");
    auto* reset = l.At<Toggle>("EscapeMenuHolder/ButtonHolder/MouseSensitivity/SetToDefault");
    // The toggle mirrors whether the slider is at its default. An empty store gives 1, so it
    // begins switched on.
    ASSERT_TRUE(reset->isOn());
    slider->SetValue(1.0f);  // no change of value: no listener
    slider->SetValue(2.5f);
    EXPECT_FLOAT_EQ(w.store().GetFloat("MouseSensitivity"), 2.5f);
    EXPECT_FALSE(reset->isOn());
    reset->SetIsOn(true);
    slider->SetValue(1.0f);  // exactly 1 leaves the toggle as it was
    EXPECT_TRUE(reset->isOn());
    // Moves the slider away from 1 so that the click has something to undo; slider and store must
    // both go from 4 back to 1.
    slider->SetValue(4.0f);
    l.At<Button>("EscapeMenuHolder/ButtonHolder/MouseSensitivity/SetToDefault")->onClick.Invoke();
    EXPECT_FLOAT_EQ(slider->value(), 1.0f);
    EXPECT_FLOAT_EQ(w.store().GetFloat("MouseSensitivity"), 1.0f);
}

TEST(EscapeMenu, EscapeIsIgnoredDuringTheFadeAndWhileTyping) {
    struct Case {
        const char* what;
        bool fade, typing, player;
        // These differ only for the empty registry, where Escape frees the cursor although there
        // is no player to open the menu for.
        bool cursorFreed, opened;
    } cases[] = {
        {"match-start fade", true, false, true, false, false},
        {"typing in the chat", false, true, true, false, false},
        {"empty registry", false, false, false, true, false},
        {"normal", false, false, true, true, true},
    };
    for (const Case& c : cases) {
        test::TestWorld w(Types());
        // The presence of a LevelManager is enough to put this world in its match-start fade.
        if (c.fade) w.Add<LevelManager>(w.Create("LevelManager"));
        if (c.typing) {
            GameObject* chat = w.Create("ChatManager");
            auto* cm = w.Add<ChatManager>(chat);
            GameObject* bar = w.Create("ChatBar", chat);
            w.Add<RectTransform>(bar);
            cm->inputField = w.Add<InputField>(bar);
            w.Step();
            cm->inputField->ActivateInputField();
        }
        Level l = MakeLevel(w, c.player);
        // The cursor is locked and hidden by hand right before the tap, so a free, visible cursor
        // afterwards must come from the tap.
        Cursor::SetLockState(CursorLockMode::Locked);
        Cursor::SetVisible(false);
        TapEscape(w);
        EXPECT_EQ(Cursor::lockState() == CursorLockMode::None && Cursor::visible(), c.cursorFreed) << c.what;
        EXPECT_EQ(l.Holder()->activeSelf(), c.opened) << c.what;
        EXPECT_EQ(EscapeMenu::isEscapeEnabled(), c.opened) << c.what;
    }
}

TEST(EscapeMenu, OpenAndCloseSwitchTheLocalPlayersComponents) {
    test::TestWorld w(Types());
    // A static flag. The next test expects the opposite behaviour without setting it, so a new
    // world has to begin with it false.
    NetworkController::hasEveryoneSpawned() = true;
    Level l = MakeLevel(w, true);
    TapEscape(w);
    ASSERT_TRUE(l.Holder()->activeSelf());
    EXPECT_TRUE(EscapeMenu::isEscapeEnabled());
    // Opening disables the listed components and then, as everyone has spawned, turns the two
    // controllers on again. The probe is the one that stays off.
    EXPECT_FALSE(l.localOnly->enabled());
    EXPECT_TRUE(l.player->GetComponent<MyThirdPersonUserControl>()->enabled());  // back on once everyone spawned
    EXPECT_TRUE(l.player->GetComponent<MyThirdPersonCharacter>()->enabled());
    EXPECT_TRUE(l.orbit->enabled());
    EXPECT_FALSE(l.orbit->lockCursor);
    EXPECT_TRUE(l.Find("EscapeMenuHolder/ButtonHolder")->gameObject()->activeSelf());
    // The exit confirmation must be hidden on opening, even though its parent button holder is
    // shown.
    EXPECT_FALSE(l.Find("EscapeMenuHolder/ButtonHolder/ExitGameButton/AreYouSureText")->gameObject()->activeSelf());
    EXPECT_EQ(Cursor::lockState(), CursorLockMode::None);
    TapEscape(w);
    EXPECT_FALSE(l.Holder()->activeSelf());
    EXPECT_FALSE(EscapeMenu::isEscapeEnabled());
    EXPECT_TRUE(l.localOnly->enabled());
    EXPECT_TRUE(l.orbit->lockCursor);
    EXPECT_EQ(Cursor::lockState(), CursorLockMode::Locked);
    EXPECT_FALSE(Cursor::visible());
}

// The spawn flag keeps its starting value of false here, so neither opening nor closing turns the
// player's components back on, while the holder still hides as usual.
TEST(EscapeMenu, BeforeEveryoneSpawnedClosingLeavesTheListedComponentsOff) {
    test::TestWorld w(Types());
    Level l = MakeLevel(w, true);
    TapEscape(w);
    EXPECT_FALSE(l.player->GetComponent<MyThirdPersonUserControl>()->enabled());
    l.At<Button>("EscapeMenuHolder/CloseMenuButton")->onClick.Invoke();
    EXPECT_FALSE(l.Holder()->activeSelf());
    EXPECT_FALSE(l.localOnly->enabled());
    EXPECT_FALSE(l.player->GetComponent<MyThirdPersonCharacter>()->enabled());
    EXPECT_FALSE(l.orbit->lockCursor);  // nothing is switched back before everyone spawned
}

// A registered player who is not local differs from an empty registry: the flag gets set although
// the holder stays closed, whereas with no player at all the flag stays false.
TEST(EscapeMenu, WithoutALocalPlayerEscapeOnlySetsTheFlag) {
    test::TestWorld w(Types());
    Level l = MakeLevel(w, true, /*local=*/false);
    ASSERT_FALSE(l.player->isLocalPlayer());
    // Remembered instead of assumed, because networking may already have switched the probe on a
    // copy that is not local.
    bool before = l.localOnly->enabled();
    TapEscape(w);
    EXPECT_TRUE(EscapeMenu::isEscapeEnabled());
    EXPECT_FALSE(l.Holder()->activeSelf());
    EXPECT_EQ(l.localOnly->enabled(), before);  // untouched by the menu
    EXPECT_EQ(l.menu->localPlayer, nullptr);
}

TEST(EscapeMenu, ASecondMenuDestroysItself) {
    test::TestWorld w(Types());
    Level l = MakeLevel(w, false);
    GameObject* second = w->Instantiate(Resources::Load("UI/OptionsMenu"));
    // A handle turns false once its object is destroyed, which a raw pointer cannot show. The step
    // below lets the destruction take place.
    Handle<GameObject> h(second);
    w.Step();
    EXPECT_FALSE(h);
    EXPECT_EQ(EscapeMenu::instance(), l.menu);
}

// Both prompts use the KickGrandsonKey binding: with "F" stored, launching and grabbing both name
// F, and with nothing stored both name E.
TEST(TextManager, PromptsFollowTheBindingAndTheFilter) {
    test::TestWorld w(Types());
    struct Case {
        bool filter;
        const char* binding;
        const char* kicking;
        const char* grabbing;
    } cases[] = {
        {false, nullptr, "Press E to launch that little shit", "Press E to grab that little shit"},
        {true, nullptr, "Press E to launch that little kid", "Press E to grab that little kid"},
        {true, "F", "Press F to launch that little kid", "Press F to grab that little kid"},
    };
    for (const Case& c : cases) {
        // One world serves all rows, so the store is emptied to keep one row's binding out of the
        // next.
        w.store().DeleteAll();
        if (c.binding) w.store().SetString("KickGrandsonKey", c.binding);
        TextManager::LanguageFilter() = c.filter;
        EXPECT_EQ(TextManager::KickingText(), c.kicking);
        EXPECT_EQ(TextManager::GrabbingText(), c.grabbing);
    }
}

TEST(TextManager, FilterComesFromTheStoreAndItsToggleIsSetWithoutFlippingIt) {
    struct Case {
        const char* what;
        int stored;  // -1: absent
        bool before, expected;
    } cases[] = {{"absent keeps the run's value", -1, true, true}, {"stored on", 1, false, true}, {"stored off", 0, true, false}};
    for (const Case& c : cases) {
        test::TestWorld w(Types());
        if (c.stored >= 0) w.store().SetInt("LanguageFilter", c.stored);
        // In the stored rows this is the opposite of the expected value, so the result can only be
        // right if it was loaded from the store.
        TextManager::LanguageFilter() = c.before;
        Level l = MakeLevel(w, false);  // the menu template carries the TextManager
        EXPECT_EQ(TextManager::LanguageFilter(), c.expected) << c.what;
        // The toggle's listener flips the filter, so the loader has to set the toggle without
        // triggering it. Otherwise a stored 1 would load as true, flip to false and be written
        // back as 0.
        EXPECT_EQ(l.At<Toggle>("EscapeMenuHolder/ButtonHolder/LanguageToggle")->isOn(), c.expected) << c.what;
        if (c.stored >= 0) {
            EXPECT_EQ(w.store().GetInt("LanguageFilter"), c.stored) << c.what;  // loading writes nothing
        }
        EXPECT_EQ(w.store().HasKey("LanguageFilter"), c.stored >= 0) << c.what;
    }
}

TEST(TextManager, TheToggleFlipsAndStoresTheFilter) {
    test::TestWorld w(Types());
    Level l = MakeLevel(w, false);
    auto* toggle = l.At<Toggle>("EscapeMenuHolder/ButtonHolder/LanguageToggle");
    // The listener flips the filter instead of copying the toggle's state, so the two agree
    // afterwards only if both start out off.
    ASSERT_FALSE(TextManager::LanguageFilter());
    toggle->SetIsOn(true);
    EXPECT_TRUE(TextManager::LanguageFilter());
    EXPECT_EQ(w.store().GetInt("LanguageFilter"), 1);
    toggle->SetIsOn(false);
    EXPECT_FALSE(TextManager::LanguageFilter());
    EXPECT_EQ(w.store().GetInt("LanguageFilter"), 0);
}

TEST(TextManager, FindsTheSinglePlayerPauseMenuToggleWhenThereIsNoOnlineMenu) {
    test::TestWorld w(Types());
    w.store().SetInt("LanguageFilter", 1);
    GameObject* pause = w.Create("PauseMenu");
    w.Add<SPEscapeMenu>(pause);
    GameObject* toggleObject = w.MakePath("Panel/Settings/LanguageToggle", pause);
    auto* toggle = w.Add<Toggle>(toggleObject);
    // Added last, so that the toggle already exists when the TextManager looks for it. No step
    // follows, so the lookup has to happen on creation.
    w.Add<TextManager>(w.Create("TextManager"));
    EXPECT_TRUE(toggle->isOn());
}
