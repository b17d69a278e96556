// The automatic toddler's throws in the headless match: it turns its view to the nearest item within
// reach, takes it with the interact key, turns to the elder, charges a full throw with the throw key and
// lets go, aiming high enough for the item to fly the distance. Both sides report every item that hits a
// character as their own physics sees it, and the host keeps the match open until the first throw has
// landed. With `untilElderDies` the toddler goes on taking and throwing the items in reach while the elder
// lives, and the host keeps the match open until she has died.
#pragma once

#include <set>
#include <string>

#include "platform/core/Core.h"

namespace kw {

class ItemManagerScript;
class ThrowableObject;
class World;

class PilotThrow {
public:
    explicit PilotThrow(bool untilElderDies) : untilElderDies_(untilElderDies) {}

    // Once a frame while the match plays, with the World current. True while the match must go on past
    // its play time: the first throw has not landed, or the elder lives and the throws go on until she dies.
    bool Step(World& world);

private:
    enum class Phase { Choose, Take, Charge, Flying, Done };
    void Say(World& world, const std::string& what) const;
    void ReportHits(World& world);
    // Turns the local player's orbit camera to look along `direction`.
    void Look(ItemManagerScript* player, Vector3 direction) const;
    ThrowableObject* NearestItem(ItemManagerScript* player) const;
    bool untilElderDies_;
    bool elderAlive_ = true;
    float sinceDeath_ = 0.0f;
    Phase phase_ = Phase::Choose;
    float timer_ = 0.0f;
    int frame_ = 0;
    std::string item_;
    std::set<std::string> watched_;
    std::set<std::string> skipped_;
    // Seconds since the first thrown item landed on this peer (negative before), and since the match began.
    float sinceLanding_ = -1.0f;
    float waited_ = 0.0f;
    Quaternion stance_;
};

}  // namespace kw
