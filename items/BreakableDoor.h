// A door that a knocked-down character smashes into its pieces when its hips fly into the door's trigger
// faster than the break threshold, or that a level monster's kick smashes. It sits on a door object beside
// its DoorScript. The peer that sees the hit asks its local player's relay to break the door; only the
// server's own sighting goes on, and its remote call breaks the door on every peer.
#pragma once

#include "game/IInteractables.h"
#include "platform/core/Core.h"

namespace kw {

class AudioClip;
class ItemManagerScript;

class BreakableDoor : public Behaviour, public IBreakableDoor {
    KW_COMPONENT(BreakableDoor, Behaviour)
public:
    bool isBroken = false;
    // The pieces, inactive until the break, and the intact door model.
    Handle<GameObject> ObjectPiecesHolder;
    Handle<GameObject> originalDoor;
    AudioClip* doorBreakingClip = nullptr;
    // Least speed of the hips that breaks the door (m/s).
    float breakThreshold = 8.0f;
    bool isDoubleDoor = false;
    // The intact leaves of a double door.
    Handle<Transform> leftDoor;
    Handle<Transform> rightDoor;
    LayerMask mask;
    // Settings: the push of each piece along the break (an instant impulse) and the break sound's volume.
    float pieceImpulse = 25.0f;
    float breakVolume = 1.0f;

    bool IsSmashed() const override { return smashed_; }
    void BreakDoor(Vector3 dir) override;
    void OnTriggerEnter(Collider* other) override;

private:
    // The player whose flying ragdoll `other` belongs to when it is fast enough to break the door.
    ItemManagerScript* FlyingPlayer(Collider* other) const;
    bool smashed_ = false;
};

}  // namespace kw
