/*
 * On the host, Step plays a fixed sequence: it activates the steroids, places the elder in front
 * of the toddler, and presses the kick key once the grab component allows it. Each step waits for
 * the state the one before it produces as well as for its time, so a slow activation delays the
 * sequence and does not break its order. Both sides watch the same components and log the power-up
 * and the toddler's death once each. Progress is kept per World, since Step itself is static.
 */
#include "PilotRip.h"

#include <cstdio>
#include <string>

#include "characters/HealthScript.h"
#include "characters/SteroidGrabScript.h"
#include "online/GameManager.h"
#include "online/ItemManagerScript.h"
#include "online/PlayerTaskController.h"
#include "platform/core/World.h"
#include "platform/input/Input.h"
#include "platform/ragdoll/RagdollPuppet.h"
#include "services/KeyBindings.h"

namespace kw {

namespace {

// Per World: what this side has seen and done so far.
struct PilotRipState {
    // Records that the host asked for the steroids; whether they are in effect is read from the
    // component's isEnabled. The two shown flags only limit logging and are used on both sides.
    bool roids = false;
    bool shownRoids = false;
    bool placed = false;
    bool grabbed = false;
    bool shownRip = false;
};

// When the elder takes the steroids and when she steps up (seconds after the release), and how far in
// front of the toddler she stands.
constexpr float kRoidsAt = 0.1f;
constexpr float kStepUpAt = 0.6f;
constexpr float kReach = 1.5f;

void Say(World& world, const std::string& what) { world.log().Info("[pilot] " + what); }

ItemManagerScript* FirstOfRole(const char* tag) {
    for (const auto& e : GameManager::playersList())
        if (ItemManagerScript* p = e.value.get(); p && p->CompareTag(tag)) return p;
    return nullptr;
}

}  // namespace

// Nothing happens until both roles are present and the elder has her grab component; the times
// keep running meanwhile, so overdue steps follow as soon as their conditions hold.
void PilotRip::Step(World& world, bool host, float playing) {
    PilotRipState& s = world.Static<PilotRipState>();
    ItemManagerScript* elder = FirstOfRole("Vorla");
    ItemManagerScript* toddler = FirstOfRole("Toddler");
    if (!elder || !toddler) return;
    auto* roids = elder->GetComponent<SteroidGrabScript>();
    if (!roids) return;
    if (host && !s.roids && playing >= kRoidsAt) {
        s.roids = true;
        Say(world, "the elder takes the steroids");
        elder->PTC()->ActivateRoidsOnVorlies();
    }
    // The time alone is not enough: she stays where she is until the steroids are active on this
    // side.
    if (host && roids->isEnabled && !s.placed && playing >= kStepUpAt) {
        s.placed = true;
        Say(world, "the elder steps up to the toddler");
        Vector3 at = toddler->transform()->position();
        // She stands on the toddler's -Z side and faces +Z, which puts it straight ahead. A
        // toddler at (4, 0, 10) gives her (4, 0, 8.5).
        Vector3 from = at + Vector3(0, 0, -kReach);
        Quaternion facing = Quaternion::LookRotation(Vector3(0, 0, 1));
        elder->transform()->SetPositionAndRotation(from, facing);
        // The ragdoll is moved to the same pose as the transform, so that the two do not disagree
        // about where she stands.
        if (RagdollPuppet* pm = elder->PM.get()) pm->Teleport(from, facing, true);
    }
    // CanGrab is asked every frame after the placement, and the key is pressed on the first frame
    // it agrees.
    if (host && s.placed && !s.grabbed && roids->CanGrab()) {
        s.grabbed = true;
        Say(world, "the elder grabs the toddler with both hands");
        InputSystem& input = world.System<InputSystem>();
        input.PressKey(KeyBindings::KickGrandsonKey());
        input.ReleaseKey(KeyBindings::KickGrandsonKey());
    }
    if (roids->isEnabled && !s.shownRoids) {
        s.shownRoids = true;
        HealthScript* health = elder->GetComponent<HealthScript>();
        char text[96];
        std::snprintf(text, sizeof text, "the elder is on steroids: %g hit points at most", health ? health->MaxHealth : 0.0f);
        Say(world, text);
    }
    // The rip is recognised by the toddler's isDead flag as this side sees it, so the logged time
    // is when the death shows here.
    if (PlayerTaskController* ptc = toddler->PTC(); ptc && ptc->isDead && !s.shownRip) {
        s.shownRip = true;
        char text[96];
        std::snprintf(text, sizeof text, "the toddler is ripped in half (%.2f s in)", playing);
        Say(world, text);
    }
}

}  // namespace kw
