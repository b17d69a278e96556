/*
 * Runs one crossbow shot as a phase machine and watches for stuck bolts, both from Step. The
 * phases advance on the peer whose local player is the toddler; a peer without one goes straight
 * to Done. The scan for bolts runs in every phase, so such a peer still reports what it sees.
 * Firing does not end the wait: Step returns false once a bolt has been seen stuck here or the
 * time has run out.
 */
#include "PilotWeapons.h"

#include <cstdio>
#include <string>

#include "items/BoltStickScript.h"
#include "items/Crossbow.h"
#include "online/GameManager.h"
#include "online/ItemManagerScript.h"
#include "platform/core/World.h"
#include "platform/input/Input.h"
#include "platform/physics/Rigidbody.h"
#include "services/KeyBindings.h"

namespace kw {

namespace {
// The hand pose settles before aiming; the aim is held a moment before the shot.
constexpr float kSettle = 0.6f;
constexpr float kAimHold = 0.3f;
// After this long the shot stops waiting, so the match can end as it would without it.
constexpr float kGiveUpAfter = 20.0f;

void Say(World& world, const std::string& what) { world.log().Info("[pilot] " + what); }

std::string Where(Vector3 v) {
    char text[64];
    std::snprintf(text, sizeof text, "(%.1f, %.1f, %.1f)", v.x, v.y, v.z);
    return text;
}

// The registry key of a free crossbow, or "".
std::string FreeCrossbow() {
    // The first match in list order wins. A crossbow whose transform has a parent counts as not
    // free and is passed over.
    for (const auto& e : GameManager::itemsList())
        if (Component* c = e.value.get(); c && c->GetComponent<Crossbow>() && !c->transform()->parent()) return e.key;
    return std::string();
}
}  // namespace

bool PilotWeapons::Step(World& world, bool busy) {
    // Returning here keeps elapsed_ at rest during the walk, so the kGiveUpAfter limit counts from
    // the walk's end.
    if (busy) return true;
    float dt = world.clock().deltaTime;
    elapsed_ += dt;
    ItemManagerScript* local = GameManager::FindLocalPlayer();
    InputSystem& keys = world.System<InputSystem>();
    switch (phase_) {
        case Phase::Walking:
            if (!local || !local->CompareTag("Toddler")) {
                phase_ = Phase::Done;
                break;
            }
            // With no free crossbow the phase stays Walking, and the search repeats next frame.
            if (std::string key = FreeCrossbow(); !key.empty()) {
                Say(world, "the toddler takes the crossbow " + key);
                local->SendCommand("CmdPickUpObject", key, local->gameObject()->name());
                phase_ = Phase::Taking;
                timer_ = 0.0f;
            }
            break;
        case Phase::Taking:
            // The pickup is requested by a command, so this waits until the crossbow shows as the
            // equipped item; timer_ counts only frames on which it does.
            if (!local || !local->equippedItem || !local->equippedItem->GetComponent<Crossbow>()) break;
            timer_ += dt;
            if (timer_ < kSettle) break;
            keys.PressKey(KeyBindings::AimWeaponKey());
            phase_ = Phase::Aiming;
            timer_ = 0.0f;
            break;
        case Phase::Aiming:
            timer_ += dt;
            if (timer_ < kAimHold) break;
            Say(world, "the toddler shoots the crossbow");
            keys.PressKey(KeyBindings::ThrowKey());
            keys.ReleaseKey(KeyBindings::ThrowKey());
            phase_ = Phase::Shooting;
            break;
        case Phase::Shooting:
            // The aim key is let go one call after the shot, so the throw key goes down and up
            // while the aim is still held.
            keys.ReleaseKey(KeyBindings::AimWeaponKey());
            phase_ = Phase::Done;
            break;
        case Phase::Done:
            break;
    }
    // Every peer reports each bolt of its own once it has stuck in a surface or a body.
    for (GameObject* go : world.objects()) {
        auto* bolt = go ? go->GetComponent<BoltStickScript>() : nullptr;
        if (!bolt || !go->activeInHierarchy() || reported_.count(go)) continue;
        Rigidbody* body = go->GetComponent<Rigidbody>();
        // A kinematic body is the sign of a stuck bolt. One still in flight is not added to
        // reported_, so later frames look at it again.
        if (!body || !body->isKinematic()) continue;
        reported_.insert(go);
        seenBolt_ = true;
        Say(world, "a bolt from " + bolt->playerWhoShotUs + " stuck at " + Where(go->transform()->position()));
    }
    if (!seenBolt_ && !gaveUp_ && elapsed_ > kGiveUpAfter) {
        gaveUp_ = true;
        Say(world, "no bolt has stuck; the match goes on without it");
    }
    return !seenBolt_ && !gaveUp_;
}

}  // namespace kw
