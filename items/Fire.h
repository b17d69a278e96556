// The house fire: every burning fire object carries a FireConsequence, which registers with the World's
// fire registry (FireManager) when its copy starts, spreads on random timers to the nearest flammable
// object without a child (the server or a single-player scene only) and is put out by the extinguisher's
// spray. The registry tells the level when the first fire starts and when the last one is out, and burns
// the house down (the toddlers win) at its threshold. Online every peer registers every fire and counts on
// its own; a single-player scene (no network manager) keeps every fire counted, so its count only grows.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/core/Core.h"
#include "platform/core/Event.h"
#include "platform/fx/ParticleSystem.h"
#include "platform/net/NetworkBehaviour.h"

namespace kw {

class FireConsequence;
class ItemManagerScript;

// True in a scene without the network manager: the single-player paths of the fire, the spawner and the
// dolls run there.
bool IsSinglePlayerScene();

class FireManager : public Behaviour {
    KW_COMPONENT(FireManager, Behaviour)
public:
    // Class-wide, per World: the flag, the threshold and the event's subscribers outlive scenes; the count
    // and the entries are reset when a scene's fire manager starts.
    struct State {
        Handle<FireManager> instance;
        bool hasFireStarted = false;
        int32_t fireAmountThreshhold = 100;
        int32_t currentAmountOfFires = 0;
        std::map<std::string, Handle<FireConsequence>> fireList;
        Event<std::string> FireEvent;
        // The house of this scene has burnt down.
        bool burnedDown = false;
    };
    static State& state();
    static bool& hasFireStarted() { return state().hasFireStarted; }
    static int32_t& fireAmountThreshhold() { return state().fireAmountThreshhold; }
    static int32_t currentAmountOfFires() { return state().currentAmountOfFires; }
    static const std::map<std::string, Handle<FireConsequence>>& fireList() { return state().fireList; }
    static Event<std::string>& FireEvent() { return state().FireEvent; }

    bool isSinglePlayer = false;
    // The fire templates of the scene, made spawnable on every peer.
    std::vector<Handle<GameObject>> fireTemplates;

    void Awake() override;
    void Start() override;
    void OnDestroy() override;

    static void RegisterFire(const std::string& netID, FireConsequence* fire);
    // Put out by the spray: removes the entry and, once the last registered fire is out, raises
    // "FireExtinguished" and sends "FireWasExtinguished" (once per fire, however many hits report it).
    static void RemoveFire(const std::string& fireID);
    // A fire that goes without being put out (the server's destroy reaching a client, a scene load):
    // the entry goes quietly so the count does not drift.
    static void ForgetFire(const std::string& fireID, FireConsequence* fire);
    static FireConsequence* GetFire(const std::string& fireID);
    static void ResetFireManager();

private:
    static bool SinglePlayer();
};

class FireConsequence : public NetworkBehaviour {
    KW_COMPONENT(FireConsequence, NetworkBehaviour)
public:
    LayerMask flammableLayer = LayerMask(0);
    Handle<GameObject> fire;
    // The template the fire is made from when `fire` is not set: a fire template cannot name itself.
    std::string fireTemplate;
    float minFireSpreadTimer = 5.0f;
    float maxFireSpreadTimer = 10.0f;
    float fireSpreadRadius = 3.0f;
    int32_t maxSpreadAmount = 1;
    int32_t currentSpreadAmount = 0;
    Handle<ItemManagerScript> localPlayer;

    // A single-player scene: no network manager.
    static bool IsSinglePlayer() { return IsSinglePlayerScene(); }
    ItemManagerScript* LocalPlayer();

    void Start() override;
    void OnDestroy() override;

    void OnSpawned();
    void RetryForLocalPlayer() { OnSpawned(); }
    void SpreadFire();
    void DestroyFire();
    void ResetFire();
    void OnExtinguished();

    // The registry key this fire took ("" before it registered).
    const std::string& registeredAs() const { return registeredAs_; }
    void SetRegisteredAs(const std::string& key) { registeredAs_ = key; }

private:
    void ScheduleSpread();
    std::string registeredAs_;
    bool putOut_ = false;
};

// On the extinguisher's spray: every collision event with a fire puts it out.
class FireExtinguisherCollision : public Behaviour {
    KW_COMPONENT(FireExtinguisherCollision, Behaviour)
public:
    Handle<ParticleSystem> particleLauncher;
    std::vector<ParticleCollisionEvent> collisionEvents;

    void Start() override;
    void OnParticleCollision(GameObject* other) override;
};

}  // namespace kw
