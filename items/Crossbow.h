// The toddlers' crossbow: one bolt per reload, a reload prompt on the level's canvas, and a bolt that every
// peer creates and simulates on its own (a plain local object) from the shot the server relays. The bolt
// count is not limited; the server lets a bolt through only from the player who holds the crossbow, at
// the crossbow's own speed, and not faster than one per reload.
#pragma once

#include "items/ShootableObject.h"

namespace kw {

class Crossbow : public ShootableObject, public ICrossbow {
    KW_COMPONENT(Crossbow, ShootableObject)
public:
    AudioClip* reloadClip = nullptr;
    Handle<GameObject> bolt;  // the bolt's template
    Handle<Transform> fireTransform;
    float boltSpeed = 40.0f;
    bool isloaded = true;
    bool haveWeReloadedYet = false;

    // Settings of the steps below (seconds).
    float resetReloadDelay = 0.2f;
    float reloadAudioDelay = 0.7f;
    // The least time between two bolts the server relays, and its allowance on the speed (share).
    float minBoltInterval = 0.2f;
    float boltSpeedSlack = 0.01f;

    bool HaveWeReloadedYet() const { return haveWeReloadedYet; }
    void SetHaveWeReloadedYet(bool value);

    void AfterStart() override;
    bool CanPlayerPickUpThisObject(const std::string& playerID) override;
    void DetectMouseInput(ItemManagerScript* holder) override;
    void ResetObject() override;
    bool CheckIfShootingRequirementsAreMet() override;
    void Shoot() override;
    void DropObject() override;

    void Reload();
    void ResetReloadBool();
    void PlayReloadAudioClip();

    bool AllowsBolt(const std::string& playerID, Vector3 velocity, std::string& why) override;
    void LooseArrow(const std::string& playerID, Vector3 velocity) override;

private:
    void ShowReloadPrompt();
    // The level canvas's prompt text, or null.
    static GameObject* ReloadPrompt();
    float lastBolt_ = -1.0f;
};

}  // namespace kw
