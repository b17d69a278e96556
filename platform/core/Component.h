// Components: the units of behaviour attached to game objects, with the engine callbacks the World calls.
#pragma once

#include <string>
#include <vector>

#include "platform/core/Object.h"
#include "platform/core/Reflection.h"
#include "platform/core/Routine.h"

namespace kw {

class Collider;
struct Collision;

class Component : public Object {
public:
    using Super = void;
    static constexpr const char* kTypeName = "Component";
    static void Reflect(TypeBuilder<Component>& type);

    GameObject* gameObject() const { return go_; }
    // Kept beside the object pointer: physics and scripts ask for it many times per step.
    Transform* transform() const { return transform_; }
    const std::string& name() const;
    const std::string& tag() const;
    bool CompareTag(const std::string& t) const;
    const TypeInfo* typeInfo() const { return type_; }
    const std::string& typeName() const;

    // Enabled flag; a disabled component gets no frame, fixed-step or after-frame callbacks.
    bool enabled() const { return enabled_; }
    void SetEnabled(bool value);
    bool isActiveAndEnabled() const;

    template <class T>
    T* GetComponent() const;
    template <class T>
    T* GetComponentInChildren(bool includeInactive = false) const;
    template <class T>
    T* GetComponentInParent(bool includeInactive = false) const;
    template <class T>
    std::vector<T*> GetComponents() const;
    template <class T>
    std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const;

    // Delayed calls of a registered method by name (scaled time). A delay of 0 or less runs next frame.
    void Invoke(const std::string& method, float delay);
    void Invoke(const std::string& method, float delay, const Variant& arg);
    void CancelInvoke(const std::string& method);
    void CancelInvoke();
    bool IsInvoking(const std::string& method) const;
    bool IsInvoking() const;

    // Routines run until done, until stopped, or until the object is deactivated or destroyed.
    RoutineId StartCoroutine(Routine routine);
    void StopCoroutine(RoutineId id);
    void StopAllCoroutines();

    // Calls a method by name on every component of this object that has it (disabled ones included).
    void SendMessage(const std::string& method, const Variant& arg = {}) const;

    // Engine callbacks.
    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void Start() {}
    virtual void Update() {}
    virtual void LateUpdate() {}
    virtual void FixedUpdate() {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}
    virtual void OnTransformParentChanged() {}
    virtual void OnApplicationQuit() {}
    // Contact callbacks (raised by the physics facility).
    virtual void OnTriggerEnter(Collider*) {}
    virtual void OnTriggerStay(Collider*) {}
    virtual void OnTriggerExit(Collider*) {}
    virtual void OnCollisionEnter(const Collision&) {}
    virtual void OnCollisionStay(const Collision&) {}
    virtual void OnCollisionExit(const Collision&) {}
    virtual void OnParticleCollision(GameObject*) {}
    // Root motion of an animator on this object; overriding it replaces the default application.
    virtual void OnAnimatorMove() {}

    bool started() const { return started_; }
    bool awoken() const { return awoken_; }

private:
    friend class World;
    friend class GameObject;
    // The flags first: they fill the padding at the end of Object, next to the virtual table pointer that a
    // frame list reads together with `started_`.
    bool enabled_ = true;
    bool awoken_ = false;
    bool started_ = false;
    bool live_ = false;  // between OnEnable and OnDisable
    bool startQueued_ = false;
    GameObject* go_ = nullptr;
    Transform* transform_ = nullptr;  // the object's transform, which never changes
    const TypeInfo* type_ = nullptr;
    int listIndex_[3] = {-1, -1, -1};
};

// Components with the script callbacks. The enabled flag lives on Component so that colliders and
// renderers share it; Behaviour marks the script classes.
class Behaviour : public Component {
    KW_COMPONENT(Behaviour, Component)
};

}  // namespace kw

