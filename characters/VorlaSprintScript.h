// The elder's sprint: while the sprint key is held and she walks, she sprints and spends energy; running
// the store down to 1 costs a pause before she can sprint again. The sprint only sets animator parameters:
// the animator controller and the mover's root motion make her faster.
#pragma once

#include "platform/core/Core.h"
#include "platform/net/NetworkBehaviour.h"

namespace kw {

class Animator;
class ItemManagerScript;
class MyThirdPersonCharacter;
class PuppetBalanceBehaviour;

class VorlaSprintScript : public NetworkBehaviour {
    KW_COMPONENT(VorlaSprintScript, NetworkBehaviour)
public:
    // Energy per second of sprinting (spent twice as fast as this reads) and the animator's speed factor.
    float sprintEnergyCost = 10.0f;
    float sprintSpeed = 1.5f;
    // Seconds before sprinting is possible again; the grab scripts write it too.
    float sprintCD = 5.0f;
    // The pause after the energy runs out, the least energy to sprint with and the least forward amount
    // that counts as walking.
    float exhaustedPause = 5.0f;
    float minSprintEnergy = 1.0f;
    float minForwardAmount = 0.1f;
    float sprintDampTime = 0.1f;

    Handle<Animator> animator;
    Handle<MyThirdPersonCharacter> TPC;
    Handle<ItemManagerScript> IMS;
    Handle<PuppetBalanceBehaviour> puppet;

    void Start() override;
    void Update() override;

    void ResetSprint();
    void IncreaseSprintingSpeed(float speed);
    void CmdSetAnimatorspeed(float s);
    void RpcSetAnimatorspeed(float s);

private:
    PuppetBalanceBehaviour* Balance();
};

}  // namespace kw
