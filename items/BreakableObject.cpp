/*
 * Shatters a prop in three steps, BreakObject, HideIntactModel and PushPieces, started by a
 * collision while armed or by ForceBreakObject. The order matters: the first step switches off all
 * colliders and the second turns one back on, and the pieces must be active before the third
 * pushes them. A ThrowableObject on the same prop supplies the thrower and the damage, which set
 * the direction and strength of the push.
 */
#include "items/BreakableObject.h"

#include "items/ThrowableObject.h"
#include "online/GameManager.h"
#include "online/ItemManagerScript.h"
#include "platform/audio/Audio.h"
#include "platform/core/Random.h"
#include "platform/core/TypeBuilder.h"
#include "platform/physics/Physics.h"
#include "platform/render/Renderer.h"

namespace kw {

void BreakableObject::Reflect(TypeBuilder<BreakableObject>& t) {
    t.Field("AudioClip", &BreakableObject::breakClip);
    t.Field("breakEvent", &BreakableObject::breakEvent);
    t.Field("IsBreakAble", &BreakableObject::isBreakAble);
    t.Field("extraLift", &BreakableObject::extraLift);
    t.Field("cleanUpDelay", &BreakableObject::cleanUpDelay);
    t.Field("pieceSpeedPerDamage", &BreakableObject::pieceSpeedPerDamage);
}

void BreakableObject::Start() {
    audioSource = GetComponent<AudioSource>();
    if (Transform* pieces = transform()->Find("ObjectPiecesHolder")) ObjectPiecesHolder = pieces->gameObject();
}

void BreakableObject::OnCollisionEnter(const Collision& collision) {
    if (isBreakAble) {
        BreakObject(collision.gameObject);
        HideIntactModel();
        PushPieces();
    }
    // The first contact disarms the prop.
    isBreakAble = false;
}

void BreakableObject::ForceBreakObject(GameObject* hitObject) {
    // A prop shatters once: a later strong landing of its remains finds it broken.
    if (isBroken) return;
    objectThatBrokeUs = hitObject;
    BreakObject(hitObject);
    HideIntactModel();
    PushPieces();
}

Transform* BreakableObject::Thrower(float& damage) const {
    auto* throwable = GetComponent<ThrowableObject>();
    // Without a known thrower the damage stays at the caller's zero, and the pieces drop without a
    // push.
    if (!throwable || throwable->lastKnownPlayerID.empty()) return nullptr;
    ItemManagerScript* player = GameManager::FindPlayerByID(throwable->lastKnownPlayerID);
    if (!player) return nullptr;
    damage = throwable->damage;
    return player->transform();
}

void BreakableObject::BreakObject(GameObject* hitObject) {
    for (Collider* c : gameObject()->GetComponents<Collider>()) c->SetEnabled(false);
    objectThatBrokeUs = hitObject;
    float damage = 0.0f;
    Transform* thrower = Thrower(damage);
    Rigidbody* hitBody = hitObject ? hitObject->GetComponent<Rigidbody>() : nullptr;
    // isBroken is still the old value here, so the struck body gets its extra velocity only from
    // the break that shatters the prop.
    if (!isBroken && hitBody && thrower) {
        hitForce = damage;
        Vector3 away = thrower->position() - transform()->position();
        hitBody->SetVelocity(away.normalized() * hitForce + Vector3(0, extraLift, 0));
    }
    // Set before the event, so its listeners already find the prop broken.
    isBroken = true;
    breakEvent.Invoke();
    GameObject* pieces = ObjectPiecesHolder.get();
    if (pieces) {
        pieces->SetActive(true);
        // Once detached, the pieces no longer move or vanish with the prop, which is why they get
        // their own Destroy calls below.
        pieces->transform()->SetParent(nullptr, true);
    }
    if (AudioSource* source = audioSource.get(); source && breakClip) {
        source->pitch = 1.0f;
        source->clip = breakClip;
        source->PlayOneShot(breakClip);
    }
    if (pieces) {
        for (Transform* piece : pieces->transform()->children()) Destroy(piece->gameObject(), cleanUpDelay);
        Destroy(pieces, cleanUpDelay);
    }
    // The prop outlives the break by the same delay, because its audio source is still playing the
    // clip and would fall silent with it.
    Destroy(gameObject(), cleanUpDelay);
}

void BreakableObject::HideIntactModel() {
    std::vector<Collider*> colliders = gameObject()->GetComponents<Collider>();
    // BreakObject has just switched all colliders off. One comes back so that the remains can
    // still rest on the ground.
    if (!colliders.empty()) colliders.front()->SetEnabled(true);
    if (MeshRenderer* mesh = GetComponent<MeshRenderer>()) mesh->SetEnabled(false);
}

void BreakableObject::PushPieces() {
    float damage = 0.0f;
    Transform* thrower = Thrower(damage);
    GameObject* pieces = ObjectPiecesHolder.get();
    if (!thrower || !pieces) return;
    Vector3 d = (transform()->position() - thrower->position()).normalized();
    // A damage of 2 with the factor 10 gives each piece 20 m/s.
    float s = damage * pieceSpeedPerDamage;
    for (Transform* piece : pieces->transform()->children()) {
        Rigidbody* body = piece->gameObject()->GetComponent<Rigidbody>();
        if (!body) continue;
        // Each axis gets a whole number from -2 to 1. Against the unit vector d this is a wide
        // spread: d = (1, 0, 0) with jitter (-2, 1, 0) gives (-1, 1, 0), back and upwards.
        Vector3 jitter(static_cast<float>(Random::Range(-2, 2)), static_cast<float>(Random::Range(-2, 2)),
                       static_cast<float>(Random::Range(-2, 2)));
        // Normalizing after the jitter keeps the speed the same for the pieces, and VelocityChange
        // leaves their mass out of it.
        body->AddForce((d + jitter).normalized() * s, ForceMode::VelocityChange);
    }
}

}  // namespace kw
