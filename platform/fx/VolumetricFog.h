// The volumetric fog effect of a camera: headless, only its enabled flag and settings are kept.
#pragma once

#include "platform/core/Core.h"

namespace kw {

class VolumetricFog : public Behaviour {
    KW_COMPONENT(VolumetricFog, Behaviour)
    float density = 1.0f;
    Color color = Color::white();
};

}  // namespace kw
