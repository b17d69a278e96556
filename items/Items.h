// The fire extinguisher, which the item manager's relays reach by its emission.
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

}  // namespace kw
