// A mystery-box doll. A toddler carrying a key spends it here: a carousel of item displays cycles above the
// doll and drifts towards it for the roll's length, then an item drawn from the doll's RandomItemGenerator
// appears in front of it (online the server makes it on a command of the player's relay). Without a key the
// player gets a pop-up text instead. Every third opening in a scene asks the ad bridge for a rewarded
// video. Online the doll is registered as "Doll " plus its network id; the roll runs on the interacting
// player's own peer only.
#pragma once

#include <string>

#include "game/IInteractables.h"
#include "platform/core/Core.h"
#include "platform/net/NetworkBehaviour.h"

namespace kw {

class BoxCollider;
class Text;

class HauntedDollScript : public NetworkBehaviour, public IDoll {
    KW_COMPONENT(HauntedDollScript, NetworkBehaviour)
public:
    Handle<Text> displayText;
    Handle<Transform> randomItemHolder;
    Handle<Transform> lerpToTR;
    int32_t currentItemIndex = 0;
    float currentWaitingDuration = 0.0f;
    float maxWaitingDuration = 3.0f;
    float itemWaitTimer = 0.0f;
    float maxItemWaitTimer = 0.25f;
    bool rollingItem = false;

    // Settings: how long the pop-up stays, the pause before the doll can be targeted again, the drift.
    float popUpSeconds = 3.0f;
    float colliderDelay = 0.5f;
    float driftRate = 0.5f;

    Text* DisplayText();

    void Start() override;
    void OnDestroy() override;

    void OnInteract(const std::string& playerID) override;
    void PopUpText();
    void DisablePopUpText();
    void RollForRandomItem();
    Routine RollRoutine();
    void OpenMysteryBox();
    void ActivateBoxCollider();

private:
    void SetBoxCollider(bool on);
    std::string registeredAs_;
};

}  // namespace kw
