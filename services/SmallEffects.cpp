/*
 * Drives three independent scene effects. The pumpkin script swings a timer between two limits and
 * writes it as emission brightness, the scroller derives a texture offset from the clock, and the
 * animation script draws a number once and gives it to an animator.
 */
#include "services/SmallEffects.h"

#include <cmath>


namespace kw {

void PumpkinEmissionLerpScript::Reflect(TypeBuilder<PumpkinEmissionLerpScript>& t) {
    t.Field("orangePumpkinMat", &PumpkinEmissionLerpScript::orangePumpkinMat);
    t.Field("greenPumpkinMat", &PumpkinEmissionLerpScript::greenPumpkinMat);
    t.Field("orangeNoEmissionColor", &PumpkinEmissionLerpScript::orangeNoEmissionColor);
    t.Field("greenNoEmissionColor", &PumpkinEmissionLerpScript::greenNoEmissionColor);
    t.Field("multiplyer", &PumpkinEmissionLerpScript::multiplyer);
    t.Field("maxEmission", &PumpkinEmissionLerpScript::maxEmission);
    t.Field("minEmission", &PumpkinEmissionLerpScript::minEmission);
}

namespace {
// The sRGB transfer curve from linear light to gamma-encoded values.
float LinearToGammaSpace(float v) {
    if (v <= 0.0f) return 0.0f;
    if (v <= 0.0031308f) return 12.92f * v;
    // An input of 0.5 comes out as about 0.735. Inputs above 1 are not clamped.
    return 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
}
}  // namespace

void PumpkinEmissionLerpScript::FixedUpdate() {
    // The direction changes only at the limits and holds in between. The check precedes the step,
    // so the timer can pass a limit by up to one step before it turns; with the defaults it starts
    // at minEmission and rises.
    if (timer >= maxEmission) increaseEmission = false;
    else if (timer <= minEmission) increaseEmission = true;
    float step = Time::deltaTime() * multiplyer;
    timer += increaseEmission ? step : -step;
    float level = LinearToGammaSpace(timer);
    // Scaled from the unchanged base colour on each step, so the brightness does not compound.
    if (orangePumpkinMat) orangePumpkinMat->SetColor("_EmissionColor", static_cast<Color>(orangeNoEmissionColor) * level);
    if (greenPumpkinMat) greenPumpkinMat->SetColor("_EmissionColor", static_cast<Color>(greenNoEmissionColor) * level);
}

void ScrollUV_Sparks::Reflect(TypeBuilder<ScrollUV_Sparks>& t) {
    t.Field("horizontalScrollSpeed", &ScrollUV_Sparks::horizontalScrollSpeed);
    t.Field("verticalScrollSpeed", &ScrollUV_Sparks::verticalScrollSpeed);
    t.Field("scroll", &ScrollUV_Sparks::scroll);
    t.Method("DoActivateTrigger", &ScrollUV_Sparks::DoActivateTrigger);
}

void ScrollUV_Sparks::Start() {
    renderer_ = GetComponent<Renderer>();
    if (!renderer_) SetEnabled(false);
}

void ScrollUV_Sparks::FixedUpdate() {
    if (!scroll) return;
    Renderer* r = renderer_.get();
    if (!r) return;
    // The offset follows absolute time instead of being accumulated, so after a pause through
    // `scroll` the texture jumps to where it would have been.
    float t = Time::time();
    if (MaterialRef m = r->material()) m->SetMainTextureOffset({t * horizontalScrollSpeed, t * verticalScrollSpeed});
}

void ScrollUV_Sparks::DoActivateTrigger() { scroll = !scroll; }

void AnimationRandomPlay::Reflect(TypeBuilder<AnimationRandomPlay>& t) {
    t.Field("animator", &AnimationRandomPlay::animator);
    t.Field("howmanyClip", &AnimationRandomPlay::howmanyClip);
}

// Drawn once per object here and handed to the animator in Start.
void AnimationRandomPlay::Awake() { playeNumber = Random::Range(1, howmanyClip); }

void AnimationRandomPlay::Start() {
    if (Animator* a = animator.get()) a->SetInteger("RC", playeNumber);
}

}  // namespace kw
