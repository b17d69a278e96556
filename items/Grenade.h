// The grenade's add-on on its throwable: armed at the first contact after a throw, it blows up, flinging
// every registered player whose hips are within its radius (once each) and damaging the elders among them
// where the server runs; its explosion effect is left behind and the grenade is removed a second later.
// Each peer explodes its own copy; nothing of it travels on the network but the server's damage.
#pragma once

#include <string>

#include "platform/core/Core.h"

namespace kw {

class ThrowableObject;

class Grenade : public Behaviour {
    KW_COMPONENT(Grenade, Behaviour)
public:
    Handle<ThrowableObject> throwableObject;
    bool canExplode = false;
    float damage = 30.0f;
    float radius = 4.0f;
    float explosionForce = 10.0f;
    LayerMask explosionLayerMask{-1};
    Handle<GameObject> particleEffectHolder;
    std::string playerThatThrewUs;

    // Settings: the watchdogs' pause when armed, the upward push (m/s) and the removal delay (s).
    float limbCheckPause = 5.0f;
    float explosionLift = 50.0f;
    float destroyDelay = 1.0f;

    void Start() override;
    void OnThrown();
    void OnCollisionEnter(const Collision& collision) override;
    void Explode();
    void RemoveGrenade();
};

}  // namespace kw
