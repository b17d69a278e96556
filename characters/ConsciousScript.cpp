/*
 * Takes a knock-out from request to recovery. On the server OnConcussed sends a command,
 * CmdOnConcussed turns away remote clients, and RpcOnConcussed stores the length and has
 * SetRagdollGetUpDelay write it to the puppet and book the return to the defaults. A dead
 * character leaves this path early: the peer that calls OnConcussed writes an infinite delay into
 * its own copy.
 */
#include "characters/ConsciousScript.h"

#include <cmath>
#include <limits>
#include <string>

#include "characters/HealthScript.h"
#include "online/ItemManagerScript.h"
#include "online/PlayerTaskController.h"
#include "platform/core/TypeBuilder.h"
#include "platform/ragdoll/PuppetBehaviours.h"
#include "platform/ragdoll/RagdollPuppet.h"

namespace kw {

void ConsciousScript::Reflect(TypeBuilder<ConsciousScript>& t) {
    t.Field("minKnockOut", &ConsciousScript::minKnockOut);
    t.Field("maxKnockOut", &ConsciousScript::maxKnockOut);
    t.Field("defaultGetUpDelay", &ConsciousScript::defaultGetUpDelay);
    t.Field("defaultUnpinnedMuscleWeight", &ConsciousScript::defaultUnpinnedMuscleWeight);
    t.Method("RevertToDefaultGetUpDelay", &ConsciousScript::RevertToDefaultGetUpDelay);
    NetTypeBuilder<ConsciousScript> n(t);
    n.Command("CmdOnConcussed", &ConsciousScript::CmdOnConcussed);
    n.Rpc("RpcOnConcussed", &ConsciousScript::RpcOnConcussed);
}

void ConsciousScript::Start() {
    if (auto* ims = GetComponent<ItemManagerScript>()) PM = ims->PM;
    healthScript = GetComponent<HealthScript>();
}

PuppetBalanceBehaviour* ConsciousScript::Balance() const {
    RagdollPuppet* pm = PM.get();
    return pm ? pm->GetBehaviour<PuppetBalanceBehaviour>("Puppet") : nullptr;
}

// NaN is refused before std::max, which would return it unchanged. With minKnockOut 1, a request
// of 0.4 is sent as 1 and then ignored by RpcOnConcussed, while 3 is sent and applied as 3.
void ConsciousScript::OnConcussed(float d) {
    if (std::isnan(d)) {
        Debug::LogWarning("ConsciousScript: refused a knock-out of NaN seconds for " + gameObject()->name());
        return;
    }
    HealthScript* health = healthScript.get();
    if (health && health->health <= 0) {
        KnockOutDuration = std::numeric_limits<float>::infinity();
        SetRagdollGetUpDelay();
        return;
    }
    // A character without hit points (a toddler) is knocked out like a living one.
    if (isServer()) SendCommand("CmdOnConcussed", std::max(d, minKnockOut));
}

void ConsciousScript::CmdOnConcussed(float d) {
    if (PlayerTaskController::SentByRemoteClient(this)) {
        Debug::LogWarning("ConsciousScript: refused CmdOnConcussed from " + gameObject()->name() +
                          ": only the server decides knock-outs");
        return;
    }
    if (std::isnan(d)) {
        Debug::LogWarning("ConsciousScript: refused CmdOnConcussed of NaN seconds for " + gameObject()->name());
        return;
    }
    SendRpc("RpcOnConcussed", d);
}

// NaN would fail both range tests and be applied, so it is refused first. With the default limits
// 1 is ignored, 1000 is applied and 1500 is only stored.
void ConsciousScript::RpcOnConcussed(float d) {
    if (std::isnan(d)) {
        Debug::LogWarning("ConsciousScript: refused a knock-out of NaN seconds for " + gameObject()->name());
        return;
    }
    if (d <= minKnockOut) return;
    KnockOutDuration = d;
    // Longer knock-outs are kept but leave the ragdoll's delay as it was.
    if (d > maxKnockOut) return;
    SetRagdollGetUpDelay();
}

void ConsciousScript::SetRagdollGetUpDelay() {
    PuppetBalanceBehaviour* balance = Balance();
    if (!balance) {
        Debug::LogWarning("ConsciousScript: " + gameObject()->name() + " has no balance behaviour named Puppet");
        return;
    }
    balance->getUpDelay = KnockOutDuration;
    balance->unpinnedMuscleWeight = 0;
    // Drops the revert booked by an earlier knock-out. Without this, 5 seconds followed 2 seconds
    // later by 10 would end 3 seconds into the second one. An infinite knock-out books no revert,
    // so it lasts.
    CancelInvoke();
    if (std::isfinite(KnockOutDuration)) Invoke("RevertToDefaultGetUpDelay", KnockOutDuration);
}

void ConsciousScript::RevertToDefaultGetUpDelay() {
    PuppetBalanceBehaviour* balance = Balance();
    if (!balance) return;
    balance->getUpDelay = defaultGetUpDelay;
    balance->unpinnedMuscleWeight = defaultUnpinnedMuscleWeight;
}

}  // namespace kw
