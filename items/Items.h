// Held items that the shared services and the item manager's relays look at: the shootable base (its
// shot sound and particle object), the fire extinguisher (its emission) and the throwing knife.
#pragma once

#include "game/IShootable.h"
#include "platform/core/Core.h"

namespace kw {

class ShootableObject : public Behaviour, public IShootable {
    KW_COMPONENT(ShootableObject, Behaviour)
public:
    void CheckIfAudioIsPlaying() override {}
    GameObject* Particle() const override { return particle.get(); }
    // The weapon's particle object, shown while it fires.
    Handle<GameObject> particle;
};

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
