#include "PilotPunch.h"

#include <cstdio>
#include <string>

#include "characters/ConsciousScript.h"
#include "characters/ToddlerPunchScript.h"
#include "online/GameManager.h"
#include "online/ItemManagerScript.h"
#include "platform/core/World.h"
#include "platform/input/Input.h"
#include "platform/ragdoll/PuppetBehaviours.h"
#include "platform/ragdoll/RagdollPuppet.h"

namespace kw {

namespace {

// Per World: what this side has done so far.
struct PilotPunchState {
    bool walkedUp = false;
    bool onFire = false;
    float nextStep = 0.0f;
    bool punched = false;
    float shownKnockOut = 0.0f;
    float firstStep = -1.0f;
};

// When the elder walks up and when the fire reaches her (seconds after the release).
constexpr float kWalkUpAt = 0.1f;
constexpr float kFireAt = 0.2f;
// How far from the toddler she stops, and how long the fire burns.
constexpr float kStandOff = 2.5f;
constexpr float kFireSeconds = 3.0f;
constexpr float kFireKnockOut = 6.0f;
// How often the toddler steps up to her head again while she still falls, and how long after its first
// step it waits before it punches: the server judges the reach from the pose the toddler's peer last sent.
constexpr float kStepAgain = 0.1f;
constexpr float kSettle = 0.5f;

void Say(World& world, const std::string& what) { world.log().Info("[pilot] " + what); }

ItemManagerScript* FirstOfRole(const char* tag) {
    for (const auto& e : GameManager::playersList())
        if (ItemManagerScript* p = e.value.get(); p && p->CompareTag(tag)) return p;
    return nullptr;
}

void MoveTo(ItemManagerScript* player, Vector3 to) {
    player->transform()->SetPosition(to);
    if (RagdollPuppet* pm = player->PM.get()) pm->Teleport(to, player->transform()->rotation(), true);
}

bool Down(ItemManagerScript* player) {
    PuppetBalanceBehaviour* balance = player->Puppet();
    return balance && balance->state() == PuppetBalanceBehaviour::State::Unpinned;
}

}  // namespace

void PilotPunch::Step(World& world, bool host, float playing) {
    PilotPunchState& s = world.Static<PilotPunchState>();
    ItemManagerScript* elder = FirstOfRole("Vorla");
    ItemManagerScript* toddler = FirstOfRole("Toddler");
    if (!elder || !toddler) return;
    if (host) {
        if (!s.walkedUp && playing >= kWalkUpAt) {
            s.walkedUp = true;
            Say(world, "the elder walks up to the toddler");
            MoveTo(elder, toddler->transform()->position() + Vector3(kStandOff, 0, 0));
        }
        if (!s.onFire && playing >= kFireAt) {
            s.onFire = true;
            Say(world, "the house fire catches the elder: she falls, out for 6 s");
            elder->PlayAnimationEffect("OnFire", kFireSeconds, elder->gameObject()->name());
            if (auto* conscious = elder->GetComponent<ConsciousScript>()) conscious->OnConcussed(kFireKnockOut);
        }
    } else if (toddler->isLocalPlayer() && !s.punched) {
        auto* punch = toddler->GetComponent<ToddlerPunchScript>();
        RagdollMuscle* head = elder->HeadRagdoll();
        if (!punch || !head) return;
        if (punch->isPunching) {
            s.punched = true;
            char text[64];
            std::snprintf(text, sizeof text, "the toddler punches the knocked-down elder (%.2f s in)", playing);
            Say(world, text);
        } else if (punch->CanPunch() && s.firstStep >= 0.0f && playing >= s.firstStep + kSettle) {
            // The key goes up in the next frame, when the punch looks again.
            InputSystem& input = world.System<InputSystem>();
            input.PressKey(KeyCode::E);
            input.ReleaseKey(KeyCode::E);
        } else if (Down(elder) && playing >= s.nextStep) {
            // Beyond her head, seen from her hips, so that her body is not in the way; again while she falls.
            if (s.firstStep < 0.0f) {
                s.firstStep = playing;
                char text[64];
                std::snprintf(text, sizeof text, "the toddler steps beside the elder's head (%.2f s in)", playing);
                Say(world, text);
            }
            s.nextStep = playing + kStepAgain;
            Vector3 at = head->transform()->position();
            RagdollMuscle* hips = elder->HipRagdoll();
            Vector3 away = hips ? at - hips->transform()->position() : Vector3(1, 0, 0);
            away.y = 0;
            away = away.sqrMagnitude() > 0 ? Vector3::Normalize(away) : Vector3(1, 0, 0);
            MoveTo(toddler, {at.x + away.x, toddler->transform()->position().y, at.z + away.z});
        }
    }
    // Both sides report the knock-out they apply to the elder.
    if (auto* conscious = elder->GetComponent<ConsciousScript>(); conscious && conscious->KnockOutDuration != s.shownKnockOut) {
        s.shownKnockOut = conscious->KnockOutDuration;
        PuppetBalanceBehaviour* balance = conscious->Balance();
        char text[96];
        std::snprintf(text, sizeof text, "the elder's knock-out is %g s (get-up delay %g s)", s.shownKnockOut,
                      balance ? balance->getUpDelay : 0.0f);
        Say(world, text);
    }
}

}  // namespace kw
