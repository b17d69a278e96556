/*
 * Once per frame, Step looks up the elder and her health, and does nothing at all while either is
 * absent. It remembers the key of one consumable, and that key is how the pickup is found again
 * and how its removal is noticed later. On the host, the share of the play time that has passed
 * then decides when the elder takes the pickup and when the server deals her remaining health as
 * damage. Report runs last on both sides, and its flags let each event be logged once.
 */
#include "PilotPickups.h"

#include <cstdio>

#include "characters/HealthScript.h"
#include "items/Consumable.h"
#include "online/GameManager.h"
#include "online/ItemManagerScript.h"
#include "online/PlayerTaskController.h"
#include "online/SpectateScript.h"
#include "platform/core/World.h"
#include "platform/input/Input.h"
#include "platform/ragdoll/OrbitCameraController.h"
#include "platform/render/Camera.h"
#include "services/KeyBindings.h"

namespace kw {

namespace {

void Say(World& world, const std::string& what) { world.log().Info(std::string("[pilot] ") + what); }

// %g drops trailing zeros, so 75.0f is logged as "75" and 62.5f as "62.5".
std::string Figure(float v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

ItemManagerScript* Elder() {
    for (const auto& e : GameManager::playersList())
        if (ItemManagerScript* p = e.value.get(); p && p->CompareTag("Vorla")) return p;
    return nullptr;
}

}  // namespace

// The thresholds scale with playSeconds: for a 20 second match the pickup may be taken from 14
// seconds and the final damage falls at 17.
void PilotPickups::Step(World& world, bool host, float playing, float playSeconds) {
    ItemManagerScript* elder = Elder();
    HealthScript* health = elder ? elder->GetComponent<HealthScript>() : nullptr;
    if (!health) return;
    // The key is latched the first time the list is not empty, so consumables that arrive later do
    // not change which pickup is followed.
    if (!pickupSeen_ && !GameManager::consumablesList().empty()) {
        pickupSeen_ = true;
        pickup_ = GameManager::consumablesList().begin()->key;
    }
    // Once the halfway hurt has landed, she takes the health pickup; later the server deals her the rest.
    if (host && elder->isLocalPlayer() && pickupSeen_ && pickUpStage_ < 2 && playing >= playSeconds * 0.7f &&
        health->health < health->MaxHealth)
        TakeHealthPickup(world);
    // killed_ is set before the damage is requested, so the following frames cannot ask for it
    // again while health is still dropping.
    if (host && !killed_ && !health->isDead && playing >= playSeconds * 0.85f) {
        killed_ = true;
        Say(world, "the server deals the elder her remaining " + Figure(health->health) + " health");
        if (PlayerTaskController* ptc = elder->PTC())
            ptc->DealDamageToVorla(elder->gameObject()->name(), health->health, "", "");
    }
    Report(world);
}

// Runs on separate frames: stage 0 presses the interact key and stage 1 releases it. An early
// return leaves the stage unchanged, so the same step is tried again next frame.
void PilotPickups::TakeHealthPickup(World& world) {
    ItemManagerScript* elder = Elder();
    Component* pickup = GameManager::Lookup(GameManager::consumablesList(), pickup_);
    Camera* cam = elder ? elder->cam.get() : nullptr;
    if (!pickup || !cam) return;
    // She looks straight down at it for the two frames of the key press; the orbit camera would turn her
    // view back before the look ray.
    if (auto* orbit = cam->GetComponent<OrbitCameraController>()) orbit->SetEnabled(pickUpStage_ == 1);
    Vector3 at = pickup->transform()->position();
    cam->transform()->SetPosition(at + Vector3{0, 2, 0});
    // The view is straight down, parallel to the usual Y up axis, so Z is given as up to keep the
    // rotation well defined.
    cam->transform()->LookAt(at, Vector3{0, 0, 1});
    InputSystem& input = world.System<InputSystem>();
    if (pickUpStage_ == 0) {
        Say(world, "the elder looks at the health pickup and takes it");
        input.PressKey(KeyBindings::InteractKey());
    } else {
        input.ReleaseKey(KeyBindings::InteractKey());
    }
    ++pickUpStage_;
}

void PilotPickups::Report(World& world) {
    ItemManagerScript* elder = Elder();
    HealthScript* health = elder ? elder->GetComponent<HealthScript>() : nullptr;
    if (pickupSeen_ && !pickupGone_ && !GameManager::Contains(GameManager::consumablesList(), pickup_)) {
        pickupGone_ = true;
        Say(world, "the health pickup is used up; the elder's health is " + Figure(health ? health->health : 0));
    }
    bool anyElder = false;
    // This starts true and is narrowed by each elder, so anyElder is needed to keep an empty list
    // from counting as a win. An elder without a task controller counts as alive.
    bool allDead = true;
    for (const auto& e : GameManager::playersList()) {
        ItemManagerScript* p = e.value.get();
        if (!p || !p->CompareTag("Vorla")) continue;
        anyElder = true;
        allDead = allDead && p->PTC() && p->PTC()->isDead;
    }
    if (anyElder && allDead && !wonSaid_) {
        wonSaid_ = true;
        Say(world, "every elder is dead: the toddlers have won");
    }
    ItemManagerScript* local = GameManager::FindLocalPlayer();
    SpectateScript* spectate = local ? local->GetComponent<SpectateScript>() : nullptr;
    if (spectate && spectate->enabled() && !spectateSaid_) {
        spectateSaid_ = true;
        Say(world, "the dead " + std::string(local->CompareTag("Vorla") ? "elder" : "toddler") + " spectates");
    }
}

}  // namespace kw
