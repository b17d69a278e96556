// An arrow of the first-person crossbow sample: in flight it looks ahead along its path and sticks into the
// first thing on it, or into what it strikes hard, unless that is the character who shot it.
#pragma once

#include "platform/core/Core.h"

namespace kw {

struct AudioClip;

class ArrowStuck : public Behaviour {
    KW_COMPONENT(ArrowStuck, Behaviour)
public:
    AudioClip* hitSound = nullptr;
    LayerMask layerMask{-1};
    // The character's layer, which a strike does not stick to; the speeds (m/s) below which the arrow stops
    // looking ahead and at which a strike sticks; the look-ahead per unit of speed and the push per unit.
    int32_t playerLayer = 8;
    float minFlyingSpeed = 0.5f;
    float minStickingSpeed = 5.0f;
    float lookAheadFactor = 0.2f;
    float pushFactor = 10.0f;

    void Update() override;
    void OnCollisionEnter(const Collision& collision) override;

private:
    void LookAhead(float speed);
    void Stick(Transform* into);
};

}  // namespace kw
