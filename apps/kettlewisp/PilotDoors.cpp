#include "PilotDoors.h"

#include "items/DoorScript.h"
#include "online/GameManager.h"
#include "online/ItemManagerScript.h"
#include "online/TaskItem.h"
#include "platform/core/World.h"
#include "platform/physics/Collider.h"

namespace kw {

namespace {
// The toddler starts this long after its side has seen the walk end (the other side sees its arrivals a
// little later), stands this far in front of what it uses, and gives
// each step this long for its pose to reach the host.
constexpr float kStartAfter = 3.0f;
constexpr float kStandOff = 1.2f;
constexpr float kSettle = 1.0f;
// After this long the door stops keeping the match going.
constexpr float kGiveUpAfter = 30.0f;
constexpr float kOpenLinger = 2.0f;
}  // namespace

void PilotDoors::Say(World& world, const std::string& what) { world.log().Info("[pilot] " + what); }

void PilotDoors::WatchDoor(World& world) {
    if (door_.empty())
        for (const auto& e : GameManager::doorList())
            if (auto* d = dynamic_cast<DoorScript*>(e.value.get()); d && d->isLocked) door_ = e.key;
    auto* door = dynamic_cast<DoorScript*>(GameManager::Lookup(GameManager::doorList(), door_));
    if (!door) return;
    std::string state = std::string(door->IsOpen() ? "open" : "shut") + (door->isLocked ? ", locked" : ", unlocked") +
                        ", " + std::to_string(door->amountOfLocks) + " locks";
    if (state == shown_) return;
    shown_ = state;
    opened_ = door->IsOpen();
    Say(world, "door " + door_ + " is " + state);
}

bool PilotDoors::Step(World& world, bool walking) {
    if (gaveUp_) return false;
    float dt = world.clock().deltaTime;
    elapsed_ += dt;
    stageTime_ += dt;
    sinceWalk_ = walking ? 0.0f : sinceWalk_ + dt;
    WatchDoor(world);
    ItemManagerScript* local = GameManager::FindLocalPlayer();
    bool toddler = local && local->CompareTag("Toddler");
    auto* door = dynamic_cast<DoorScript*>(GameManager::Lookup(GameManager::doorList(), door_));
    auto standBefore = [&](Vector3 at) {
        local->transform()->SetPosition(at - local->transform()->forward() * kStandOff);
        stageTime_ = 0.0f;
    };
    if (!local || !door) stage_ = Stage::Done;
    switch (stage_) {
        case Stage::Walking:
            if (sinceWalk_ < kStartAfter) break;
            if (!toddler) {
                stage_ = Stage::Done;
                break;
            }
            for (const auto& e : GameManager::taskObjects())
                if (GameObject* key = e.value.get(); key && key->CompareTag("Key")) {
                    Say(world, local->gameObject()->name() + " steps to the key " + e.key + " and takes it");
                    standBefore(key->transform()->position());
                    // What the toddler's key pick-up does.
                    if (auto* mesh = key->GetComponent<MeshCollider>()) mesh->SetEnabled(false);
                    local->SetKeyAmount(local->KeyAmount() + 1);
                    if (auto* item = key->GetComponent<TaskItem>()) item->PlayTaskAudioClip();
                    local->SendCommand("CmdDestroyKey", e.key);
                    break;
                }
            stage_ = Stage::Key;
            break;
        case Stage::Key:
            if (stageTime_ < kSettle) break;
            Say(world, local->gameObject()->name() + " steps to " + door_ + " holding " + std::to_string(local->KeyAmount()) + " keys");
            standBefore(door->transform()->position());
            stage_ = Stage::Door;
            break;
        case Stage::Door:
            if (stageTime_ < kSettle) break;
            if (opened_) {
                stage_ = Stage::Done;
                break;
            }
            // The interact key held on the door: a try whenever the door's cool-down has passed.
            if (door->DoorCD() > local->doorUseCooldown)
                local->SendCommand("CmdDoor", door_, local->KeyAmount(), local->gameObject()->name());
            break;
        case Stage::Done:
            break;
    }
    if (!opened_ && door && elapsed_ > kGiveUpAfter) {
        Say(world, "stopped waiting for " + door_ + " to open");
        gaveUp_ = true;
        return false;
    }
    // Once open, the door keeps the match going a moment longer for the other side to see it too.
    if (opened_) openFor_ += dt;
    return door && openFor_ < kOpenLinger;
}

}  // namespace kw
