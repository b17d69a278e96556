// The elder's steroid power-up, with what the relay calls so far: the power-up raises her energy regain.
#pragma once

#include "platform/core/Core.h"

namespace kw {

class SteroidGrabScript : public Behaviour {
    KW_COMPONENT(SteroidGrabScript, Behaviour)
public:
    // Energy regained per second while powered up.
    float roidsEnergyRegen = 11.0f;
    bool roidsActive = false;
    void ActivateRoids();
};

}  // namespace kw
