// What the level monsters (the police officers and the demon) share: an ordinary online character body
// that the path agent plans for on the server. The monster turns the body towards the path's next corner
// and sets the forward input of the body's input component; the mover walks it. Clients only mirror the
// body: their agent, seeker, input and mover are switched off once the monster is released.
#pragma once

#include <string>
#include <vector>

#include "platform/core/Core.h"
#include "platform/net/NetworkBehaviour.h"

namespace kw {

class Animator;
class AudioClip;
class AudioController;
class AudioSource;
class BreakableDoor;
class Collider;
class ItemManagerScript;
class MyThirdPersonCharacter;
class MyThirdPersonUserControl;
class PathAgent;
class PathSeeker;
class PuppetBalanceBehaviour;
class RagdollPuppet;
class Rigidbody;
struct RaycastHit;

class LevelMonster : public NetworkBehaviour {
    KW_COMPONENT(LevelMonster, NetworkBehaviour)
public:
    Handle<PathAgent> aiPath;
    Handle<PathSeeker> seeker;
    Handle<Rigidbody> rb;
    Handle<MyThirdPersonUserControl> userControler;
    Handle<MyThirdPersonCharacter> mover;
    Handle<Animator> animator;
    Handle<AudioController> audioController;
    Handle<RagdollPuppet> PM;
    // Its state 0 means standing.
    Handle<PuppetBalanceBehaviour> puppet;
    Handle<AudioSource> audioSource;
    // Origin of all rays; its forward is the kick direction.
    Handle<Transform> rayOrigin;
    bool canMove = false;

    // Length of the door test ray and of the kick's rays (metres).
    float doorTestDistance = 3.0f;
    float kickDistance = 5.0f;
    // Turning speed of the steering (fraction per second of the way to the path's heading).
    float steeringRate = 10.0f;

    void Awake() override;
    void Start() override;

    // The balance behaviour is standing (a monster without one counts as standing).
    bool Standing() const;
    // The body's capsule or first collider, which doors are made to ignore.
    Collider* BodyCollider() const;

protected:
    // Turns the body towards the path agent's next corner, about the vertical axis only.
    void Steer();
    // Turns the body to face `point`, about the vertical axis only.
    void Face(Vector3 point);
    void SetMoving(bool moving);
    // Sets or clears an animator bool only when it changes.
    void SetAnimatorBool(const char* name, bool value);
    bool AnimatorBool(const char* name) const;
    // Clears the velocities of every muscle of the puppet and resets it.
    void ResetMuscles();
    // The release on this peer: the server runs the body, the others only mirror it.
    void ReleaseBody();
    void MirrorOnClient();
    // The target and its hip bone of a player, for the agent and the rays.
    static Transform* HipOf(ItemManagerScript* player);
    // The player owning a collider hit by a ray: through its ragdoll, or as the body itself.
    static ItemManagerScript* OwnerOf(Collider* collider);
    // A ray from rayOrigin; false when it hits nothing.
    bool CastFromOrigin(Vector3 direction, float distance, int mask, RaycastHit& hit) const;
    // The kick moment: the first "Door" hit of the rays along rayOrigin's forward whose door `doorOf`
    // finds is smashed along the ray. `stopAtFirstDoor`: the first "Door" hit ends the search whatever it is.
    void KickAlong(int mask, BreakableDoor* (*doorOf)(Collider*), bool stopAtFirstDoor);
    // A door the monster cannot kick in (no breakable door, or one already smashed) is walked through.
    void IgnoreDoor(Collider* door);
    // A breakable door on the collider or above it that is still whole, or null.
    static BreakableDoor* WholeDoorAbove(Collider* collider);
};

}  // namespace kw
