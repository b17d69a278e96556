// The key input of an online character: the bound movement keys, relative to the player's camera, become
// the mover's move vector once per physics step. A level monster's body (tagged "Untagged") is driven
// instead through `v` and `autoWalk` by its own driver and walks along its forward direction.
#pragma once

#include "platform/core/Core.h"

namespace kw {

class MyThirdPersonCharacter;

class MyThirdPersonUserControl : public Behaviour {
    KW_COMPONENT(MyThirdPersonUserControl, Behaviour)
public:
    Handle<MyThirdPersonCharacter> m_Character;
    // The camera the keys are relative to; world axes when it is absent.
    Handle<Transform> m_Cam;
    Vector3 m_CamForward;
    Vector3 m_Move;
    bool m_Jump = false;
    // Sideways and forward input; a monster's driver writes v.
    float h = 0.0f;
    float v = 0.0f;
    // While set, v is 1 at every physics step.
    bool autoWalk = false;

    void Start() override;
    void Update() override;
    void FixedUpdate() override;

    // One jump for a stuck monster: the request stands for a second unless a physics step takes it first.
    void DemonJump();
    void ResetJump();
};

}  // namespace kw
