/*
 * Plans a polygon corridor over the navigation mesh and turns it into a next corner, a direction
 * and a remaining distance. SearchPath resolves the destination and calls Plan, which fills the
 * Detour corridor; Follow then derives the reported values from it. Tick runs the searches that
 * are due, moves the object if allowed, and calls Follow again for the new position. The corridor
 * holds polygon references, so it is used only while its recorded version matches the mesh.
 */
#include "platform/nav/PathAgent.h"

#include <DetourNavMeshQuery.h>
#include <DetourPathCorridor.h>

#include "platform/core/TypeBuilder.h"
#include "platform/nav/NavMeshSystem.h"

namespace kw {

namespace {
// Half sizes of the box searched for the polygon under a start or end point.
constexpr Vector3 kSearchExtents{2.0f, 4.0f, 2.0f};
// Corners closer than this (horizontally) count as passed.
constexpr float kCornerReached = 0.05f;
// An agent this far from its corridor (knocked away, teleported) plans again.
constexpr float kOffCorridor = 2.0f;

// Height is ignored: (0, 5, 0) and (3, 0, 4) are 5 apart.
float HorizontalDistance(Vector3 a, Vector3 b) {
    float dx = a.x - b.x, dz = a.z - b.z;
    return std::sqrt(dx * dx + dz * dz);
}
}  // namespace

struct PathAgent::State {
    dtPathCorridor corridor;
    // Mesh versions count up from 0, so -1 matches no mesh.
    int meshVersion = -1;
    bool valid = false;
    State() { corridor.init(NavMesh::kMaxPathPolys); }
};

void PathSeeker::Reflect(TypeBuilder<PathSeeker>&) {}

// The agent's Tick would also pick up the waiting request; doing it here avoids the wait for the
// next fixed step.
void PathSeeker::OnEnable() {
    // Serve a request that waited while the seeker was off.
    if (PathAgent* agent = GetComponent<PathAgent>(); agent && agent->pathPending() && agent->isActiveAndEnabled())
        agent->SearchPath();
}

void PathAgent::Reflect(TypeBuilder<PathAgent>& t) {
    t.Field("target", &PathAgent::target);
    t.Field("destination", &PathAgent::destination);
    t.Field("repathRate", &PathAgent::repathRate);
    t.Field("maxSpeed", &PathAgent::maxSpeed);
    t.Field("canSearch", &PathAgent::canSearch);
    t.Field("canMove", &PathAgent::canMove);
    t.Field("endReachedDistance", &PathAgent::endReachedDistance);
    t.Method("SearchPath", &PathAgent::SearchPath);
}

PathAgent::PathAgent() : state_(std::make_unique<State>()) {}
PathAgent::~PathAgent() = default;

void PathAgent::OnEnable() { world()->System<NavMeshSystem>().AddAgent(this); }
void PathAgent::OnDisable() {
    if (NavMeshSystem* nav = world()->FindSystem<NavMeshSystem>()) nav->RemoveAgent(this);
}

// Only a seeker that exists and is disabled blocks; an agent without one plans by itself.
bool PathAgent::SeekerBlocks() const {
    const PathSeeker* seeker = GetComponent<PathSeeker>();
    return seeker && !seeker->enabled();
}

// A live target wins and overwrites destination, which Plan reads later. A non-finite target
// position is refused before that write, so the last destination survives.
bool PathAgent::ResolveDestination(Vector3& out, bool logErrors) {
    if (Transform* t = target.get()) {
        Vector3 p = t->position();
        if (!p.IsFinite()) {
            if (logErrors)
                world()->log().Error("PathAgent '" + name() + "': target '" + t->name() +
                                     "' has a non-finite position; search refused");
            return false;
        }
        destination = p;
    }
    if (!destination.IsFinite()) {
        // Never set and no target: nothing to plan for, which is not an error.
        bool unset = std::isinf(destination.x) && std::isinf(destination.y) && std::isinf(destination.z);
        if (logErrors && !unset) world()->log().Error("PathAgent '" + name() + "': destination is not finite; search refused");
        return false;
    }
    out = destination;
    return true;
}

void PathAgent::SearchPath() {
    World* w = world();
    if (!w) return;
    // Restarted before any check, so a refused search also waits a full period before the next
    // automatic one.
    sinceSearch_ = 0;
    Vector3 dest;
    if (!ResolveDestination(dest, true)) {
        pending_ = false;
        return;
    }
    if (SeekerBlocks()) {
        // The old path stays in use while the request waits.
        pending_ = true;
        return;
    }
    pending_ = false;
    Plan(w->System<NavMeshSystem>());
}

void PathAgent::ResetPath() {
    state_->valid = false;
    hasPath_ = false;
    complete_ = false;
    remaining_ = Mathf::Infinity;
    direction_ = {};
    steeringTarget_ = transform()->position();
    corners_.clear();
}

void PathAgent::OnMeshRebuilt() {
    // Keep the reported values (they belong to the last completed path) until the next search.
    state_->valid = false;
    state_->meshVersion = -1;
    // A full timer makes the next Tick search at once when automatic searches are on. With a
    // repathRate of 0 or less, a new path needs an explicit SearchPath.
    sinceSearch_ = repathRate > 0 ? repathRate : 0;
}

void PathAgent::Plan(NavMeshSystem& nav) {
    Vector3 start = transform()->position();
    // This call may rebuild the mesh and run OnMeshRebuilt on this agent, so it has to come before
    // the corridor and its version are stored.
    const NavMesh* mesh = nav.mesh();
    std::vector<unsigned int> polys;
    Vector3 sn, tn;
    bool complete = false;
    if (!start.IsFinite()) {
        world()->log().Error("PathAgent '" + name() + "': own position is not finite; search refused");
        return;
    }
    if (!mesh || !mesh->FindPolygonPath(start, destination, polys, sn, tn, complete, kSearchExtents)) {
        // A completed search without a path: nothing to follow.
        ResetPath();
        return;
    }
    reportedBadInput_ = false;
    float snp[3] = {sn.x, sn.y, sn.z}, tnp[3] = {tn.x, tn.y, tn.z};
    // reset places the corridor at the start polygon and point; setCorridor then supplies the
    // target and the full polygon list, whose first polygon must contain that point.
    state_->corridor.reset(polys.front(), snp);
    state_->corridor.setCorridor(tnp, polys.data(), static_cast<int>(polys.size()));
    state_->meshVersion = mesh->version();
    state_->valid = true;
    hasPath_ = true;
    complete_ = complete;
    Follow(nav);
}

void PathAgent::Follow(NavMeshSystem& nav) {
    const NavMesh* mesh = nav.mesh();
    // After a rebuild the old polygon references mean nothing to the new mesh, so the last
    // reported values are left as they are.
    if (!state_->valid || !mesh || mesh->version() != state_->meshVersion) return;
    Vector3 pos = transform()->position();
    if (!pos.IsFinite()) return;
    dtPathCorridor& c = state_->corridor;
    float p[3] = {pos.x, pos.y, pos.z};
    // Slides the corridor's position over the mesh surface towards the object and updates the
    // polygon list to match. The result can lag behind an object that left the mesh, which the
    // distance check below uses.
    c.movePosition(p, mesh->query(), mesh->filter());
    const float* cp = c.getPos();
    Vector3 onMesh{cp[0], cp[1], cp[2]};
    // Filling the timer requests a search on the next Tick instead of planning from inside Follow,
    // which Plan itself calls.
    if (HorizontalDistance(onMesh, pos) > kOffCorridor) sinceSearch_ = repathRate > 0 ? repathRate : sinceSearch_;

    float verts[NavMesh::kMaxCorners * 3];
    int n = 0;
    // The string pulling starts at the corridor position, so the first point returned is normally
    // that position and is dropped below.
    mesh->query()->findStraightPath(cp, c.getTarget(), c.getPath(), c.getPathCount(), verts, nullptr, nullptr, &n,
                                    NavMesh::kMaxCorners);
    corners_.clear();
    for (int i = 0; i < n; ++i) {
        Vector3 v{verts[3 * i], verts[3 * i + 1], verts[3 * i + 2]};
        // Corners already reached are dropped, except the end, which stays as the last point.
        if (corners_.empty() && i + 1 < n && HorizontalDistance(v, onMesh) < kCornerReached) continue;
        corners_.push_back(v);
    }
    if (corners_.empty()) corners_.push_back(onMesh);
    // Sums the legs from the mesh position through the corners: 3 m to the first and 4 m on to the
    // end gives 7.
    float d = Vector3::Distance(onMesh, corners_.front());
    for (size_t i = 1; i < corners_.size(); ++i) d += Vector3::Distance(corners_[i - 1], corners_[i]);
    remaining_ = d;
    steeringTarget_ = corners_.front();
    Vector3 flat{steeringTarget_.x - pos.x, 0.0f, steeringTarget_.z - pos.z};
    // Measured from the object's real position, not the mesh point, so it also steers back someone
    // pushed aside. With 0.15 m left and the default 0.2 m tolerance it is zero.
    direction_ = remaining_ <= endReachedDistance ? Vector3{} : flat.normalized();
}

void PathAgent::Tick(NavMeshSystem& nav, float dt) {
    // Covers a seeker that was enabled again while the request was waiting.
    if (pending_ && !SeekerBlocks()) SearchPath();
    sinceSearch_ += dt;
    // With a rate of 0.5 s and steps of 0.02 s, a search comes about every 25 steps. A pending
    // request holds automatic searches back until the seeker serves it.
    if (canSearch && repathRate > 0 && sinceSearch_ >= repathRate && !pending_ &&
        (target.get() || !std::isinf(destination.x))) {
        Vector3 dest;
        // Automatic searches report bad input once, until a search succeeds again.
        if (ResolveDestination(dest, !reportedBadInput_)) SearchPath();
        else {
            reportedBadInput_ = true;
            // Bad input is tried again after a full period, not at every step.
            sinceSearch_ = 0;
        }
    } else if (Transform* t = target.get()) {
        // Between searches destination still tracks the target, but the corridor keeps the old end
        // until the next search.
        if (t->position().IsFinite()) destination = t->position();
    }
    // A zero direction stops the object once it is within endReachedDistance.
    if (canMove && hasPath_ && maxSpeed > 0 && direction_ != Vector3{}) {
        Vector3 pos = transform()->position();
        Vector3 to = steeringTarget_ - pos;
        float step = maxSpeed * dt;
        float len = to.magnitude();
        // At 1 m/s and 0.02 s the step is 0.02 m: a corner 2 m away is approached by 0.02 m, one
        // 0.01 m away is hit exactly. The comparison also keeps a zero length out of the division.
        transform()->SetPosition(pos + (len <= step ? to : to * (step / len)));
    }
    // Runs even when canMove is off, since other code may have moved the object.
    Follow(nav);
}

}  // namespace kw
