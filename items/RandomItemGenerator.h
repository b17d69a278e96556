// A doll's loot table: three tiers of item templates drawn by weight, with separate lists for the online
// and the single-player mode. The online lists are registered as spawnable on every peer.
#pragma once

#include <vector>

#include "game/IRelayItems.h"
#include "platform/core/Core.h"

namespace kw {

class RandomItemGenerator : public Behaviour, public IRandomItemGenerator {
    KW_COMPONENT(RandomItemGenerator, Behaviour)
public:
    std::vector<int32_t> table{60, 30, 20};
    std::vector<Handle<GameObject>> zerothTierItemsMP, firstTierItemsMP, secondTierItemsMP;
    std::vector<Handle<GameObject>> zerothTierItemsSP, firstTierItemsSP, secondTierItemsSP;

    void Awake() override;

    GameObject* GetRandomMPItem() override;
    GameObject* GetRandomSPItem();
    GameObject* GetItemTierMP(int32_t itemTier);
    GameObject* GetItemTierSP(int32_t itemTier);

    // The tier a roll of 0 to 99 gives with the weights.
    static int32_t TierOf(int32_t roll, const std::vector<int32_t>& weights);

private:
    GameObject* Draw(bool online);
    GameObject* FromTier(bool online, int32_t tier);
    std::vector<Handle<GameObject>>* Tier(bool online, int32_t tier);
};

}  // namespace kw
