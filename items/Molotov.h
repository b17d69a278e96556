// The molotov's add-on, on an object inside a breakable bottle: when the bottle breaks it shows its flames
// where the bottle broke, sets every character within reach on fire ("OnFire"), and where the server runs
// burns the elders among them with damage ticks until its ticks run out or its flames go out.
#pragma once

#include <string>
#include <vector>

#include "platform/core/Core.h"

namespace kw {

class BreakableObject;
class ItemManagerScript;

class Molotov : public Behaviour {
    KW_COMPONENT(Molotov, Behaviour)
public:
    Handle<ItemManagerScript> localPlayer;
    int32_t damage = 5;
    Handle<GameObject> particleHolder;
    Handle<GameObject> secondParticleHolder;
    Handle<BreakableObject> breakableObj;
    float effectDuration = 5.0f;
    float damageTickRate = 1.0f;
    int32_t tickAmount = 5;
    std::vector<std::string> playersToDealDamageTo;
    // How far the fire reaches (m).
    float fireRadius = 5.0f;

    void Start() override;
    void OnBreakObject();
    void DamageTick();

private:
    void SetOnFire(ItemManagerScript* player);
    bool broken_ = false;
};

}  // namespace kw
