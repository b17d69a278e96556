/*
 * Runs animator controllers: parameters set by game code drive state changes on each layer, which
 * in turn yield events and root motion. Each frame AnimatorSystem calls Advance, which moves every
 * layer, then dispatches the events collected on the way, then computes and applies the movement.
 * The controller is shared definition data, while parameter values and layer positions live in the
 * Animator and are rebuilt by Bind when the controller changes. State times are counted in cycles
 * of the state, not seconds, so 1.5 is halfway through the second pass. Events run arbitrary
 * component code, so whatever follows them must check that the animator still exists.
 */
#include "platform/anim/Animator.h"

#include <algorithm>
#include <cmath>

#include "platform/anim/Animation.h"
#include "platform/core/Log.h"
#include "platform/core/TypeBuilder.h"

namespace kw {

using PT = AnimatorControllerParameterType;

namespace {
// Loops handled within one advance; a longer step skips the events of the extra loops.
constexpr double kMaxLoopsPerAdvance = 64;
// Frame times add up with float rounding (50 frames of 0.02 s fall just short of 1 s); points in time
// closer than this count as reached.
constexpr double kTimeEpsilon = 1e-5;

// Exact test: the vector comparison operator has a tolerance, and small motions still count.
bool IsZero(Vector3 v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }
}  // namespace

bool AnimatorStateInfo::IsName(std::string_view name) const {
    // Both hashes are 0 in an empty info, such as the next state outside a transition; it must
    // match no name, not even one that hashes to 0.
    if (fullPathHash == 0 && shortNameHash == 0) return false;
    const int h = AnimatorStringToHash(name);
    return h == fullPathHash || h == shortNameHash;
}

bool AnimatorStateInfo::IsTag(std::string_view tag) const {
    if (fullPathHash == 0 && shortNameHash == 0) return false;
    return AnimatorStringToHash(tag) == tagHash;
}

void Animator::SetRuntimeAnimatorController(AnimatorControllerRef controller) {
    controller_ = std::move(controller);
    // Binds even when the same controller is set again, which puts parameters and layers back to
    // their defaults. A null controller just clears them.
    Bind();
}

// Const because getters reach it through Ready, so the runtime state it rebuilds is mutable.
// Afterwards params_ and layers_ run parallel to the controller's own lists, and the indices
// stored in the definitions can be used on them directly.
void Animator::Bind() const {
    bound_ = controller_.get();
    params_.clear();
    layers_.clear();
    if (!bound_) return;
    params_.resize(bound_->parameters.size());
    for (size_t i = 0; i < params_.size(); ++i) {
        const AnimatorParameterDef& d = bound_->parameters[i];
        params_[i].f = d.defaultFloat;
        params_[i].i = d.defaultInt;
        params_[i].b = d.defaultBool;
    }
    layers_.resize(bound_->layers.size());
    for (size_t i = 0; i < layers_.size(); ++i) {
        layers_[i].current = bound_->layers[i].defaultState;
        layers_[i].weight = bound_->layers[i].weight;
    }
}

bool Animator::Ready() const {
    if (!controller_) {
        world()->log().Warning("Animator on '" + name() + "' has no controller");
        return false;
    }
    // The controller can also change through the reflected field, without the setter, so the
    // binding is compared on each access.
    if (bound_ != controller_.get()) Bind();
    return true;
}

// Turns a name into an index into params_, or -1 after logging why. Setters ignore -1 and getters
// answer 0 or false, so a misspelt name never stops the game.
int Animator::Param(std::string_view pname, PT type, const char* op, bool orTrigger) const {
    if (!Ready()) return -1;
    const int i = bound_->FindParameter(pname);
    if (i < 0) {
        world()->log().Warning("Animator on '" + name() + "': " + op + ": no parameter '" + std::string(pname) +
                          "' in controller '" + bound_->name + "'");
        return -1;
    }
    return CheckType(i, type, op, orTrigger);
}

int Animator::ParamById(int id, PT type, const char* op, bool orTrigger) const {
    if (!Ready()) return -1;
    const int i = bound_->FindParameterByHash(id);
    if (i < 0) {
        world()->log().Warning("Animator on '" + name() + "': " + op + ": no parameter with hash " + std::to_string(id));
        return -1;
    }
    return CheckType(i, type, op, orTrigger);
}

int Animator::CheckType(int i, PT type, const char* op, bool orTrigger) const {
    const AnimatorParameterDef& def = bound_->parameters[static_cast<size_t>(i)];
    // With orTrigger a trigger passes for the wanted type, since both keep their state in the same
    // bool.
    if (def.type != type && !(orTrigger && def.type == PT::Trigger)) {
        world()->log().Error("Animator on '" + name() + "': " + op + " refused: parameter '" + def.name + "' is a " +
                        AnimatorParameterTypeName(def.type) + ", not a " + AnimatorParameterTypeName(type));
        return -1;
    }
    return i;
}

void Animator::SetFloatAt(int i, float value, float dampTime, float deltaTime) {
    if (i < 0) return;
    // A NaN or infinity stored here would spread into state speeds and root motion through the
    // parameters that scale them.
    if (!std::isfinite(value)) {
        world()->log().Error("Animator on '" + name() + "': refused a float that is not finite for '" +
                        bound_->parameters[static_cast<size_t>(i)].name + "'");
        return;
    }
    ParamValue& p = params_[static_cast<size_t>(i)];
    // Damping needs both times above 0 and one call per frame, because each call goes just part of
    // the way. The velocity is kept between calls so that the approach stays smooth.
    if (dampTime > 0.0f && deltaTime > 0.0f) {
        p.f = Mathf::SmoothDamp(p.f, value, p.velocity, dampTime, Mathf::Infinity, deltaTime);
    } else {
        p.f = value;
        // A direct set forgets the old velocity, so that a later damped set does not start with
        // stale momentum.
        p.velocity = 0;
    }
}

void Animator::SetFloat(std::string_view n, float v) { SetFloatAt(Param(n, PT::Float, "SetFloat"), v, 0, 0); }
void Animator::SetFloat(std::string_view n, float v, float damp, float dt) {
    SetFloatAt(Param(n, PT::Float, "SetFloat"), v, damp, dt);
}
void Animator::SetFloat(int id, float v) { SetFloatAt(ParamById(id, PT::Float, "SetFloat"), v, 0, 0); }
void Animator::SetFloat(int id, float v, float damp, float dt) {
    SetFloatAt(ParamById(id, PT::Float, "SetFloat"), v, damp, dt);
}
float Animator::GetFloat(std::string_view n) const {
    const int i = Param(n, PT::Float, "GetFloat");
    return i < 0 ? 0.0f : params_[static_cast<size_t>(i)].f;
}
float Animator::GetFloat(int id) const {
    const int i = ParamById(id, PT::Float, "GetFloat");
    return i < 0 ? 0.0f : params_[static_cast<size_t>(i)].f;
}
void Animator::SetBool(std::string_view n, bool v) {
    const int i = Param(n, PT::Bool, "SetBool");
    if (i >= 0) params_[static_cast<size_t>(i)].b = v;
}
void Animator::SetBool(int id, bool v) {
    const int i = ParamById(id, PT::Bool, "SetBool");
    if (i >= 0) params_[static_cast<size_t>(i)].b = v;
}
bool Animator::GetBool(std::string_view n) const {
    // GetBool also reads a trigger's state.
    const int i = Param(n, PT::Bool, "GetBool", true);
    return i >= 0 && params_[static_cast<size_t>(i)].b;
}
bool Animator::GetBool(int id) const {
    const int i = ParamById(id, PT::Bool, "GetBool", true);
    return i >= 0 && params_[static_cast<size_t>(i)].b;
}
void Animator::SetInteger(std::string_view n, int v) {
    const int i = Param(n, PT::Int, "SetInteger");
    if (i >= 0) params_[static_cast<size_t>(i)].i = v;
}
void Animator::SetInteger(int id, int v) {
    const int i = ParamById(id, PT::Int, "SetInteger");
    if (i >= 0) params_[static_cast<size_t>(i)].i = v;
}
int Animator::GetInteger(std::string_view n) const {
    const int i = Param(n, PT::Int, "GetInteger");
    return i < 0 ? 0 : params_[static_cast<size_t>(i)].i;
}
int Animator::GetInteger(int id) const {
    const int i = ParamById(id, PT::Int, "GetInteger");
    return i < 0 ? 0 : params_[static_cast<size_t>(i)].i;
}
void Animator::SetTrigger(std::string_view n) {
    const int i = Param(n, PT::Trigger, "SetTrigger");
    // The trigger stays set until a transition that tests it is taken or ResetTrigger is called;
    // it does not lapse at the end of the frame.
    if (i >= 0) params_[static_cast<size_t>(i)].b = true;
}
void Animator::SetTrigger(int id) {
    const int i = ParamById(id, PT::Trigger, "SetTrigger");
    if (i >= 0) params_[static_cast<size_t>(i)].b = true;
}
void Animator::ResetTrigger(std::string_view n) {
    const int i = Param(n, PT::Trigger, "ResetTrigger");
    if (i >= 0) params_[static_cast<size_t>(i)].b = false;
}
void Animator::ResetTrigger(int id) {
    const int i = ParamById(id, PT::Trigger, "ResetTrigger");
    if (i >= 0) params_[static_cast<size_t>(i)].b = false;
}
// Reads the controller itself, so the count is right even before binding and a missing controller
// gives 0 without a warning.
int Animator::parameterCount() const { return controller_ ? static_cast<int>(controller_->parameters.size()) : 0; }

int Animator::layerCount() const { return controller_ ? static_cast<int>(controller_->layers.size()) : 0; }

std::string Animator::GetLayerName(int layer) const {
    if (layer < 0 || layer >= layerCount()) return {};
    return controller_->layers[static_cast<size_t>(layer)].name;
}

int Animator::GetLayerIndex(std::string_view n) const {
    for (int i = 0; i < layerCount(); ++i)
        if (controller_->layers[static_cast<size_t>(i)].name == n) return i;
    return -1;
}

float Animator::GetLayerWeight(int layer) const {
    if (!Ready() || layer < 0 || layer >= layerCount()) return 0.0f;
    return layers_[static_cast<size_t>(layer)].weight;
}

void Animator::SetLayerWeight(int layer, float weight) {
    if (!Ready()) return;
    if (layer <= 0 || layer >= layerCount() || !std::isfinite(weight)) {
        // The base layer's weight is fixed, so setting it is ignored silently; other bad layers
        // and weights that are not finite are logged.
        if (layer != 0) world()->log().Error("Animator on '" + name() + "': SetLayerWeight refused for layer " + std::to_string(layer));
        return;
    }
    layers_[static_cast<size_t>(layer)].weight = Mathf::Clamp01(weight);
}

float Animator::StateSpeed(const AnimatorStateDef& s) const {
    float v = s.speed;
    // The parameter multiplies the state's own speed: a speed of 2 with a parameter of 0.5 plays
    // at 1. A parameter of 0 freezes the state and a negative one plays it backwards.
    if (s.speedParameter >= 0) v *= params_[static_cast<size_t>(s.speedParameter)].f;
    return v;
}

AnimatorStateInfo Animator::Info(int layer, int state, double time) const {
    AnimatorStateInfo info;
    // A negative state means there is none, and the caller gets an info with zero hashes.
    if (state < 0) return info;
    const AnimatorStateDef& s = bound_->layers[static_cast<size_t>(layer)].states[static_cast<size_t>(state)];
    info.fullPathHash = s.fullHash;
    info.shortNameHash = s.shortHash;
    info.tagHash = s.tagHash;
    // Not wrapped to one cycle: 2.25 is a quarter into the third pass. Callers that want the
    // position within a loop take the fraction.
    info.normalizedTime = static_cast<float>(time);
    info.length = s.length;
    info.speed = s.speed;
    info.speedMultiplier = s.speedParameter >= 0 ? params_[static_cast<size_t>(s.speedParameter)].f : 1.0f;
    info.loop = s.loop;
    return info;
}

AnimatorStateInfo Animator::GetCurrentAnimatorStateInfo(int layer) const {
    if (!Ready()) return {};
    if (layer < 0 || layer >= layerCount()) {
        world()->log().Error("Animator on '" + name() + "': no layer " + std::to_string(layer));
        return {};
    }
    const LayerState& ls = layers_[static_cast<size_t>(layer)];
    return Info(layer, ls.current, ls.time);
}

AnimatorStateInfo Animator::GetNextAnimatorStateInfo(int layer) const {
    if (!Ready()) return {};
    if (layer < 0 || layer >= layerCount()) {
        world()->log().Error("Animator on '" + name() + "': no layer " + std::to_string(layer));
        return {};
    }
    const LayerState& ls = layers_[static_cast<size_t>(layer)];
    // Outside a transition next is -1, so the result is an empty info, not an error.
    return Info(layer, ls.next, ls.nextTime);
}

bool Animator::IsInTransition(int layer) const {
    if (!Ready() || layer < 0 || layer >= layerCount()) return false;
    return layers_[static_cast<size_t>(layer)].next >= 0;
}

bool Animator::HasState(int layer, int stateHash) const {
    return controller_ && controller_->FindStateByHash(layer, stateHash) >= 0;
}

// Finds a state by name and returns its layer, with the state index in `state`; on failure both
// are -1. Layer -1 searches from the base layer up and takes the first match, so a name used on
// several layers resolves to the lowest.
int Animator::ResolveLayer(std::string_view stateName, int layer, int& state, const char* op) const {
    state = -1;
    if (!Ready()) return -1;
    if (layer >= layerCount() || layer < -1) {
        world()->log().Error("Animator on '" + name() + "': " + op + ": no layer " + std::to_string(layer));
        return -1;
    }
    if (layer == -1) {
        for (int l = 0; l < layerCount() && state < 0; ++l) {
            state = bound_->FindState(l, stateName);
            if (state >= 0) layer = l;
        }
    } else {
        state = bound_->FindState(layer, stateName);
    }
    if (state < 0) {
        world()->log().Error("Animator on '" + name() + "': " + op + ": no state '" + std::string(stateName) + "'" +
                        (layer >= 0 ? " on layer " + std::to_string(layer) : std::string()) + " in controller '" +
                        bound_->name + "'");
        return -1;
    }
    return layer;
}

void Animator::Play(std::string_view stateName, int layer, float normalizedTime) {
    int state;
    layer = ResolveLayer(stateName, layer, state, "Play");
    if (layer < 0) return;
    LayerState& ls = layers_[static_cast<size_t>(layer)];
    ls.current = state;
    ls.time = std::isfinite(normalizedTime) ? normalizedTime : 0.0;
    // Marks the start point as not yet played, so that an event placed exactly there fires in the
    // next advance.
    ls.fresh = true;
    // Drops a transition in progress; otherwise the next advance would go on blending to its
    // target.
    ls.next = -1;
}

void Animator::Play(int stateHash, int layer, float normalizedTime) {
    if (!Ready()) return;
    // A negative layer searches them all; a given layer is the only one tried, through the break
    // below.
    for (int l = (layer < 0 ? 0 : layer); l < layerCount(); ++l) {
        const int s = bound_->FindStateByHash(l, stateHash);
        if (s >= 0) {
            // Passes the full path on, so that the named overload does the actual switch on the
            // layer found here.
            Play(bound_->layers[static_cast<size_t>(l)].states[static_cast<size_t>(s)].fullPath, l, normalizedTime);
            return;
        }
        if (layer >= 0) break;
    }
    world()->log().Error("Animator on '" + name() + "': Play: no state with hash " + std::to_string(stateHash));
}

void Animator::CrossFadeInFixedTime(std::string_view stateName, float seconds, int layer, float offset) {
    int state;
    layer = ResolveLayer(stateName, layer, state, "CrossFade");
    if (layer < 0) return;
    // Zero, negative and NaN durations switch at once, which also keeps AdvanceLayer from dividing
    // by a zero duration.
    if (!(seconds > 0.0f)) {
        Play(stateName, layer, offset);
        return;
    }
    LayerState& ls = layers_[static_cast<size_t>(layer)];
    // A fade already under way is redirected: its old target is dropped and blending starts again
    // from the current state.
    ls.next = state;
    ls.nextTime = std::isfinite(offset) ? offset : 0.0;
    ls.nextFresh = true;
    ls.elapsed = 0;
    ls.duration = seconds;
}

void Animator::CrossFade(std::string_view stateName, float normalizedDuration, int layer, float offset) {
    int state;
    const int l = ResolveLayer(stateName, layer, state, "CrossFade");
    if (l < 0) return;
    const LayerState& ls = layers_[static_cast<size_t>(l)];
    // The duration is a fraction of the current state's length, not the target's: 0.25 of a 2
    // second state gives a fade of 0.5 seconds.
    const float len = bound_->layers[static_cast<size_t>(l)].states[static_cast<size_t>(ls.current)].length;
    CrossFadeInFixedTime(stateName, normalizedDuration * len, l, offset);
}

// All conditions must hold, so a transition without conditions always passes and depends on its
// exit time alone, if it has one.
bool Animator::ConditionsHold(const AnimatorTransitionDef& t) const {
    for (const AnimatorConditionDef& c : t.conditions) {
        const ParamValue& p = params_[static_cast<size_t>(c.parameter)];
        const bool isInt = bound_->parameters[static_cast<size_t>(c.parameter)].type == PT::Int;
        // Integers are compared as floats because thresholds are floats. If and IfNot ignore this
        // value and read the bool, which serves triggers as well.
        const float v = isInt ? static_cast<float>(p.i) : p.f;
        bool ok = false;
        switch (c.mode) {
            case AnimatorConditionMode::If: ok = p.b; break;
            case AnimatorConditionMode::IfNot: ok = !p.b; break;
            case AnimatorConditionMode::Greater: ok = v > c.threshold; break;
            case AnimatorConditionMode::Less: ok = v < c.threshold; break;
            case AnimatorConditionMode::Equals: ok = v == c.threshold; break;
            case AnimatorConditionMode::NotEqual: ok = v != c.threshold; break;
        }
        if (!ok) return false;
    }
    return true;
}

// Clears the triggers named in the conditions of a transition about to start. Parameters are
// shared by the layers and layers advance in order, so a trigger used up on layer 0 is no longer
// seen by layer 1 in the same advance.
void Animator::ConsumeTriggers(const AnimatorTransitionDef& t) {
    for (const AnimatorConditionDef& c : t.conditions)
        if (bound_->parameters[static_cast<size_t>(c.parameter)].type == PT::Trigger)
            params_[static_cast<size_t>(c.parameter)].b = false;
}

void Animator::StartTransition(int layer, const AnimatorTransitionDef& t) {
    LayerState& ls = layers_[static_cast<size_t>(layer)];
    const AnimatorStateDef& src = bound_->layers[static_cast<size_t>(layer)].states[static_cast<size_t>(ls.current)];
    // A duration that is not fixed is a fraction of the source state: 0.1 on a 3 second state is
    // 0.3 seconds.
    const float duration = t.fixedDuration ? t.duration : t.duration * src.length;
    // Without a duration the state switches now, and its events and motion begin with the next
    // advance.
    if (duration <= 0.0f) {
        ls.current = t.destination;
        ls.time = t.offset;
        ls.fresh = true;
        ls.next = -1;
        return;
    }
    ls.next = t.destination;
    ls.nextTime = t.offset;
    ls.nextFresh = true;
    ls.elapsed = 0;
    ls.duration = duration;
}

// Queues the events crossed between two times in cycles. The start is exclusive unless the state
// was just entered: with windows 0.5 to 0.6 and 0.6 to 0.7, an event at 0.6 fires in the first one
// alone. Events are queued rather than called because a receiver could rebind the controller and
// so replace the layer data that AdvanceLayer is working on.
void Animator::CollectEvents(const AnimatorStateDef& s, double from, double to, bool inclusiveStart) {
    if (s.events.empty()) return;
    if (to < from) std::swap(from, to);  // playing backwards crosses the same points
    // The window is shifted by the tolerance so that a point fires exactly once across adjacent advances.
    auto inRange = [&](double t) {
        return (inclusiveStart ? t >= from - kTimeEpsilon : t > from + kTimeEpsilon) && t <= to + kTimeEpsilon;
    };
    if (!s.loop) {
        for (const AnimationEventDef& e : s.events)
            if (inRange(e.time)) pendingEvents_.push_back({e.function, e.intParameter});
        return;
    }
    // Event times lie within one cycle, so each is tried in every cycle the window touches. From
    // 0.9 to 1.2 with an event at 0.1, cycle 0 gives 0.1, which is outside, and cycle 1 gives 1.1,
    // which fires. The tolerance is taken off so that a window starting at 1.0 still looks at the
    // end of cycle 0.
    double k = std::floor(from - kTimeEpsilon);
    const double last = std::min(std::floor(to + kTimeEpsilon), k + kMaxLoopsPerAdvance);
    for (; k <= last; k += 1.0)
        for (const AnimationEventDef& e : s.events)
            if (inRange(k + e.time)) pendingEvents_.push_back({e.function, e.intParameter});
}

namespace {
// Whether a transition's exit time was reached in this advance. On a looping state an exit time below 1
// recurs every cycle and counts only in the advance that passes it; otherwise it holds once reached.
bool ExitReached(const AnimatorStateDef& s, float exitTime, double prev, double now, bool fresh) {
    // With exit time 0.75, an advance from 1.6 to 1.8 finds the point 1.75 and passes; the next
    // one, from 1.8 to 2.0, finds 1.75 again, now behind its start, and does not.
    if (s.loop && exitTime < 1.0f) {
        const double point = std::floor(now + kTimeEpsilon - exitTime) + exitTime;  // last one at or before now
        return fresh ? point >= prev - kTimeEpsilon : point > prev + kTimeEpsilon;
    }
    return now + kTimeEpsilon >= exitTime;
}
}  // namespace

// Moves one layer by `d` seconds, already scaled by the animator's speed: times and events first,
// then root motion, then the choice of a new transition. At most one transition starts per
// advance.
void Animator::AdvanceLayer(int layer, float d) {
    const AnimatorLayerDef& def = bound_->layers[static_cast<size_t>(layer)];
    LayerState& ls = layers_[static_cast<size_t>(layer)];
    // Root motion comes from the base layer alone; other layers still advance and fire events,
    // whatever their weight.
    const bool rootLayer = layer == 0;

    // Keeps pointing at the source state even when the transition completes below, so that the
    // source's share of root motion is taken from the right state.
    const AnimatorStateDef* cur = &def.states[static_cast<size_t>(ls.current)];
    double prev = ls.time;
    bool fresh = ls.fresh;
    const float curSpeed = StateSpeed(*cur);
    // Seconds become cycles: 0.02 seconds at speed 1 in a 0.5 second state adds 0.04. The time
    // keeps growing past 1 on states that do not loop, which lets exit times above 1 be reached.
    ls.time += static_cast<double>(d * curSpeed / cur->length);
    CollectEvents(*cur, prev, ls.time, ls.fresh);
    ls.fresh = false;

    float curWeight = 1.0f;
    if (ls.next >= 0) {
        const AnimatorStateDef& nx = def.states[static_cast<size_t>(ls.next)];
        const double nextPrev = ls.nextTime;
        const bool nextFresh = ls.nextFresh;
        const float nextSpeed = StateSpeed(nx);
        ls.nextTime += static_cast<double>(d * nextSpeed / nx.length);
        CollectEvents(nx, nextPrev, ls.nextTime, ls.nextFresh);
        ls.nextFresh = false;
        // The absolute value lets a transition finish even when the animator runs backwards. State
        // speeds play no part in the duration.
        ls.elapsed += std::fabs(d);
        // The weights of both states add up to 1: 0.1 seconds into a 0.4 second fade, the target
        // counts 0.25 and the source 0.75.
        const float w = Mathf::Clamp01(ls.elapsed / ls.duration);
        curWeight = 1.0f - w;
        if (rootLayer && nx.motion.any()) {
            const float scale = nx.motion.scaleParameter >= 0 ? params_[static_cast<size_t>(nx.motion.scaleParameter)].f : 1.0f;
            const float k = d * nextSpeed * w * scale;
            rootLocalPos_ += nx.motion.velocity * k;
            rootLocalEuler_ += nx.motion.angularVelocity * k;
        }
        // The target becomes the current state and keeps the time it gained while blending.
        if (ls.elapsed + kTimeEpsilon >= ls.duration) {
            ls.current = ls.next;
            ls.time = ls.nextTime;
            ls.next = -1;
            // The exit time checks below now concern the new state, so they need its window in
            // this advance, not the old state's.
            prev = nextPrev;
            fresh = nextFresh;
        }
    }
    if (rootLayer && cur->motion.any() && curWeight > 0.0f) {
        const float scale = cur->motion.scaleParameter >= 0 ? params_[static_cast<size_t>(cur->motion.scaleParameter)].f : 1.0f;
        const float k = d * curSpeed * curWeight * scale;
        rootLocalPos_ += cur->motion.velocity * k;
        rootLocalEuler_ += cur->motion.angularVelocity * k;
    }

    // Transitions: any-state ones first (they may interrupt a transition), then the current state's.
    cur = &def.states[static_cast<size_t>(ls.current)];
    for (const AnimatorTransitionDef& t : def.anyState) {
        // During a transition the target counts as the present state. Without this check a bool
        // that stays true would restart the same transition on every advance.
        const int busy = ls.next >= 0 ? ls.next : ls.current;
        if (!t.canTransitionToSelf && t.destination == busy) continue;
        if (!ConditionsHold(t)) continue;
        ConsumeTriggers(t);
        StartTransition(layer, t);
        return;
    }
    // The current state's own transitions wait until the blend is over; one that finished in this
    // advance has already cleared next and goes on to them.
    if (ls.next >= 0) return;
    for (const AnimatorTransitionDef& t : cur->transitions) {
        // Tested before the triggers are consumed, so a trigger set early stays set until the exit
        // time comes round.
        if (t.hasExitTime && !ExitReached(*cur, t.exitTime, prev, ls.time, fresh)) continue;
        if (!ConditionsHold(t)) continue;
        ConsumeTriggers(t);
        StartTransition(layer, t);
        return;
    }
}

// Resolves the controller's event functions to methods on this object's components, one list per
// function index. The result is cached until the controller or the number of components changes,
// which also keeps the warning below from repeating every frame.
void Animator::BindEventTargets() {
    GameObject* go = gameObject();
    if (eventsBoundFor_ == bound_ && boundComponentCount_ == go->components().size()) return;
    eventsBoundFor_ = bound_;
    boundComponentCount_ = go->components().size();
    eventTargets_.assign(bound_->functions.size(), {});
    for (size_t f = 0; f < bound_->functions.size(); ++f) {
        for (const auto& c : go->components()) {
            if (!c->typeInfo()) continue;
            const MethodInfo* m = c->typeInfo()->FindMethod(bound_->functions[f]);
            // Methods with another kind of argument are passed over, since an event carries just
            // an integer.
            if (m && (m->arg == ArgKind::None || m->arg == ArgKind::Int)) eventTargets_[f].push_back({c.get(), m});
        }
        if (eventTargets_[f].empty())
            world()->log().Warning("Animator on '" + name() + "': no component here receives the event '" +
                              bound_->functions[f] + "' of controller '" + bound_->name + "'");
    }
}

void Animator::DispatchEvents() {
    BindEventTargets();
    const RuntimeAnimatorController* ctrl = bound_;
    Handle<Animator> self(this);
    // Swapped out so that the buffer is free should a receiver advance this animator by hand.
    std::vector<PendingEvent> events;
    events.swap(pendingEvents_);
    for (const PendingEvent& e : events) {
        for (size_t k = 0; k < eventTargets_[static_cast<size_t>(e.function)].size(); ++k) {
            // Copied, because the receiver may advance this animator and so rebuild the lists
            // during the call.
            const EventTarget target = eventTargets_[static_cast<size_t>(e.function)][k];
            Component* c = target.component.get();
            // An earlier receiver may have destroyed this component.
            if (!c) continue;
            const Variant arg = target.method->arg == ArgKind::Int ? Variant(e.intParameter) : Variant();
            target.method->invoke(c, arg);
            // The receiver may have destroyed this animator or replaced its controller.
            if (!self.get() || bound_ != ctrl) return;
        }
    }
    events.clear();
    // If a receiver caused new events to be queued, they stay in place for the next dispatch.
    if (pendingEvents_.empty()) pendingEvents_.swap(events);  // keep the buffer
}

void Animator::ComputeRootMotion(float frameDt) {
    Transform* tr = transform();
    const Quaternion r = tr->rotation();
    // The motion was summed in the object's local axes; the current rotation turns it into world
    // space.
    deltaPosition_ = r * rootLocalPos_;
    // Expresses the local turn as a world rotation, so that multiplying it onto the current
    // rotation r gives r times the local turn.
    deltaRotation_ = r * Quaternion::Euler(rootLocalEuler_) * Quaternion::Inverse(r);
    // Divided by the unscaled frame time, so a higher animator speed shows up as a higher
    // velocity; a zero step gives zero.
    velocity_ = frameDt > 0.0f ? deltaPosition_ / frameDt : Vector3{};

    // A component that overrides OnAnimatorMove takes over the application.
    GameObject* go = gameObject();
    // Scanning the components is repeated only after their version changes; the enabled state
    // varies freely and is checked on each call below.
    if (!moveHooksKnown_ || moveHooksVersion_ != go->componentsVersion()) {
        moveHooks_.clear();
        for (const auto& c : go->components())
            if (c->typeInfo() && (c->typeInfo()->callbacks & kCbAnimatorMove)) moveHooks_.push_back(c.get());
        moveHooksVersion_ = go->componentsVersion();
        moveHooksKnown_ = true;
    }
    // Handles rather than raw pointers, since one hook may destroy the component of another. At
    // most 8 enabled hooks are called.
    Handle<Component> hooks[8];
    int n = 0;
    for (Component* c : moveHooks_)
        if (c->enabled() && n < 8) hooks[n++] = c;
    if (n > 0) {
        for (int i = 0; i < n; ++i)
            if (Component* c = hooks[i].get(); c && c->isActiveAndEnabled()) c->OnAnimatorMove();
        // Returns even if applyRootMotion is set, so the movement is not applied a second time;
        // hooks work from the deltas stored above.
        return;
    }
    if (applyRootMotion && (!IsZero(rootLocalPos_) || !IsZero(rootLocalEuler_)))
        tr->SetPositionAndRotation(tr->position() + deltaPosition_, deltaRotation_ * r);
}

void Animator::Advance(float deltaTime) {
    // Quiet, unlike Ready, because this runs every frame.
    if (!controller_) return;
    if (bound_ != controller_.get()) Bind();
    const float d = deltaTime * speed;
    // A step that is not finite would spoil the stored state times for good.
    if (!std::isfinite(d)) return;
    rootLocalPos_ = {};
    rootLocalEuler_ = {};
    // All layers finish before the first event is sent, so receivers see one consistent state of
    // the animator.
    for (int l = 0; l < static_cast<int>(layers_.size()); ++l) AdvanceLayer(l, d);
    Handle<Animator> self(this);
    if (!pendingEvents_.empty()) DispatchEvents();
    // The handle is tested first: a receiver may have destroyed this animator, and then no member
    // may be touched.
    if (!self.get() || !isActiveAndEnabled()) return;
    ComputeRootMotion(deltaTime);
}

void Animator::OnEnable() { world()->System<AnimatorSystem>().Add(this); }
// Disabling just leaves the system; parameters and state times stay, and playback resumes from
// there.
void Animator::OnDisable() { world()->System<AnimatorSystem>().Remove(this); }

void Animator::Reflect(TypeBuilder<Animator>& t) {
    t.Field("controller", &Animator::controller_);
    t.Field("speed", &Animator::speed);
    t.Field("applyRootMotion", &Animator::applyRootMotion);
}

void AnimatorSystem::Add(Animator* a) {
    if (a->systemIndex_ >= 0) return;
    a->systemIndex_ = static_cast<int>(animators_.size());
    animators_.emplace_back(a);
}

void AnimatorSystem::Remove(Animator* a) {
    if (a->systemIndex_ < 0) return;
    // The slot is emptied, not erased, because OnFrameAnimate may be looping over the list and the
    // other indices must stay valid.
    animators_[static_cast<size_t>(a->systemIndex_)].reset();
    a->systemIndex_ = -1;
    dirty_ = true;
}

void AnimatorSystem::Add(Animation* a) {
    if (a->systemIndex_ >= 0) return;
    a->systemIndex_ = static_cast<int>(animations_.size());
    animations_.emplace_back(a);
}

void AnimatorSystem::Remove(Animation* a) {
    if (a->systemIndex_ < 0) return;
    animations_[static_cast<size_t>(a->systemIndex_)].reset();
    a->systemIndex_ = -1;
    dirty_ = true;
}

void AnimatorSystem::OnFrameAnimate(float deltaTime) {
    // Animators enabled during this pass start next frame.
    const size_t nAnimators = animators_.size();
    for (size_t i = 0; i < nAnimators; ++i)
        if (Animator* a = animators_[i].get(); a && a->isActiveAndEnabled()) a->Advance(deltaTime);
    // Counted after the animators have run, so a clip player enabled by an animator event already
    // advances in this frame.
    const size_t nAnimations = animations_.size();
    for (size_t i = 0; i < nAnimations; ++i)
        if (Animation* a = animations_[i].get(); a && a->isActiveAndEnabled()) a->Advance(deltaTime);
    if (!dirty_) return;
    dirty_ = false;
    std::erase_if(animators_, [](const Handle<Animator>& h) { return !h.get(); });
    // Removing empty slots shifts the rest, so the stored indices are rewritten: with slots A,
    // empty, C, the index of C goes from 2 to 1. Otherwise a later Remove would clear the wrong
    // slot.
    for (size_t i = 0; i < animators_.size(); ++i) animators_[i]->systemIndex_ = static_cast<int>(i);
    std::erase_if(animations_, [](const Handle<Animation>& h) { return !h.get(); });
    for (size_t i = 0; i < animations_.size(); ++i) animations_[i]->systemIndex_ = static_cast<int>(i);
}

}  // namespace kw
