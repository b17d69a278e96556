// What the health and buff pickups share: no synchronised state, a registry name made of a kind prefix
// and the network id, and a highlight that a toddler's peer hides a moment after the pickup comes up.
#pragma once

#include <string>

#include "platform/core/Core.h"
#include "platform/net/NetworkBehaviour.h"

namespace kw {

class Pickup : public NetworkBehaviour {
    KW_COMPONENT(Pickup, NetworkBehaviour)
public:
    // Seconds after the client side starts before the highlight is hidden from a toddler.
    float highlightDelay = 2.0f;

    bool OnSerialize(NetWriter& writer, bool initialState) override;
    void OnDeserialize(NetReader& reader, bool initialState) override;
    void OnStartClient() override;
    // Hides the child "LightBeam" when this peer's local player is a toddler: pickups are highlighted for
    // the elder only.
    void HideLightBeamFromToddler();

protected:
    // The registry name `prefix` plus the network id; false (logged) without a network id, since every
    // such pickup would claim the same name.
    bool TakeRegistryName(const std::string& prefix);
    std::string registeredAs_;
};

}  // namespace kw
