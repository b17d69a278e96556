/*
 * Makes a fast knife stay where it hits. Contacts arrive by two paths: OnCollisionEnter handles
 * surfaces, while the throwable's collision event handles characters and attaches the knife to a
 * bone. Both compare the speed that FixedUpdate recorded with stickSpeed, and both freeze the body
 * through Stick. Start subscribes to the event and OnDisable unsubscribes.
 */
#include "items/KnifeScript.h"

#include "game/IHoldable.h"
#include "items/HoldableObject.h"
#include "items/ThrowableObject.h"
#include "online/ItemManagerScript.h"
#include "platform/core/TypeBuilder.h"
#include "platform/physics/Physics.h"
#include "platform/ragdoll/RagdollPuppet.h"

namespace kw {

void KnifeScript::Reflect(TypeBuilder<KnifeScript>& t) {
    t.Field("stickSpeed", &KnifeScript::stickSpeed);
    t.Field("stuckLayer", &KnifeScript::stuckLayer);
    t.Field("heldLayer", &KnifeScript::heldLayer);
    t.Field("maxStickDist", &KnifeScript::maxStickDist);
}

void KnifeScript::Start() {
    rb = GetComponent<Rigidbody>();
    itemScript = GetComponent<ThrowableObject>();
    if (ThrowableObject* item = itemScript.get())
        listener_ = item->OnCollisionEvent.AddListener([this](Collider* c) { ItemScript_OnCollisionEvent(c); }, this);
    // A first child named "Tiki" marks the torch, which is frozen at once without any impact.
    if (transform()->childCount() > 0 && transform()->GetChild(0)->gameObject()->name() == "Tiki") {
        isTiki = true;
        Stick();
    }
}

void KnifeScript::OnDisable() {
    if (ThrowableObject* item = itemScript.get(); item && listener_) item->OnCollisionEvent.RemoveListener(listener_);
    // Zero stands for no subscription, so a second disable removes nothing.
    listener_ = 0;
}

void KnifeScript::FixedUpdate() {
    if (Rigidbody* body = rb.get()) lastSpeed_ = body->velocity().magnitude();
}

void KnifeScript::OnTransformParentChanged() {
    // Any change of parent moves the torch to the held layer, a release included; the kinematic
    // state is not touched here.
    if (isTiki) gameObject()->SetLayer(heldLayer);
}

void KnifeScript::Stick() {
    if (Rigidbody* body = rb.get()) body->SetIsKinematic(true);
    gameObject()->SetLayer(stuckLayer);
}

void KnifeScript::OnCollisionEnter(const Collision& collision) {
    Collider* hit = collision.collider;
    if (!hit) return;
    Transform* hitTransform = collision.transform ? collision.transform : hit->transform();
    // A body is the throwable's character event's; another item never holds a knife.
    if (hitTransform->gameObject()->CompareTag("Toddler") || hitTransform->gameObject()->CompareTag("Vorla") ||
        HoldableObject::PlayerOfRoot(hit->transform()))
        return;
    // The comparison is strict: with the default of 6, a knife at 6.0 m/s bounces off and one at
    // 6.5 sticks. Parents are searched as well, so a collider nested inside an item also counts as
    // that item.
    if (lastSpeed_ > stickSpeed && !hit->gameObject()->GetComponentInParent<IHoldable>()) Stick();
}

void KnifeScript::ItemScript_OnCollisionEvent(Collider* collider) {
    if (!collider || lastSpeed_ <= stickSpeed) return;
    // The knife is disabled as a collider, frozen and taken out of transform sync before the
    // player is looked up, so it stays put even when no puppet is found.
    if (Collider* own = GetComponent<Collider>()) own->SetEnabled(false);
    Stick();
    if (ThrowableObject* item = itemScript.get())
        if (Behaviour* sync = item->NetTr()) sync->SetEnabled(false);
    ItemManagerScript* player = HoldableObject::PlayerOfRoot(collider->transform());
    RagdollPuppet* pm = player ? player->PM.get() : nullptr;
    if (!pm) return;
    for (const Handle<RagdollMuscle>& h : pm->muscles) {
        RagdollMuscle* muscle = h.get();
        Transform* bone = muscle ? muscle->target.get() : nullptr;
        // The struck collider is matched to a muscle by object name, and the knife is then
        // attached to that muscle's target, not to the muscle itself.
        if (!bone || muscle->gameObject()->name() != collider->gameObject()->name()) continue;
        Transform* tip = transform()->childCount() > 0 ? transform()->GetChild(0) : transform();
        float distance = (tip->position() - bone->position()).magnitude();
        // Keeping the world pose leaves the knife at the depth and angle of its entry. With the
        // default limit, a tip 0.5 m from the bone stays there, while one at 1.2 m is moved to the
        // bone's origin.
        transform()->SetParent(bone, true);
        // A knife that entered far from the bone's origin snaps onto the bone.
        if (distance > maxStickDist) transform()->SetLocalPosition(Vector3());
    }
}

}  // namespace kw
