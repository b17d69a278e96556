// Small visual effects placed on scene objects: a glowing pumpkin material, a scrolling texture and a
// random choice among an animator's clips.
#pragma once

#include "platform/anim/Animator.h"
#include "platform/core/Core.h"
#include "platform/render/Renderer.h"
#include "services/Color32Field.h"

namespace kw {

class PumpkinEmissionLerpScript : public Behaviour {
    KW_COMPONENT(PumpkinEmissionLerpScript, Behaviour)
public:
    MaterialRef orangePumpkinMat;
    MaterialRef greenPumpkinMat;
    Color32 orangeNoEmissionColor;
    Color32 greenNoEmissionColor;
    float timer = 0.0f;
    bool increaseEmission = false;
    float multiplyer = 1.0f;
    float maxEmission = 1.0f;
    float minEmission = 0.0f;
    void FixedUpdate() override;
};

class ScrollUV_Sparks : public Behaviour {
    KW_COMPONENT(ScrollUV_Sparks, Behaviour)
public:
    float horizontalScrollSpeed = 0.25f;
    float verticalScrollSpeed = 0.25f;
    bool scroll = true;
    void Start() override;
    void FixedUpdate() override;
    void DoActivateTrigger();

private:
    Handle<Renderer> renderer_;
};

class AnimationRandomPlay : public Behaviour {
    KW_COMPONENT(AnimationRandomPlay, Behaviour)
public:
    Handle<Animator> animator;
    int howmanyClip = 0;
    int playeNumber = 0;
    void Awake() override;
    void Start() override;
};

}  // namespace kw
