// The headless match's kick: the toddler stands before the breakable door and the elder behind it, facing
// the door; once her kick can reach it she looks down at the toddler and presses the kick key (her
// interaction key as well, which leaves the door shut while she looks at the floor) and the toddler's
// ragdoll flies through the door. When the toddler is on its feet again it takes the grenade, turns to
// the elder and throws it at the floor before her.
// Every peer logs each state of its copy of the breakable door and the grenade going off, so both logs can
// be compared with the elder's health that the match pilot logs.
#pragma once

#include <string>

namespace kw {

class World;

class PilotKick {
public:
    // Called once a frame once this side's walk is over, with the World current; `host` plays the elder,
    // the other side the toddler. True while this side still waits for the grenade to go off (and has not
    // given up).
    bool Step(World& world, bool host);

private:
    enum class Stage { Placing, Kicking, LookingUp, Flying, Taking, Aiming, Throwing, Done };
    void Say(World& world, const std::string& what) const;
    void Watch(World& world);
    Stage stage_ = Stage::Placing;
    float stageTime_ = 0.0f;
    float elapsed_ = 0.0f;
    bool keyDown_ = false;
    std::string door_;
    std::string shownDoor_;
    std::string grenade_;
    bool wentOff_ = false;
    float sinceWentOff_ = 0.0f;
    bool gaveUp_ = false;
};

}  // namespace kw
