// The trigger under an elder's player object that burns her while she touches a fire: one burn, then the
// trigger is off for `fireDamageDelay` seconds; switching it back on reports a fresh contact, so she burns
// again while she still stands in the fire. Online only the server's copy deals the burn (the relay takes
// the elder's damage from the server alone), so each burn is dealt once.
#pragma once

#include "platform/core/Core.h"

namespace kw {

class AudioSource;
class Collider;
class PlayerTaskController;
struct AudioClip;

class FireDetector : public Behaviour {
    KW_COMPONENT(FireDetector, Behaviour)
public:
    Handle<AudioSource> audioSource;
    AudioClip* audioClip = nullptr;
    Handle<PlayerTaskController> ptc;
    Handle<Collider> coll;
    float fireDamage = 5.0f;
    float fireDamageDelay = 1.0f;
    bool canTakeDamage = true;
    bool isSinglePlayer = false;

    PlayerTaskController* PTC();

    void Start() override;
    void OnTriggerEnter(Collider* other) override;
    void TakeDamage();
    void FireDamageCD();

private:
    // False (and the detector off) on a peer that does not deal the burn.
    bool DealsDamageHere();
};

}  // namespace kw
