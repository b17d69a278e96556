// A held item that a player charges and throws: a pan, a bottle, a knife, a grenade. It owns the item side
// of a throw: the charge input while the throw key is held, the power bar and the energy charge, the
// flight state every peer knows through two synchronised fields, and the resolution of the first contact
// after a throw: damage to the elder (dealt only where the server runs), her hurt sound and head-hit
// knock-out, blood, breaking a fragile item, pausing the ragdoll watchdogs and events for add-ons. The aim
// and the throw's command and remote call are the thrower's item manager's.
#pragma once

#include <string>

#include "game/IHoldable.h"
#include "items/HoldableObject.h"
#include "platform/core/Event.h"

namespace kw {

class Collider;
class ParticleSystem;

class ThrowableObject : public HoldableObject, public IThrowable {
    KW_COMPONENT(ThrowableObject, HoldableObject)
public:
    float damage = 0.0f;
    float maxDamage = 10.0f;
    // Energy spent per percent of throw power.
    float energyCost = 0.2f;
    float power = 0.0f;
    float knockOutTimer = 0.0f;  // synchronised, dirty bit 1
    float maxKnockOutTimer = 3.0f;
    float playersThrowPower = 0.0f;
    bool isThrown = false;  // synchronised, dirty bit 2
    std::string lastKnownPlayerID;
    bool cancelThrow = false;
    Handle<ParticleSystem> bloodParticleEffect;
    Event<> OnThrownEvent;
    Event<Collider*> OnCollisionEvent;

    // Settings of the steps below.
    int32_t freeLayer = 4;
    int32_t heldLayer = 9;
    float audioSilenceTime = 3.0f;
    float resetLayerDelay = 1.0f;
    // A fragile item breaks above maxDamage / fragileDivisor.
    float fragileDivisor = 1.5f;
    float bloodSpeed = 8.0f;
    int32_t bloodParticles = 5;
    float limbCheckPause = 3.0f;

    float PlayersThrowPower() const { return playersThrowPower; }
    void SetPlayersThrowPower(float value);
    float Power() const { return power; }
    void SetPower(float value);

    void RegisterObject() override;
    void UnRegisterObject() override;
    void AfterStart() override;
    void SetPositionAndRotation(const std::string& playerTag) override;
    void ResetObject() override;
    void DetectMouseInput(ItemManagerScript* holder) override;
    virtual void SetThrowingAnimation(bool value);
    void ThrowItem(Vector3 throwDir, float power, float throwPower, float maxThrowPower) override;
    void Launch(Vector3 v) override;
    void SyncVelocity(Vector3 v) override;
    void OnCollisionEnter(const Collision& collision) override;
    // The contact handler, with the collider that was hit.
    virtual void OnContact(Collider* hit);

    void EnableAudio();
    void ResetLayer();
    void RpcSetVelocity(Vector3 velocity);

protected:
    // The throw fraction of a charge: throwPower / maxThrowPower within 0 to 1 (0 when undefined).
    static float ThrowFraction(float throwPower, float maxThrowPower);
    void SetKnockOutTimer(float value);
    void SetIsThrown(bool value);
    // The shared start of AfterStart: audio silenced for a while, the server's velocity to every peer.
    void SilenceAndSendVelocity();
    // The animator parameters of the wind-up, under the bool `throwingBool`.
    void ThrowingAnimation(bool value, const char* throwingBool);
    void ResetCharge(const char* throwingBool);
    void ResetLaunch() { launched_ = false; }

private:
    // Launched since it was last held: the velocity remote call leaves this copy's flight alone.
    bool launched_ = false;
    bool MeetsThrowingRequirements(ItemManagerScript* holder);
    void UpdatePowerBar(ItemManagerScript* holder);
    void Release(ItemManagerScript* holder);
};

}  // namespace kw
