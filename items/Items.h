// Held items that the shared services and the item manager's relays look at: the shootable base (its
// shot sound and particle object), the fire extinguisher (its emission) and the throwing knife.
#pragma once

#include "platform/core/Core.h"

namespace kw {

class ShootableObject : public Behaviour {
    KW_COMPONENT(ShootableObject, Behaviour)
public:
    virtual void CheckIfAudioIsPlaying() {}
    // The weapon's particle object, shown while it fires.
    Handle<GameObject> particle;
};

class FireExtinguisher : public ShootableObject {
    KW_COMPONENT(FireExtinguisher, ShootableObject)
public:
    // While true the spray emits every frame.
    bool isEmitting = false;
};

class KnifeScript : public Behaviour {
    KW_COMPONENT(KnifeScript, Behaviour)
};

}  // namespace kw
