// The elder's taser: single shots counted in whole charges, one per release of the throw key, a hit test
// swept from the camera, and the status effect "IsTased" on the toddler it reaches. With its last charge
// spent it drops out of the hand and is destroyed.
#pragma once

#include "items/ShootableObject.h"

namespace kw {

class Taser : public ShootableObject {
    KW_COMPONENT(Taser, ShootableObject)
public:
    bool delayLastShot = false;

    // Settings of the steps below (seconds, metres).
    float lastShotDropDelay = 0.2f;
    float lastShotDestroyDelay = 1.0f;
    float particleTime = 0.5f;
    float hitRadius = 2.0f;
    float hitRange = 100.0f;

    void DetectMouseInput(ItemManagerScript* holder) override;
    void ResetObject() override;
    bool CheckIfShootingRequirementsAreMet() override;
    void Shoot() override;
    void CheckIfAudioIsPlaying() override;
    void DropObject() override;
    void InvokeDestroy() override;
    void InvokeDropObject() { DropObject(); }

    bool AllowsParticle(bool value, const std::string& senderID, std::string& why) override;
    bool AllowsEffect(const std::string& effectName, float duration, ItemManagerScript* shooter,
                      ItemManagerScript* target, std::string& why) override;
    float ServerSpent() const override;

private:
    void HitTest();
    void LookAtHit(Vector3 point);
    float lastShotTime_ = -1.0f;
};

}  // namespace kw
