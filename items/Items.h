// The fire extinguisher: the elder's aimed weapon whose spray puts out the fires it hits. It spends no
// ammunition and maces nobody; the spray runs on every peer while `isEmitting` is set through the holder's
// item manager.
#pragma once

#include "game/IShootable.h"
#include "items/ShootableObject.h"
#include "platform/core/Core.h"

namespace kw {

class ParticleSystem;

class FireExtinguisher : public ShootableObject, public IEmitter {
    KW_COMPONENT(FireExtinguisher, ShootableObject)
public:
    LayerMask fireExtinguisherLayerMask = LayerMask(-1);
    int32_t emitAmount = 5;
    // While true the spray emits every frame.
    bool isEmitting = false;
    // Settings: the turn towards the view while aiming, the aim ray's length.
    float aimTurnRate = 0.3f;
    float aimRayLength = 1000.0f;

    void SetEmitting(bool emitting) override { isEmitting = emitting; }

    void AfterStart() override;
    void DetectMouseInput(ItemManagerScript* holder) override;
    bool CanPlayerPickUpThisObject(const std::string& playerID) override;
    void Shoot() override;
    void EnableParticle() override;
    void DisableParticle() override;
    void Update() override;
    void AimFireExtinguisher();

    ParticleSystem* Spray() const;

private:
    Handle<ParticleSystem> spray;
};

}  // namespace kw
