/*
 * Turns a contact with a fire into one burn and then a pause, using canTakeDamage and the
 * collider's enabled state together as the cooldown. A contact passes the peer and tag checks,
 * TakeDamage closes the gate and deals the damage, and the delayed FireDamageCD opens it again.
 * Single player reaches the elder's health directly, while online the damage goes through the
 * PlayerTaskController found among the parents.
 */
#include "characters/FireDetector.h"

#include "game/ICharacterParts.h"
#include "game/SPGameManager.h"
#include "online/PlayerTaskController.h"
#include "online/SkinEventListener.h"
#include "platform/audio/Audio.h"
#include "platform/core/TypeBuilder.h"
#include "platform/physics/Collider.h"

namespace kw {

void FireDetector::Reflect(TypeBuilder<FireDetector>& t) {
    t.Field("audioClip", &FireDetector::audioClip);
    t.Field("fireDamage", &FireDetector::fireDamage);
    t.Field("fireDamageDelay", &FireDetector::fireDamageDelay);
    t.Field("isSinglePlayer", &FireDetector::isSinglePlayer);
    // Invoke and CancelInvoke use this method by its name, so the strings must stay the same.
    t.Method("FireDamageCD", &FireDetector::FireDamageCD);
}

PlayerTaskController* FireDetector::PTC() {
    if (!ptc) ptc = GetComponentInParent<PlayerTaskController>(true);
    return ptc.get();
}

// More than a query: on a peer that must not deal burns it also switches the component off, which
// OnTriggerEnter checks first.
bool FireDetector::DealsDamageHere() {
    if (isSinglePlayer) return true;
    PlayerTaskController* relay = PTC();
    if (relay && relay->isServer()) return true;
    SetEnabled(false);
    return false;
}

void FireDetector::Start() {
    if (!DealsDamageHere()) return;
    coll = GetComponent<Collider>();
    audioSource = GetComponent<AudioSource>();
}

void FireDetector::OnTriggerEnter(Collider* other) {
    if (!enabled() || !DealsDamageHere()) return;
    Transform* parent = transform()->parent();
    // Two fires touched in the same physics step give one burn: the first contact clears
    // canTakeDamage and the second stops here.
    if (!canTakeDamage || !other || !other->CompareTag("Fire") || !parent || !parent->gameObject()->CompareTag("Vorla"))
        return;
    TakeDamage();
    CancelInvoke("FireDamageCD");
    Invoke("FireDamageCD", fireDamageDelay);
}

// Leaves the detector off, even when it returns early; the caller has to schedule FireDamageCD.
void FireDetector::TakeDamage() {
    canTakeDamage = false;
    if (Collider* c = coll.get()) c->SetEnabled(false);
    if (AudioSource* a = audioSource.get(); a && audioClip) a->PlayOneShot(audioClip);
    // Starts above zero so that health which cannot be read does not count as a death.
    float left = 1.0f;
    if (isSinglePlayer) {
        GameObject* elder = SPGameManager::FindPlayerWithTag("Vorla");
        IHealth* health = elder ? elder->GetComponent<IHealth>() : nullptr;
        if (!health) return;
        health->TakeDamage(fireDamage, "");
        left = health->GetHealth();
    } else {
        PlayerTaskController* relay = PTC();
        Transform* parent = transform()->parent();
        if (!relay || !parent) return;
        Debug::Log("FireDetector: " + parent->gameObject()->name() + " burns for " + std::to_string(static_cast<int>(fireDamage)));
        relay->DealDamageToVorla(parent->gameObject()->name(), fireDamage, "", "");
        IHealth* health = parent->gameObject()->GetComponent<IHealth>();
        if (health) left = health->GetHealth();
    }
    if (left <= 0) SkinEventListener::UnlockVenDollSkin();
}

void FireDetector::FireDamageCD() {
    // Set before the collider comes back on, so that the fresh contact finds the gate open.
    canTakeDamage = true;
    if (Collider* c = coll.get()) c->SetEnabled(true);
}

}  // namespace kw
