// The in-match automatic player's part for pickups and death. On the elder's side (the host) it looks at
// the level's health pickup and takes it once she has been hurt, and later has the server deal her the
// rest of her health through the relay's damage route. Both sides report what they see: the pickup used
// up and the elder's health after it, every elder dead and the toddlers' win, and the dead elder's
// spectator camera.
#pragma once

#include <string>

namespace kw {

class World;

class PilotPickups {
public:
    // Called once a frame while the match is played, with the seconds played so far.
    void Step(World& world, bool host, float playing, float playSeconds);

private:
    void TakeHealthPickup(World& world);
    void Report(World& world);
    // 0: not yet; 1: the interact key is down this frame; 2: released.
    int pickUpStage_ = 0;
    bool killed_ = false;
    bool pickupSeen_ = false;
    bool pickupGone_ = false;
    bool wonSaid_ = false;
    bool spectateSaid_ = false;
    std::string pickup_;
};

}  // namespace kw
