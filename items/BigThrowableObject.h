// A heavy prop that only the elder lifts; thrown hard enough, it knocks the toddlers around its landing
// point down for the throw's knock-out time.
#pragma once

#include "items/ThrowableObject.h"

namespace kw {

class BigThrowableObject : public ThrowableObject {
    KW_COMPONENT(BigThrowableObject, ThrowableObject)
public:
    LayerMask layerMask{-1};
    float explosionRadius = 3.0f;
    // Knocks toddlers down only above this throw fraction.
    float knockOutThreshold = 0.5f;
    float delayLayerChange = 3.0f;
    float afterStartRetryDelay = 1.0f;

    void Start() override;
    void AfterStart() override;
    void SetPositionAndRotation(const std::string& playerTag) override;
    void ResetObject() override;
    bool CanPlayerPickUpThisObject(const std::string& playerID) override;
    void PickUpObject(const std::string& playerTag, const std::string& playerName) override;
    void SetThrowingAnimation(bool value) override;
    void ThrowItem(Vector3 throwDir, float power, float throwPower, float maxThrowPower) override;
    void OnContact(Collider* hit) override;

    void OnThrown();
    void DelayLayerChange();
    // AfterStart again, once a local player has registered.
    void RetryAfterStart() { AfterStart(); }

private:
    void KnockOutToddlersInRange();
};

// The elder's bat: held, never charged or thrown; its swing is the elder's attack.
class BaseBallBat : public ThrowableObject {
    KW_COMPONENT(BaseBallBat, ThrowableObject)
public:
    void AfterStart() override;
    void ResetObject() override;
    void DetectMouseInput(ItemManagerScript* holder) override;
    bool CanPlayerPickUpThisObject(const std::string& playerID) override;
};

}  // namespace kw
