/*
 * Exchanges one key for a random item after a timed roll. OnInteract reads the player's key count
 * from the online or the single-player object, then either shows the pop-up or starts the roll and
 * writes back the count less one. RollRoutine advances the carousel each frame until its time is
 * up and calls OpenMysteryBox, which produces the item and schedules the collider's return.
 * rollingItem is both the guard against a second interaction and the condition that keeps the
 * routine looping.
 */
#include "items/HauntedDollScript.h"

#include <algorithm>

#include "game/SPGameManager.h"
#include "items/Fire.h"
#include "items/RandomItemGenerator.h"
#include "online/GameManager.h"
#include "online/ItemManagerScript.h"
#include "online/PlayerTaskController.h"
#include "platform/core/TypeBuilder.h"
#include "platform/physics/Collider.h"
#include "platform/prefs/PlayerPrefs.h"
#include "platform/ui/Widgets.h"
#include "services/AndroidAdLib.h"

namespace kw {

namespace {
constexpr const char* kDollOpenings = "Doll";
constexpr int kOpeningsPerAdvert = 3;
constexpr const char* kAdvertFlag = "激励//广告插入点001玩偶";
constexpr const char* kAdvertReward = "GetDoll";
}  // namespace

void HauntedDollScript::Reflect(TypeBuilder<HauntedDollScript>& t) {
    t.Field("displayText", &HauntedDollScript::displayText);
    t.Field("randomItemHolder", &HauntedDollScript::randomItemHolder);
    t.Field("lerpToTR", &HauntedDollScript::lerpToTR);
    t.Field("maxWaitingDuration", &HauntedDollScript::maxWaitingDuration);
    t.Field("maxItemWaitTimer", &HauntedDollScript::maxItemWaitTimer);
    t.Field("popUpSeconds", &HauntedDollScript::popUpSeconds);
    t.Field("colliderDelay", &HauntedDollScript::colliderDelay);
    t.Field("driftRate", &HauntedDollScript::driftRate);
    t.Method("OnInteract", &HauntedDollScript::OnInteract);
    // Invoke and CancelInvoke name this method and the next by string, so a rename has to change
    // both places.
    t.Method("DisablePopUpText", &HauntedDollScript::DisablePopUpText);
    t.Method("ActivateBoxCollider", &HauntedDollScript::ActivateBoxCollider);
}

// Looks the text up under the doll only while the handle is empty and keeps what it finds. It can
// still return null, so callers test the result.
Text* HauntedDollScript::DisplayText() {
    if (!displayText)
        if (Transform* t = transform()->Find("WorldSpaceCanvas/DisplayText")) displayText = t->gameObject()->GetComponent<Text>();
    return displayText.get();
}

void HauntedDollScript::Start() {
    // All dolls count under this one key, so openings of different dolls add up, and each doll
    // that starts sets the count back to zero.
    PlayerPrefs::SetInt(kDollOpenings, 0);
    if (IsSinglePlayerScene()) return;
    // Keeps the full list name for OnDestroy, for example "Doll 7" for network id 7, while
    // RegisterDoll is handed just "7". It stays empty in single player, where nothing is
    // registered.
    registeredAs_ = "Doll " + std::to_string(netId());
    GameManager::RegisterDoll(std::to_string(netId()), this);
}

void HauntedDollScript::OnDestroy() {
    // Removes the entry only if it still points to this doll, so a different doll now listed under
    // the name keeps its place.
    if (!registeredAs_.empty() && GameManager::Lookup(GameManager::hauntedDollList(), registeredAs_) == this)
        GameManager::UnRegisterDoll(registeredAs_);
}

void HauntedDollScript::OnInteract(const std::string& playerID) {
    // A second interaction during a roll (through another collider of the model) spends nothing.
    if (rollingItem) return;
    // Stays zero when no player matches the ID, so an unknown player takes the same path as one
    // without a key.
    int32_t keys = 0;
    ItemManagerScript* online = nullptr;
    IKeyHolder* single = nullptr;
    if (IsSinglePlayerScene()) {
        for (const auto& [name, h] : SPGameManager::playersList())
            if (name == playerID && h) single = h->GetComponent<IKeyHolder>();
        if (single) keys = single->KeyAmount();
    } else {
        online = GameManager::FindPlayerByID(playerID);
        if (online) keys = online->keyAmount;
    }
    if (keys <= 0) {
        PopUpText();
        return;
    }
    Debug::Log("HauntedDollScript: " + gameObject()->name() + " opens for " + playerID);
    RollForRandomItem();
    if (online) online->SetKeyAmount(keys - 1);
    else if (single) single->SetKeyAmount(keys - 1);
}

void HauntedDollScript::PopUpText() {
    if (Text* text = DisplayText()) text->gameObject()->SetActive(true);
    // Restarts the countdown: with 3 seconds, a second try 2 seconds after the first hides the
    // text at 5 seconds, not at 3.
    CancelInvoke("DisablePopUpText");
    Invoke("DisablePopUpText", popUpSeconds);
}

void HauntedDollScript::DisablePopUpText() {
    if (Text* text = DisplayText()) text->gameObject()->SetActive(false);
}

void HauntedDollScript::SetBoxCollider(bool on) {
    if (BoxCollider* box = GetComponent<BoxCollider>()) box->SetEnabled(on);
}

void HauntedDollScript::RollForRandomItem() {
    currentWaitingDuration = maxWaitingDuration;
    rollingItem = true;
    // Stays off for the whole roll and for colliderDelay after it, until ActivateBoxCollider runs.
    SetBoxCollider(false);
    StartCoroutine(RollRoutine());
}

Routine HauntedDollScript::RollRoutine() {
    while (rollingItem) {
        float dt = Time::deltaTime();
        itemWaitTimer -= dt;
        currentWaitingDuration -= dt;
        // Read anew each frame because the handle can become empty during a roll; the countdown
        // then goes on without a carousel.
        Transform* holder = randomItemHolder.get();
        int displays = holder ? holder->childCount() : 0;
        if (itemWaitTimer <= 0) {
            itemWaitTimer = maxItemWaitTimer;
            if (displays > 0) {
                // The clamp keeps the index valid if the number of children changed since the last
                // switch. With 4 displays, index 3 is hidden and index 0 shown next; with one
                // display, the same child is hidden and shown again.
                currentItemIndex = std::clamp(currentItemIndex, 0, displays - 1);
                holder->GetChild(currentItemIndex)->gameObject()->SetActive(false);
                currentItemIndex = currentItemIndex + 1 >= displays ? 0 : currentItemIndex + 1;
                holder->GetChild(currentItemIndex)->gameObject()->SetActive(true);
            }
        }
        if (currentWaitingDuration <= 0) {
            // Ends the loop at its next test, and lets OnInteract accept a new roll once the
            // collider is back.
            rollingItem = false;
            OpenMysteryBox();
            StopAllCoroutines();
            // A count above zero implies that holder exists, so it needs no test of its own here.
            if (displays > 0) holder->GetChild(std::clamp(currentItemIndex, 0, displays - 1))->gameObject()->SetActive(false);
            if (Transform* start = transform()->Find("ItemHolderStartPosition"); start && holder)
                holder->SetPosition(start->position());
        }
        if (Transform* target = lerpToTR.get(); target && holder) {
            Vector3 p = holder->position();
            // Covers a share of the remaining distance, so the drift slows as it nears the target:
            // at rate 0.5 and a 0.02 second frame that is 1 percent. The clamp stops a long frame
            // from overshooting.
            holder->SetPosition(p + (target->position() - p) * std::clamp(dt * driftRate, 0.0f, 1.0f));
        }
        co_await NextFrame();
    }
}

void HauntedDollScript::OpenMysteryBox() {
    int openings = PlayerPrefs::GetInt(kDollOpenings, 0) + 1;
    PlayerPrefs::SetInt(kDollOpenings, openings);
    if (openings >= kOpeningsPerAdvert) {
        if (AndroidAdLib* ads = AndroidAdLib::Instance()) ads->AdShowReward(kAdvertFlag, kAdvertReward);
        // The count starts over even when there is no ad bridge, so openings do not pile up
        // towards a later advert.
        PlayerPrefs::SetInt(kDollOpenings, 0);
    }
    Transform* spot = transform()->Find("LerpToPos");
    Vector3 at = spot ? spot->position() : transform()->position();
    if (IsSinglePlayerScene()) {
        RandomItemGenerator* loot = GetComponent<RandomItemGenerator>();
        GameObject* item = loot ? loot->GetRandomSPItem() : nullptr;
        if (item) world()->Instantiate(item, at, Quaternion::identity());
    } else {
        ItemManagerScript* local = GameManager::FindLocalPlayer();
        // Sends just the doll's name and the place, so this peer does not choose the item.
        if (PlayerTaskController* relay = local ? local->PTC() : nullptr)
            relay->SendCommand("CmdSpawnRandomItem", gameObject()->name(), at);
    }
    CancelInvoke("ActivateBoxCollider");
    Invoke("ActivateBoxCollider", colliderDelay);
}

void HauntedDollScript::ActivateBoxCollider() { SetBoxCollider(true); }

}  // namespace kw
