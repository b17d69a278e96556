/*
 * Decides when an event skin has been earned, stores that in PlayerPrefs and shows a pop-up for
 * it. The unlock calls are static: they test the stored key first, then reach the single instance
 * claimed in Awake through OnSkinUnlocked. The canvas, image and label are looked up when first
 * needed and kept as handles in the World's State. Showing the pop-up schedules FadeSkinPopUp,
 * whose coroutine fades it, hides it and restores its alpha.
 */
#include "online/SkinEventListener.h"

#include "game/IHoldable.h"
#include "online/GameManager.h"
#include "platform/prefs/PlayerPrefs.h"
#include "platform/render/Renderer.h"
#include "platform/scene/SceneManager.h"
#include "platform/ui/UI.h"
#include "game/SPGameManager.h"

namespace kw {

void SkinEventListener::Reflect(TypeBuilder<SkinEventListener>& t) {
    // OnSkinUnlocked schedules this method by the same string, so the two must be renamed
    // together.
    t.Method("FadeSkinPopUp", &SkinEventListener::FadeSkinPopUp);
}

SkinEventListener::State& SkinEventListener::state() { return World::Current()->Static<State>(); }

void SkinEventListener::Awake() {
    State& s = state();
    // A second listener fails the claim and has to leave here, before it makes itself persistent
    // or subscribes to scene loads.
    if (!ClaimInstance(s.instance, this)) return;
    DontDestroyOnLoad(gameObject());
    SceneManager::sceneLoaded().AddListener([this](Scene, LoadSceneMode) { HideCanvas(); }, this);
}

void SkinEventListener::HideCanvas() {
    if (Transform* canvas = transform()->Find("SkinPopUpCanvas")) canvas->gameObject()->SetActive(false);
}

bool SkinEventListener::IsSinglePlayer() {
    // A GameManager in the scene means multiplayer. With neither manager present the error is
    // logged, but the answer is still single-player.
    if (FindObjectOfType<GameManager>()) return false;
    if (!FindObjectOfType<SPGameManager>()) Debug::LogError("Not in SP or MP?");
    return true;
}

bool SkinEventListener::IsThrowingStar(GameObject* knifeObject) {
    auto* renderer = knifeObject->GetComponent<MeshRenderer>();
    MaterialRef material = renderer ? renderer->material() : nullptr;
    if (!material) return false;
    // The names include the suffix that a renderer's own material copy carries, so a material
    // called plain "Shuriken7" does not match.
    return material->name == "Shuriken7 (Instance)" || material->name == "Shuriken8 (Instance)";
}

void SkinEventListener::ListenForDeadVorla(const std::string& itemID, const std::string& playerThatDealtTheDamage) {
    if (itemID.empty() || playerThatDealtTheDamage.empty()) return;
    // The key's presence alone ends the call, whatever number it holds; UnlockOnce compares the
    // value instead.
    if (PlayerPrefs::HasKey("NinjaSkin")) return;
    if (IsSinglePlayer()) {
        if (!SPGameManager::HasItem(itemID)) return;
        GameObject* item = SPGameManager::GetItem(itemID);
        if (!item || !item->GetComponent<SPKnifeScript>() || !IsThrowingStar(item)) return;
        // The single-player caller passes the thrower's role tag.
        GameObject* killer = SPGameManager::FindPlayerWithTag(playerThatDealtTheDamage);
        if (!killer || !killer->GetComponent<SPIMS>()) return;
    } else {
        // The item must still be registered, have a live object, carry a KnifeScript and wear a
        // throwing-star material; failing one of these leaves the skin locked.
        if (!GameManager::Contains(GameManager::itemsList(), itemID)) return;
        IHoldable* holdable = GameManager::GetItem(itemID);
        Transform* tr = holdable ? holdable->Tr() : nullptr;
        GameObject* item = tr ? tr->gameObject() : nullptr;
        if (!item || !item->GetComponent("KnifeScript") || !IsThrowingStar(item)) return;
        if (!GameManager::Contains(GameManager::playersList(), playerThatDealtTheDamage)) return;
        if (!GameManager::FindLocalPlayer()) return;
    }
    OnSkinUnlocked("Ninja skin Unlocked!");
    PlayerPrefs::SetInt("NinjaSkin", 1);
    PlayerPrefs::Save();
}

void SkinEventListener::UnlockOnce(const char* key, const char* text) {
    // A key that was never stored reads as 0, so the first call goes on and later ones find 1 and
    // stop. OnSkinUnlocked returns normally even when it can show nothing, so the flag is written
    // either way.
    if (PlayerPrefs::GetInt(key) == 1) return;
    OnSkinUnlocked(text);
    PlayerPrefs::SetInt(key, 1);
    PlayerPrefs::Save();
}

void SkinEventListener::UnlockVenDollSkin() { UnlockOnce("VenDollSkin", "Ventriloquist doll skin Unlocked!"); }
void SkinEventListener::UnlockCreepyDollSkin() { UnlockOnce("BabyDollSkin", "Creepy doll skin Unlocked!"); }
void SkinEventListener::UnlockPumkinHeadSkin() { UnlockOnce("PumpkinHead", "Pumpkin head skin Unlocked!"); }

void SkinEventListener::OnSkinUnlocked(const std::string& text) {
    State& s = state();
    SkinEventListener* listener = s.instance.get();
    if (!listener) {
        // The unlock itself is stored by the caller; only the pop-up is lost.
        Debug::LogWarning("No skin event listener in the scene; \"" + text + "\" is not shown");
        return;
    }
    if (!s.skinCanvas) {
        Transform* canvas = listener->transform()->Find("SkinPopUpCanvas");
        if (!canvas) {
            Debug::LogError("SkinEventListener has no child SkinPopUpCanvas; \"" + text + "\" is not shown");
            return;
        }
        s.skinCanvas = canvas->gameObject();
    }
    Transform* canvas = s.skinCanvas->transform();
    if (!s.textBackGround)
        if (Transform* bg = canvas->Find("BackgroundImage")) s.textBackGround = bg->gameObject()->GetComponent<Image>();
    if (!s.skinUnlockText)
        if (Transform* label = canvas->Find("Text")) s.skinUnlockText = label->gameObject()->GetComponent<Text>();
    s.skinCanvas->SetActive(true);
    if (Text* label = s.skinUnlockText.get()) label->text = text;
    // Cancelling first restarts the wait: a second unlock 3 seconds after the first starts the
    // fade at second 8, not second 5.
    listener->CancelInvoke("FadeSkinPopUp");
    listener->Invoke("FadeSkinPopUp", 5.0f);
}

void SkinEventListener::FadeSkinPopUp() { StartCoroutine(FadeRoutine()); }

Routine SkinEventListener::FadeRoutine() {
    float timer = 5.0f;
    while (timer > 0.0f) {
        timer -= Time::deltaTime();
        // The handles are resolved again on each pass, since the objects behind them may be
        // destroyed while the coroutine waits for a frame.
        State& s = state();
        if (Image* bg = s.textBackGround.get()) bg->CrossFadeAlpha(0.0f, 3.0f, false);
        if (Text* label = s.skinUnlockText.get()) label->CrossFadeAlpha(0.0f, 3.0f, false);
        co_await NextFrame();
    }
    State& s = state();
    if (GameObject* canvas = s.skinCanvas.get()) canvas->SetActive(false);
    // A duration of zero sets the alpha at once. Without this the next pop-up would open still
    // faded to 0.
    if (Image* bg = s.textBackGround.get()) bg->CrossFadeAlpha(0.84f, 0.0f, false);
    if (Text* label = s.skinUnlockText.get()) label->CrossFadeAlpha(0.84f, 0.0f, false);
}

}  // namespace kw
