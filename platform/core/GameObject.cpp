/*
 * Keeps a tree of local poses, works out world poses from it on demand, and manages the component
 * list of a game object. An accepted pose change ends in MarkChanged, which drops the cached world
 * pose of the whole subtree; the next world read goes up the parents and fills the cache again.
 * World-space setters first convert their input through the parent chain, so the local pose stays
 * the single source of truth. Timed calls, coroutines and searches across objects are handed to
 * the World, which is also told after a parent, a layer or a component list has changed.
 */
#include "platform/core/GameObject.h"

#include <algorithm>

#include "platform/core/TypeBuilder.h"
#include "platform/core/World.h"

namespace kw {

void Transform::Reflect(TypeBuilder<Transform>&) {}

const std::string& Component::name() const { return go_->name(); }
const std::string& Component::tag() const { return go_->tag(); }
bool Component::CompareTag(const std::string& t) const { return go_->CompareTag(t); }
// Returns a reference, so the fallback for a component without type data has to be a static string
// that outlives the call.
const std::string& Component::typeName() const {
    static const std::string unknown = "Component";
    return type_ ? type_->name : unknown;
}
// go_ is null until GameObject::Attach sets it, so a component that is not attached yet counts as
// inactive.
bool Component::isActiveAndEnabled() const { return enabled_ && go_ && go_->activeInHierarchy(); }

// With a World the change goes through it and enabled_ is not written here; without one only the
// flag is stored.
void Component::SetEnabled(bool value) {
    if (enabled_ == value) return;
    if (World* w = world()) {
        w->SetComponentEnabled(this, value);
    } else {
        enabled_ = value;
    }
}

// The scheduling and coroutine forwards from here on use world() without a null test, so the
// component must already belong to a World.
void Component::Invoke(const std::string& method, float delay) { world()->ScheduleCall(this, method, delay, {}); }
void Component::Invoke(const std::string& method, float delay, const Variant& arg) {
    world()->ScheduleCall(this, method, delay, arg);
}
void Component::CancelInvoke(const std::string& method) { world()->CancelCalls(this, method); }
void Component::CancelInvoke() { world()->CancelCalls(this); }
bool Component::IsInvoking(const std::string& method) const { return world()->IsCallPending(this, method); }
bool Component::IsInvoking() const { return world()->IsAnyCallPending(this); }
RoutineId Component::StartCoroutine(Routine routine) { return world()->StartRoutine(this, std::move(routine)); }
void Component::StopCoroutine(RoutineId id) { world()->StopRoutine(id); }
void Component::StopAllCoroutines() { world()->StopRoutines(this); }
// Goes to the whole game object, so sibling components that have the method receive the call too,
// as does this one.
void Component::SendMessage(const std::string& method, const Variant& arg) const { go_->SendMessage(method, arg); }

// Every transform below is visited each time (no stop at an already marked subtree): readers such as the
// physics step compare change counts, which must move on every change.
void Transform::MarkChanged() {
    hasChanged_ = true;
    ++changeCount_;
    // Clears the position, rotation and scale bits together, because a change to any local value
    // of a parent can move, turn or scale everything below it.
    cached_ = 0;
    for (Transform* c : children_) c->MarkChanged();
}

void Transform::SetHasChanged(bool value) { hasChanged_ = value; }

void Transform::SetLocalPosition(Vector3 p) {
    // A NaN or infinity stored here would spread to the world pose of every descendant, so the old
    // value is kept and nothing is marked as changed.
    if (!p.IsFinite()) {
        Debug::LogError("Transform of '" + name() + "': refused a position that is not finite");
        return;
    }
    localPosition_ = p;
    MarkChanged();
}

void Transform::SetLocalRotation(Quaternion q) {
    if (!q.IsFinite()) {
        Debug::LogError("Transform of '" + name() + "': refused a rotation that is not finite");
        return;
    }
    // Rotate multiplies onto the stored value again and again; normalizing each time keeps
    // rounding errors from building up into a non-unit quaternion.
    localRotation_ = q.normalized();
    MarkChanged();
}

void Transform::SetLocalScale(Vector3 s) {
    if (!s.IsFinite()) {
        Debug::LogError("Transform of '" + name() + "': refused a scale that is not finite");
        return;
    }
    localScale_ = s;
    MarkChanged();
}

// Const, yet it writes the mutable cache on the first read after a change. Under an unrotated
// parent at (10,0,0) with scale 2, a local position of (1,0,0) gives (12,0,0).
Vector3 Transform::position() const {
    if (!(cached_ & kPositionCached)) {
        worldPosition_ = parent_ ? parent_->TransformPoint(localPosition_) : localPosition_;
        cached_ |= kPositionCached;
    }
    return worldPosition_;
}

Quaternion Transform::rotation() const {
    if (!(cached_ & kRotationCached)) {
        // The recursion fills the rotation cache of each parent on the way, so siblings read
        // afterwards stop at their parent.
        worldRotation_ = parent_ ? parent_->rotation() * localRotation_ : localRotation_;
        cached_ |= kRotationCached;
    }
    return worldRotation_;
}

// Multiplies the scales axis by axis and ignores rotation, so under a rotated parent with unequal
// axis scales the result is only an approximation.
Vector3 Transform::lossyScale() const {
    if (!(cached_ & kScaleCached)) {
        worldScale_ = parent_ ? Vector3::Scale(parent_->lossyScale(), localScale_) : localScale_;
        cached_ |= kScaleCached;
    }
    return worldScale_;
}

// Each level scales, then rotates, then translates, going from this transform up to the root.
// InverseTransformPoint undoes exactly this order.
Vector3 Transform::TransformPoint(Vector3 p) const {
    for (const Transform* t = this; t; t = t->parent_) p = t->localPosition_ + t->localRotation_ * Vector3::Scale(t->localScale_, p);
    return p;
}

// Leaves out the translation but keeps scale, unlike TransformDirection, which only rotates.
Vector3 Transform::TransformVector(Vector3 v) const {
    for (const Transform* t = this; t; t = t->parent_) v = t->localRotation_ * Vector3::Scale(t->localScale_, v);
    return v;
}

// An axis with zero scale has no inverse; it yields 0 instead of infinity or NaN. For example
// (6,4,5) divided by (2,0,1) gives (3,0,5).
static Vector3 SafeDivide(Vector3 a, Vector3 s) {
    return {s.x != 0 ? a.x / s.x : 0.0f, s.y != 0 ? a.y / s.y : 0.0f, s.z != 0 ? a.z / s.z : 0.0f};
}

Vector3 Transform::InverseTransformPoint(Vector3 p) const {
    // From the root down to this transform; deep chains fall back on the recursion.
    constexpr int kMaxDepth = 32;
    const Transform* chain[kMaxDepth];
    int n = 0;
    for (const Transform* t = this; t; t = t->parent_) {
        // Reached only when there are more than 32 transforms up to the root, so parent_ cannot be
        // null here. With 33, the parent's own chain is 32 long and fits the array, leaving just
        // this transform's step to apply.
        if (n == kMaxDepth) {
            Vector3 inParent = parent_->InverseTransformPoint(p);
            return SafeDivide(Quaternion::Inverse(localRotation_) * (inParent - localPosition_), localScale_);
        }
        chain[n++] = t;
    }
    while (n > 0) {
        const Transform* t = chain[--n];
        p = SafeDivide(Quaternion::Inverse(t->localRotation_) * (p - t->localPosition_), t->localScale_);
    }
    return p;
}

void Transform::SetPosition(Vector3 p) {
    if (!p.IsFinite()) {
        Debug::LogError("Transform of '" + name() + "': refused a position that is not finite");
        return;
    }
    // The local setter checks the value again, which matters because dividing by a tiny parent
    // scale can overflow a finite world position.
    SetLocalPosition(parent_ ? parent_->InverseTransformPoint(p) : p);
}

void Transform::SetRotation(Quaternion q) {
    if (!q.IsFinite()) {
        Debug::LogError("Transform of '" + name() + "': refused a rotation that is not finite");
        return;
    }
    // The world rotation is parent * local, so multiplying by the parent's inverse on the left
    // leaves the local part.
    SetLocalRotation(parent_ ? Quaternion::Inverse(parent_->rotation()) * q : q);
}

void Transform::SetPositionAndRotation(Vector3 p, Quaternion q) {
    // Both local values come from the parents alone, so one marking of the tree below does for both.
    bool positionOk = p.IsFinite();
    if (!positionOk) Debug::LogError("Transform of '" + name() + "': refused a position that is not finite");
    Vector3 localP = positionOk && parent_ ? parent_->InverseTransformPoint(p) : p;
    // A finite world position can still overflow when divided by a very small parent scale, so the
    // converted value is tested as well.
    if (positionOk && !localP.IsFinite()) {
        Debug::LogError("Transform of '" + name() + "': refused a position that is not finite");
        positionOk = false;
    }
    bool rotationOk = q.IsFinite();
    if (!rotationOk) Debug::LogError("Transform of '" + name() + "': refused a rotation that is not finite");
    Quaternion localQ = rotationOk && parent_ ? Quaternion::Inverse(parent_->rotation()) * q : q;
    if (rotationOk && !localQ.IsFinite()) {
        Debug::LogError("Transform of '" + name() + "': refused a rotation that is not finite");
        rotationOk = false;
    }
    // The two halves are accepted separately: a refused rotation does not hold back a good
    // position. changeCount_ goes up by one even when both are stored.
    if (positionOk) localPosition_ = localP;
    if (rotationOk) localRotation_ = localQ.normalized();
    if (positionOk || rotationOk) MarkChanged();
}

// A self-relative delta is rotated but not scaled, so its length is in world units whatever the
// scale of the object.
void Transform::Translate(Vector3 delta, bool relativeToSelf) {
    SetPosition(position() + (relativeToSelf ? TransformDirection(delta) : delta));
}

// Multiplying on the right turns about the object's own axes, on the left about the world axes.
void Transform::Rotate(Vector3 euler, bool relativeToSelf) {
    Quaternion r = Quaternion::Euler(euler);
    if (relativeToSelf) SetLocalRotation(localRotation_ * r);
    else SetRotation(r * rotation());
}

void Transform::Rotate(Vector3 axis, float degrees, bool relativeToSelf) {
    if (relativeToSelf) SetLocalRotation(localRotation_ * Quaternion::AngleAxis(degrees, axis));
    else SetRotation(Quaternion::AngleAxis(degrees, axis) * rotation());
}

void Transform::RotateAround(Vector3 point, Vector3 axis, float degrees) {
    Quaternion q = Quaternion::AngleAxis(degrees, axis);
    // Swings the offset from the pivot, then turns the object by the same amount. Half a turn
    // about the y axis through the origin takes (1,0,0) to (-1,0,0). Moving first is harmless,
    // since SetPosition leaves the rotation alone.
    SetPosition(point + q * (position() - point));
    SetRotation(q * rotation());
}

void Transform::LookAt(Vector3 worldPosition, Vector3 worldUp) {
    Vector3 d = worldPosition - position();
    // The limit is on the squared length, so it stands for a distance of about 1e-6.
    if (d.sqrMagnitude() < 1e-12f) return;  // a zero look direction leaves the rotation as it is
    SetRotation(Quaternion::LookRotation(d, worldUp));
}

void Transform::LookAt(const Transform* target, Vector3 worldUp) {
    if (target) LookAt(target->position(), worldUp);
}

Transform* Transform::root() const {
    const Transform* t = this;
    while (t->parent_) t = t->parent_;
    return const_cast<Transform*>(t);
}

Transform* Transform::GetChild(int index) const {
    if (index < 0 || index >= static_cast<int>(children_.size())) {
        Debug::LogError("Transform child out of bounds: " + std::to_string(index) + " of '" + name() + "'");
        return nullptr;
    }
    return children_[static_cast<size_t>(index)];
}

// A root has no sibling list, so its index is its place among the World's root objects of the same
// scene; 0 also serves as the answer when there is no World or no match.
int Transform::GetSiblingIndex() const {
    if (!parent_) {
        World* w = world();
        if (!w) return 0;
        auto roots = w->RootObjects(gameObject()->sceneHandle());
        for (size_t i = 0; i < roots.size(); ++i)
            if (roots[i] == gameObject()) return static_cast<int>(i);
        return 0;
    }
    auto& sib = parent_->children_;
    return static_cast<int>(std::find(sib.begin(), sib.end(), this) - sib.begin());
}

void Transform::SetSiblingIndex(int index) {
    if (!parent_) return;
    auto& sib = parent_->children_;
    sib.erase(std::find(sib.begin(), sib.end(), this));
    // Clamped after the erase, when size() is the last valid insert position. With three children
    // the list is down to two, so the huge index from SetAsLastSibling becomes 2 and appends.
    index = std::clamp(index, 0, static_cast<int>(sib.size()));
    sib.insert(sib.begin() + index, this);
}

// Takes one name per level: "Arm/Hand" looks for "Arm" among the children, then for "Hand" under
// it. Among siblings with the same name the first match is followed, with no return to try the
// others if the rest of the path fails there.
Transform* Transform::Find(const std::string& path) const {
    const Transform* cur = this;
    size_t start = 0;
    while (cur) {
        size_t slash = path.find('/', start);
        std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        const Transform* next = nullptr;
        for (Transform* c : cur->children_) {
            // Children waiting to be destroyed can still be in the list, so they are passed over
            // in favour of a live one with the same name.
            if (c->gameObject()->destroyPending()) continue;
            if (c->gameObject()->name() == part) { next = c; break; }
        }
        cur = next;
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return const_cast<Transform*>(cur);
}

// A transform counts as its own child here; SetParent relies on that to refuse parenting an object
// to itself.
bool Transform::IsChildOf(const Transform* other) const {
    for (const Transform* t = this; t; t = t->parent_)
        if (t == other) return true;
    return false;
}

void Transform::DetachChildren() {
    // SetParent erases from children_, which would invalidate a loop running over the list itself.
    auto copy = children_;
    for (Transform* c : copy) c->SetParent(nullptr, true);
}

void Transform::SetParent(Transform* newParent, bool worldPositionStays) {
    if (newParent == parent_) return;
    if (newParent && newParent->IsChildOf(this)) {
        Debug::LogError("Cannot parent '" + name() + "' under its own child '" + newParent->name() + "'");
        return;
    }
    // The world pose and the active state must be read before the links change, while they still
    // reflect the old parent.
    Vector3 wp = position();
    Quaternion wr = rotation();
    Vector3 ws = lossyScale();
    GameObject* go = gameObject();
    bool wasActive = go->activeInHierarchy();
    if (parent_) {
        auto& sib = parent_->children_;
        sib.erase(std::find(sib.begin(), sib.end(), this));
    }
    parent_ = newParent;
    if (newParent) {
        newParent->children_.push_back(this);
        // A child follows its root's scene.
        go->scene_ = newParent->gameObject()->scene_;
    }
    if (worldPositionStays) {
        // parent_ is already the new parent here. The fields are written directly so that the
        // single MarkChanged below covers all three. A world scale of 2 under a parent scaled by 4
        // becomes a local 0.5.
        localPosition_ = parent_ ? parent_->InverseTransformPoint(wp) : wp;
        localRotation_ = parent_ ? (Quaternion::Inverse(parent_->rotation()) * wr).normalized() : wr;
        localScale_ = parent_ ? SafeDivide(ws, parent_->lossyScale()) : ws;
    }
    // Must come before the World is told, or code run from there could read a world pose cached
    // under the old parent.
    MarkChanged();
    if (World* w = world()) w->OnParentChanged(go, wasActive);
}

GameObject* GameObject::Create(const std::string& name) {
    World* w = World::CurrentFor("GameObject.Create");
    return w ? w->CreateGameObject(name) : nullptr;
}

// Read from the root, because SetParent updates scene_ on the moved object alone and not on its
// descendants.
int GameObject::sceneHandle() const { return transform_->root()->gameObject()->scene_; }

void GameObject::SetLayer(int l) {
    if (l < 0 || l > 31) {
        Debug::LogError("A game object can only be in one layer. The layer needs to be in the range [0...31]");
        return;
    }
    if (layer_ == l) return;
    layer_ = l;
    if (World* w = world()) w->OnLayerChanged();
}

void GameObject::SetActive(bool value) {
    if (activeSelf_ == value) return;
    // Objects still being built by a loader, and templates, are not in the World yet; for them
    // only the flag is stored.
    if (World* w = world(); w && inWorld_) {
        w->SetObjectActive(this, value);
    } else {
        activeSelf_ = value;
    }
}

Component* GameObject::AddComponent(const TypeInfo* type) {
    if (!type || !type->factory) return nullptr;
    return Attach(NewComponent(world(), type), type);
}

Component* GameObject::Attach(ComponentPtr c, const TypeInfo* type) {
    Component* raw = c.get();
    // The back pointers must be in place before OnComponentAttached, since the component's own
    // accessors go through go_. The version also moves first, so a list cached against it is
    // already out of date by then.
    raw->go_ = this;
    raw->transform_ = transform_;
    raw->type_ = type;
    components_.push_back(std::move(c));
    ++componentsVersion_;
    if (World* w = world()) w->OnComponentAttached(raw);
    return raw;
}

Component* GameObject::GetComponent(const std::string& typeName) const {
    for (const auto& c : components_) {
        if (c->destroyPending() || !c->typeInfo()) continue;
        // Walks up the base types, so asking for a base class name also finds a component of a
        // derived class.
        for (const TypeInfo* t = c->typeInfo(); t; t = t->base)
            if (t->name == typeName) return c.get();
    }
    return nullptr;
}

void GameObject::SendMessage(const std::string& method, const Variant& arg) const {
    // Copy: a receiver may add or remove components.
    std::vector<Handle<Component>> targets;
    for (const auto& c : components_) targets.emplace_back(c.get());
    for (auto& h : targets) {
        // The handle yields null once an earlier receiver has destroyed this component. Components
        // added during the loop are not called.
        Component* c = h.get();
        if (!c || !c->typeInfo()) continue;
        const MethodInfo* m = c->typeInfo()->FindMethod(method);
        if (!m) continue;
        Variant converted;
        // Converted anew for each receiver, as their methods may take different argument kinds; a
        // mismatch skips that receiver and the rest still get the message.
        if (!ConvertVariant(arg, m->arg, converted)) {
            Debug::LogError("SendMessage " + method + " on '" + name_ + "': argument does not fit " + ArgKindName(m->arg));
            continue;
        }
        m->invoke(c, converted);
    }
}

GameObject* GameObject::Find(const std::string& nameOrPath) {
    World* w = World::CurrentFor("GameObject.Find");
    return w ? w->Find(nameOrPath) : nullptr;
}
GameObject* GameObject::FindWithTag(const std::string& tag) {
    World* w = World::CurrentFor("GameObject.FindWithTag");
    return w ? w->FindWithTag(tag) : nullptr;
}
std::vector<GameObject*> GameObject::FindGameObjectsWithTag(const std::string& tag) {
    World* w = World::CurrentFor("GameObject.FindGameObjectsWithTag");
    return w ? w->FindGameObjectsWithTag(tag) : std::vector<GameObject*>{};
}

}  // namespace kw
