#include "PilotCrossbowSample.h"

#include "items/CrossbowShoot.h"
#include "platform/core/World.h"
#include "platform/input/Input.h"

namespace kw {

namespace {

// Left clicks: a shot, one while the bow reloads, and one once it is loaded again.
constexpr float kClicks[] = {1.0f, 1.4f, 3.0f};
constexpr float kAimFrom = 0.5f;

}  // namespace

bool PilotCrossbowSample::Wanted(World& world) {
    World::Scope scope(&world);
    return !FindObjectsOfType<CrossbowShoot>().empty();
}

void PilotCrossbowSample::Step(World& world, float seconds) {
    InputSystem& input = world.System<InputSystem>();
    const int aim = 1;
    if (seconds >= kAimFrom && !input.GetKey(InputSystem::MouseKey(aim))) input.PressMouseButton(aim);
    bool click = false;
    for (float at : kClicks)
        if (seconds >= at && seconds < at + 0.05f) click = true;
    if (click) input.PressMouseButton(0);
    else if (input.GetKey(InputSystem::MouseKey(0))) input.ReleaseKey(InputSystem::MouseKey(0));
}

}  // namespace kw
