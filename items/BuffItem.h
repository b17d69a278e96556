// Buff pickups (optional items): registered as "OptionalItem " plus the network id, highlighted for the
// elder only, and handed to a player on every peer by the relay's buff pick-up, after which the server
// destroys the pickup. SteelToes is the one buff: steel-capped boots that raise the elder's kick for the
// rest of the match.
#pragma once

#include "game/IRelayItems.h"
#include "items/Pickup.h"

namespace kw {

struct AudioClip;

class BuffItem : public Pickup, public IBuffItem {
    KW_COMPONENT(BuffItem, Pickup)
public:
    void Start() override;
    void OnDestroy() override;
    // The base gives nothing.
    void AssignBuffToPlayer(ItemManagerScript* player) override;
};

class SteelToes : public BuffItem {
    KW_COMPONENT(SteelToes, BuffItem)
public:
    AudioClip* clip = nullptr;
    // The elder's kick power while she wears the boots.
    float kickingPower = 400.0f;

    void AssignBuffToPlayer(ItemManagerScript* player) override;
};

}  // namespace kw
