// The headless match's population and fire: once the players are released each side lists what the level's
// spawner made (the server filled the level; the joiner received it), and the host lights a fire in the
// level's flammable room, whose spread each side reports from its own fire registry.
#pragma once

namespace kw {

class World;

class PilotPopulation {
public:
    // Called once a frame while the match plays, with the World current; `playing` is the time since the
    // players were released.
    static void Step(World& world, bool host, float playing);
};

}  // namespace kw
