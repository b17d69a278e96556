// Animator controllers as data: parameters, layers of states (clip length, loop, speed, root-motion model,
// events at normalised times) and the transitions between them. Loaded from assets/animators/NAME.json,
// checked completely at load and shared read-only by every animator that plays them.
//
// {"parameters": [{"name": "Forward", "type": "float"|"int"|"bool"|"trigger", "default": 0}],
//  "layers": [{"name": "Base Layer", "weight": 1, "defaultState": "Idle",
//    "states": [{"name": "Idle", "length": 1.0, "loop": true, "speed": 1, "speedParameter": "AnimSpeed",
//                "tag": "Ground",
//                "motion": {"velocity": [0, 0, 1.5], "angularVelocity": [0, 0, 0], "scaleParameter": "Forward"},
//                "events": [{"time": 0.5, "function": "Step"}, {"time": 0.9, "function": "Hit", "int": 2}],
//                "transitions": [{"to": "Walk", "conditions": [{"parameter": "Forward", "mode": "Greater",
//                                 "threshold": 0.1}], "exitTime": 0.9, "duration": 0.25, "fixedDuration": true,
//                                 "offset": 0}]}],
//    "anyState": [{"to": "Kick", "conditions": [{"parameter": "KickToddler", "mode": "If"}], "duration": 0.1,
//                  "canTransitionToSelf": false}]}]}
//
// Condition modes: If, IfNot (bool or trigger), Greater, Less (float or int), Equals, NotEqual (int).
// A transition fires on its conditions, on its exit time, or on both when it has both.
#pragma once

#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Math.h"
#include "platform/core/TypeBuilder.h"

namespace kw {

// The engine's string hash for state, tag and parameter names (CRC-32 of the bytes).
int AnimatorStringToHash(std::string_view s);

enum class AnimatorControllerParameterType { Float = 1, Int = 3, Bool = 4, Trigger = 9 };
const char* AnimatorParameterTypeName(AnimatorControllerParameterType t);

enum class AnimatorConditionMode { If = 1, IfNot = 2, Greater = 3, Less = 4, Equals = 6, NotEqual = 7 };

struct AnimatorParameterDef {
    std::string name;
    int hash = 0;
    AnimatorControllerParameterType type = AnimatorControllerParameterType::Float;
    float defaultFloat = 0;
    int defaultInt = 0;
    bool defaultBool = false;
};

struct AnimatorConditionDef {
    int parameter = 0;  // index into parameters
    AnimatorConditionMode mode = AnimatorConditionMode::If;
    float threshold = 0;
};

struct AnimatorTransitionDef {
    int destination = 0;  // state index in the layer
    std::vector<AnimatorConditionDef> conditions;
    bool hasExitTime = false;
    float exitTime = 1;        // normalised time of the source state
    float duration = 0;        // seconds, or source-state lengths when not fixed
    bool fixedDuration = true;
    float offset = 0;          // normalised start time of the destination
    bool canTransitionToSelf = false;  // any-state transitions only
};

struct AnimationEventDef {
    float time = 0;      // normalised time within one cycle, 0..1
    int function = 0;    // index into RuntimeAnimatorController::functions
    int intParameter = 0;
};

struct RootMotionDef {
    Vector3 velocity;         // local metres per second at speed 1
    Vector3 angularVelocity;  // local degrees per second (Euler) at speed 1
    int scaleParameter = -1;  // float parameter multiplying the motion (a one-axis blend), or -1
    bool any() const {
        return velocity.x != 0 || velocity.y != 0 || velocity.z != 0 || angularVelocity.x != 0 ||
               angularVelocity.y != 0 || angularVelocity.z != 0;
    }
};

struct AnimatorStateDef {
    std::string name;
    std::string fullPath;  // "Layer.State"
    int shortHash = 0, fullHash = 0, tagHash = 0;
    float length = 1;
    bool loop = false;
    float speed = 1;
    int speedParameter = -1;  // float parameter multiplying the speed, or -1
    RootMotionDef motion;
    std::vector<AnimationEventDef> events;  // sorted by time
    std::vector<AnimatorTransitionDef> transitions;
};

struct AnimatorLayerDef {
    std::string name;
    float weight = 1;
    int defaultState = 0;
    std::vector<AnimatorStateDef> states;
    std::vector<AnimatorTransitionDef> anyState;
};

class RuntimeAnimatorController {
public:
    std::string name;
    std::string file;
    std::vector<AnimatorParameterDef> parameters;
    std::vector<AnimatorLayerDef> layers;
    // Distinct method names that events call; each was found in the type table at load.
    std::vector<std::string> functions;

    // Both look the parameter up in a hash table (by name: then compared whole); -1 when absent.
    int FindParameter(std::string_view paramName) const;
    int FindParameterByHash(int hash) const;
    // Builds the tables of `parameters`; false when two names have the same id. Parse calls it; a controller
    // put together in code calls it after filling `parameters` (without it lookups search in order).
    bool IndexParameters();
    // By short name or "Layer.State" path; -1 when absent.
    int FindState(int layer, std::string_view stateName) const;
    int FindStateByHash(int layer, int hash) const;

    // Parses and checks a controller. `types` (may be null) is used to check that every event method exists
    // on some class with no argument or one int.
    static std::shared_ptr<const RuntimeAnimatorController> Parse(const std::string& name, const std::string& file,
                                                                  const nlohmann::json& doc,
                                                                  const TypeRegistry* types, std::string& err);

private:
    // Open addressing, at most half full: the key (the id, or a fast hash of the name) and index + 1
    // (0: an empty slot).
    struct ParameterSlot {
        uint64_t key = 0;
        int index = 0;
    };
    std::vector<ParameterSlot> byId_, byName_;
};

using AnimatorControllerRef = std::shared_ptr<const RuntimeAnimatorController>;

// Controllers of a World by name, each loaded once.
class AnimatorControllerLibrary {
public:
    AnimatorControllerRef Load(World& world, const std::string& name, std::string& err);
    // Registers a controller given as JSON text under a name (tests, generated content).
    AnimatorControllerRef Add(World& world, const std::string& name, const std::string& jsonText, std::string& err);

private:
    std::map<std::string, AnimatorControllerRef> cache_;
};

namespace AnimatorControllers {
// Through the current World; null with a log line on failure.
AnimatorControllerRef Load(const std::string& name);
}  // namespace AnimatorControllers

template <>
struct FieldCodec<AnimatorControllerRef> {
    // A controller name (assets/animators/NAME.json), or null.
    static bool Read(AnimatorControllerRef& v, const Json& j, FieldContext& ctx, std::string& err);
};

}  // namespace kw
