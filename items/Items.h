// Held items that the item manager's relays look at: the fire extinguisher (its emission) and the
// throwing knife.
#pragma once

#include "game/IShootable.h"
#include "items/ShootableObject.h"
#include "platform/core/Core.h"

namespace kw {

class FireExtinguisher : public ShootableObject, public IEmitter {
    KW_COMPONENT(FireExtinguisher, ShootableObject)
public:
    void SetEmitting(bool emitting) override { isEmitting = emitting; }
    // While true the spray emits every frame.
    bool isEmitting = false;
};

class KnifeScript : public Behaviour {
    KW_COMPONENT(KnifeScript, Behaviour)
};

}  // namespace kw
