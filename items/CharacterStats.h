// The first-person crossbow sample's character: it finds its pivot and first-person camera and keeps a few
// stats. The character and its pivot are kept per World for the sample's other scripts.
#pragma once

#include "platform/core/Core.h"

namespace kw {

class Camera;

class CharacterStats : public Behaviour {
    KW_COMPONENT(CharacterStats, Behaviour)
public:
    struct Shared {
        Handle<Transform> player;
        Handle<Transform> character;
    };
    // The sample's character and its child "CharacterPivot" in the current World.
    static Handle<Transform>& player();
    static Handle<Transform>& character();

    Handle<Camera> mainCam;
    float curHealth = 10;
    float maxHealth = 10;
    float maxExp = 100;
    int32_t level = 1;
    float attackDamage = 12;
    float armorDefense = 7;

    void Awake() override;
};

}  // namespace kw
