// The headless match's steroid rip: the host's elder takes the steroids, steps up to the toddler and grabs
// it with the kick key; the grab animation rips it in half on both peers, and with no toddler left the elder
// wins. Both sides log the power-up and the rip as their own peer applies them.
#pragma once

namespace kw {

class World;

class PilotRip {
public:
    // Called once a frame while the match plays, with the World current; `host` plays the elder; `playing`
    // is the time since the players were released.
    static void Step(World& world, bool host, float playing);
};

}  // namespace kw
