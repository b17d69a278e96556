// The headless match's door: once the walk is over, the toddler steps to the level's door key and takes it,
// steps to the locked door and holds the interact key on it until it opens, sending what its interaction
// sends. Every peer logs each state its copy of the door passes through, so both logs can be compared.
#pragma once

#include <string>

namespace kw {

class World;

class PilotDoors {
public:
    // Called once a frame while the match plays, with the World current and whether the players' walk is
    // still going on. True while this peer still waits for the locked door to open (and has not given up).
    bool Step(World& world, bool walking);

private:
    enum class Stage { Walking, Key, Door, Done };
    void Say(World& world, const std::string& what);
    void WatchDoor(World& world);
    Stage stage_ = Stage::Walking;
    float elapsed_ = 0.0f;
    float sinceWalk_ = 0.0f;
    float openFor_ = 0.0f;
    float stageTime_ = 0.0f;
    std::string door_;
    std::string shown_;
    bool opened_ = false;
    bool gaveUp_ = false;
};

}  // namespace kw
