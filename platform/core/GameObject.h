// Game objects and their transforms. The World owns every object; code keeps Handle<GameObject>.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/ComponentStore.h"
#include "platform/core/Math.h"

namespace kw {

class Transform : public Component {
    KW_COMPONENT(Transform, Component)

    Vector3 localPosition() const { return localPosition_; }
    Quaternion localRotation() const { return localRotation_; }
    Vector3 localScale() const { return localScale_; }
    Vector3 localEulerAngles() const { return localRotation_.eulerAngles(); }
    void SetLocalPosition(Vector3 p);
    void SetLocalRotation(Quaternion q);
    void SetLocalScale(Vector3 s);
    void SetLocalEulerAngles(Vector3 e) { SetLocalRotation(Quaternion::Euler(e)); }

    Vector3 position() const;
    Quaternion rotation() const;
    Vector3 eulerAngles() const { return rotation().eulerAngles(); }
    Vector3 lossyScale() const;
    void SetPosition(Vector3 p);
    void SetRotation(Quaternion q);
    void SetEulerAngles(Vector3 e) { SetRotation(Quaternion::Euler(e)); }
    void SetPositionAndRotation(Vector3 p, Quaternion q);

    Vector3 forward() const { return rotation() * Vector3::forward(); }
    Vector3 right() const { return rotation() * Vector3::right(); }
    Vector3 up() const { return rotation() * Vector3::up(); }
    void SetForward(Vector3 f) { SetRotation(Quaternion::LookRotation(f)); }

    Vector3 TransformPoint(Vector3 p) const;
    Vector3 InverseTransformPoint(Vector3 p) const;
    Vector3 TransformDirection(Vector3 d) const { return rotation() * d; }
    Vector3 InverseTransformDirection(Vector3 d) const { return Quaternion::Inverse(rotation()) * d; }
    Vector3 TransformVector(Vector3 v) const;
    void Translate(Vector3 delta, bool relativeToSelf = true);
    void Rotate(Vector3 euler, bool relativeToSelf = true);
    void Rotate(Vector3 axis, float degrees, bool relativeToSelf = true);
    void RotateAround(Vector3 point, Vector3 axis, float degrees);
    void LookAt(Vector3 worldPosition, Vector3 worldUp = Vector3::up());
    void LookAt(const Transform* target, Vector3 worldUp = Vector3::up());

    Transform* parent() const { return parent_; }
    // worldPositionStays keeps the world pose (local pose recomputed); false keeps the local pose.
    void SetParent(Transform* newParent, bool worldPositionStays = true);
    Transform* root() const;
    int childCount() const { return static_cast<int>(children_.size()); }
    Transform* GetChild(int index) const;
    const std::vector<Transform*>& children() const { return children_; }
    int GetSiblingIndex() const;
    void SetSiblingIndex(int index);
    void SetAsFirstSibling() { SetSiblingIndex(0); }
    void SetAsLastSibling() { SetSiblingIndex(1 << 30); }
    // Child by name, or by a path of names separated by "/" (inactive children included).
    Transform* Find(const std::string& path) const;
    bool IsChildOf(const Transform* other) const;
    void DetachChildren();

    // Set whenever this transform or one of its parents moves; cleared by whoever reads it.
    bool hasChanged() const { return hasChanged_; }
    void SetHasChanged(bool value);
    // Counts the changes of the world pose (this transform's or a parent's): a reader that kept the count
    // of its last read knows the pose is the same while the count is.
    uint32_t changeCount() const { return changeCount_; }

private:
    friend class World;
    friend class GameObject;
    // Invalidates the cached world pose here and below (every change of a local pose or a parent does).
    void MarkChanged();
    bool hasChanged_ = true;
    Vector3 localPosition_{};
    Quaternion localRotation_{};
    Vector3 localScale_{1, 1, 1};
    Transform* parent_ = nullptr;
    std::vector<Transform*> children_;
    // World pose, computed on the first read after a change by the same walk up the parents as an
    // uncached read, so a cached value has the same bits.
    enum : uint8_t { kPositionCached = 1, kRotationCached = 2, kScaleCached = 4 };
    mutable uint8_t cached_ = 0;
    uint32_t changeCount_ = 0;
    mutable Vector3 worldPosition_{};
    mutable Quaternion worldRotation_{};
    mutable Vector3 worldScale_{1, 1, 1};
};

class GameObject : public Object {
public:
    // A new empty object in the current World's active scene.
    static GameObject* Create(const std::string& name = "New Game Object");

    const std::string& name() const { return name_; }
    void SetName(const std::string& n) { name_ = n; }
    const std::string& tag() const { return tag_; }
    void SetTag(const std::string& t) { tag_ = t; }
    bool CompareTag(const std::string& t) const { return tag_ == t; }
    int layer() const { return layer_; }
    void SetLayer(int l);
    bool activeSelf() const { return activeSelf_; }
    bool activeInHierarchy() const { return activeInHierarchy_; }
    void SetActive(bool value);
    Transform* transform() const { return transform_; }
    // Handle of the scene this object belongs to (the persistent scene for objects kept across loads).
    int sceneHandle() const;
    // True for objects of a loaded template (resources), which never run callbacks.
    bool isTemplate() const { return isTemplate_; }

    template <class T>
    T* AddComponent();
    Component* AddComponent(const TypeInfo* type);
    template <class T>
    T* GetComponent() const;
    Component* GetComponent(const std::string& typeName) const;
    template <class T>
    std::vector<T*> GetComponents() const;
    template <class T>
    T* GetComponentInChildren(bool includeInactive = false) const;
    template <class T>
    std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const;
    template <class T>
    T* GetComponentInParent(bool includeInactive = false) const;
    const std::vector<ComponentPtr>& components() const { return components_; }
    // Changes whenever a component is added to this object or removed from it: a list worked out from the
    // components holds while the number is the same.
    uint64_t componentsVersion() const { return componentsVersion_; }

    void SendMessage(const std::string& method, const Variant& arg = {}) const;

    // Look-ups through the current World: active objects only, first in creation order.
    static GameObject* Find(const std::string& nameOrPath);
    static GameObject* FindWithTag(const std::string& tag);
    static std::vector<GameObject*> FindGameObjectsWithTag(const std::string& tag);

private:
    friend class World;
    friend class Transform;
    friend class Component;
    Component* Attach(ComponentPtr c, const TypeInfo* type);
    template <class T>
    void CollectInChildren(std::vector<T*>& out, bool includeInactive, bool firstOnly) const;

    std::string name_;
    std::string tag_ = "Untagged";
    int layer_ = 0;
    bool activeSelf_ = true;
    bool activeInHierarchy_ = false;
    bool inWorld_ = false;  // false while a loader builds it and for templates
    bool isTemplate_ = false;
    int scene_ = 0;
    size_t objIndex_ = static_cast<size_t>(-1);  // position in the World's creation-order list
    Transform* transform_ = nullptr;
    std::vector<ComponentPtr> components_;
    uint64_t componentsVersion_ = 0;
};

const TypeInfo* LookupType(World* world, std::type_index t);
// A component built in the World's slab for its class (on the heap when there is no World).
ComponentPtr NewComponent(World* world, std::type_index t, size_t size, size_t align, Component* (*construct)(void*));
// The same for a registered class; null when the class cannot be created.
ComponentPtr NewComponent(World* world, const TypeInfo* type);

template <class T>
T* GameObject::AddComponent() {
    static_assert(std::is_base_of_v<Component, T>);
    ComponentPtr c = NewComponent(world(), typeid(T), sizeof(T), alignof(T),
                                  [](void* p) -> Component* { return new (p) T(); });
    return static_cast<T*>(Attach(std::move(c), LookupType(world(), typeid(T))));
}

template <class T>
T* GameObject::GetComponent() const {
    for (const auto& c : components_)
        if (auto* t = dynamic_cast<T*>(c.get())) return t;
    return nullptr;
}

template <class T>
std::vector<T*> GameObject::GetComponents() const {
    std::vector<T*> out;
    for (const auto& c : components_)
        if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
    return out;
}

template <class T>
void GameObject::CollectInChildren(std::vector<T*>& out, bool includeInactive, bool firstOnly) const {
    if (!includeInactive && !activeInHierarchy_ && !isTemplate_) return;
    for (const auto& c : components_) {
        if (auto* t = dynamic_cast<T*>(c.get())) {
            out.push_back(t);
            if (firstOnly) return;
        }
    }
    for (Transform* child : transform_->children_) {
        child->gameObject()->CollectInChildren(out, includeInactive, firstOnly);
        if (firstOnly && !out.empty()) return;
    }
}

template <class T>
T* GameObject::GetComponentInChildren(bool includeInactive) const {
    std::vector<T*> out;
    CollectInChildren(out, includeInactive, true);
    return out.empty() ? nullptr : out.front();
}

template <class T>
std::vector<T*> GameObject::GetComponentsInChildren(bool includeInactive) const {
    std::vector<T*> out;
    CollectInChildren(out, includeInactive, false);
    return out;
}

template <class T>
T* GameObject::GetComponentInParent(bool includeInactive) const {
    for (Transform* t = transform_; t; t = t->parent()) {
        GameObject* g = t->gameObject();
        if (!includeInactive && !g->activeInHierarchy_ && !g->isTemplate_) continue;
        if (T* c = g->GetComponent<T>()) return c;
    }
    return nullptr;
}

// Component forwards, defined here where GameObject is complete.
template <class T>
T* Component::GetComponent() const {
    return go_->GetComponent<T>();
}
template <class T>
T* Component::GetComponentInChildren(bool includeInactive) const {
    return go_->GetComponentInChildren<T>(includeInactive);
}
template <class T>
T* Component::GetComponentInParent(bool includeInactive) const {
    return go_->GetComponentInParent<T>(includeInactive);
}
template <class T>
std::vector<T*> Component::GetComponents() const {
    return go_->GetComponents<T>();
}
template <class T>
std::vector<T*> Component::GetComponentsInChildren(bool includeInactive) const {
    return go_->GetComponentsInChildren<T>(includeInactive);
}

}  // namespace kw
