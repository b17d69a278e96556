/*
 * Draws an item template in two steps: a weighted roll chooses the tier, then an even pick chooses
 * within that tier's list. The online flag selects between the two sets of lists all the way down.
 * Draw falls back to other tiers when the chosen one yields nothing, while the GetItemTier methods
 * return null in that case. Results are the templates themselves, not new objects.
 */
#include "items/RandomItemGenerator.h"

#include "platform/core/TypeBuilder.h"
#include "platform/net/NetSystem.h"

namespace kw {

void RandomItemGenerator::Reflect(TypeBuilder<RandomItemGenerator>& t) {
    t.Field("table", &RandomItemGenerator::table);
    t.Field("zerothTierItemsMP", &RandomItemGenerator::zerothTierItemsMP);
    t.Field("firstTierItemsMP", &RandomItemGenerator::firstTierItemsMP);
    t.Field("secondTierItemsMP", &RandomItemGenerator::secondTierItemsMP);
    t.Field("zerothTierItemsSP", &RandomItemGenerator::zerothTierItemsSP);
    t.Field("firstTierItemsSP", &RandomItemGenerator::firstTierItemsSP);
    t.Field("secondTierItemsSP", &RandomItemGenerator::secondTierItemsSP);
}

void RandomItemGenerator::Awake() {
    // Clients make what the server spawns from these lists.
    NetSystem& net = world()->System<NetSystem>();
    for (int32_t tier = 0; tier < 3; ++tier)
        for (const Handle<GameObject>& h : *Tier(true, tier))
            if (GameObject* item = h.get()) net.RegisterTemplate(item);
}

// Takes the weights off the roll one after the other. With 60, 30 and 20, rolls 0 to 60 give tier
// 0, 61 to 90 tier 1 and 91 to 99 tier 2; a roll of 75 leaves 15, which is within 30. Missing
// weights count as zero, and a roll beyond their sum gives tier 0: with 10 and 10, a roll of 50
// does.
int32_t RandomItemGenerator::TierOf(int32_t roll, const std::vector<int32_t>& weights) {
    int32_t t0 = weights.size() > 0 ? weights[0] : 0;
    int32_t t1 = weights.size() > 1 ? weights[1] : 0;
    int32_t t2 = weights.size() > 2 ? weights[2] : 0;
    if (roll <= t0) return 0;
    if (roll - t0 <= t1) return 1;
    if (roll - t0 - t1 <= t2) return 2;
    return 0;
}

std::vector<Handle<GameObject>>* RandomItemGenerator::Tier(bool online, int32_t tier) {
    switch (tier) {
        case 0: return online ? &zerothTierItemsMP : &zerothTierItemsSP;
        case 1: return online ? &firstTierItemsMP : &firstTierItemsSP;
        case 2: return online ? &secondTierItemsMP : &secondTierItemsSP;
        default: return nullptr;
    }
}

GameObject* RandomItemGenerator::FromTier(bool online, int32_t tier) {
    std::vector<Handle<GameObject>>* list = Tier(online, tier);
    if (!list || list->empty()) return nullptr;
    // The upper bound is excluded, so the index stays inside the list. An entry whose handle is
    // empty gives null, which Draw treats like an empty tier.
    return (*list)[static_cast<size_t>(Random::Range(0, static_cast<int>(list->size())))].get();
}

GameObject* RandomItemGenerator::GetItemTierMP(int32_t itemTier) { return FromTier(true, itemTier); }
GameObject* RandomItemGenerator::GetItemTierSP(int32_t itemTier) { return FromTier(false, itemTier); }

GameObject* RandomItemGenerator::Draw(bool online) {
    int32_t tier = TierOf(Random::Range(0, 100), table);
    if (GameObject* item = FromTier(online, tier)) return item;
    // An empty tier gives the first tier that has something, so a paid opening still gives an item.
    for (int32_t other = 0; other < 3; ++other) {
        // This tier has already failed. The rest are tried from the lowest up: after tier 1 comes
        // 0, then 2.
        if (other == tier) continue;
        if (GameObject* item = FromTier(online, other)) {
            Debug::LogWarning("RandomItemGenerator: tier " + std::to_string(tier) + " of '" + gameObject()->name() +
                              "' is empty; tier " + std::to_string(other) + " gives the item");
            return item;
        }
    }
    // Reached when no tier yields an item; callers have to expect null.
    Debug::LogError("RandomItemGenerator: '" + gameObject()->name() + "' has no item in any tier");
    return nullptr;
}

GameObject* RandomItemGenerator::GetRandomMPItem() { return Draw(true); }
GameObject* RandomItemGenerator::GetRandomSPItem() { return Draw(false); }

}  // namespace kw
