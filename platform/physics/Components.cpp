// The component side of the physics facility: fields, setters with their checks, and the hand-over to
// the World's PhysicsSystem.
#include <cmath>
#include <fstream>
#include <sstream>

#include "platform/core/StateHash.h"
#include "platform/core/TypeBuilder.h"
#include "platform/core/World.h"
#include "platform/physics/MeshCodec.h"
#include "platform/physics/Physics.h"
#include "platform/physics/PhysicsSystem.h"
#include "platform/scene/SceneLoader.h"

namespace kw {

namespace {

// Setters end with "return Refuse(...)", so a refused value leaves the field as it was and the
// physics system hears nothing. The text goes to the world's own log when the component has a
// world, otherwise to the global debug log; a component without an object is named '?'.
void Refuse(const Component* c, const std::string& what) {
    std::string text = c->typeName() + " on '" + (c->gameObject() ? c->gameObject()->name() : std::string("?")) +
                       "': " + what + " (refused)";
    if (World* w = c->world()) w->log().Error(text);
    else Debug::LogError(text);
}

// The isfinite test drops NaN and both infinities; the comparison then drops zero and negative
// values.
bool PositiveFinite(float v) { return std::isfinite(v) && v > 0.0f; }
// Exact, so that setting the same value every frame costs nothing and any real change counts.
bool Same(Vector3 a, Vector3 b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// Null when the component is in no world. The callers that first test state_ use the result
// without a null check, so they rely on state_ being set only while the component has a world.
PhysicsSystem* SystemOf(const Component* c) {
    World* w = c->world();
    return w ? &w->System<PhysicsSystem>() : nullptr;
}

}  // namespace

// Points on a face count as inside. A NaN coordinate fails its comparisons, so such a point is
// never contained.
bool Bounds::Contains(Vector3 p) const {
    Vector3 lo = min(), hi = max();
    return p.x >= lo.x && p.x <= hi.x && p.y >= lo.y && p.y <= hi.y && p.z >= lo.z && p.z <= hi.z;
}

// Two boxes overlap only if their ranges overlap on all three axes. Touching counts: with x ranges
// 0..1 and 1..2 the test 1 >= 1 holds, so x does not separate them.
bool Bounds::Intersects(const Bounds& o) const {
    Vector3 a0 = min(), a1 = max(), b0 = o.min(), b1 = o.max();
    return a0.x <= b1.x && a1.x >= b0.x && a0.y <= b1.y && a1.y >= b0.y && a0.z <= b1.z && a1.z >= b0.z;
}

// Each axis is clamped by itself, so a point inside comes back unchanged. For a box from 0 to 1 on
// each axis, (2, 0.5, -1) gives (1, 0.5, 0).
Vector3 Bounds::ClosestPoint(Vector3 p) const {
    Vector3 lo = min(), hi = max();
    return {Mathf::Clamp(p.x, lo.x, hi.x), Mathf::Clamp(p.y, lo.y, hi.y), Mathf::Clamp(p.z, lo.z, hi.z)};
}

// Returns the first problem found, or an empty string for a usable mesh. A mesh with vertices and
// no triangles passes, because a convex collider needs only the vertices for its hull; Describe
// refuses it later for a non-convex one.
std::string MeshData::Validate() const {
    if (vertices.empty()) return "the mesh has no vertices";
    if (triangles.size() % 3 != 0) return "the triangle list is not a multiple of three";
    for (const Vector3& v : vertices)
        if (!v.IsFinite()) return "the mesh has a non-finite vertex";
    // The sign is tested before the cast, since a negative index turned into size_t would become a
    // huge number and the message would rest on wrap-around.
    for (int i : triangles)
        if (i < 0 || static_cast<size_t>(i) >= vertices.size()) return "a triangle index is out of range";
    return {};
}

// Everything is read into a local mesh and moved to the caller's only at the end, so a failed read
// leaves the old mesh whole and puts the reason in err. A missing "vertices" key is not an error
// here; Validate catches it as a mesh with no vertices. A missing "triangles" key is accepted.
bool ParseMeshJson(MeshData& mesh, const Json& j, std::string& err) {
    if (!j.is_object()) { err = "expected a mesh object or a mesh name, got " + JsonTypeName(j); return false; }
    MeshData out;
    if (auto it = j.find("vertices"); it != j.end()) {
        if (!it->is_array()) { err = "mesh vertices must be a list"; return false; }
        for (size_t i = 0; i < it->size(); ++i) {
            float f[3];
            // The element number is put in front of the reader's message, so a bad fifth entry is
            // reported as "vertices[4]: ...".
            if (!ReadFloats((*it)[i], f, 3, 3, err)) { err = "vertices[" + std::to_string(i) + "]: " + err; return false; }
            out.vertices.push_back({f[0], f[1], f[2]});
        }
    }
    if (auto it = j.find("triangles"); it != j.end()) {
        if (!it->is_array()) { err = "mesh triangles must be a list"; return false; }
        for (size_t i = 0; i < it->size(); ++i) {
            int index = 0;
            if (!ReadInteger((*it)[i], index, err)) { err = "triangles[" + std::to_string(i) + "]: " + err; return false; }
            out.triangles.push_back(index);
        }
    }
    if (std::string bad = out.Validate(); !bad.empty()) { err = bad; return false; }
    // The JSON read here carries no name, so the target's name is kept when its contents are
    // replaced.
    out.name = mesh.name;
    mesh = std::move(out);
    return true;
}

// The name becomes a path below the meshes folder of the asset root. Names containing ".." are
// refused so that they cannot climb out of that folder; a slash is allowed, so "props/crate" reads
// meshes/props/crate.json. On failure the caller's mesh is left alone.
bool LoadMeshAsset(MeshData& mesh, World& world, const std::string& name, std::string& err) {
    if (name.empty() || name.find("..") != std::string::npos) { err = "bad mesh name '" + name + "'"; return false; }
    std::string path = AssetRoot(world) + "/meshes/" + name + ".json";
    std::string text;
    if (!ReadFile(path, text)) { err = "mesh asset not found: " + path; return false; }
    // With exceptions turned off, the parser returns a discarded value for bad text instead of
    // throwing, which the next line tests.
    Json j = Json::parse(text, nullptr, false);
    if (j.is_discarded()) { err = "mesh asset is not valid JSON: " + path; return false; }
    MeshData out;
    if (!ParseMeshJson(out, j, err)) { err = path + ": " + err; return false; }
    // Must come after the parse, because ParseMeshJson carries over the name of the still unnamed
    // local mesh.
    out.name = name;
    mesh = std::move(out);
    return true;
}

// The field is registered by member pointer, not through SetIsTrigger, so the setter's early
// return and its notice to the physics system are not part of this entry.
void Collider::Reflect(TypeBuilder<Collider>& t) { t.Field("isTrigger", &Collider::isTrigger_); }

void Collider::SetIsTrigger(bool value) {
    if (isTrigger_ == value) return;
    isTrigger_ = value;
    ShapeChanged();
}

// A null state_ means the physics system holds nothing for this collider, so there is nothing to
// tell; the changed fields simply wait until the collider is added.
void Collider::ShapeChanged() {
    if (state_) SystemOf(this)->ColliderChanged(this);
}

// Without a world the collider is not added and nothing else here sets state_, which turns the
// later ShapeChanged and OnDisable calls into no-ops.
void Collider::OnEnable() {
    if (PhysicsSystem* s = SystemOf(this)) s->AddCollider(this);
}
void Collider::OnDisable() {
    if (state_) SystemOf(this)->RemoveCollider(this);
}
// Looks the system up with FindSystem, which may give null, since the world may have no physics
// system at this point. ForgetCollider runs even when state_ is null, so a collider that was
// disabled earlier is still forgotten, and it runs after the removal.
void Collider::OnDestroy() {
    if (PhysicsSystem* s = world() ? world()->FindSystem<PhysicsSystem>() : nullptr) {
        if (state_) s->RemoveCollider(this);
        s->ForgetCollider(this);
    }
}
// The owning body is the nearest one on this object or above it, so a new parent can mean a new
// body, or none at all.
void Collider::OnTransformParentChanged() {
    if (state_) SystemOf(this)->HierarchyChanged(gameObject());
}
// Takes out a collider that is still registered when it is deleted, so that the system does not
// keep a pointer to freed memory. The derived shape is already destroyed here, so RemoveCollider
// must not call the pure virtual kind() or read a box's or sphere's own fields.
Collider::~Collider() {
    if (state_ && world())
        if (PhysicsSystem* s = world()->FindSystem<PhysicsSystem>()) s->RemoveCollider(this);
}

void BoxCollider::Reflect(TypeBuilder<BoxCollider>& t) {
    t.Field("center", &BoxCollider::center_);
    t.Field("size", &BoxCollider::size_);
}
// The finite check has to come before the comparison: NaN is unequal even to itself, so Same would
// see a change every time and NaN would be stored.
void BoxCollider::SetCenter(Vector3 c) {
    if (!c.IsFinite()) return Refuse(this, "non-finite center " + c.ToString());
    if (Same(center_, c)) return;
    center_ = c;
    ShapeChanged();
}
// One bad component refuses the whole vector: (1, 0, 1) leaves all three old values in place.
// Passing here is not enough for a usable shape, as a zero scale on the object still makes
// Describe fail.
void BoxCollider::SetSize(Vector3 s) {
    if (!PositiveFinite(s.x) || !PositiveFinite(s.y) || !PositiveFinite(s.z))
        return Refuse(this, "box size must be positive and finite, got " + s.ToString());
    if (Same(size_, s)) return;
    size_ = s;
    ShapeChanged();
}

void SphereCollider::Reflect(TypeBuilder<SphereCollider>& t) {
    t.Field("center", &SphereCollider::center_);
    t.Field("radius", &SphereCollider::radius_);
}
void SphereCollider::SetCenter(Vector3 c) {
    if (!c.IsFinite()) return Refuse(this, "non-finite center " + c.ToString());
    if (Same(center_, c)) return;
    center_ = c;
    ShapeChanged();
}
// The radius is a local size. Describe multiplies it by the largest absolute scale, so 0.5 on an
// object scaled (1, 2, 3) becomes 1.5 in the world.
void SphereCollider::SetRadius(float r) {
    if (!PositiveFinite(r)) return Refuse(this, "sphere radius must be positive and finite, got " + FloatToText(r));
    if (radius_ == r) return;
    radius_ = r;
    ShapeChanged();
}

void CapsuleCollider::Reflect(TypeBuilder<CapsuleCollider>& t) {
    t.Field("center", &CapsuleCollider::center_);
    t.Field("radius", &CapsuleCollider::radius_);
    t.Field("height", &CapsuleCollider::height_);
    t.Field("direction", &CapsuleCollider::direction_);
}
void CapsuleCollider::SetCenter(Vector3 c) {
    if (!c.IsFinite()) return Refuse(this, "non-finite center " + c.ToString());
    if (Same(center_, c)) return;
    center_ = c;
    ShapeChanged();
}
// The radius is not compared with the height. Radius 1.5 with height 2 is accepted, and Describe
// then clamps the straight part, 1 - 1.5, to zero and treats the capsule as a ball of radius 1.5.
void CapsuleCollider::SetRadius(float r) {
    if (!PositiveFinite(r)) return Refuse(this, "capsule radius must be positive and finite, got " + FloatToText(r));
    if (radius_ == r) return;
    radius_ = r;
    ShapeChanged();
}
// The height counts both caps. Because radius and height are checked separately, they can be
// changed in either order without a passing combination being refused.
void CapsuleCollider::SetHeight(float h) {
    if (!PositiveFinite(h)) return Refuse(this, "capsule height must be positive and finite, got " + FloatToText(h));
    if (height_ == h) return;
    height_ = h;
    ShapeChanged();
}
// The range matters beyond this setter: Describe uses the number to index the scale vector, and
// AxisVec takes whatever is neither 0 nor 1 as z.
void CapsuleCollider::SetDirection(int axis) {
    if (axis < 0 || axis > 2) return Refuse(this, "capsule direction must be 0, 1 or 2, got " + std::to_string(axis));
    if (direction_ == axis) return;
    direction_ = axis;
    ShapeChanged();
}

void MeshCollider::Reflect(TypeBuilder<MeshCollider>& t) {
    t.Field("convex", &MeshCollider::convex_);
    t.Field("sharedMesh", &MeshCollider::mesh_);
}
// Whether the mesh can be convex is not checked here; a hull without volume shows up only when
// Describe builds it.
void MeshCollider::SetConvex(bool value) {
    if (convex_ == value) return;
    convex_ = value;
    ShapeChanged();
}
// An empty mesh skips Validate, which lets a caller clear the collider; Describe then reports that
// it has no mesh. The new mesh is not compared with the old one, so each accepted call counts as a
// change.
void MeshCollider::SetSharedMesh(MeshData mesh) {
    if (!mesh.empty()) {
        if (std::string bad = mesh.Validate(); !bad.empty()) return Refuse(this, bad);
    }
    mesh_ = std::move(mesh);
    ShapeChanged();
}

// Rigidbody fields and setters; the parts that talk to Bullet live in PhysicsMotion.cpp and
// PhysicsBodies.cpp.

void Rigidbody::Reflect(TypeBuilder<Rigidbody>& t) {
    t.Field("mass", &Rigidbody::mass_);
    t.Field("drag", &Rigidbody::drag_);
    t.Field("angularDrag", &Rigidbody::angularDrag_);
    t.Field("useGravity", &Rigidbody::useGravity_);
    t.Field("isKinematic", &Rigidbody::isKinematic_);
    t.Field("detectCollisions", &Rigidbody::detectCollisions_);
    t.Field("constraints", &Rigidbody::constraints_);
    t.Field("interpolation", &Rigidbody::interpolation_);
    t.Field("solverIterations", &Rigidbody::solverIterations_);
    t.Method("WakeUp", &Rigidbody::WakeUp);
    t.Method("Sleep", &Rigidbody::Sleep);
    // Velocities are not among the registered fields, so they are added to the state hash by hand;
    // two bodies in the same pose but moving differently then hash differently. The order of the
    // calls is part of the result. The leading plus turns the lambda into a plain function
    // pointer.
    HashStateWith(t, +[](const Rigidbody& b, StateHasher& h) {
        h.Vec(b.velocity());
        h.Vec(b.angularVelocity());
        h.Bool(b.isKinematic());
    });
}

// Zero is refused because Bullet takes a body of zero mass as one that cannot be moved;
// isKinematic_ is the field for a body not driven by forces.
void Rigidbody::SetMass(float m) {
    if (!PositiveFinite(m)) return Refuse(this, "mass must be positive and finite, got " + FloatToText(m));
    if (mass_ == m) return;
    mass_ = m;
    if (state_) SystemOf(this)->BodyChanged(this);
}
// Zero is allowed and means no damping. The isfinite test is needed for NaN, for which d < 0 is
// false.
void Rigidbody::SetDrag(float d) {
    if (!std::isfinite(d) || d < 0.0f) return Refuse(this, "drag must be finite and not negative, got " + FloatToText(d));
    if (drag_ == d) return;
    drag_ = d;
    if (state_) SystemOf(this)->BodyChanged(this);
}
void Rigidbody::SetAngularDrag(float d) {
    if (!std::isfinite(d) || d < 0.0f)
        return Refuse(this, "angular drag must be finite and not negative, got " + FloatToText(d));
    if (angularDrag_ == d) return;
    angularDrag_ = d;
    if (state_) SystemOf(this)->BodyChanged(this);
}
void Rigidbody::SetUseGravity(bool value) {
    if (useGravity_ == value) return;
    useGravity_ = value;
    if (state_) SystemOf(this)->BodyChanged(this);
}
void Rigidbody::SetIsKinematic(bool value) {
    if (isKinematic_ == value) return;
    isKinematic_ = value;
    if (state_) SystemOf(this)->BodyChanged(this);
}
void Rigidbody::SetDetectCollisions(bool value) {
    if (detectCollisions_ == value) return;
    detectCollisions_ = value;
    if (state_) SystemOf(this)->BodyChanged(this);
}
// Bits outside FreezeAll are dropped before the comparison, so a value that differs only in those
// bits is not taken for a change.
void Rigidbody::SetConstraints(RigidbodyConstraints c) {
    c = c & RigidbodyConstraints::FreezeAll;
    if (constraints_ == c) return;
    constraints_ = c;
    if (state_) SystemOf(this)->BodyChanged(this);
}
// Both ends are accepted. The number is only stored: unlike the setters above, this one does not
// call BodyChanged.
void Rigidbody::SetSolverIterations(int n) {
    if (n < 1 || n > 255) return Refuse(this, "solver iterations must be 1..255, got " + std::to_string(n));
    solverIterations_ = n;
}

void Rigidbody::OnEnable() {
    if (PhysicsSystem* s = SystemOf(this)) s->AddBody(this);
}
void Rigidbody::OnDisable() {
    if (state_) SystemOf(this)->RemoveBody(this);
}
// Does nothing if the body was never added. Unlike a collider, a body has no separate forget step.
void Rigidbody::OnDestroy() {
    if (state_) SystemOf(this)->RemoveBody(this);
}
void Rigidbody::OnTransformParentChanged() {
    if (state_) SystemOf(this)->HierarchyChanged(gameObject());
}
// The last chance to unregister a body that is still in the system, before its memory goes away.
Rigidbody::~Rigidbody() {
    if (state_ && world())
        if (PhysicsSystem* s = world()->FindSystem<PhysicsSystem>()) s->RemoveBody(this);
}

// Lets a limit be written as a bare number or as an object. The two differ in what they leave
// alone: 30 changes only v.limit and keeps the other two values, while {"limit": 30} starts from a
// fresh SoftJointLimit, so bounciness and contactDistance go back to their defaults.
template <>
struct FieldCodec<SoftJointLimit> {
    static bool Read(SoftJointLimit& v, const Json& j, FieldContext&, std::string& err) {
        if (j.is_number()) return ReadFloat(j, v.limit, err);
        if (!j.is_object()) { err = "expected a limit number or {\"limit\": ...}, got " + JsonTypeName(j); return false; }
        SoftJointLimit out;
        // Pairs each key with the field it fills. Missing keys are skipped and unknown keys are
        // ignored without an error.
        for (auto [key, dst] : {std::pair{"limit", &out.limit}, std::pair{"bounciness", &out.bounciness},
                                std::pair{"contactDistance", &out.contactDistance}}) {
            if (auto it = j.find(key); it != j.end()) {
                if (!ReadFloat(*it, *dst, err)) { err = std::string(key) + ": " + err; return false; }
            }
        }
        // The sign is not tested because angular limits are read here too and may be negative.
        if (!std::isfinite(out.limit)) { err = "limit must be finite"; return false; }
        v = out;
        return true;
    }
};

void Joint::Reflect(TypeBuilder<Joint>& t) {
    t.Field("connectedBody", &Joint::connectedBody_);
    t.Field("anchor", &Joint::anchor_);
    t.Field("connectedAnchor", &Joint::connectedAnchor_);
    t.Field("autoConfigureConnectedAnchor", &Joint::autoConfigureConnectedAnchor_);
    t.Field("axis", &Joint::axis_);
    t.Field("secondaryAxis", &Joint::secondaryAxis_);
    t.Field("breakForce", &Joint::breakForce_);
    t.Field("enableCollision", &Joint::enableCollision_);
}

// The setters for the connected body, anchors and axes pass true, since they move the frames the
// joint is built on. Those for motions, limits, break force and collision leave the flag at its
// default.
void Joint::Changed(bool reframe) {
    if (state_) SystemOf(this)->JointChanged(this, reframe);
}
// Both sides are compared as handles, so assigning the body already connected does not reframe the
// joint.
void Joint::SetConnectedBody(Rigidbody* body) {
    if (connectedBody_ == Handle<Rigidbody>(body)) return;
    connectedBody_ = body;
    Changed(true);
}
// There is no test for an equal value, so setting the same anchor again still reframes a live
// joint. The other anchor and axis setters work the same way.
void Joint::SetAnchor(Vector3 a) {
    if (!a.IsFinite()) return Refuse(this, "non-finite anchor " + a.ToString());
    anchor_ = a;
    Changed(true);
}
void Joint::SetConnectedAnchor(Vector3 a) {
    if (!a.IsFinite()) return Refuse(this, "non-finite connected anchor " + a.ToString());
    connectedAnchor_ = a;
    Changed(true);
}
void Joint::SetAutoConfigureConnectedAnchor(bool value) {
    autoConfigureConnectedAnchor_ = value;
    Changed(true);
}
// A squared length under 1e-12 means an axis shorter than 1e-6, too short to give a dependable
// direction. The axis is stored as given, not normalised: (0, 2, 0) stays (0, 2, 0).
void Joint::SetAxis(Vector3 a) {
    if (!a.IsFinite() || a.sqrMagnitude() < 1e-12f) return Refuse(this, "joint axis must be finite and non-zero");
    axis_ = a;
    Changed(true);
}
void Joint::SetSecondaryAxis(Vector3 a) {
    if (!a.IsFinite() || a.sqrMagnitude() < 1e-12f) return Refuse(this, "joint secondary axis must be finite and non-zero");
    secondaryAxis_ = a;
    Changed(true);
}
// NaN needs its own test because NaN <= 0 is false. Infinity is let through and gives a joint that
// no finite force can reach the limit of.
void Joint::SetBreakForce(float f) {
    if (std::isnan(f) || f <= 0.0f) return Refuse(this, "break force must be positive, got " + FloatToText(f));
    breakForce_ = f;
    Changed();
}
void Joint::SetEnableCollision(bool value) {
    enableCollision_ = value;
    Changed();
}
void Joint::OnEnable() {
    if (PhysicsSystem* s = SystemOf(this)) s->AddJoint(this);
}
void Joint::OnDisable() {
    if (state_) SystemOf(this)->RemoveJoint(this);
}
void Joint::OnDestroy() {
    if (state_) SystemOf(this)->RemoveJoint(this);
}
// Unregisters a joint that is deleted while still in the system, which would otherwise keep a
// dangling pointer.
Joint::~Joint() {
    if (state_ && world())
        if (PhysicsSystem* s = world()->FindSystem<PhysicsSystem>()) s->RemoveJoint(this);
}

void FixedJoint::Reflect(TypeBuilder<FixedJoint>&) {}

void ConfigurableJoint::Reflect(TypeBuilder<ConfigurableJoint>& t) {
    // Motions are read as 0 Locked, 1 Limited, 2 Free.
    t.Field("xMotion", &ConfigurableJoint::xMotion_);
    t.Field("yMotion", &ConfigurableJoint::yMotion_);
    t.Field("zMotion", &ConfigurableJoint::zMotion_);
    t.Field("angularXMotion", &ConfigurableJoint::angularXMotion_);
    t.Field("angularYMotion", &ConfigurableJoint::angularYMotion_);
    t.Field("angularZMotion", &ConfigurableJoint::angularZMotion_);
    t.Field("linearLimit", &ConfigurableJoint::linearLimit_);
    t.Field("lowAngularXLimit", &ConfigurableJoint::lowAngularXLimit_);
    t.Field("highAngularXLimit", &ConfigurableJoint::highAngularXLimit_);
    t.Field("angularYLimit", &ConfigurableJoint::angularYLimit_);
    t.Field("angularZLimit", &ConfigurableJoint::angularZLimit_);
}
// Fixes the numbering shared by motion and SetMotion: 0 to 2 are movement along x, y and z, 3 to 5
// rotation about them. Other numbers give null.
ConfigurableJointMotion* ConfigurableJoint::MotionSlot(int index) {
    switch (index) {
        case 0: return &xMotion_;
        case 1: return &yMotion_;
        case 2: return &zMotion_;
        case 3: return &angularXMotion_;
        case 4: return &angularYMotion_;
        case 5: return &angularZMotion_;
        default: return nullptr;
    }
}
// The const_cast only serves to reuse the one switch; the slot is read and not written. An index
// out of range reads as Free.
ConfigurableJointMotion ConfigurableJoint::motion(int index) const {
    ConfigurableJointMotion* m = const_cast<ConfigurableJoint*>(this)->MotionSlot(index);
    return m ? *m : ConfigurableJointMotion::Free;
}
// A bad index is ignored without a word, while a bad motion value is logged. The value is checked
// because an enum can be cast from a number it does not name, such as 7.
void ConfigurableJoint::SetMotion(int index, ConfigurableJointMotion m) {
    ConfigurableJointMotion* slot = MotionSlot(index);
    if (!slot) return;
    if (static_cast<int>(m) < 0 || static_cast<int>(m) > 2) return Refuse(this, "unknown joint motion");
    if (*slot == m) return;
    *slot = m;
    Changed();
}
// This limit is a distance, so a negative one is refused, whereas the angular setters below accept
// negative values.
void ConfigurableJoint::SetLinearLimit(SoftJointLimit l) {
    if (!std::isfinite(l.limit) || l.limit < 0) return Refuse(this, "linear limit must be finite and not negative");
    linearLimit_ = l;
    Changed();
}
void ConfigurableJoint::SetLowAngularXLimit(SoftJointLimit l) {
    if (!std::isfinite(l.limit)) return Refuse(this, "angular limit must be finite");
    lowAngularXLimit_ = l;
    Changed();
}
void ConfigurableJoint::SetHighAngularXLimit(SoftJointLimit l) {
    if (!std::isfinite(l.limit)) return Refuse(this, "angular limit must be finite");
    highAngularXLimit_ = l;
    Changed();
}
// Rotation about y and z has one limit each, not the low and high pair that x has.
void ConfigurableJoint::SetAngularYLimit(SoftJointLimit l) {
    if (!std::isfinite(l.limit)) return Refuse(this, "angular limit must be finite");
    angularYLimit_ = l;
    Changed();
}
void ConfigurableJoint::SetAngularZLimit(SoftJointLimit l) {
    if (!std::isfinite(l.limit)) return Refuse(this, "angular limit must be finite");
    angularZLimit_ = l;
    Changed();
}

void CharacterJoint::Reflect(TypeBuilder<CharacterJoint>& t) {
    t.Field("lowTwistLimit", &CharacterJoint::lowTwistLimit_);
    t.Field("highTwistLimit", &CharacterJoint::highTwistLimit_);
    t.Field("swing1Limit", &CharacterJoint::swing1Limit_);
    t.Field("swing2Limit", &CharacterJoint::swing2Limit_);
}
// As with the angular x limits, the low and high twist are checked for being finite but not
// against each other.
void CharacterJoint::SetLowTwistLimit(SoftJointLimit l) {
    if (!std::isfinite(l.limit)) return Refuse(this, "twist limit must be finite");
    lowTwistLimit_ = l;
    Changed();
}
void CharacterJoint::SetHighTwistLimit(SoftJointLimit l) {
    if (!std::isfinite(l.limit)) return Refuse(this, "twist limit must be finite");
    highTwistLimit_ = l;
    Changed();
}
void CharacterJoint::SetSwing1Limit(SoftJointLimit l) {
    if (!std::isfinite(l.limit)) return Refuse(this, "swing limit must be finite");
    swing1Limit_ = l;
    Changed();
}
void CharacterJoint::SetSwing2Limit(SoftJointLimit l) {
    if (!std::isfinite(l.limit)) return Refuse(this, "swing limit must be finite");
    swing2Limit_ = l;
    Changed();
}

// Lists the components that can be created. The base Collider is absent since its pure virtual
// kind() makes it impossible to instantiate. A new collider or joint type has to be added here to
// be known to the registry.
void RegisterPhysicsTypes(TypeRegistry& r) {
    r.Register<BoxCollider>();
    r.Register<SphereCollider>();
    r.Register<CapsuleCollider>();
    r.Register<MeshCollider>();
    r.Register<Rigidbody>();
    r.Register<FixedJoint>();
    r.Register<ConfigurableJoint>();
    r.Register<CharacterJoint>();
}

}  // namespace kw
