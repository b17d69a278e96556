// The ragdoll watchdog on every character: every period it hard-resets its own character when it has
// left the level, and looks for the registered players' limbs caught far from their animated pose. Online
// its findings go through the character's relay to every peer, whose watchdogs then reset the ragdoll to
// the nearest reset point or free the stuck limb for a moment.
#pragma once

#include <string>

#include "game/ICharacterParts.h"
#include "platform/core/Core.h"

namespace kw {

class ItemManagerScript;
class Rigidbody;
class RagdollPuppet;

class LimbDetection : public Behaviour, public ILimbFunctions {
    KW_COMPONENT(LimbDetection, Behaviour)
public:
    // Seconds until the next check; others raise it to pause the watchdog while they throw a ragdoll about.
    float limbCheckCD = 0.0f;
    float maxLimbCheckCD = 0.2f;
    Handle<ItemManagerScript> IMS;
    Handle<Rigidbody> rb;
    Handle<Transform> throwingHand;

    // The level's bounds (metres): below, above, or this far from the origin the character is lost.
    float lowestHeight = -50.0f;
    float highestHeight = 400.0f;
    float maxDistanceFromOrigin = 250.0f;
    // A muscle this far from its target is stuck; the hips and head beyond the first, other muscles beyond
    // the second, are caught so badly that the player's own peer resets the whole ragdoll.
    float stuckDistance = 1.0f;
    float severeCoreDistance = 6.0f;
    float severeLimbDistance = 10.0f;

    void Start() override;
    void FixedUpdate() override;

    // The relay's report: "HardReset" or "LimbStuck" (any other parameter does nothing).
    void PauseLimbCheck(float seconds) override { limbCheckCD = seconds; }
    void CallSpecificFunction(const std::string& playerID, const std::string& parameter,
                              const std::string& muscleID) override;
    void HardReset(const std::string& playerID);
    void FixStuckLimb(const std::string& playerID, const std::string& muscleID);
    void ResetRagdoll();
    void InvokeEnableColliders();

    void CheckOutOfBounds();
    void CheckStuckLimbs();

private:
    void TakeParts();
    RagdollPuppet* Puppet();
    Transform* ThrowingHand();
    void Report(const std::string& playerID, const std::string& parameter, const std::string& muscleID);
    // The watchdog of the registered player of that name, or null (logged).
    LimbDetection* WatchdogOf(const std::string& playerID, const char* what) const;
};

}  // namespace kw
