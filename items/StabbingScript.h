// The toddler's back stab: a toddler holding a knife, standing high on the elder's back with the camera
// behind her and her hips or chest in sight, is offered the stab and pays its energy with the E key. It
// runs on the toddler's own machine only and deals no damage.
#pragma once

#include "platform/core/Core.h"
#include "platform/net/NetworkBehaviour.h"

namespace kw {

class ItemManagerScript;
class Text;

class StabbingScript : public NetworkBehaviour {
    KW_COMPONENT(StabbingScript, NetworkBehaviour)
public:
    Handle<ItemManagerScript> IMS;
    LayerMask groundLayer{-1};
    Handle<ItemManagerScript> vorlaInstance;
    Handle<Text> stabbingText;
    float stabbingDamage = 0.0f;
    float energyCost = 20.0f;
    float stabbingCD = 0.0f;
    float maxStabbingCD = 2.0f;
    bool canStab = false;

    // The tests' distances (metres) and the facing product the camera must stay below.
    float groundRayStartHeight = 0.1f;
    float groundRayRange = 1000.0f;
    float minHeightAboveGround = 2.0f;
    float stabReach = 5.0f;
    float behindProduct = -1.8f;
    // What the stab's ray sees: the elder's bones, which the interaction ray leaves out.
    LayerMask stabbingLayers{-1};

    void Start() override;
    void Update() override;

private:
    bool Possible();
};

}  // namespace kw
