// The headless match's punch: the elder walks up to the toddler and catches fire from the house, which
// knocks her down and out for a moment on every peer; the toddler steps beside her head and punches her;
// each side logs the knock-outs every peer gives her.
#pragma once

namespace kw {

class World;

class PilotPunch {
public:
    // Called once a frame while the match plays, with the World current; `host` plays the elder, the other
    // side the toddler; `playing` is the time since the players were released.
    static void Step(World& world, bool host, float playing);
};

}  // namespace kw
