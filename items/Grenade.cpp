/*
 * Arms a grenade when its throwable reports a throw and blows it up at the next contact. Start
 * subscribes to the throw event, OnThrown sets canExplode and notes the thrower, and
 * OnCollisionEnter calls Explode, which clears the flag again. Explode pushes the players nearby,
 * asks for the damage on the server's copy, sets the effect free and schedules RemoveGrenade.
 */
#include "items/Grenade.h"

#include <set>

#include "game/ICharacterParts.h"
#include "items/HoldableObject.h"
#include "items/ThrowableObject.h"
#include "online/AudioController.h"
#include "online/GameManager.h"
#include "online/ItemManagerScript.h"
#include "online/PlayerTaskController.h"
#include "platform/audio/Audio.h"
#include "platform/core/TypeBuilder.h"
#include "platform/net/NetSystem.h"
#include "platform/physics/Physics.h"
#include "platform/ragdoll/PuppetBehaviours.h"
#include "platform/ragdoll/RagdollPuppet.h"

namespace kw {

void Grenade::Reflect(TypeBuilder<Grenade>& t) {
    t.Field("damage", &Grenade::damage);
    t.Field("radius", &Grenade::radius);
    t.Field("explosionForce", &Grenade::explosionForce);
    t.Field("explosionLayerMask", &Grenade::explosionLayerMask);
    t.Field("particleEffectHolder", &Grenade::particleEffectHolder);
    t.Field("limbCheckPause", &Grenade::limbCheckPause);
    t.Field("explosionLift", &Grenade::explosionLift);
    t.Field("destroyDelay", &Grenade::destroyDelay);
    t.Method("RemoveGrenade", &Grenade::RemoveGrenade);
}

// Without a throwable on the same object nothing subscribes, and the grenade stays unarmed.
void Grenade::Start() {
    throwableObject = GetComponent<ThrowableObject>();
    if (ThrowableObject* throwable = throwableObject.get()) throwable->OnThrownEvent.AddListener([this] { OnThrown(); }, this);
}

// The thrower is copied at the moment of the throw, so the damage is credited to that player even
// if the throwable's record changes later. Each listed player that has a limb watchdog gets its
// check paused ahead of the blast.
void Grenade::OnThrown() {
    ThrowableObject* throwable = throwableObject.get();
    if (!throwable) return;
    playerThatThrewUs = throwable->lastKnownPlayerID;
    canExplode = true;
    for (const auto& e : GameManager::playersList())
        if (ILimbFunctions* watchdog = e.value ? e.value->GetComponent<ILimbFunctions>() : nullptr)
            watchdog->PauseLimbCheck(limbCheckPause);
}

void Grenade::OnCollisionEnter(const Collision&) {
    if (canExplode) Explode();
}

void Grenade::Explode() {
    // Cleared first, so further contacts during the removal delay do not explode it again.
    canExplode = false;
    Vector3 centre = transform()->position();
    std::set<ItemManagerScript*> flung;
    for (Collider* c : Physics::OverlapSphere(centre, radius, explosionLayerMask.value, QueryTriggerInteraction::Ignore)) {
        // A ragdoll has many colliders; taking only the hips gives one body to push and one point
        // to measure from.
        if (!c || c->gameObject()->name() != "hips") continue;
        // The puppet may sit under the player's object or be a root of its own.
        ItemManagerScript* player = HoldableObject::PlayerOfRoot(c->transform());
        if (!player || !GameManager::Contains(GameManager::playersList(), player->gameObject()->name())) continue;
        // The set turns away a player whose hips are found a second time, which would otherwise
        // repeat the sound and the damage.
        if (!flung.insert(player).second) continue;
        if (AudioController* audio = player->GetComponent<AudioController>()) audio->PlayTakeDamageAudioClip();
        // The puppet is unpinned before the velocity is set, so that the ragdoll can be thrown
        // about.
        if (PuppetBalanceBehaviour* balance = player->Puppet()) balance->SetState(PuppetBalanceBehaviour::State::Unpinned);
        Vector3 away = c->transform()->position() - centre;
        away = away.sqrMagnitude() > 1e-12f ? away.normalized() : Vector3();
        // The velocity is replaced, not added to. With the defaults, hips 2 metres away along z
        // get (0, 0, 1) * 10 plus a lift of 50, so (0, 50, 10). Hips exactly at the centre get the
        // lift alone.
        if (Rigidbody* hips = c->GetComponent<Rigidbody>()) hips->SetVelocity(away * explosionForce + Vector3(0, explosionLift, 0));
        ThrowableObject* throwable = throwableObject.get();
        if (player->CompareTag("Vorla") && throwable && throwable->isServer())
            if (PlayerTaskController* relay = player->PTC())
                relay->SendCommand("CmdDealDamageToVorla", player->gameObject()->name(), damage, gameObject()->name(),
                                   playerThatThrewUs);
    }
    if (GameObject* effect = particleEffectHolder.get()) {
        effect->SetActive(true);
        // Detached with its world position kept, because as a child the effect would vanish with
        // the grenade.
        effect->transform()->SetParent(nullptr, true);
        if (AudioSource* source = effect->GetComponent<AudioSource>(); source && source->clip) source->Play();
    }
    Invoke("RemoveGrenade", destroyDelay);
}

void Grenade::RemoveGrenade() {
    // The server's removal reaches every peer.
    ThrowableObject* throwable = throwableObject.get();
    // Other peers do nothing here and wait for the server.
    if (throwable && throwable->isServer()) world()->System<NetSystem>().server().Destroy(gameObject());
}

}  // namespace kw
