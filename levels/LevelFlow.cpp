/*
 * Carries a level through its start and its end on one peer, working on the LevelManager it is
 * given and keeping no state of its own. Begin shows the panels and schedules the fade; Ending
 * writes the texts and then runs EndGame. Whether the match has already ended is read from the
 * escape menu's visibility.
 */
#include "levels/LevelFlow.h"

#include "online/GameManager.h"
#include "online/ItemManagerScript.h"
#include "online/LobbyManager.h"
#include "online/NetworkController.h"
#include "platform/audio/Audio.h"
#include "platform/input/Input.h"
#include "platform/prefs/PlayerPrefs.h"
#include "platform/ragdoll/OrbitCameraController.h"

namespace kw::LevelFlow {

namespace {
void ShowParent(const Handle<Text>& text, bool on) {
    if (Text* t = text.get())
        if (Transform* parent = t->transform()->parent()) parent->gameObject()->SetActive(on);
}

// Null when the level has no canvas or the canvas has no child of that name; EndGame treats these
// alike.
GameObject* EscapeMenu(LevelManager& level) {
    GameObject* canvas = level.levelCanvas.get();
    Transform* menu = canvas ? canvas->transform()->Find("EscapeMenu") : nullptr;
    return menu ? menu->gameObject() : nullptr;
}
}  // namespace

void Begin(LevelManager& level, AudioClip* music, float fadeDelay) {
    if (NetworkController* network = NetworkController::instance()) {
        if (AudioSource* source = network->GetComponent<AudioSource>()) {
            source->clip = music;
            source->Play();
        }
    }
    ShowParent(level.missionText, true);
    ShowParent(level.timerText, true);
    if (Image* fade = level.fadeScreen.get()) fade->gameObject()->SetActive(true);
    level.Invoke("BeginFading", fadeDelay);
}

// A missing menu counts as already ended when firstEndingOnly is set, so such a level never runs
// the sequence. Without the flag it runs every time, menu or not.
bool EndGame(LevelManager& level, bool firstEndingOnly, float endScreenSeconds) {
    if (Text* end = level.endScreenText.get()) Debug::Log(level.typeName() + ": end text '" + end->text + "'");
    GameObject* menu = EscapeMenu(level);
    // The first ending hides the options menu; the network manager's reset between matches shows it again.
    if (firstEndingOnly && !(menu && menu->activeInHierarchy())) return false;
    if (menu) menu->SetActive(false);
    if (LobbyManager* lobby = LobbyManager::instance()) lobby->OnGameEnded();
    if (ItemManagerScript* local = GameManager::FindLocalPlayer()) {
        local->CanCharacterMove(false);
        local->SetEnabled(false);
        if (Component* cam = local->cam.get())
            if (auto* orbit = cam->GetComponent<OrbitCameraController>()) orbit->lockCursor = false;
    }
    Cursor::SetLockState(CursorLockMode::None);
    Cursor::SetVisible(true);
    ShowParent(level.endScreenText, true);
    // Drops what the level still has pending, such as a BeginFading from Begin. It must come
    // before the next Invoke, or it would cancel the hiding of the end panel too.
    level.CancelInvoke();
    level.Invoke("DisableEndScreen", endScreenSeconds);
    return true;
}

void Ending(LevelManager& level, const char* outcome, const EndTexts& texts, bool firstEndingOnly,
            float endScreenSeconds) {
    Debug::Log(level.typeName() + ": " + outcome);
    // The text goes in before EndGame, which logs it and then shows its panel.
    level.SetLocalPlayersEndScreenText(texts.toddler, texts.vorla);
    EndGame(level, firstEndingOnly, endScreenSeconds);
}

void HideEndScreen(LevelManager& level) { ShowParent(level.endScreenText, false); }

std::string GhostSentence() {
    // A peer with no stored language gets 0, the first sentence.
    switch (PlayerPrefs::GetInt("language", 0)) {
        case 0: return "阻止鬼";
        case 1: return "Stop Ghosts";
        case 2: return "Остановить призрака";
        default: return "";
    }
}

}  // namespace kw::LevelFlow
