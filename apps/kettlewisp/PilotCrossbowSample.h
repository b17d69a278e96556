// The first-person crossbow sample played headless: when the loaded scene holds the sample's bow, the
// pilot aims with the right mouse button, shoots, clicks again while the bow reloads (which does nothing)
// and shoots once more when it is loaded; the sample's scripts log what happens.
#pragma once

namespace kw {

class World;

class PilotCrossbowSample {
public:
    // Whether the current scene of `world` is the sample's.
    static bool Wanted(World& world);
    // Called once a frame before the World steps, with `seconds` of the run gone.
    static void Step(World& world, float seconds);
};

}  // namespace kw
