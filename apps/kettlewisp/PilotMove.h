// The headless match's walk: once the players are released, the local player walks a couple of metres
// ahead by the bound forward key, and each peer logs where every player arrived once its pose, as the
// position sync carries it to every peer, has come to rest.
#pragma once

#include <map>
#include <string>

#include "platform/core/Math.h"

namespace kw {

class World;

class PilotMove {
public:
    // Called once a frame while the match plays, with the World current. True while some player has not yet
    // been seen arriving (and the walk has not timed out).
    bool Step(World& world);

private:
    struct Watch {
        Vector3 start;
        Vector3 last;
        float still = 0.0f;
        bool arrived = false;
    };
    void Say(World& world, const std::string& what);
    bool walking_ = false;
    bool started_ = false;
    bool gaveUp_ = false;
    float elapsed_ = 0.0f;
    Vector3 from_;
    Vector3 direction_;
    std::map<std::string, Watch> watched_;
};

}  // namespace kw
