// Physics benchmarks. physics/step_bodies/500 (our World's fixed step) is quoted against
// physics/step_bullet_raw/500 (the same bodies, shapes, joints and settings on a bare Bullet world);
// both run the same fixed number of steps from the same start, so they simulate the same motion.
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/core/Core.h"
#include "platform/core/TypeBuilder.h"
#include "platform/physics/Physics.h"
#include "platform/physics/PhysicsSystem.h"

namespace kw {
// Describes one scene of loose bodies and ragdolls as plain data, builds it in our World or in a
// bare Bullet world, and times the steps of each. MakeScene produces the SceneSpec; BuildOurs and
// BuildRaw walk its bodies in order and then its joints, which refer to bodies by index. A change
// to shapes, masses, friction, damping or limits has to reach both builders, or the two step
// figures stop being comparable. Raycasts uses our World alone and queries the pile without
// stepping it during the timing. The random generators have fixed seeds, so a rerun builds the
// same scene and casts the same rays.
void RegisterAllTypes(TypeRegistry& registry);
}

using namespace kw;

namespace {

// The 500 in the benchmark names counts just these. With eight ragdolls of 11 bodies and 10
// joints, the scene has 588 bodies and 80 joints.
constexpr int kLooseBodies = 500;
constexpr int kRagdolls = 8;
constexpr int kWarmupSteps = 30;
// Passed to Iterations, so both benchmarks cover the same 6 s of motion after 0.6 s of warm-up. If
// the library chose the count, a faster build would run further into the settled pile.
constexpr int kMeasuredSteps = 300;
constexpr float kDt = 0.02f;

// The scene as data, built into either world.
struct BodySpec {
    enum Shape { Box, Sphere, Capsule } shape;
    // A capsule's height runs from end to end, caps included. Its direction is an axis number kept
    // as a float: 0 for x, 1 for y, 2 for z.
    Vector3 dims;  // box size; sphere (radius); capsule (radius, height, direction)
    // In world space, even for a body that has a parent.
    Vector3 pos;
    float mass;
    // An index into SceneSpec::bodies. It must be lower than the body's own index, because
    // BuildOurs looks the parent up among the objects made so far. The Bullet build ignores it.
    int parent;  // hierarchy parent in our world (-1 for a root)
};
struct JointSpec {
    int body, connected;
    Vector3 anchor;  // in the body's local frame
    Vector3 axis, swingAxis;
    // In degrees. The twist has separate lower and upper bounds, while each swing is one angle
    // allowed to both sides.
    float lowTwist, highTwist, swing1, swing2;
};
struct SceneSpec {
    std::vector<BodySpec> bodies;
    std::vector<JointSpec> joints;
};

SceneSpec MakeScene() {
    SceneSpec s;
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> jitter(-0.1f, 0.1f);
    for (int i = 0; i < kLooseBodies; ++i) {
        // Fills five layers of 10 by 10. Body 237 gets x = 7, z = 3, y = 2, which puts it near
        // (3.25, 3.2, -1.95), and 237 % 3 = 0 makes it a box.
        int x = i % 10, z = (i / 10) % 10, y = i / 100;
        // Neighbours stay at least 1.1 apart after the jitter, and the longest shape measures 1.0,
        // so no two loose bodies overlap at the start.
        Vector3 p{(x - 4.5f) * 1.3f + jitter(rng), 0.6f + y * 1.3f, (z - 4.5f) * 1.3f + jitter(rng)};
        switch (i % 3) {
            case 0: s.bodies.push_back({BodySpec::Box, {0.8f, 0.8f, 0.8f}, p, 1.0f, -1}); break;
            case 1: s.bodies.push_back({BodySpec::Sphere, {0.4f, 0, 0}, p, 1.0f, -1}); break;
            default: s.bodies.push_back({BodySpec::Capsule, {0.3f, 1.0f, 2}, p, 1.0f, -1}); break;
        }
    }
    // Humanoids in a T pose: hips, chest, head, upper and lower arms, upper and lower legs.
    for (int r = 0; r < kRagdolls; ++r) {
        // The ragdolls start above the pile, whose top is near 6.2, and 2.5 apart, which is more
        // than the 1.7 their outstretched arms span.
        Vector3 o{(r - 3.5f) * 2.5f, 10.0f, 0};
        int base = static_cast<int>(s.bodies.size());
        // Takes and returns indices counted from this ragdoll's hips and adds base when storing
        // them. In the second ragdoll base is 511, so the chest is body 512 with parent 511.
        auto add = [&](BodySpec::Shape sh, Vector3 dims, Vector3 local, float mass, int parent) {
            s.bodies.push_back({sh, dims, o + local, mass, parent < 0 ? -1 : base + parent});
            return static_cast<int>(s.bodies.size()) - 1 - base;
        };
        int hips = add(BodySpec::Box, {0.35f, 0.2f, 0.2f}, {0, 1.0f, 0}, 10, -1);
        int chest = add(BodySpec::Box, {0.4f, 0.35f, 0.22f}, {0, 1.35f, 0}, 12, hips);
        int head = add(BodySpec::Sphere, {0.12f, 0, 0}, {0, 1.7f, 0}, 4, chest);
        int ual = add(BodySpec::Capsule, {0.06f, 0.3f, 0}, {-0.38f, 1.45f, 0}, 2, chest);
        int lal = add(BodySpec::Capsule, {0.05f, 0.3f, 0}, {-0.7f, 1.45f, 0}, 1.5f, ual);
        int uar = add(BodySpec::Capsule, {0.06f, 0.3f, 0}, {0.38f, 1.45f, 0}, 2, chest);
        int lar = add(BodySpec::Capsule, {0.05f, 0.3f, 0}, {0.7f, 1.45f, 0}, 1.5f, uar);
        int ull = add(BodySpec::Capsule, {0.08f, 0.42f, 1}, {-0.12f, 0.68f, 0}, 7, hips);
        int lll = add(BodySpec::Capsule, {0.06f, 0.42f, 1}, {-0.12f, 0.24f, 0}, 4, ull);
        int ulr = add(BodySpec::Capsule, {0.08f, 0.42f, 1}, {0.12f, 0.68f, 0}, 7, hips);
        int llr = add(BodySpec::Capsule, {0.06f, 0.42f, 1}, {0.12f, 0.24f, 0}, 4, ulr);
        // The swing axis is fixed at z. The axes passed below lie along x or y, so the cross
        // product in BuildRaw never comes out as zero.
        auto joint = [&](int body, int to, Vector3 anchor, Vector3 axis, float lo, float hi, float s1, float s2) {
            s.joints.push_back({base + body, base + to, anchor, axis, {0, 0, 1}, lo, hi, s1, s2});
        };
        joint(chest, hips, {0, -0.17f, 0}, {0, 1, 0}, -20, 20, 30, 20);
        joint(head, chest, {0, -0.15f, 0}, {0, 1, 0}, -40, 40, 30, 30);
        joint(ual, chest, {0.17f, 0, 0}, {1, 0, 0}, -30, 30, 60, 60);
        // The elbow sits at x = -0.7 + 0.16 = -0.54, between the two arm capsules. Limits of 5 and
        // 80 degrees let it bend almost entirely one way, like a hinge; the knees use the same
        // pair.
        joint(lal, ual, {0.16f, 0, 0}, {1, 0, 0}, -10, 10, 5, 80);
        joint(uar, chest, {-0.17f, 0, 0}, {-1, 0, 0}, -30, 30, 60, 60);
        joint(lar, uar, {-0.16f, 0, 0}, {-1, 0, 0}, -10, 10, 5, 80);
        joint(ull, hips, {0, 0.22f, 0}, {0, -1, 0}, -20, 20, 60, 30);
        joint(lll, ull, {0, 0.22f, 0}, {0, -1, 0}, -5, 5, 5, 80);
        joint(ulr, hips, {0, 0.22f, 0}, {0, -1, 0}, -20, 20, 60, 30);
        joint(llr, ulr, {0, 0.22f, 0}, {0, -1, 0}, -5, 5, 5, 80);
    }
    return s;
}

// ---- our World ----

struct OurScene {
    // Declared before the world so that it is destroyed after it.
    std::unique_ptr<TypeRegistry> types;
    std::unique_ptr<World> world;
};

OurScene BuildOurs(const SceneSpec& spec) {
    OurScene o;
    o.types = std::make_unique<TypeRegistry>();
    RegisterAllTypes(*o.types);
    WorldConfig cfg;
    cfg.types = o.types.get();
    cfg.name = "bench";
    // Matches the time passed to Step, so that one Step(kDt) amounts to one physics step.
    cfg.fixedDeltaTime = kDt;
    o.world = std::make_unique<World>(cfg);
    World& w = *o.world;
    World::Scope scope(&w);
    GameObject* ground = w.CreateGameObject("Ground");
    ground->transform()->SetPosition({0, -0.5f, 0});
    // The size is the full extent, so the top of the ground lies at y = 0. It gets no Rigidbody
    // and stays put.
    ground->AddComponent<BoxCollider>()->SetSize({200, 1, 200});
    std::vector<GameObject*> objs;
    for (const BodySpec& b : spec.bodies) {
        Transform* parent = b.parent >= 0 ? objs[static_cast<size_t>(b.parent)]->transform() : nullptr;
        GameObject* g = w.CreateGameObject("Body", parent);
        // Set after parenting and as a world position, so the parent's offset is not added a
        // second time.
        g->transform()->SetPosition(b.pos);
        switch (b.shape) {
            case BodySpec::Box: g->AddComponent<BoxCollider>()->SetSize(b.dims); break;
            case BodySpec::Sphere: g->AddComponent<SphereCollider>()->SetRadius(b.dims.x); break;
            case BodySpec::Capsule: {
                auto* c = g->AddComponent<CapsuleCollider>();
                c->SetRadius(b.dims.x);
                c->SetHeight(b.dims.y);
                c->SetDirection(static_cast<int>(b.dims.z));
                break;
            }
        }
        g->AddComponent<Rigidbody>()->SetMass(b.mass);
        objs.push_back(g);
    }
    // A second pass, because a joint needs the Rigidbody of its connected body to exist already.
    for (const JointSpec& j : spec.joints) {
        auto* cj = objs[static_cast<size_t>(j.body)]->AddComponent<CharacterJoint>();
        cj->SetConnectedBody(objs[static_cast<size_t>(j.connected)]->GetComponent<Rigidbody>());
        cj->SetAnchor(j.anchor);
        cj->SetAxis(j.axis);
        cj->SetSwingAxis(j.swingAxis);
        cj->SetLowTwistLimit({j.lowTwist});
        cj->SetHighTwistLimit({j.highTwist});
        cj->SetSwing1Limit({j.swing1});
        cj->SetSwing2Limit({j.swing2});
    }
    return o;
}

// ---- the same on a bare Bullet world ----

struct RawScene {
    // Declaration order matters here: the world is constructed with pointers to the four objects
    // above it, so they must be built before it and destroyed after it.
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
    std::vector<std::unique_ptr<btCollisionShape>> shapes;
    std::unique_ptr<btCollisionObject> ground;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    std::vector<std::unique_ptr<btTypedConstraint>> joints;
    // The bodies, the ground and the joints are declared after the world and would be freed while
    // it still lists them, so they are taken out first. Joints go before bodies because removing a
    // joint also touches the two bodies it links.
    ~RawScene() {
        for (auto& j : joints) world.removeConstraint(j.get());
        for (auto& b : bodies) world.removeRigidBody(b.get());
        world.removeCollisionObject(ground.get());
    }
};

// Returns a pointer because the world refers to other members of RawScene by address, so the
// struct must not move.
std::unique_ptr<RawScene> BuildRaw(const SceneSpec& spec) {
    auto r = std::make_unique<RawScene>();
    r->world.setGravity(btVector3(0, -9.81f, 0));
    r->world.setForceUpdateAllAabbs(false);  // as in our world
    r->world.getSolverInfo().m_numIterations = 6;
    // Bullet takes half extents: this is the same 200 x 1 x 200 ground as in BuildOurs.
    r->shapes.push_back(std::make_unique<btBoxShape>(btVector3(100, 0.5f, 100)));
    r->ground = std::make_unique<btCollisionObject>();
    r->ground->setCollisionShape(r->shapes.back().get());
    r->ground->setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(0, -0.5f, 0)));
    r->ground->setFriction(0.6f);
    r->ground->setCollisionFlags(btCollisionObject::CF_STATIC_OBJECT);
    // Bullet skips a pair when neither object is active. With the ground marked asleep, bodies
    // resting on it can drop out of the work once they sleep too.
    r->ground->forceActivationState(ISLAND_SLEEPING);
    r->world.addCollisionObject(r->ground.get());
    // Bullet scales angular velocity by (1 - damping)^dt each step, so the damping is worked back
    // from the wanted factor. keep is 0.999 per step; over the 50 steps of a second that leaves
    // about 0.951, hence a damping of about 0.049.
    float keep = 1.0f - 0.05f * kDt;
    float angularDamping = 1.0f - std::pow(keep, 1.0f / kDt);
    for (const BodySpec& b : spec.bodies) {
        btCollisionShape* shape = nullptr;
        switch (b.shape) {
            case BodySpec::Box: shape = new btBoxShape(btVector3(b.dims.x, b.dims.y, b.dims.z) * 0.5f); break;
            case BodySpec::Sphere: shape = new btSphereShape(b.dims.x); break;
            case BodySpec::Capsule: {
                // Bullet's capsule height leaves out the caps, so both radii come off: radius 0.06
                // and height 0.3 leave 0.18. A height below the diameter gives 0, which is a
                // sphere.
                float cyl = std::max(0.0f, b.dims.y - 2 * b.dims.x);
                int dir = static_cast<int>(b.dims.z);
                if (dir == 0) shape = new btCapsuleShapeX(b.dims.x, cyl);
                else if (dir == 2) shape = new btCapsuleShapeZ(b.dims.x, cyl);
                else shape = new btCapsuleShape(b.dims.x, cyl);
                break;
            }
        }
        // From here on the scene owns the shape; the body just points to it.
        r->shapes.emplace_back(shape);
        btVector3 inertia;
        shape->calculateLocalInertia(b.mass, inertia);
        // There is no motion state, so the body takes its start pose from m_startWorldTransform
        // below.
        btRigidBody::btRigidBodyConstructionInfo ci(b.mass, nullptr, shape, inertia);
        ci.m_friction = 0.6f;
        ci.m_restitution = 0;
        ci.m_startWorldTransform = btTransform(btQuaternion::getIdentity(), btVector3(b.pos.x, b.pos.y, b.pos.z));
        auto body = std::make_unique<btRigidBody>(ci);
        body->setDamping(0, angularDamping);
        r->world.addRigidBody(body.get());
        r->bodies.push_back(std::move(body));
    }
    for (const JointSpec& j : spec.joints) {
        btRigidBody* a = r->bodies[static_cast<size_t>(j.body)].get();
        btRigidBody* b = r->bodies[static_cast<size_t>(j.connected)].get();
        Vector3 ax = j.axis.normalized();
        // Builds a right-handed frame with the twist axis as x and the swing axis as y. For axis
        // (1, 0, 0) and swing axis (0, 0, 1), z becomes (0, -1, 0) and y comes back as (0, 0, 1).
        Vector3 zAx = Vector3::Cross(ax, j.swingAxis).normalized();
        Vector3 yAx = Vector3::Cross(zAx, ax);
        btMatrix3x3 basis(ax.x, yAx.x, zAx.x, ax.y, yAx.y, zAx.y, ax.z, yAx.z, zAx.z);
        const Vector3& pa = spec.bodies[static_cast<size_t>(j.body)].pos;
        // Adding the anchor to the position without rotating it is valid because the bodies start
        // unrotated.
        btTransform jointWorld(basis, btVector3(pa.x + j.anchor.x, pa.y + j.anchor.y, pa.z + j.anchor.z));
        // Expresses one world frame in the space of each body, so the joint starts with no error
        // to correct.
        btTransform fa = a->getWorldTransform().inverse() * jointWorld;
        btTransform fb = b->getWorldTransform().inverse() * jointWorld;
        auto c = std::make_unique<btGeneric6DofSpring2Constraint>(*a, *b, fa, fb, RO_XYZ);
        auto rad = [](float d) { return d * 3.14159265f / 180.0f; };
        c->setLinearLowerLimit(btVector3(0, 0, 0));
        // Equal lower and upper limits lock the three linear axes, leaving just rotation.
        c->setLinearUpperLimit(btVector3(0, 0, 0));
        // Twist goes on x, swing1 on y and swing2 on z, following the frame above. An elbow gets
        // -10 to 10, -5 to 5 and -80 to 80 degrees, converted to radians.
        c->setAngularLowerLimit(btVector3(rad(j.lowTwist), -rad(j.swing1), -rad(j.swing2)));
        c->setAngularUpperLimit(btVector3(rad(j.highTwist), rad(j.swing1), rad(j.swing2)));
        // The flag turns off collision between the two linked bodies.
        r->world.addConstraint(c.get(), true);
        r->joints.push_back(std::move(c));
    }
    return r;
}

void StepBodies(benchmark::State& state) {
    SceneSpec spec = MakeScene();
    OurScene o = BuildOurs(spec);
    for (int i = 0; i < kWarmupSteps; ++i) o.world->Step(kDt);
    for (auto _ : state) o.world->Step(kDt);
    World::Scope scope(o.world.get());
    state.counters["bodies"] = static_cast<double>(o.world->System<PhysicsSystem>().bodyCount());
    state.counters["joints"] = static_cast<double>(o.world->System<PhysicsSystem>().jointCount());
}

void StepBulletRaw(benchmark::State& state) {
    SceneSpec spec = MakeScene();
    auto r = BuildRaw(spec);
    // With zero substeps Bullet takes a single step of exactly the given time and does no
    // accumulating or interpolating, so one call is one step, as in StepBodies.
    for (int i = 0; i < kWarmupSteps; ++i) r->world.stepSimulation(kDt, 0, kDt);
    for (auto _ : state) r->world.stepSimulation(kDt, 0, kDt);
    state.counters["bodies"] = static_cast<double>(r->bodies.size());
    state.counters["joints"] = static_cast<double>(r->joints.size());
}

void Raycasts(benchmark::State& state) {
    SceneSpec spec = MakeScene();
    OurScene o = BuildOurs(spec);
    // Lets the scene fall for 2 s before the rays are cast. It is not stepped again, so each pass
    // queries the same poses.
    for (int i = 0; i < 100; ++i) o.world->Step(kDt);
    World::Scope scope(o.world.get());
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<std::pair<Vector3, Vector3>> rays;
    for (int i = 0; i < 10000; ++i) {
        Vector3 from{u(rng) * 8, 6 + u(rng) * 4, u(rng) * 8};
        Vector3 dir{u(rng) * 0.5f, -1, u(rng) * 0.5f};
        // Replaces the downward direction for 2500 of the 10000 rays.
        if (i % 4 == 0) dir = {u(rng), u(rng) * 0.2f, u(rng)};  // some sideways through the pile
        rays.emplace_back(from, dir);
    }
    int hits = 0;
    for (auto _ : state) {
        // Reset for each pass, so the counter reports the hits of one pass, not a running total.
        hits = 0;
        RaycastHit hit;
        for (const auto& [from, dir] : rays) hits += Physics::Raycast(from, dir, hit, 30.0f);
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hits"] = hits;
}

}  // namespace

BENCHMARK(StepBodies)->Name("physics/step_bodies/500")->Iterations(kMeasuredSteps)->Unit(benchmark::kMicrosecond);
BENCHMARK(StepBulletRaw)->Name("physics/step_bullet_raw/500")->Iterations(kMeasuredSteps)->Unit(benchmark::kMicrosecond);
BENCHMARK(Raycasts)->Name("physics/raycasts/10000")->Unit(benchmark::kMillisecond);
