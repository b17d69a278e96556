/*
 * Starts a short fire when the bottle around it breaks. The break event leads to OnBreakObject,
 * which shows the flames, collects the players in range once and sets them alight on this peer.
 * Where the local player is the server, it also records the elders' names, and DamageTick works
 * through that list by rescheduling itself. The object's delayed destruction bounds the whole
 * effect.
 */
#include "items/Molotov.h"

#include <set>

#include "items/BreakableObject.h"
#include "items/HoldableObject.h"
#include "online/GameManager.h"
#include "online/ItemManagerScript.h"
#include "online/PlayerTaskController.h"
#include "platform/audio/Audio.h"
#include "platform/core/TypeBuilder.h"
#include "platform/physics/Physics.h"

namespace kw {

void Molotov::Reflect(TypeBuilder<Molotov>& t) {
    t.Field("damage", &Molotov::damage);
    t.Field("secondParticleHolder", &Molotov::secondParticleHolder);
    t.Field("effectDuration", &Molotov::effectDuration);
    t.Field("damageTickRate", &Molotov::damageTickRate);
    t.Field("tickAmount", &Molotov::tickAmount);
    t.Field("fireRadius", &Molotov::fireRadius);
    t.Method("DamageTick", &Molotov::DamageTick);
}

void Molotov::Start() {
    breakableObj = GetComponentInParent<BreakableObject>();
    if (BreakableObject* bottle = breakableObj.get()) bottle->breakEvent.AddListener([this] { OnBreakObject(); }, this);
    if (transform()->childCount() > 0) particleHolder = transform()->GetChild(0)->gameObject();
}

void Molotov::OnBreakObject() {
    // The fire starts once, however often the event is raised.
    if (broken_) return;
    broken_ = true;
    if (GameObject* flames = particleHolder.get()) flames->SetActive(true);
    BreakableObject* bottle = breakableObj.get();
    GameObject* breaker = bottle ? bottle->objectThatBrokeUs.get() : nullptr;
    // Leaves the bottle's hierarchy, keeping the world position: the fire follows the object that
    // broke the bottle, or stands free when there is none.
    transform()->SetParent(breaker ? breaker->transform() : nullptr, true);
    if (!localPlayer) localPlayer = GameManager::FindLocalPlayer();
    // Without a local player this is false, and no damage is sent from this peer.
    bool server = localPlayer && localPlayer->isServer();
    std::set<ItemManagerScript*> burning;
    for (Collider* c : Physics::OverlapSphere(transform()->position(), fireRadius, Physics::kDefaultRaycastLayers)) {
        ItemManagerScript* player = c ? HoldableObject::PlayerOfRoot(c->transform()) : nullptr;
        // A player can have many colliders in the sphere; the set lets the first one through, so
        // flames and damage are not multiplied.
        if (!player || !burning.insert(player).second) continue;
        SetOnFire(player);
        if (player->CompareTag("Vorla") && server) playersToDealDamageTo.push_back(player->gameObject()->name());
    }
    if (server) DamageTick();
    world()->Destroy(gameObject(), effectDuration);
    if (GameObject* second = secondParticleHolder.get()) world()->Destroy(second, effectDuration);
    if (AudioSource* source = GetComponent<AudioSource>(); source && source->clip) source->Play();
}

// Gives the player a copy of the flames as a child, so it moves along with the body and is removed
// after effectDuration. The animation effect plays even when there are no flames to copy.
void Molotov::SetOnFire(ItemManagerScript* player) {
    if (GameObject* flames = particleHolder.get()) {
        GameObject* onBody = Instantiate(flames, player->transform()->position(), player->transform()->rotation(),
                                         player->transform());
        if (onBody) world()->Destroy(onBody, effectDuration);
    }
    player->PlayAnimationEffect("OnFire", effectDuration, player->gameObject()->name());
}

// The first tick comes at the break itself. With the defaults, ticks fall at about 0, 1, 2, 3 and
// 4 s and deal 5 each, 25 in total. The list is fixed at the break: leaving the fire does not end
// the damage, and entering it later does not start it.
void Molotov::DamageTick() {
    if (tickAmount <= 0 || playersToDealDamageTo.empty()) return;
    --tickAmount;
    // Names are resolved again on each tick, so a player who is no longer registered is skipped.
    for (const std::string& name : playersToDealDamageTo)
        if (ItemManagerScript* player = GameManager::FindPlayerByID(name))
            if (PlayerTaskController* relay = player->PTC())
                relay->SendCommand("CmdDealDamageToVorla", name, static_cast<float>(damage), std::string(),
                                   std::string());
    CancelInvoke("DamageTick");
    Invoke("DamageTick", damageTickRate);
}

}  // namespace kw
