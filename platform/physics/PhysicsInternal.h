// Internal: the Bullet-side records of colliders, bodies and joints, the world that holds them, and what
// the .cpp files of the physics system share (bodies and shapes, joints, pairs and filtering, contacts,
// the step, queries).
#pragma once

#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/physics/Geometry.h"
#include "platform/physics/Physics.h"
#include "platform/physics/PhysicsSystem.h"

namespace kw::physics_detail {

struct BodyState;
struct ColliderState;
struct JointState;

// What the user pointer of every Bullet collision object points at.
struct ObjRec {
    enum Kind : uint8_t { Static, Trigger, Body } kind = Static;
    ColliderState* collider = nullptr;  // Static and Trigger: the collider of the object
    BodyState* body = nullptr;          // Body: the body; Trigger: its attached body, if any
};

// Whether the components of an object can hear contact callbacks (anything besides the physics
// components themselves), cached against the object's component count and its last component.
struct ListenCache {
    size_t count = static_cast<size_t>(-1);
    const Component* last = nullptr;
    bool listens = false;
    bool Get(GameObject* go);
};

struct ColliderState {
    Collider* col = nullptr;
    PhysicsSystem* sys = nullptr;  // the system that holds this record
    Transform* tf = nullptr;       // the collider's transform
    uint32_t seq = 0;  // enable order: the stable order of pairs and overlap results
    size_t index = 0;
    BodyState* body = nullptr;  // attached body (resolved at flush)
    bool trigger = false;
    bool valid = false;  // the shape was built
    bool dirty = false;
    bool hasIgnores = false;
    bool loggedBad = false;
    ShapeGeom geom;  // local geometry for queries
    std::unique_ptr<btCollisionShape> shape;
    std::unique_ptr<btTriangleIndexVertexArray> meshArray;
    std::unique_ptr<btCollisionObject> object;  // static colliders and triggers
    ObjRec rec;
    bool inWorld = false;
    int childIndex = -1;  // within the body's compound
    Frame local;          // collider frame in the body's Bullet frame (solids and attached triggers)
    Frame lastWorld;      // last world frame given to an own object
    // The transform's change count when lastWorld was last compared with it (an own object's frame is
    // read again only once the count moves).
    uint32_t seenChange = 0;
    bool seen = false;
    ListenCache listen;
};

struct BodyState {
    Rigidbody* rb = nullptr;
    Transform* tf = nullptr;  // the body's transform
    size_t index = 0;
    std::unique_ptr<btRigidBody> bt;
    std::unique_ptr<btCompoundShape> compound;
    std::unique_ptr<btSphereShape> placeholder;
    ObjRec rec;
    Frame offset;  // the Bullet frame in the object's frame
    std::vector<ColliderState*> members;  // every collider attached to this body
    std::vector<ColliderState*> solids;   // in compound child order
    std::vector<ColliderState*> triggers;
    std::vector<JointState*> joints;  // joints this body takes part in
    bool inWorld = false;
    bool dirty = false;
    bool hasMovePos = false, hasMoveRot = false;
    Vector3 movePos;
    Quaternion moveRot;
    Vector3 lastPos;  // object pose last read from or written to the transform
    Quaternion lastRot;
    // The transform's change count at the last read of its pose that left lastPos and lastRot as they
    // are; whoever sets them elsewhere clears `seen`.
    uint32_t seenChange = 0;
    bool seen = false;
    Vector3 preVel;  // linear velocity at the start of the step
    int depth = 0;
    ListenCache listen;
    bool Kinematic() const { return rb->isKinematic(); }
    bool Dynamic() const { return !rb->isKinematic(); }
};

struct JointState {
    Joint* joint = nullptr;
    size_t index = 0;
    std::unique_ptr<btGeneric6DofSpring2Constraint> c;
    btJointFeedback feedback;
    BodyState* a = nullptr;
    BodyState* b = nullptr;
    bool dirty = false;
    bool loggedBad = false;
    bool broken = false;  // broke under its break force; its component is being destroyed
    // The relative pose the joint holds, kept across remakes (kinematic changes, shape changes).
    bool haveRest = false;
    Handle<Rigidbody> restBody;
    Quaternion restRot;  // joint rotation in the connected body's object frame (world without one)
};

// One contact point of a pair, oriented for the pair's first collider.
struct RawContact {
    uint64_t key;
    ColliderState* a;
    ColliderState* b;
    Vector3 point;
    Vector3 normal;  // towards a
    float separation;
    float impulse;
    bool trigger;
};

struct PairRec {
    uint64_t key = 0;
    Handle<Collider> a, b;  // a has the lower enable order
    bool trigger = false;
    uint32_t first = 0, count = 0;  // contacts in the sorted contact list
    Vector3 relVelA;                // velocity of b minus a
    Vector3 impulseA;               // impulse on a
};

struct Event {
    enum Type : uint8_t { Enter, Stay, Exit } type;
    PairRec pair;
};

struct Impl {
    explicit Impl(PhysicsSystem* s);
    ~Impl();

    PhysicsSystem* sys;
    std::unique_ptr<btDefaultCollisionConfiguration> config;
    std::unique_ptr<btCollisionDispatcher> dispatcher;
    std::unique_ptr<btDbvtBroadphase> broadphase;
    std::unique_ptr<btSequentialImpulseConstraintSolver> solver;
    std::unique_ptr<btDiscreteDynamicsWorld> world;
    std::unique_ptr<btOverlapFilterCallback> filter;
    std::unique_ptr<btRigidBody> fixedBody;  // the other end of joints without a connected body
    Vector3 gravity{0, -9.81f, 0};

    std::vector<std::unique_ptr<ColliderState>> colliders;
    std::vector<std::unique_ptr<BodyState>> bodies;
    std::vector<std::unique_ptr<JointState>> joints;
    std::vector<ColliderState*> dirtyColliders;
    std::vector<BodyState*> dirtyBodies;
    std::vector<JointState*> dirtyJoints;
    std::vector<Handle<GameObject>> attachRoots;
    std::vector<BodyState*> order;  // write-back order, parents before children
    bool orderDirty = true;
    bool aabbStale = false;
    uint32_t nextSeq = 1;
    // Shapes and objects of removed colliders live until the next flush, as compounds may point at them.
    std::vector<std::unique_ptr<ColliderState>> graveyard;
    std::vector<std::unique_ptr<BodyState>> bodyGraveyard;

    // Per-pair ignoring by collider instance ids (lower first); kept while a collider is disabled.
    std::set<std::pair<uint64_t, uint64_t>> ignores;
    std::unordered_map<uint64_t, int> ignoreCount;
    // Moves whenever anything the pair filter reads may have changed (layers, the layer matrix, ignores,
    // shapes, bodies, joints): the filter's verdict on a pair is kept until then.
    uint32_t filterEpoch = 1;
    uint32_t seenLayerChanges = 0;
    void FilterChanged() { ++filterEpoch; }

    std::vector<RawContact> contacts;
    std::vector<PairRec> current, previous;
    std::vector<Event> events;
    // Scratch kept between steps so that gathering and telling the reports allocates nothing.
    std::vector<Event> laterEvents, delivering;
    Collision scratch;
    std::vector<std::pair<Handle<Joint>, float>> broken;  // joints that broke in the last step

    // Scratch for queries.
    struct QueryHit {
        ColliderState* cs;
        float fraction;
        Vector3 normal;
        Vector3 point;
        bool hasPoint;
    };
    std::vector<QueryHit> queryHits;

    bool Allowed(const ColliderState* a, const ColliderState* b) const;
    bool AnyAllowed(const ObjRec* r0, const ObjRec* r1) const;
    void DropPairsOf(const ColliderState* cs);
    btTransform WorldTransformOf(const ColliderState* cs) const;
};

btTransform ToBt(const Frame& f);
Frame FromBt(const btTransform& t);
inline btVector3 ToBt(Vector3 v) { return {v.x, v.y, v.z}; }
inline Vector3 FromBt(const btVector3& v) { return {float(v.x()), float(v.y()), float(v.z())}; }

inline ObjRec* RecOf(const btCollisionObject* o) { return o ? static_cast<ObjRec*>(o->getUserPointer()) : nullptr; }
inline bool HasBody(const ObjRec* r) { return r->kind == ObjRec::Body || r->body != nullptr; }
inline bool HasDynamicBody(const ObjRec* r) {
    const BodyState* b = r->kind == ObjRec::Body ? r->body : nullptr;
    return b && b->Dynamic();
}
inline BodyState* BodyOfRec(const ObjRec* r) { return r->kind == ObjRec::Body ? r->body : r->body; }

// The collider a contact point's shape index stands for (the child of a compound body).
inline ColliderState* ColliderOf(const ObjRec* r, int index) {
    if (r->kind != ObjRec::Body) return r->collider;
    const auto& s = r->body->solids;
    if (s.empty()) return nullptr;
    if (s.size() == 1) return s[0];
    if (index < 0 || static_cast<size_t>(index) >= s.size()) return nullptr;
    return s[static_cast<size_t>(index)];
}

// Removes the record at `i` by moving the last one into its place (records keep their index).
template <class T>
std::unique_ptr<T> TakeRecord(std::vector<std::unique_ptr<T>>& records, size_t i) {
    std::unique_ptr<T> owned = std::move(records[i]);
    if (i + 1 != records.size()) {
        records[i] = std::move(records.back());
        records[i]->index = i;
    }
    records.pop_back();
    return owned;
}

// An error about a component's physics data in the World's log.
void LogBad(World* w, const Component* c, const std::string& what);

// Queue a record for the next flush.
void MarkCollider(Impl& m, ColliderState* cs);
void MarkBody(Impl& m, BodyState* bs);
void MarkJoint(Impl& m, JointState* js);
// Wakes the bodies whose bounds touch an object's bounds.
void WakeAround(Impl& m, btCollisionObject* obj);
void RemoveJointConstraint(Impl& m, JointState* js);

// The narrow-phase dispatcher and broad-phase filter that apply layers, ignores and joint links.
std::unique_ptr<btCollisionDispatcher> MakeDispatcher(btCollisionConfiguration* config, Impl* impl);
std::unique_ptr<btOverlapFilterCallback> MakeOverlapFilter();

// Steps of the fixed step, in order.
void SortOrder(Impl& m);
int SyncIn(Impl& m, int minIterations);  // returns the solver iterations the bodies ask for
void CollectBrokenJoints(Impl& m);
void WriteBack(Impl& m, World* w);
void GatherReports(Impl& m);
// First part of the reports after the step: broken joints are told and destroyed.
void DeliverJointBreaks(Impl& m, World* w);

}  // namespace kw::physics_detail
