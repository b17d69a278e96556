/*
 * Puts a carried item into a hand, holds it there and releases it again. Picking up switches off
 * collisions with the holder, applies the role's pose and freezes the body; a delayed
 * ConfirmHandPosition then applies the pose again from the tag of the real parent. Poses are
 * local, so they fit only with the hand as parent, and the delayed call covers a parent that is
 * set a moment late. Dropping detaches the item and gives its movement back to physics and
 * transform sync. Holders are found by comparing hierarchy roots with the registered players.
 */
#include "items/HoldableObject.h"

#include "online/GameManager.h"
#include "online/ItemManagerScript.h"
#include "platform/audio/Audio.h"
#include "platform/core/TypeBuilder.h"
#include "platform/physics/Physics.h"
#include "platform/ragdoll/RagdollPuppet.h"

namespace kw {

void HoldableObject::Reflect(TypeBuilder<HoldableObject>& t) {
    t.Field("rotationIsNotCompatible", &HoldableObject::rotationIsNotCompatible);
    t.Field("vorlaNonCompatibleHandPosition", &HoldableObject::vorlaNonCompatibleHandPosition);
    t.Field("vorlaDefaultHandPosition", &HoldableObject::vorlaDefaultHandPosition);
    t.Field("vorlaDefaultHandRotation", &HoldableObject::vorlaDefaultHandRotation);
    t.Field("vorlaNonCompatibleHandRotation", &HoldableObject::vorlaNonCompatibleHandRotation);
    t.Field("toddlerNonCompatibleHandPosition", &HoldableObject::toddlerNonCompatibleHandPosition);
    t.Field("toddlerDefaultHandPosition", &HoldableObject::toddlerDefaultHandPosition);
    t.Field("toddlerDefaultHandRotation", &HoldableObject::toddlerDefaultHandRotation);
    t.Field("toddlerNonCompatibleHandRotation", &HoldableObject::toddlerNonCompatibleHandRotation);
    t.Field("confirmHandPositionDelay", &HoldableObject::confirmHandPositionDelay);
    t.Field("NetTr", &HoldableObject::netTr_);
    // HoldStill passes this same string to Invoke, so the two names must change together.
    t.Method("ConfirmHandPosition", &HoldableObject::ConfirmHandPosition);
}

ItemManagerScript* HoldableObject::IMS() { return ims_.get(); }
void HoldableObject::SetIMS(ItemManagerScript* holder) { ims_ = holder; }

// Walks the player list and returns the first match. The ragdoll is tested separately because its
// object can be a different root from the player's own. A null transform, or a root that is no
// player's, gives null.
ItemManagerScript* HoldableObject::PlayerOfRoot(Transform* t) {
    if (!t) return nullptr;
    Transform* root = t->root();
    for (const auto& e : GameManager::playersList()) {
        ItemManagerScript* p = e.value.get();
        if (!p) continue;
        RagdollPuppet* pm = p->PM.get();
        if (p->transform() == root || (pm && pm->transform() == root)) return p;
    }
    return nullptr;
}

std::string HoldableObject::PlayerHoldingThisObject() {
    // A free item is its own root and belongs to nobody.
    if (transform()->parent() == nullptr) return std::string();
    // Having a parent is not enough: an item attached to something outside a player's hierarchy
    // also gives the empty string.
    ItemManagerScript* player = PlayerOfRoot(transform());
    return player ? player->gameObject()->name() : std::string();
}

void HoldableObject::Start() {
    tr_ = transform();
    audioSource = GetComponent<AudioSource>();
    rb = GetComponent<Rigidbody>();
    if (!isServer())
        if (Rigidbody* body = rb.get()) body->SetIsKinematic(false);
    // The handles above are filled before these two hooks run, so overrides can use rb,
    // audioSource and Tr().
    RegisterObject();
    AfterStart();
}

void HoldableObject::OnDisable() { UnRegisterObject(); }

// The pose getters choose between the default and the alternative set through
// rotationIsNotCompatible. An unknown tag leaves the transform as it was.
bool HoldableObject::ApplyRolePose(const std::string& playerTag) {
    if (playerTag == "Toddler") {
        transform()->SetLocalPosition(ToddlerHandPosition());
        transform()->SetLocalEulerAngles(ToddlerHandRotation());
        return true;
    }
    if (playerTag == "Vorla") {
        transform()->SetLocalPosition(VorlaHandPosition());
        transform()->SetLocalEulerAngles(VorlaHandRotation());
        return true;
    }
    return false;
}

// Transform sync is switched off so that it does not compete with the local hand pose, and the
// kinematic body no longer reacts to forces.
void HoldableObject::HoldStill() {
    if (Behaviour* sync = NetTr()) sync->SetEnabled(false);
    if (Rigidbody* body = rb.get()) body->SetIsKinematic(true);
    // Cancelling first leaves one confirmation pending: after two pose changes 0.1 s apart, it
    // runs 0.25 s after the second. It also drops other calls scheduled on this component.
    CancelInvoke();
    Invoke("ConfirmHandPosition", confirmHandPositionDelay);
}

void HoldableObject::SetPositionAndRotation(const std::string& playerTag) {
    ApplyRolePose(playerTag);
    HoldStill();
}

void HoldableObject::ConfirmHandPosition() {
    Transform* parent = transform()->parent();
    // The item may have been dropped during the delay; without a parent there is no hand to pose
    // it in.
    if (!parent) return;
    // A holder that is already set is kept. Otherwise it is derived from the hierarchy, and
    // without one the pose stays unconfirmed.
    if (!IMS()) {
        ItemManagerScript* owner = PlayerOfRoot(parent);
        if (!owner) return;
        SetIMS(owner);
    }
    SetIgnoreCollisionStateWithPlayer(IMS()->gameObject()->name(), true);
    ApplyRolePose(parent->gameObject()->tag());
}

void HoldableObject::PickUpObject(const std::string& playerTag, const std::string& playerName) {
    SetIgnoreCollisionStateWithPlayer(playerName, true);
    SetPositionAndRotation(playerTag);
    DisableLightBeam();
}

void HoldableObject::DropObject() {
    // The world pose is kept, so the item starts to fall from where the hand held it.
    transform()->SetParent(nullptr, true);
    if (Rigidbody* body = rb.get()) body->SetIsKinematic(false);
    if (Behaviour* sync = NetTr()) sync->SetEnabled(true);
}

void HoldableObject::DisableLightBeam() {
    if (untouched) return;
    if (Transform* beam = transform()->Find("LightBeam")) beam->gameObject()->SetActive(false);
    untouched = true;
}

void HoldableObject::DisableItemBeamForCertainCharacters(const std::string& playerTag) {
    ItemManagerScript* local = GameManager::FindLocalPlayer();
    if (!local || !local->CompareTag(playerTag)) return;
    if (Transform* beam = transform()->Find("LightBeam")) beam->gameObject()->SetActive(false);
}

// Pairs each collider of the item, inactive ones included, with the player's own collider and
// those of the ragdoll's muscles. An item with 2 colliders against a player with 1 plus 10 bones
// takes 22 calls. An empty or unknown name changes nothing.
void HoldableObject::SetIgnoreCollisionStateWithPlayer(const std::string& playerName, bool ignore) {
    if (playerName.empty()) return;
    ItemManagerScript* player = GameManager::FindPlayerByID(playerName);
    if (!player) return;
    std::vector<Collider*> theirs;
    if (Collider* own = player->GetComponent<Collider>()) theirs.push_back(own);
    if (RagdollPuppet* pm = player->PM.get())
        for (const Handle<RagdollMuscle>& h : pm->muscles)
            if (RagdollMuscle* muscle = h.get())
                if (Collider* bone = muscle->gameObject()->GetComponent<Collider>()) theirs.push_back(bone);
    for (Collider* mine : gameObject()->GetComponentsInChildren<Collider>(true))
        for (Collider* other : theirs) Physics::IgnoreCollision(mine, other, ignore);
}

}  // namespace kw
