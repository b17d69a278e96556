#include "PilotMove.h"

#include <cstdio>

#include "online/GameManager.h"
#include "online/ItemManagerScript.h"
#include "platform/core/World.h"
#include "platform/input/Input.h"
#include "platform/net/NetworkTransform.h"
#include "platform/render/Camera.h"
#include "services/KeyBindings.h"

namespace kw {

namespace {
// How far the local player walks, and how long a pose must stay unchanged to count as arrived: on the
// owner's peer, and on the others, which see the pose only when it comes. The owner waits longest, since
// what it does next moves the player on: the others must have seen it stand still for their whole wait,
// and with --fast the two processes' clocks run at their own rates (a loaded host counts fewer seconds
// while the owner stands), so the owner waits several times the others' wait.
constexpr float kWalkDistance = 2.0f;
constexpr float kOwnStill = 3.0f;
constexpr float kOtherStill = 0.8f;
// A player counts as arrived only once it has left its start (the other peers' copies start there too).
constexpr float kLeftStart = 1.0f;
// After this long the walk stops waiting, so the match can end as it would without it.
constexpr float kGiveUpAfter = 20.0f;

std::string Where(Vector3 v) {
    char text[64];
    std::snprintf(text, sizeof text, "(%.2f, %.2f, %.2f)", v.x, v.y, v.z);
    return text;
}
}  // namespace

void PilotMove::NoteStarts() {
    for (const auto& e : GameManager::playersList())
        if (ItemManagerScript* p = e.value.get()) {
            Watch& w = watched_[e.key];
            w.start = w.last = p->transform()->position();
        }
}

void PilotMove::Say(World& world, const std::string& what) { world.log().Info("[pilot] " + what); }

bool PilotMove::Step(World& world) {
    if (gaveUp_) return false;
    elapsed_ += world.clock().deltaTime;
    ItemManagerScript* local = GameManager::FindLocalPlayer();
    InputSystem& keys = world.System<InputSystem>();
    if (!started_ && local) {
        started_ = true;
        from_ = local->transform()->position();
        // Straight ahead as the player's camera sees it, which is where the forward key walks.
        Vector3 ahead = local->cam.get() ? local->cam->transform()->forward() : local->transform()->forward();
        direction_ = Vector3(ahead.x, 0.0f, ahead.z).normalized();
        Say(world, "walking " + local->gameObject()->name() + " from " + Where(from_) + " towards " +
                       Where(from_ + direction_ * kWalkDistance));
        keys.PressKey(KeyBindings::ForwardKey());
        walking_ = true;
    }
    if (walking_ && local && Vector3::Dot(local->transform()->position() - from_, direction_) >= kWalkDistance) {
        keys.ReleaseKey(KeyBindings::ForwardKey());
        walking_ = false;
    }

    bool waiting = GameManager::playersList().size() < 2;
    for (const auto& e : GameManager::playersList()) {
        ItemManagerScript* p = e.value.get();
        NetworkTransform* sync = p ? p->GetComponent<NetworkTransform>() : nullptr;
        if (!sync) continue;
        // The start is where the copy stood when this peer first saw it: a slow peer's first pose from the
        // owner may already be the last one.
        auto [it, fresh] = watched_.try_emplace(e.key);
        Watch& w = it->second;
        if (fresh) w.start = w.last = p->transform()->position();
        if (!sync->hasPose()) {
            waiting = true;
            continue;
        }
        bool own = p == local;
        // The pose every peer agrees on: the one the owner sent last.
        Vector3 at = sync->lastPosition();
        if (w.arrived) continue;
        waiting = true;
        if (at == w.last) w.still += world.clock().deltaTime;
        else w.still = 0.0f;
        w.last = at;
        if ((own && walking_) || Vector3::Distance(at, w.start) < kLeftStart || w.still < (own ? kOwnStill : kOtherStill))
            continue;
        w.arrived = true;
        Say(world, e.key + " (" + p->gameObject()->tag() + ") arrived at " + Where(at));
    }
    if (waiting && elapsed_ > kGiveUpAfter) {
        Say(world, "stopped waiting for the players to arrive");
        if (walking_) keys.ReleaseKey(KeyBindings::ForwardKey());
        gaveUp_ = true;
        return false;
    }
    return waiting;
}

}  // namespace kw
