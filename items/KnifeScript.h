// The knife's add-on on its throwable: thrown fast enough it sticks where it hits, kinematic in a surface
// that is no item, or parented to the animated bone of the body part it entered. A tiki torch carries it
// too, to stand where it was placed until it is picked up. Each peer sticks its own copy.
#pragma once

#include <cstdint>

#include "platform/core/Core.h"

namespace kw {

class Collider;
class Rigidbody;
class ThrowableObject;

class KnifeScript : public Behaviour {
    KW_COMPONENT(KnifeScript, Behaviour)
public:
    Handle<Rigidbody> rb;
    Handle<ThrowableObject> itemScript;
    bool isTiki = false;

    // Settings: the least speed that sticks (m/s), the layers stuck and held, and the distance from the
    // bone beyond which the knife snaps onto it (m).
    float stickSpeed = 6.0f;
    int32_t stuckLayer = 4;
    int32_t heldLayer = 9;
    float maxStickDist = 0.8f;

    void Start() override;
    void OnDisable() override;
    void FixedUpdate() override;
    void OnTransformParentChanged() override;
    void OnCollisionEnter(const Collision& collision) override;
    void ItemScript_OnCollisionEvent(Collider* collider);

private:
    void Stick();
    // The speed of the last physics step, before a contact slows the knife.
    float lastSpeed_ = 0.0f;
    uint64_t listener_ = 0;
};

}  // namespace kw
