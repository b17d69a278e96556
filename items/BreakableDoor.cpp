/*
 * Smashes a door in two stages, a request and the break itself. A fast, knocked-down player in the
 * trigger marks the door and sends a request through the local player's relay, but breaks nothing
 * yet. BreakDoor does the smashing and is called from outside with the push direction. Of the two
 * flags, isBroken stops further requests and smashed_ stops a second smashing, so a marked door
 * can still be smashed when the call arrives.
 */
#include "items/BreakableDoor.h"

#include "online/GameManager.h"
#include "online/ItemManagerScript.h"
#include "online/PlayerTaskController.h"
#include "platform/audio/Audio.h"
#include "platform/core/TypeBuilder.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Rigidbody.h"
#include "platform/ragdoll/PuppetBehaviours.h"
#include "platform/ragdoll/RagdollPuppet.h"

namespace kw {

void BreakableDoor::Reflect(TypeBuilder<BreakableDoor>& t) {
    t.Field("ObjectPiecesHolder", &BreakableDoor::ObjectPiecesHolder);
    t.Field("originalDoor", &BreakableDoor::originalDoor);
    t.Field("doorBreakingClip", &BreakableDoor::doorBreakingClip);
    t.Field("breakThreshold", &BreakableDoor::breakThreshold);
    t.Field("isDoubleDoor", &BreakableDoor::isDoubleDoor);
    t.Field("leftDoor", &BreakableDoor::leftDoor);
    t.Field("rightDoor", &BreakableDoor::rightDoor);
    t.Field("mask", &BreakableDoor::mask);
    t.Field("pieceImpulse", &BreakableDoor::pieceImpulse);
    t.Field("breakVolume", &BreakableDoor::breakVolume);
}

ItemManagerScript* BreakableDoor::FlyingPlayer(Collider* other) const {
    ItemManagerScript* player = GameManager::GetPlayerFromPMCollider(other);
    if (!player) return nullptr;
    // The bones of a ragdoll count with their player's role.
    const std::string& tag = other->gameObject()->tag();
    bool role = tag == "Toddler" || tag == "Vorla" || player->CompareTag("Toddler") || player->CompareTag("Vorla");
    if (!role) return nullptr;
    PuppetBalanceBehaviour* balance = player->Puppet();
    // Unpinned is the state into which a heavy prop's knock-out puts a toddler. In any other state
    // a player does not break the door, however fast.
    if (!balance || balance->state() != PuppetBalanceBehaviour::State::Unpinned) return nullptr;
    RagdollMuscle* hips = player->HipRagdoll();
    Rigidbody* body = hips ? hips->rigidbody() : nullptr;
    // The speed is that of the hips, so a swinging limb alone is not enough. With a threshold of
    // 8, exactly 8 m/s leaves the door whole.
    if (!body || body->velocity().magnitude() <= breakThreshold) return nullptr;
    return player;
}

void BreakableDoor::OnTriggerEnter(Collider* other) {
    if (isBroken || !other) return;
    ItemManagerScript* player = FlyingPlayer(other);
    if (!player) return;
    isBroken = true;
    // Points from the player to the door, so the pieces fly on in the direction of the hit: a
    // player at x = 2 and a door at x = 5 give +3.
    Vector3 dir = transform()->position() - player->transform()->position();
    ItemManagerScript* local = GameManager::FindLocalPlayer();
    PlayerTaskController* relay = local ? local->PTC() : nullptr;
    if (!relay) return;
    Debug::Log("BreakableDoor: " + transform()->root()->gameObject()->name() + " hit by the flying " + player->gameObject()->name());
    relay->BreakDoor(transform()->root()->gameObject()->name(), dir);
}

void BreakableDoor::BreakDoor(Vector3 dir) {
    // Set here as well, because the call can reach a peer whose own trigger saw nothing. That peer
    // would otherwise still send a request later.
    isBroken = true;
    // A door smashes once; a second call (a second monster kick, a repeated remote call) changes nothing.
    if (smashed_) return;
    smashed_ = true;
    // A direction that is not finite becomes zero, and the pieces then come loose without a push.
    if (!dir.IsFinite()) dir = Vector3();
    GameObject* pieces = ObjectPiecesHolder.get();
    if (isDoubleDoor && pieces) {
        Transform* holder = pieces->transform();
        Transform* leaves[2] = {holder->Find("LeftDoor"), holder->Find("RightDoor")};
        Transform* intact[2] = {leftDoor.get(), rightDoor.get()};
        for (int i = 0; i < 2; ++i) {
            if (!leaves[i]) continue;
            // The leaf takes over the opening angle before its pieces leave it. In the reverse
            // order the pieces would not turn with it.
            if (intact[i]) leaves[i]->SetLocalEulerAngles(intact[i]->localEulerAngles());
            std::vector<Transform*> children = leaves[i]->children();
            // Moves the pieces directly under the holder, because the push loop below visits only
            // the holder's direct children. The list is copied first, since reparenting changes
            // the leaf's children.
            for (Transform* child : children) child->SetParent(holder, true);
        }
    } else if (pieces && originalDoor) {
        // Turning the holder turns all the pieces with it, so they match a door that stood open.
        pieces->transform()->SetLocalEulerAngles(originalDoor->transform()->localEulerAngles());
    }
    if (GameObject* door = originalDoor.get()) door->SetActive(false);
    // The intact leaf's solid box sits on the door object itself: without it nobody walks through the gap.
    for (Collider* collider : gameObject()->GetComponents<Collider>())
        if (!collider->isTrigger()) collider->SetEnabled(false);
    Debug::Log("BreakableDoor: " + transform()->root()->gameObject()->name() + " smashed");
    // A door without pieces still disappears and clears the way.
    if (!pieces) return;
    pieces->SetActive(true);
    pieces->transform()->SetParent(nullptr, true);
    // Normalizing takes the distance out of the push, so each non-zero direction gives an impulse
    // of pieceImpulse.
    Vector3 push = dir.magnitude() > 0.0f ? dir.normalized() * pieceImpulse : Vector3();
    for (Transform* piece : pieces->transform()->children()) {
        Rigidbody* body = piece->gameObject()->GetComponent<Rigidbody>();
        if (!body) continue;
        // A kinematic body ignores forces, so this has to come before the impulse. An impulse of
        // 25 gives a piece of mass 5 a speed of 5 m/s.
        body->SetIsKinematic(false);
        body->AddForce(push, ForceMode::Impulse);
    }
    if (AudioSource* source = pieces->GetComponent<AudioSource>(); source && doorBreakingClip)
        source->PlayOneShot(doorBreakingClip, breakVolume);
}

}  // namespace kw
