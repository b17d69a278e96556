/*
 * Counts limbCheckCD down in FixedUpdate and, when it runs out, measures the character's own
 * position and the registered players' muscles; findings go out through IMS, and no ragdoll is
 * touched at that point. The repair starts in CallSpecificFunction, where the player's name picks
 * the watchdog to work on. Both repairs leave the ragdoll in a temporary state, either kinematic
 * without colliders or with a raised pin power and a changed layer, and schedule
 * InvokeEnableColliders on the repaired character to end it. They share that one timer, so each
 * cancels the pending call before setting its own.
 */
#include "characters/LimbDetection.h"

#include <cmath>
#include <vector>

#include "characters/Grab.h"
#include "online/GameManager.h"
#include "online/ItemManagerScript.h"
#include "online/LevelManager.h"
#include "platform/core/TypeBuilder.h"
#include "platform/physics/Rigidbody.h"
#include "platform/ragdoll/PuppetBehaviours.h"
#include "platform/ragdoll/RagdollPuppet.h"

namespace kw {

namespace {
// Physics layers of a stuck limb while it is freed, of toddler and elder ragdoll bones, and of the bone
// that holds thrown items (kept off the items it throws).
constexpr int kStuckLimbLayer = 18;
constexpr int kToddlerBoneLayer = 20;
constexpr int kElderBoneLayer = 21;
constexpr int kThrowingHandLayer = 10;
// How long the watchdog keeps a reset ragdoll without colliders, and a freed limb on its own layer.
constexpr float kResetCollidersDelay = 0.5f;
constexpr float kStuckLimbDelay = 0.4f;
// The watchdog's pause after it acted.
constexpr float kPauseAfterRepair = 1.0f;
// Pin power of the whole puppet while one limb is freed; InvokeEnableColliders puts it back to 1.
constexpr float kStuckPinPower = 8.0f;
}  // namespace

void LimbDetection::Reflect(TypeBuilder<LimbDetection>& t) {
    t.Field("limbCheckCD", &LimbDetection::limbCheckCD);
    t.Field("maxLimbCheckCD", &LimbDetection::maxLimbCheckCD);
    t.Field("lowestHeight", &LimbDetection::lowestHeight);
    t.Field("highestHeight", &LimbDetection::highestHeight);
    t.Field("maxDistanceFromOrigin", &LimbDetection::maxDistanceFromOrigin);
    t.Field("stuckDistance", &LimbDetection::stuckDistance);
    t.Field("severeCoreDistance", &LimbDetection::severeCoreDistance);
    t.Field("severeLimbDistance", &LimbDetection::severeLimbDistance);
    // Invoke and CancelInvoke pass this method by the same string, so the spellings have to stay
    // equal.
    t.Method("InvokeEnableColliders", &LimbDetection::InvokeEnableColliders);
}

void LimbDetection::Start() {
    TakeParts();
    if (!IMS.get()) Debug::LogWarning("LimbDetection on " + gameObject()->name() + ": no ItemManagerScript to watch");
}

// Fills only the handles that are still empty, so it can run again at any entry point and keeps
// references set earlier.
void LimbDetection::TakeParts() {
    if (!IMS.get()) IMS = GetComponent<ItemManagerScript>();
    if (!rb.get()) rb = GetComponent<Rigidbody>();
}

// Remote copies keep their watchdog disabled from the start, yet serve the reports that reach them.
RagdollPuppet* LimbDetection::Puppet() {
    TakeParts();
    return IMS.get() ? IMS->PM.get() : nullptr;
}

Transform* LimbDetection::ThrowingHand() {
    if (!throwingHand.get() && IMS.get()) throwingHand = IMS->throwingHand.get();
    return throwingHand.get();
}

void LimbDetection::FixedUpdate() {
    if (!IMS.get()) return;
    limbCheckCD -= Time::fixedDeltaTime();
    if (limbCheckCD > 0) return;
    // The period is restored before the checks because CheckOutOfBounds may replace it with a
    // longer pause; set afterwards, the default 0.2 would overwrite that 1 second.
    limbCheckCD = maxLimbCheckCD;
    CheckOutOfBounds();
    CheckStuckLimbs();
}

void LimbDetection::CheckOutOfBounds() {
    Vector3 p = transform()->position();
    if (p.y < lowestHeight || p.magnitude() > maxDistanceFromOrigin || p.y > highestHeight) {
        // Pausing here as well as in HardReset keeps the following checks from reporting the same
        // character again before the reset has come round.
        limbCheckCD = kPauseAfterRepair;
        Report(gameObject()->name(), "HardReset", "");
    }
}

// Sorts each muscle by its distance from its target. With the default limits, hips 7 m away are
// past 6, so the player's own peer asks for a hard reset while another peer reports a stuck limb;
// a hand at 7 m is short of 10 and counts as stuck on both.
void LimbDetection::CheckStuckLimbs() {
    for (const auto& e : GameManager::playersList()) {
        ItemManagerScript* player = e.value.get();
        PuppetBalanceBehaviour* balance = player ? player->Puppet() : nullptr;
        RagdollPuppet* pm = player ? player->PM.get() : nullptr;
        // Knocked-down, knocked-out and falling characters are thrown about on purpose.
        if (!balance || !pm || balance->state() != PuppetBalanceBehaviour::State::Puppet ||
            balance->unpinnedMuscleWeight < 0.5f)
            continue;
        const std::string& playerID = player->gameObject()->name();
        // Names are gathered first and reported after the loop, so a severe muscle found later
        // drops them: the reset covers the whole ragdoll.
        std::vector<std::string> stuck;
        bool reset = false;
        for (const auto& h : pm->muscles) {
            RagdollMuscle* m = h.get();
            Transform* target = m ? m->target.get() : nullptr;
            if (!target) continue;
            const std::string& name = m->gameObject()->name();
            float d = (target->position() - m->transform()->position()).magnitude();
            float severe = name == "hips" || name == "head" ? severeCoreDistance : severeLimbDistance;
            if (d < stuckDistance) continue;
            // Only the player's own peer sees its true pose; the others free the limb alone.
            if (d >= severe && player->isLocalPlayer()) {
                reset = true;
                break;
            }
            stuck.push_back(name);
        }
        if (reset) {
            Report(playerID, "HardReset", "");
            continue;
        }
        for (const std::string& name : stuck) Report(playerID, "LimbStuck", name);
    }
}

// Uses IMS unchecked; FixedUpdate returns early without it, and the checks are to be called under
// the same condition.
void LimbDetection::Report(const std::string& playerID, const std::string& parameter, const std::string& muscleID) {
    IMS->CallLimbDetectionFunction(playerID, parameter, muscleID);
}

void LimbDetection::CallSpecificFunction(const std::string& playerID, const std::string& parameter,
                                         const std::string& muscleID) {
    if (parameter == "HardReset")
        HardReset(playerID);
    else if (parameter == "LimbStuck")
        FixStuckLimb(playerID, muscleID);
}

// Also returns null, with the same warning, for a player that is registered but has no
// LimbDetection. `what` is worked into the text and needs its article, as in "a hard reset".
LimbDetection* LimbDetection::WatchdogOf(const std::string& playerID, const char* what) const {
    ItemManagerScript* player = GameManager::FindPlayerByID(playerID);
    LimbDetection* watchdog = player ? player->GetComponent<LimbDetection>() : nullptr;
    if (!watchdog)
        Debug::LogWarning(std::string("LimbDetection: ") + what + " for an unknown player '" + playerID + "' skipped");
    return watchdog;
}

// The pause goes to the reset character's watchdog, and is set even when ResetRagdoll returned
// early for want of a puppet, level or reset point.
void LimbDetection::HardReset(const std::string& playerID) {
    LimbDetection* target = WatchdogOf(playerID, "a hard reset");
    if (!target) return;
    target->ResetRagdoll();
    target->limbCheckCD = kPauseAfterRepair;
}

// Both early returns come before anything is moved, so a failed reset leaves the ragdoll as it
// was. A puppet from Puppet() also means that IMS is set, which the later isLocalPlayer() call
// relies on.
void LimbDetection::ResetRagdoll() {
    TakeParts();
    RagdollPuppet* pm = Puppet();
    LevelManager* level = LevelManager::instance();
    if (!pm || !level) {
        Debug::LogWarning("LimbDetection on " + gameObject()->name() + ": no puppet or level to reset into");
        return;
    }
    Vector3 here = transform()->position();
    Transform* best = nullptr;
    float bestDistance = 0;
    for (const auto& h : level->resetRagdollPositions) {
        Transform* point = h.get();
        if (!point) continue;
        float d = (point->position() - here).magnitude();
        // The first usable point is taken whatever its distance, which is why bestDistance can
        // start at 0; on a tie the earlier point stays.
        if (!best || d < bestDistance) {
            best = point;
            bestDistance = d;
        }
    }
    if (!best) {
        Debug::LogWarning("LimbDetection on " + gameObject()->name() + ": the level has no ragdoll reset point");
        return;
    }
    // The capsule is held only on the owner's peer, and InvokeEnableColliders releases it under
    // the same condition; the two tests have to change together.
    if (IMS->isLocalPlayer())
        if (Rigidbody* capsule = rb.get()) capsule->SetIsKinematic(true);
    Vector3 point = best->position();
    transform()->SetPosition(point);
    pm->Teleport(point, Quaternion::identity(), true);
    pm->FixMusclePositions();
    for (const auto& h : pm->muscles) {
        RagdollMuscle* m = h.get();
        if (!m) continue;
        if (Grab* grab = m->gameObject()->GetComponent<Grab>()) grab->ReleaseGrab();
        m->ClearVelocities();
        m->SetCollidersEnabled(false);
        if (Rigidbody* body = m->rigidbody()) body->SetIsKinematic(true);
    }
    // A call left from an earlier repair would end this one too soon: a limb freed 0.2 seconds ago
    // has its call due in another 0.2, not the 0.5 wanted here.
    CancelInvoke("InvokeEnableColliders");
    Invoke("InvokeEnableColliders", kResetCollidersDelay);
}

void LimbDetection::FixStuckLimb(const std::string& playerID, const std::string& muscleID) {
    LimbDetection* target = WatchdogOf(playerID, "a stuck limb");
    RagdollPuppet* pm = target ? target->Puppet() : nullptr;
    if (!pm) {
        if (target) Debug::LogWarning("LimbDetection: " + playerID + " has no puppet to free a limb of");
        return;
    }
    if (!pm->GetMuscle(muscleID)) {
        Debug::LogWarning("LimbDetection: a stuck limb '" + muscleID + "' that " + playerID + " does not have skipped");
        return;
    }
    pm->pinPower = kStuckPinPower;
    bool elder = target->CompareTag("Vorla");
    // The loop does not stop at the first match, so every muscle sharing the name changes layer.
    for (const auto& h : pm->muscles) {
        RagdollMuscle* m = h.get();
        if (!m || m->gameObject()->name() != muscleID) continue;
        m->gameObject()->SetLayer(kStuckLimbLayer);
        Transform* bone = m->transform();
        if (elder && muscleID == "foot" && bone->childCount() > 0) bone->GetChild(0)->gameObject()->SetLayer(kStuckLimbLayer);
    }
    // This pause falls on the watchdog running the call, whereas the timer below belongs to the
    // target.
    limbCheckCD = kPauseAfterRepair;
    target->CancelInvoke("InvokeEnableColliders");
    target->Invoke("InvokeEnableColliders", kStuckLimbDelay);
}

// Ends both repairs by restoring every muscle, so it need not know which repair ran or which limb
// was freed. After a limb repair the kinematic flags are simply written again.
void LimbDetection::InvokeEnableColliders() {
    TakeParts();
    RagdollPuppet* pm = Puppet();
    if (!pm) return;
    if (IMS->isLocalPlayer())
        if (Rigidbody* capsule = rb.get()) capsule->SetIsKinematic(false);
    pm->pinPower = 1;
    Transform* hand = ThrowingHand();
    int boneLayer = CompareTag("Vorla") ? kElderBoneLayer : kToddlerBoneLayer;
    for (const auto& h : pm->muscles) {
        RagdollMuscle* m = h.get();
        if (!m) continue;
        m->ClearVelocities();
        if (Rigidbody* body = m->rigidbody()) body->SetIsKinematic(false);
        // Muscles named "foot" come out of either repair with their colliders off, whatever they
        // had before.
        m->SetCollidersEnabled(m->gameObject()->name() != "foot");
        // Without a throwing hand the comparison matches no muscle, and all of them get the plain
        // bone layer.
        m->gameObject()->SetLayer(m->transform() == hand ? kThrowingHandLayer : boneLayer);
    }
}

}  // namespace kw
