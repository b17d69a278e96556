/*
 * Binds light and scene render fields to their names for loading, and holds the World's one
 * current set of ambient and fog settings. A SceneRenderSettings component overwrites that set
 * when it wakes; the RenderSettings functions then read and change it.
 */
#include "platform/render/Light.h"

#include "platform/core/TypeBuilder.h"

namespace kw {

void Light::Reflect(TypeBuilder<Light>& t) {
    t.Field("type", &Light::type);
    t.Field("intensity", &Light::intensity);
    t.Field("color", &Light::color);
    t.Field("range", &Light::range);
    t.Field("spotAngle", &Light::spotAngle);
    t.Field("shadows", &Light::shadows);
}

void SceneRenderSettings::Reflect(TypeBuilder<SceneRenderSettings>& t) {
    t.Field("ambientSkyColor", &SceneRenderSettings::ambientSkyColor);
    t.Field("ambientEquatorColor", &SceneRenderSettings::ambientEquatorColor);
    t.Field("ambientGroundColor", &SceneRenderSettings::ambientGroundColor);
    t.Field("ambientIntensity", &SceneRenderSettings::ambientIntensity);
    t.Field("fog", &SceneRenderSettings::fog);
    t.Field("fogColor", &SceneRenderSettings::fogColor);
    t.Field("fogDensity", &SceneRenderSettings::fogDensity);
    t.Field("skybox", &SceneRenderSettings::skybox);
}

// The cast copies just the settings base, and all of it, so the last component to wake replaces
// every earlier value.
void SceneRenderSettings::Awake() { world()->Static<RenderSettingsState>() = static_cast<const RenderSettingsState&>(*this); }

namespace RenderSettings {
// Needs a current World. The reference is to the live settings, so setters write straight through.
RenderSettingsState& state() { return World::Current()->Static<RenderSettingsState>(); }
Color ambientSkyColor() { return state().ambientSkyColor; }
void SetAmbientSkyColor(Color c) { state().ambientSkyColor = c; }
}  // namespace RenderSettings

}  // namespace kw
