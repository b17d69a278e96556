// The elder's grab-and-dismember and her kick, with what the level scripts call so far.
#pragma once

#include "game/ICharacterParts.h"
#include "platform/core/Core.h"

namespace kw {

class GrabToddlerScript : public Behaviour {
    KW_COMPONENT(GrabToddlerScript, Behaviour)
public:
    bool isEnabled = false;
    bool insanityStarted = false;
    void BeginInsanity();
};

class VorlaKickingScript : public Behaviour, public IKickingPower {
    KW_COMPONENT(VorlaKickingScript, Behaviour)
public:
    // Launch speed of a kick (a template setting; the steel-toe buff raises it).
    float kickingPower = 0.0f;
    void SetKickingPower(float power) override { kickingPower = power; }
    float KickingPower() const override { return kickingPower; }
};

}  // namespace kw
