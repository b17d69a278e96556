// Path following over the World's navigation mesh. A PathAgent plans (through the PathSeeker on its object,
// when there is one) towards its target or destination and reports the remaining distance and the
// direction to the next corner; it moves its object only when `canMove` is set.
#pragma once

#include <memory>
#include <vector>

#include "platform/core/Core.h"

namespace kw {

class NavMeshSystem;

// The search half of path finding. While it is disabled, path requests of the agent on its object wait
// (the agent's pathPending stays true) and are served once it is enabled again.
class PathSeeker : public Behaviour {
    KW_COMPONENT(PathSeeker, Behaviour)
    void OnEnable() override;
};

class PathAgent : public Behaviour {
    KW_COMPONENT(PathAgent, Behaviour)
    PathAgent();
    ~PathAgent() override;

    // A transform whose position becomes the destination at every search and tick.
    Handle<Transform> target;
    // Where to go; read and written directly. Not finite until set.
    Vector3 destination{Mathf::Infinity, Mathf::Infinity, Mathf::Infinity};
    // Seconds between automatic searches; 0 or less searches only on request.
    float repathRate = 0.5f;
    // Speed when the agent moves its object (canMove).
    float maxSpeed = 1.0f;
    // Automatic searches on or off.
    bool canSearch = true;
    // The agent moves its object's transform along the path at maxSpeed; off by default.
    bool canMove = false;
    // The end counts as reached within this distance (the direction then reads zero).
    float endReachedDistance = 0.2f;

    // Plans now from the object's position to the destination (or the target's position).
    void SearchPath();
    // A request waits for the seeker.
    bool pathPending() const { return pending_; }
    // Along the most recent completed path from the current position; +infinity before the first path
    // and after a search that found none.
    float remainingDistance() const { return remaining_; }
    // The next corner of the path; the agent's own position without a path.
    Vector3 steeringTarget() const { return steeringTarget_; }
    // Unit horizontal direction towards the next corner; zero without a path and at the end.
    Vector3 desiredDirection() const { return direction_; }
    bool hasPath() const { return hasPath_; }
    // The last search reached the destination itself (not only the nearest reachable point).
    bool pathComplete() const { return complete_; }
    bool reachedEndOfPath() const { return hasPath_ && remaining_ <= endReachedDistance; }
    // Remaining corners, the next one first.
    const std::vector<Vector3>& corners() const { return corners_; }
    // Forgets the current path (remaining distance +infinity, direction zero).
    void ResetPath();

    void OnEnable() override;
    void OnDisable() override;

    // Called by the navigation system once per fixed step.
    void Tick(NavMeshSystem& nav, float dt);
    // The mesh was rebuilt: polygon references are stale; the path is planned again.
    void OnMeshRebuilt();

private:
    struct State;
    bool ResolveDestination(Vector3& out, bool logErrors);
    void Plan(NavMeshSystem& nav);
    void Follow(NavMeshSystem& nav);
    bool SeekerBlocks() const;

    std::unique_ptr<State> state_;
    bool pending_ = false;
    bool hasPath_ = false;
    bool complete_ = false;
    bool reportedBadInput_ = false;
    float remaining_ = Mathf::Infinity;
    float sinceSearch_ = 0;
    Vector3 steeringTarget_{};
    Vector3 direction_{};
    std::vector<Vector3> corners_;
};

}  // namespace kw
