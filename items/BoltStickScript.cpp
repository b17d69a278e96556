/*
 * Turns the first contact of a shot bolt into a sound, a place to stick and, on a player tagged
 * "Vorla", damage. OnShot arms the bolt and the first collision disarms it. A surface holds the
 * bolt at once, while a body part is matched to a ragdoll muscle by name and its bone is kept in
 * targetBone_. DelayStick runs shortly afterwards and attaches the bolt to that bone.
 */
#include "items/BoltStickScript.h"

#include "items/HoldableObject.h"
#include "online/GameManager.h"
#include "online/ItemManagerScript.h"
#include "online/PlayerTaskController.h"
#include "platform/audio/Audio.h"
#include "platform/core/TypeBuilder.h"
#include "platform/physics/Physics.h"
#include "platform/ragdoll/RagdollPuppet.h"

namespace kw {

void BoltStickScript::Reflect(TypeBuilder<BoltStickScript>& t) {
    t.Field("damage", &BoltStickScript::damage);
    t.Field("maxStickDist", &BoltStickScript::maxStickDist);
    t.Field("fleshImpact", &BoltStickScript::fleshImpact);
    t.Field("woodImpact", &BoltStickScript::woodImpact);
    t.Field("dirtImpact", &BoltStickScript::dirtImpact);
    t.Field("rockImpact", &BoltStickScript::rockImpact);
    t.Field("stuckLayer", &BoltStickScript::stuckLayer);
    t.Field("stickDelay", &BoltStickScript::stickDelay);
    t.Method("DelayStick", &BoltStickScript::DelayStick);
}

void BoltStickScript::Awake() {
    tr = transform();
    thisCollider = GetComponent<Collider>();
}

void BoltStickScript::OnShot(Vector3 velocity, const std::string& shooter) {
    isShot = true;
    // A velocity with a NaN or infinite part is dropped. The bolt is still armed and keeps the
    // velocity it had.
    if (Rigidbody* body = GetComponent<Rigidbody>(); body && velocity.IsFinite()) body->SetVelocity(velocity);
    playerWhoShotUs = shooter;
}

void BoltStickScript::PlayImpact(const std::string& tag) {
    // Rock is the fallback for every tag not listed below.
    const std::vector<AudioClip*>* clips = &rockImpact;
    if (tag == "Vorla" || tag == "Toddler") clips = &fleshImpact;
    else if (tag == "Wood" || tag == "Door") clips = &woodImpact;
    else if (tag == "Grass") clips = &dirtImpact;
    AudioSource* source = GetComponent<AudioSource>();
    if (!source || clips->empty()) return;
    // The upper bound is left out, so three clips give index 0, 1 or 2.
    AudioClip* clip = (*clips)[static_cast<size_t>(Random::Range(0, static_cast<int>(clips->size())))];
    if (!clip) return;
    source->clip = clip;
    source->Play();
}

void BoltStickScript::OnCollisionEnter(const Collision& collision) {
    if (!isShot || !collision.collider) return;
    // Any first contact uses up the shot. A bolt that meets another bolt flies on, but neither
    // sticks nor deals damage later.
    isShot = false;
    Collider* hit = collision.collider;
    Transform* hitTransform = collision.transform ? collision.transform : hit->transform();
    std::string tag = hitTransform->gameObject()->tag();
    ItemManagerScript* player = HoldableObject::PlayerOfRoot(hit->transform());
    // A ragdoll bone counts with its player's role.
    if (player && tag != "Vorla" && tag != "Toddler") tag = player->tag();
    PlayImpact(tag);
    bool anotherBolt = hit->gameObject()->GetComponent<BoltStickScript>() != nullptr;
    if (tag != "Toddler" && tag != "Vorla") {
        if (anotherBolt) return;
        if (Rigidbody* body = GetComponent<Rigidbody>()) body->SetIsKinematic(true);
        gameObject()->SetLayer(stuckLayer);
        return;
    }
    // A role tag without a player behind it gets the flesh sound and nothing more.
    if (!player) return;
    if (RagdollPuppet* pm = player->PM.get())
        for (const Handle<RagdollMuscle>& h : pm->muscles) {
            RagdollMuscle* muscle = h.get();
            // Muscles and colliders are paired by object name. If several muscles match, the last
            // one becomes the target, and the cancel below leaves one pending call.
            if (!muscle || muscle->gameObject()->name() != hit->gameObject()->name()) continue;
            hitCollider_ = hit;
            targetBone_ = muscle->target;
            CancelInvoke("DelayStick");
            Invoke("DelayStick", stickDelay);
        }
    ItemManagerScript* local = GameManager::FindLocalPlayer();
    // Every peer flies its own copy of the bolt, so without the server test each of them would
    // send the damage.
    if (player->CompareTag("Vorla") && local && local->isServer())
        if (PlayerTaskController* relay = player->PTC())
            relay->SendCommand("CmdDealDamageToVorla", player->gameObject()->name(), damage, gameObject()->name(),
                               playerWhoShotUs);
}

void BoltStickScript::DelayStick() {
    Transform* bone = targetBone_.get();
    // The bone can disappear during the delay, and then the bolt is left as it is.
    if (!bone) return;
    if (Rigidbody* body = GetComponent<Rigidbody>()) body->SetIsKinematic(true);
    // With its collider off, the attached bolt cannot push against the body it now moves with.
    if (Collider* own = thisCollider.get()) own->SetEnabled(false);
    // Measured in world space before the parenting. With a limit of 0.3, a bolt 0.2 away keeps its
    // place and one 0.5 away moves to the bone's origin.
    stickDist = (transform()->position() - bone->position()).magnitude();
    transform()->SetParent(bone, true);
    // A bolt that flew too far past the bone before it stuck snaps onto the bone.
    if (stickDist > maxStickDist) transform()->SetLocalPosition(Vector3());
}

}  // namespace kw
