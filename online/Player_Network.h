// The player object's registration: every peer enters every player object it holds in the registry as it
// comes up, switches off on the remote copies the behaviours that only the owning peer runs, and removes
// the entry again when the object goes away.
#pragma once

#include <vector>

#include "platform/core/Core.h"
#include "platform/net/NetworkBehaviour.h"

namespace kw {

class Player_Network : public NetworkBehaviour {
    KW_COMPONENT(Player_Network, NetworkBehaviour)
public:
    // Behaviours on the player object that only the local player's copy keeps enabled (a template
    // setting); the options menu and the chat box switch the same list off and on.
    std::vector<Handle<Behaviour>> componentsToDisable;

    void Start() override;
    void OnDisable() override;
    void DisableComponents();
};

}  // namespace kw
