/*
 * Runs the options menu: Update waits for the release of Escape and flips between EnableEscapeMenu
 * and DisableEscapeMenu, which trade the local player's controls and the locked cursor for the
 * menu's widgets and back. Start puts the stored settings into the audio and the widgets; after
 * that the widget handlers write their values to PlayerPrefs and save at once. The open flag lives
 * in the world's static state beside the instance, so it can be read without a menu object.
 */
#include "online/EscapeMenu.h"

#include "online/ItemManagerScript.h"
#include "online/GameManager.h"
#include "online/MatchFlow.h"
#include "online/Player_Network.h"
#include "platform/audio/Audio.h"
#include "platform/input/Input.h"
#include "platform/prefs/PlayerPrefs.h"
#include "platform/ragdoll/OrbitCameraController.h"
#include "platform/ui/UI.h"

namespace kw {

void EscapeMenu::Reflect(TypeBuilder<EscapeMenu>& t) {
    t.Field("masterAudioSlider", &EscapeMenu::masterAudioSlider);
    t.Field("musicAudioSlider", &EscapeMenu::musicAudioSlider);
    // The four mouse entries bind the FromObject variants under the plain names, because a scene
    // control passes its object and not its widget.
    t.Method("SetMouseX", &EscapeMenu::SetMouseXFromObject);
    t.Method("SetMouseY", &EscapeMenu::SetMouseYFromObject);
    t.Method("MouseSensitivitySlider", &EscapeMenu::MouseSensitivitySliderFromObject);
    t.Method("SetMouseSensitivityToDefault", &EscapeMenu::SetMouseSensitivityToDefaultFromObject);
    t.Method("SetMasterVolumeLevel", &EscapeMenu::SetMasterVolumeLevel);
    t.Method("SetBackgroundMusicVolumeLevel", &EscapeMenu::SetBackgroundMusicVolumeLevel);
    t.Method("EnableEscapeMenu", &EscapeMenu::EnableEscapeMenu);
    t.Method("DisableEscapeMenu", &EscapeMenu::DisableEscapeMenu);
}

namespace {
// The first object of that name anywhere below `root`, in hierarchy order.
Transform* FindBelow(Transform* root, const std::string& name) {
    if (!root) return nullptr;
    // Depth first: a child's whole subtree is searched before its next sibling, so a deep match
    // under the first child wins over a shallow one under the second.
    for (Transform* child : root->children()) {
        if (child->gameObject()->name() == name) return child;
        if (Transform* t = FindBelow(child, name)) return t;
    }
    return nullptr;
}
template <class T>
T* ComponentAt(Transform* root, const std::string& path) {
    // A missing root, path or component all end in null, so callers need a single test.
    Transform* t = root ? root->Find(path) : nullptr;
    return t ? t->gameObject()->GetComponent<T>() : nullptr;
}
AudioSource* LevelMusic() {
    // The level music plays from a source on the network controller's object; without a controller
    // there is none.
    NetworkController* nc = NetworkController::instance();
    return nc ? nc->GetComponent<AudioSource>() : nullptr;
}
void FreeCursor() {
    Cursor::SetLockState(CursorLockMode::None);
    Cursor::SetVisible(true);
}
}  // namespace

Transform* EscapeMenu::Controls() const { return transform()->childCount() > 0 ? transform()->GetChild(0) : nullptr; }

void EscapeMenu::Awake() {
    State& s = World::Current()->Static<State>();
    if (!ClaimInstance(s.instance, this)) return;
}

void EscapeMenu::Start() {
    if (Transform* holder = transform()->Find("EscapeMenuHolder")) escapeMenuHolder = holder->gameObject();
    if (!PlayerPrefs::HasKey("MouseSensitivity")) PlayerPrefs::SetFloat("MouseSensitivity", 1.0f);

    Transform* controls = Controls();
    // Set without notifying: the toggles' listeners would only store the value just read.
    if (Transform* t = FindBelow(controls, "ToggleX"))
        if (auto* toggle = t->gameObject()->GetComponent<Toggle>()) toggle->SetIsOnWithoutNotify(PlayerPrefs::GetInt("MouseX") != 0);
    if (Transform* t = FindBelow(controls, "ToggleY"))
        if (auto* toggle = t->gameObject()->GetComponent<Toggle>()) toggle->SetIsOnWithoutNotify(PlayerPrefs::GetInt("MouseY") != 0);

    // Kept in a local so the slider below has a level to show even when there is no music source.
    float music = PlayerPrefs::HasKey("BackgroundMusicVolume") ? PlayerPrefs::GetFloat("BackgroundMusicVolume") : kDefaultMusicVolume;
    AudioSource* musicSource = LevelMusic();
    if (musicSource) musicSource->volume = music;
    AudioListener::SetVolume(PlayerPrefs::HasKey("MasterVolume") ? PlayerPrefs::GetFloat("MasterVolume") : kDefaultMasterVolume);

    // Filled after the volumes are applied, as both sliders show the level in force rather than
    // reading the store again.
    if (auto* slider = ComponentAt<Slider>(controls, "ButtonHolder/MusicAudio/Slider")) slider->SetValue(musicSource ? musicSource->volume : music);
    if (auto* slider = ComponentAt<Slider>(controls, "ButtonHolder/MasterAudioHolder/Slider")) slider->SetValue(AudioListener::volume());
    PlayerPrefs::Save();
}

void EscapeMenu::Update() {
    // During a level fade or while a chat line is being typed the whole frame is skipped, so
    // Escape neither frees the cursor nor touches the menu.
    if (LevelManager* level = LevelManager::instance(); level && level->fadeTimer > 0.0f) return;
    if (ChatManager* chat = ChatManager::instance(); chat && chat->IsTyping()) return;
    bool released = Input::GetKeyUp(KeyCode::Escape);
    // Comes before the player check, so Escape gives the cursor back even when no player is
    // registered.
    if (released) FreeCursor();
    if (GameManager::playersList().empty() || !released) return;
    if (!localPlayer && FindObjectOfType<GameManager>()) localPlayer = GameManager::FindLocalPlayer();
    // The holder's active state decides, not the open flag.
    if (escapeMenuHolder && escapeMenuHolder->activeSelf()) DisableEscapeMenu();
    else EnableEscapeMenu();
}

void EscapeMenu::EnableEscapeMenu() {
    // Set before the player check: the flag changes even when no local player is known, while
    // everything below needs one.
    isEscapeEnabled() = true;
    ItemManagerScript* player = localPlayer.get();
    if (!player) return;
    if (GameObject* holder = escapeMenuHolder.get()) {
        holder->SetActive(true);
        // Hides every direct child first, so a panel left open last time is gone and just the
        // three basic parts return.
        for (Transform* child : holder->transform()->children()) child->gameObject()->SetActive(false);
        for (const char* name : {"BackgroundImage", "CloseMenuButton", "ButtonHolder"})
            if (Transform* t = holder->transform()->Find(name)) t->gameObject()->SetActive(true);
        // Sits deeper than the direct children hidden above, so it has to be switched off by
        // itself.
        if (Transform* t = holder->transform()->Find("ButtonHolder/ExitGameButton/AreYouSureText")) t->gameObject()->SetActive(false);
    }
    // This sweep must come first: the steps below switch some components on again, and would be
    // undone if it ran after them.
    if (auto* net = player->GetComponent<Player_Network>())
        for (const Handle<Behaviour>& b : net->componentsToDisable)
            if (b) b->SetEnabled(false);
    if (NetworkController::hasEveryoneSpawned()) {
        // The key input and the mover, named by class as the character folder sits above this one.
        for (const char* type : {"MyThirdPersonUserControl", "MyThirdPersonCharacter"})
            if (auto* b = dynamic_cast<Behaviour*>(player->gameObject()->GetComponent(type))) b->SetEnabled(true);
    }
    // The item manager and the camera stay enabled behind the menu; the orbit camera merely gives
    // up its cursor lock.
    player->SetEnabled(true);
    if (Component* cam = player->cam.get()) {
        cam->SetEnabled(true);
        if (auto* orbit = cam->GetComponent<OrbitCameraController>()) {
            orbit->SetEnabled(true);
            orbit->lockCursor = false;
        }
    }
    FreeCursor();
}

void EscapeMenu::DisableEscapeMenu() {
    isEscapeEnabled() = false;
    ItemManagerScript* player = localPlayer.get();
    if (!player) return;
    if (GameObject* holder = escapeMenuHolder.get()) holder->SetActive(false);
    // Until everyone has spawned, closing the menu leaves the swept components off, so it cannot
    // hand out control early.
    if (NetworkController::hasEveryoneSpawned()) {
        if (Component* cam = player->cam.get())
            if (auto* orbit = cam->GetComponent<OrbitCameraController>()) orbit->lockCursor = true;
        if (auto* net = player->GetComponent<Player_Network>())
            for (const Handle<Behaviour>& b : net->componentsToDisable)
                if (b) b->SetEnabled(true);
    }
    // Has to run after Update's FreeCursor, which freed the cursor on this same key release. With
    // no local player the early return leaves it free.
    Cursor::SetLockState(CursorLockMode::Locked);
    Cursor::SetVisible(false);
}

// A null object or one without the widget arrives as null in the handler, which then decides what
// still applies.
void EscapeMenu::SetMouseXFromObject(GameObject* go) { SetMouseX(go ? go->GetComponent<Toggle>() : nullptr); }
void EscapeMenu::SetMouseYFromObject(GameObject* go) { SetMouseY(go ? go->GetComponent<Toggle>() : nullptr); }
void EscapeMenu::MouseSensitivitySliderFromObject(GameObject* go) { MouseSensitivitySlider(go ? go->GetComponent<Slider>() : nullptr); }
void EscapeMenu::SetMouseSensitivityToDefaultFromObject(GameObject* go) {
    SetMouseSensitivityToDefault(go ? go->GetComponent<Slider>() : nullptr);
}

void EscapeMenu::SetMouseX(Toggle* toggle) {
    if (!toggle) return;
    // Stored as 1 or 0; Start reads any value other than 0 as on.
    PlayerPrefs::SetInt("MouseX", toggle->isOn() ? 1 : 0);
    PlayerPrefs::Save();
}

void EscapeMenu::SetMouseY(Toggle* toggle) {
    if (!toggle) return;
    PlayerPrefs::SetInt("MouseY", toggle->isOn() ? 1 : 0);
    PlayerPrefs::Save();
}

void EscapeMenu::MouseSensitivitySlider(Slider* slider) {
    if (!slider) return;
    float value = slider->value();
    PlayerPrefs::SetFloat("MouseSensitivity", value);
    // Leaving the default clears the toggle beside the slider: 1.4 switches it off, exactly 1.0
    // leaves it as it is.
    if (value != 1.0f)
        if (Transform* parent = slider->transform()->parent())
            if (auto* reset = ComponentAt<Toggle>(parent, "SetToDefault")) reset->SetIsOn(false);
    PlayerPrefs::Save();
}

void EscapeMenu::SetMouseSensitivityToDefault(Slider* slider) {
    if (slider) slider->SetValue(1.0f);
    // Stored even without a slider, so the reset works when just the widget is missing.
    PlayerPrefs::SetFloat("MouseSensitivity", 1.0f);
    PlayerPrefs::Save();
}

void EscapeMenu::SetMasterVolumeLevel() {
    Slider* slider = masterAudioSlider.get();
    if (!slider) return;
    AudioListener::SetVolume(slider->value());
    PlayerPrefs::SetFloat("MasterVolume", slider->value());
    PlayerPrefs::Save();
}

void EscapeMenu::SetBackgroundMusicVolumeLevel() {
    Slider* slider = musicAudioSlider.get();
    if (!slider) return;
    if (AudioSource* music = LevelMusic()) music->volume = slider->value();
    // The level is stored even when no music source exists now; Start applies it once one is
    // there.
    PlayerPrefs::SetFloat("BackgroundMusicVolume", slider->value());
    PlayerPrefs::Save();
}

}  // namespace kw
