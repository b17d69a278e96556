// The key input and the physics mover of an online character. The options menu switches them off and on.
#pragma once

#include "game/ICharacterParts.h"
#include "platform/core/Core.h"

namespace kw {

class MyThirdPersonUserControl : public Behaviour {
    KW_COMPONENT(MyThirdPersonUserControl, Behaviour)
};

class MyThirdPersonCharacter : public Behaviour, public IThrowingMover {
    KW_COMPONENT(MyThirdPersonCharacter, Behaviour)
public:
    void SetPlayerThrowing(bool throwing) override { isPlayerThrowing = throwing; }
    // Set by the item manager every frame while a throw is charged.
    bool isPlayerThrowing = false;
    // How much of the wished move goes forward this step (0 to 1); the sprint reads it.
    float m_ForwardAmount = 0.0f;
};

}  // namespace kw
