// Lights and the scene's ambient settings as data.
#pragma once

#include "platform/core/Core.h"
#include "platform/render/Material.h"

namespace kw {

enum class LightType { Spot = 0, Directional = 1, Point = 2, Area = 3 };

class Light : public Behaviour {
    KW_COMPONENT(Light, Behaviour)
    LightType type = LightType::Point;
    float intensity = 1.0f;
    Color color = Color::white();
    float range = 10.0f;
    float spotAngle = 30.0f;
    bool shadows = false;
};

// Ambient lighting and fog of the World (the engine's render settings).
struct RenderSettingsState {
    Color ambientSkyColor{0.212f, 0.227f, 0.259f, 1.0f};
    Color ambientEquatorColor{0.114f, 0.125f, 0.133f, 1.0f};
    Color ambientGroundColor{0.047f, 0.043f, 0.035f, 1.0f};
    float ambientIntensity = 1.0f;
    bool fog = false;
    Color fogColor{0.5f, 0.5f, 0.5f, 1.0f};
    float fogDensity = 0.01f;
    MaterialRef skybox;
};

namespace RenderSettings {
// Through the current World.
RenderSettingsState& state();
Color ambientSkyColor();
void SetAmbientSkyColor(Color c);
// The single ambient colour of flat ambient mode is the sky colour.
inline Color ambientLight() { return ambientSkyColor(); }
inline void SetAmbientLight(Color c) { SetAmbientSkyColor(c); }
}  // namespace RenderSettings

// Puts a scene's ambient and fog settings into the World's render settings when the scene comes up.
class SceneRenderSettings : public Component, public RenderSettingsState {
    KW_COMPONENT(SceneRenderSettings, Component)
    void Awake() override;
};

}  // namespace kw
