// The animator component: plays a controller's state machines (one per layer), holds the parameter values,
// moves the root by the states' motion models and fires animation events. Advanced once per frame by the
// AnimatorSystem after routines and before LateUpdate, on scaled time; everything it does follows from the
// parameters and the frame times, so every peer plays the same.
#pragma once

#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "platform/anim/AnimatorController.h"
#include "platform/core/Component.h"
#include "platform/core/World.h"

namespace kw {

class Animator;
class Animation;

// A snapshot of a layer's current or next state.
struct AnimatorStateInfo {
    int fullPathHash = 0;
    int shortNameHash = 0;
    int tagHash = 0;
    float normalizedTime = 0;  // whole part: completed loops
    float length = 0;          // seconds of one cycle at speed 1
    float speed = 1;
    float speedMultiplier = 1;
    bool loop = false;

    int nameHash() const { return fullPathHash; }
    // True for the short name ("Grounded Directional") or the full path ("Base Layer.Grounded Directional").
    bool IsName(std::string_view name) const;
    bool IsTag(std::string_view tag) const;
};

class Animator : public Behaviour {
    KW_COMPONENT(Animator, Behaviour)
public:
    static int StringToHash(std::string_view name) { return AnimatorStringToHash(name); }

    float speed = 1.0f;
    bool applyRootMotion = false;

    const AnimatorControllerRef& runtimeAnimatorController() const { return controller_; }
    // Replaces the controller: parameters return to their defaults and every layer to its default state.
    void SetRuntimeAnimatorController(AnimatorControllerRef controller);

    // Parameters. A missing controller or parameter logs a warning; a parameter of another type logs an
    // error; either way the call is refused (getters read 0 / false).
    void SetFloat(std::string_view name, float value);
    // Moves the value towards `value`, reaching it in about `dampTime` seconds (critically damped).
    void SetFloat(std::string_view name, float value, float dampTime, float deltaTime);
    void SetFloat(int id, float value);
    void SetFloat(int id, float value, float dampTime, float deltaTime);
    float GetFloat(std::string_view name) const;
    float GetFloat(int id) const;
    void SetBool(std::string_view name, bool value);
    void SetBool(int id, bool value);
    bool GetBool(std::string_view name) const;
    bool GetBool(int id) const;
    void SetInteger(std::string_view name, int value);
    void SetInteger(int id, int value);
    int GetInteger(std::string_view name) const;
    int GetInteger(int id) const;
    // A trigger stays set until a transition that tests it fires, or until it is reset.
    void SetTrigger(std::string_view name);
    void SetTrigger(int id);
    void ResetTrigger(std::string_view name);
    void ResetTrigger(int id);
    int parameterCount() const;

    // Layers.
    int layerCount() const;
    std::string GetLayerName(int layer) const;
    int GetLayerIndex(std::string_view name) const;
    float GetLayerWeight(int layer) const;
    void SetLayerWeight(int layer, float weight);

    // State queries. During a transition the current state is the source and the next state the destination;
    // otherwise the next state reads as empty (hashes 0).
    AnimatorStateInfo GetCurrentAnimatorStateInfo(int layer) const;
    AnimatorStateInfo GetNextAnimatorStateInfo(int layer) const;
    bool IsInTransition(int layer) const;
    bool HasState(int layer, int stateHash) const;

    // Jumps to a state at once (any transition is dropped). Layer -1 picks the first layer that has the
    // state; a normalised time of -infinity starts at 0. An unknown state logs and is refused.
    static constexpr float kNoTime = -std::numeric_limits<float>::infinity();
    void Play(std::string_view stateName, int layer = -1, float normalizedTime = kNoTime);
    void Play(int stateHash, int layer = -1, float normalizedTime = kNoTime);
    // Starts a transition to a state; the duration is in lengths of the current state, the offset a
    // normalised time of the destination.
    void CrossFade(std::string_view stateName, float normalizedTransitionDuration, int layer = -1,
                   float normalizedTimeOffset = 0.0f);
    void CrossFadeInFixedTime(std::string_view stateName, float transitionSeconds, int layer = -1,
                              float normalizedTimeOffset = 0.0f);

    // Root motion of the last advance, in world space (computed whether or not it is applied).
    Vector3 deltaPosition() const { return deltaPosition_; }
    Quaternion deltaRotation() const { return deltaRotation_; }
    Vector3 velocity() const { return velocity_; }

    // Advances by `deltaTime` seconds (times `speed`): the AnimatorSystem calls this every frame.
    void Advance(float deltaTime);

    void OnEnable() override;
    void OnDisable() override;

private:
    friend class AnimatorSystem;
    struct ParamValue {
        float f = 0;
        int i = 0;
        bool b = false;
        float velocity = 0;  // damping state of float parameters
    };
    struct LayerState {
        int current = 0;
        double time = 0;  // normalised
        bool fresh = true;  // entered and not yet advanced: events at its start time fire
        int next = -1;
        double nextTime = 0;
        bool nextFresh = true;
        float elapsed = 0;   // seconds into the transition
        float duration = 0;
        float weight = 1;
    };
    struct EventTarget {
        Handle<Component> component;
        const MethodInfo* method;
    };
    struct PendingEvent {
        int function;
        int intParameter;
    };

    bool Ready() const;  // logs when there is no controller
    void Bind() const;
    // The parameter's index, or -1 after logging why. `orTrigger`: a trigger is accepted too (GetBool).
    int Param(std::string_view name, AnimatorControllerParameterType type, const char* op, bool orTrigger = false) const;
    int ParamById(int id, AnimatorControllerParameterType type, const char* op, bool orTrigger = false) const;
    int CheckType(int index, AnimatorControllerParameterType type, const char* op, bool orTrigger) const;
    void SetFloatAt(int index, float value, float dampTime, float deltaTime);
    AnimatorStateInfo Info(int layer, int state, double time) const;
    float StateSpeed(const AnimatorStateDef& s) const;
    bool ConditionsHold(const AnimatorTransitionDef& t) const;
    void ConsumeTriggers(const AnimatorTransitionDef& t);
    void StartTransition(int layer, const AnimatorTransitionDef& t);
    void AdvanceLayer(int layer, float dt);
    void CollectEvents(const AnimatorStateDef& s, double from, double to, bool inclusiveStart);
    void ComputeRootMotion(float dt);
    void DispatchEvents();
    void BindEventTargets();
    int ResolveLayer(std::string_view stateName, int layer, int& state, const char* op) const;

    AnimatorControllerRef controller_;
    // Run-time state; rebuilt whenever the controller differs from the one it was built for.
    mutable const RuntimeAnimatorController* bound_ = nullptr;
    mutable std::vector<ParamValue> params_;
    mutable std::vector<LayerState> layers_;
    std::vector<std::vector<EventTarget>> eventTargets_;  // per controller function
    size_t boundComponentCount_ = static_cast<size_t>(-1);
    const RuntimeAnimatorController* eventsBoundFor_ = nullptr;
    std::vector<PendingEvent> pendingEvents_;
    Vector3 rootLocalPos_;    // accumulated during an advance, in the animator's local frame
    Vector3 rootLocalEuler_;
    Vector3 deltaPosition_;
    Quaternion deltaRotation_;
    Vector3 velocity_;
    int systemIndex_ = -1;
    // The components of this object that override OnAnimatorMove, kept until a component is added to the
    // object or removed from it.
    std::vector<Component*> moveHooks_;
    uint64_t moveHooksVersion_ = 0;
    bool moveHooksKnown_ = false;
};

// Advances every enabled animator and legacy clip player of a World, in the order they were enabled.
class AnimatorSystem : public WorldSystem {
public:
    void OnFrameAnimate(float deltaTime) override;
    void Add(Animator* a);
    void Remove(Animator* a);
    void Add(Animation* a);
    void Remove(Animation* a);
    size_t animatorCount() const { return animators_.size(); }

private:
    std::vector<Handle<Animator>> animators_;
    std::vector<Handle<Animation>> animations_;
    bool dirty_ = false;
};

}  // namespace kw
