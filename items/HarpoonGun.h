// The harpoon gun: an aimed weapon with one bolt that pins a player of the other side to it on a joint.
// It acts only on the machine of the player using it: the shot, the flight and the pin are local, and only
// the item manager's drop and destroy relays go over the network.
#pragma once

#include <string>

#include "items/ShootableObject.h"

namespace kw {

class HarpoonBolt;

class HarpoonGun : public ShootableObject {
    KW_COMPONENT(HarpoonGun, ShootableObject)
public:
    Handle<HarpoonBolt> harpoonBolt;

    // Seconds from the last shot's empty hand to the drop and to the destruction.
    float emptyDropDelay = 0.2f;
    float emptyDestroyDelay = 1.0f;

    void DetectMouseInput(ItemManagerScript* holder) override;
    void ResetObject() override;
    void DropObject() override;
    bool CheckIfShootingRequirementsAreMet() override;
    void Shoot() override;
    void UpdateAmmoUI() override {}
    void DisableParticle() override {}
    void InvokeDestroy() override;
    void InvokeDropObject() { DropObject(); }
    bool CanPlayerPickUpThisObject(const std::string& playerID) override;
    bool AllowsDestroy(const std::string& senderID, std::string& why) override;

private:
    void FireBolt();
    bool emptied_ = false;
};

}  // namespace kw
