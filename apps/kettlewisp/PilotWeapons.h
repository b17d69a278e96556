// The headless match's crossbow shot: once the walk is over, a local toddler takes the level's crossbow,
// aims and shoots it by the bound keys; every peer logs where each bolt stuck on its own copy. The match
// goes on until this peer has seen a bolt stick (or the wait has timed out).
#pragma once

#include <set>

namespace kw {

class World;
class GameObject;

class PilotWeapons {
public:
    // Called once a frame while the match plays, with the World current; `busy` is whether the walk still
    // runs. True while the walk runs or no bolt has yet been seen sticking here.
    bool Step(World& world, bool busy);

private:
    enum class Phase { Walking, Taking, Aiming, Shooting, Done };
    Phase phase_ = Phase::Walking;
    float timer_ = 0.0f;
    float elapsed_ = 0.0f;
    bool seenBolt_ = false;
    bool gaveUp_ = false;
    std::set<const GameObject*> reported_;
};

}  // namespace kw
