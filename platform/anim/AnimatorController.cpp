/*
 * Turns JSON controller documents into RuntimeAnimatorController objects and answers look-ups on
 * them by name or hash. Parse works in dependency order: parameters first, then their look-up
 * tables, then every layer with its states and events, and last the transitions, so that each
 * later part can store plain indexes into earlier ones. A failure at any depth drops the
 * half-built controller and comes back as null with a text that names the place.
 * AnimatorControllerLibrary caches the finished controllers by name; the free Load function and
 * the field codec both go through the World's library, so they share one cache.
 */
#include "platform/anim/AnimatorController.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>

#include "platform/core/Log.h"
#include "platform/core/World.h"
#include "platform/scene/SceneLoader.h"

namespace kw {
namespace {

// Builds the byte-wise table of the reflected CRC-32 by running each byte value through eight
// single-bit steps. For i = 128, seven shifts bring the set bit down to 1 and the eighth step
// yields the polynomial itself, so t[128] is 0xEDB88320.
constexpr std::array<uint32_t, 256> MakeCrcTable() {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[i] = c;
    }
    return t;
}
constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

using Json = nlohmann::json;

// Parsing helpers: each returns false with `err` set.
bool GetString(const Json& j, const char* key, std::string& out, std::string& err, bool required = true) {
    if (!j.contains(key)) {
        if (required) err = std::string("missing \"") + key + "\"";
        // A missing optional key counts as success and leaves `out` as the caller set it.
        return !required;
    }
    if (!j[key].is_string()) {
        err = std::string("\"") + key + "\" must be a string";
        return false;
    }
    out = j[key].get<std::string>();
    return true;
}

// A missing key is success and keeps the value already in `out`, which is how the defaults of the
// definition structs survive. A caller that needs the key must test for it separately, as Parse
// does for "length" and "time". A key that is present but null is an error.
bool GetNumber(const Json& j, const char* key, float& out, std::string& err) {
    if (!j.contains(key)) return true;
    if (!j[key].is_number()) {
        err = std::string("\"") + key + "\" must be a number";
        return false;
    }
    if (!ReadFloat(j[key], out, err)) {
        // The reason left in `err` is read into the new text before the assignment replaces it.
        err = std::string("\"") + key + "\": " + err;
        return false;
    }
    return true;
}

bool GetBool(const Json& j, const char* key, bool& out, std::string& err) {
    if (!j.contains(key)) return true;
    if (!j[key].is_boolean()) {
        err = std::string("\"") + key + "\" must be true or false";
        return false;
    }
    out = j[key].get<bool>();
    return true;
}

bool GetVector(const Json& j, const char* key, Vector3& out, std::string& err) {
    if (!j.contains(key)) return true;
    // Read into a local array first, so a bad list leaves `out` untouched.
    float f[3];
    if (!ReadFloats(j[key], f, 3, 3, err)) {
        err = std::string("\"") + key + "\" must be [x, y, z]: " + err;
        return false;
    }
    out = {f[0], f[1], f[2]};
    return true;
}

constexpr std::pair<const char*, AnimatorConditionMode> kModes[] = {
    {"If", AnimatorConditionMode::If},           {"IfNot", AnimatorConditionMode::IfNot},
    {"Greater", AnimatorConditionMode::Greater}, {"Less", AnimatorConditionMode::Less},
    {"Equals", AnimatorConditionMode::Equals},   {"NotEqual", AnimatorConditionMode::NotEqual},
};

// Matches the exact spelling, case included: "Greater" is known, "greater" is not. `m` is left
// alone when nothing matches.
bool ParseMode(const std::string& s, AnimatorConditionMode& m) {
    for (const auto& [n, v] : kModes)
        if (s == n) {
            m = v;
            return true;
        }
    return false;
}

// Which tests make sense for which parameter type: on/off tests for bools and triggers, ordering
// for floats and ints, equality for ints alone.
bool ModeFitsType(AnimatorConditionMode m, AnimatorControllerParameterType t) {
    using M = AnimatorConditionMode;
    using T = AnimatorControllerParameterType;
    switch (m) {
        case M::If:
        case M::IfNot: return t == T::Bool || t == T::Trigger;
        case M::Greater:
        case M::Less: return t == T::Float || t == T::Int;
        case M::Equals:
        case M::NotEqual: return t == T::Int;
    }
    return false;
}

// A float parameter by name, for speed and motion multipliers.
bool FloatParameter(const RuntimeAnimatorController& c, const std::string& name, int& out, std::string& err) {
    // `out` is written before the checks, so after a failure it holds -1 or the index of a
    // parameter of the wrong type; use it only when true is returned.
    out = c.FindParameter(name);
    if (out < 0) {
        err = "unknown parameter '" + name + "'";
        return false;
    }
    if (c.parameters[static_cast<size_t>(out)].type != AnimatorControllerParameterType::Float) {
        err = "parameter '" + name + "' must be a float";
        return false;
    }
    return true;
}

// Reads one transition of `layer` into `t`, turning state and parameter names into indexes. All
// states of the layer and all parameters of `c` must be in place before the call. `anyState` marks
// a transition that belongs to the whole layer and not to one source state.
bool ParseTransition(const RuntimeAnimatorController& c, const AnimatorLayerDef& layer, const Json& j, bool anyState,
                     AnimatorTransitionDef& t, std::string& err) {
    if (!j.is_object()) {
        err = "a transition must be an object";
        return false;
    }
    std::string to;
    if (!GetString(j, "to", to, err)) return false;
    // From here on `err` carries the prefix for a possible failure, and `fail` appends the reason
    // to it. The helpers write to `sub` instead, because writing to `err` would wipe the prefix.
    err = "to '" + to + "': ";
    std::string sub;
    auto fail = [&](const std::string& e) {
        err += e;
        return false;
    };
    int dest = -1;
    // Parse has refused duplicate state names in a layer, so at most one state matches and the
    // loop needs no early exit.
    for (size_t i = 0; i < layer.states.size(); ++i)
        if (layer.states[i].name == to) dest = static_cast<int>(i);
    if (dest < 0) return fail("unknown state '" + to + "'");
    t.destination = dest;
    // Giving an "exitTime" switches the exit time on by itself, and an explicit "hasExitTime" then
    // overrides that. So {"exitTime": 0.9} yields true, while adding "hasExitTime": false yields
    // false with 0.9 still stored. This line must run before the GetBool below, which keeps the
    // value when its key is absent.
    t.hasExitTime = j.contains("exitTime");
    if (!GetBool(j, "hasExitTime", t.hasExitTime, sub) || !GetNumber(j, "exitTime", t.exitTime, sub) ||
        !GetNumber(j, "duration", t.duration, sub) || !GetBool(j, "fixedDuration", t.fixedDuration, sub) ||
        !GetNumber(j, "offset", t.offset, sub) || !GetBool(j, "canTransitionToSelf", t.canTransitionToSelf, sub))
        return fail(sub);
    // Tests the resolved flag, not the key: an any-state transition may carry an "exitTime" as
    // long as "hasExitTime" is false.
    if (anyState && t.hasExitTime) return fail("an any-state transition cannot have an exit time");
    if (t.duration < 0) return fail("duration must not be negative");
    if (t.exitTime < 0) return fail("exitTime must not be negative");
    if (j.contains("conditions")) {
        const Json& conds = j["conditions"];
        if (!conds.is_array()) return fail("\"conditions\" must be a list");
        for (size_t k = 0; k < conds.size(); ++k) {
            const Json& cj = conds[k];
            const std::string at = "condition " + std::to_string(k) + ": ";
            if (!cj.is_object()) return fail(at + "must be an object");
            std::string param, mode;
            if (!GetString(cj, "parameter", param, sub) || !GetString(cj, "mode", mode, sub)) return fail(at + sub);
            AnimatorConditionDef cd;
            cd.parameter = c.FindParameter(param);
            if (cd.parameter < 0) return fail(at + "unknown parameter '" + param + "'");
            if (!ParseMode(mode, cd.mode)) return fail(at + "unknown mode '" + mode + "'");
            const auto type = c.parameters[static_cast<size_t>(cd.parameter)].type;
            // Catches a mismatch at load time, such as "Greater" on a bool or "Equals" on a float.
            if (!ModeFitsType(cd.mode, type))
                return fail(at + "mode " + mode + " does not apply to the " + AnimatorParameterTypeName(type) +
                            " parameter '" + param + "'");
            // The threshold is optional for every mode; without it the default of
            // AnimatorConditionDef stays.
            if (!GetNumber(cj, "threshold", cd.threshold, sub)) return fail(at + sub);
            t.conditions.push_back(cd);
        }
    }
    // With neither, nothing would say when the transition fires. As any-state transitions cannot
    // have an exit time, they need at least one condition.
    if (t.conditions.empty() && !t.hasExitTime) return fail("a transition needs a condition or an exit time");
    // Removes the prefix stored above, so that success does not leave an error text behind.
    err.clear();
    return true;
}

}  // namespace

// CRC-32 over the bytes of the name, with the usual inversion before and after. The result is
// case-sensitive and can be negative once cast to int, so the sign of a hash says nothing about
// its validity. For an empty name the two inversions cancel out and give 0.
int AnimatorStringToHash(std::string_view s) {
    uint32_t c = 0xFFFFFFFFu;
    for (unsigned char ch : s) c = kCrcTable[(c ^ ch) & 0xFFu] ^ (c >> 8);
    return static_cast<int>(c ^ 0xFFFFFFFFu);
}

const char* AnimatorParameterTypeName(AnimatorControllerParameterType t) {
    switch (t) {
        case AnimatorControllerParameterType::Float: return "float";
        case AnimatorControllerParameterType::Int: return "int";
        case AnimatorControllerParameterType::Bool: return "bool";
        case AnimatorControllerParameterType::Trigger: return "trigger";
    }
    return "?";
}

namespace {
// The id table keys by the CRC itself. Names key by their length and first and last eight bytes (they
// overlap in short names): far cheaper than hashing every byte, and distinct for the names of a controller
// in all but rare cases, which the whole-name compare settles.
uint64_t IdKey(int hash) { return static_cast<uint32_t>(hash); }
uint64_t NameKey(std::string_view name) {
    // Fixed-size loads only: a copy of a variable length would stall the load that follows it.
    const char* p = name.data();
    const size_t n = name.size();
    uint64_t head = 0, tail = 0;
    // From 8 to 15 bytes the two loads overlap, and from 16 on they do not. The next branch does
    // the same with four bytes: "Speed" gives "Spee" and "peed".
    if (n >= 8) {
        std::memcpy(&head, p, 8);
        std::memcpy(&tail, p + n - 8, 8);
    } else if (n >= 4) {
        uint32_t a, b;
        std::memcpy(&a, p, 4);
        std::memcpy(&b, p + n - 4, 4);
        head = a;
        tail = b;
    } else if (n > 0) {
        // First, middle and last byte cover all of a name of one to three bytes. For two bytes the
        // middle index is 1, so the last byte is simply taken twice.
        head = static_cast<uint8_t>(p[0]) | (static_cast<uint64_t>(static_cast<uint8_t>(p[n / 2])) << 8) |
               (static_cast<uint64_t>(static_cast<uint8_t>(p[n - 1])) << 16);
    }
    // A name of exactly four or eight bytes has equal head and tail, and a plain XOR of the two
    // would cancel to 0 for every such name. Multiplying the tail first prevents that; the length
    // also takes part, to tell apart names whose ends agree.
    uint64_t h = (head ^ (tail * 0x9E3779B97F4A7C15ull) ^ n) * 0xFF51AFD7ED558CCDull;
    // In a multiplication the low bits depend only on the low bits of the input. Folding the high
    // bits down lets the whole key influence the slot, which is picked from the lowest bits.
    return h ^ (h >> 29);
}
}  // namespace

// Works with or without the table. While Parse is still collecting parameters the table is empty
// and the list is scanned; after IndexParameters the name is probed for. Returns the index into
// `parameters`, or -1.
int RuntimeAnimatorController::FindParameter(std::string_view n) const {
    if (byName_.empty()) {
        for (size_t i = 0; i < parameters.size(); ++i)
            if (parameters[i].name == n) return static_cast<int>(i);
        return -1;
    }
    const uint64_t key = NameKey(n);
    const size_t mask = byName_.size() - 1;
    // Linear probing: start at the slot the key picks and walk on, wrapping at the end, until an
    // empty slot. Slots store the index plus one, so 0 means empty. The walk ends because
    // IndexParameters keeps at least half of the slots free.
    for (size_t s = key & mask; byName_[s].index != 0; s = (s + 1) & mask) {
        const ParameterSlot& slot = byName_[s];
        // The cheap key comparison comes first. Different names can share a key, so the full name
        // decides, and on a mismatch the walk goes on.
        if (slot.key == key && parameters[static_cast<size_t>(slot.index - 1)].name == n) return slot.index - 1;
    }
    return -1;
}

// Same scheme as FindParameter, but an equal key is already the answer: the key is the whole hash,
// and IndexParameters refuses two parameters with the same one.
int RuntimeAnimatorController::FindParameterByHash(int hash) const {
    if (byId_.empty()) {
        for (size_t i = 0; i < parameters.size(); ++i)
            if (parameters[i].hash == hash) return static_cast<int>(i);
        return -1;
    }
    const uint64_t key = IdKey(hash);
    const size_t mask = byId_.size() - 1;
    for (size_t s = key & mask; byId_[s].index != 0; s = (s + 1) & mask)
        if (byId_[s].key == key) return byId_[s].index - 1;
    return -1;
}

// Rebuilds both tables from `parameters`; call it again after any change to that list, since the
// slots hold indexes into it. Returns false when two parameters share a hash, in which case both
// tables stay empty and the look-ups fall back to scanning.
bool RuntimeAnimatorController::IndexParameters() {
    byId_.clear();
    byName_.clear();
    if (parameters.empty()) return true;
    // A power of two, so that `size - 1` works as a bit mask, and at least twice the number of
    // parameters. Three parameters give 8 slots (4 is below 6), five give 16.
    size_t size = 4;
    while (size < parameters.size() * 2) size *= 2;
    std::vector<ParameterSlot> ids(size), names(size);
    // Puts index i into the first free slot from its key's position. Only the id table refuses an
    // equal key. In the name table equal keys may belong to different names, so the newcomer just
    // moves on to the next free slot.
    auto insert = [&](std::vector<ParameterSlot>& table, uint64_t key, size_t i) {
        size_t s = key & (size - 1);
        for (; table[s].index != 0; s = (s + 1) & (size - 1))
            if (&table == &ids && table[s].key == key) return false;
        table[s] = {key, static_cast<int>(i) + 1};
        return true;
    };
    for (size_t i = 0; i < parameters.size(); ++i) {
        if (!insert(ids, IdKey(parameters[i].hash), i)) return false;
        insert(names, NameKey(parameters[i].name), i);
    }
    // Installed only once every parameter is in, so a look-up never meets a partly filled table.
    byId_ = std::move(ids);
    byName_ = std::move(names);
    return true;
}

// Accepts the short name or the full path, as in "Run" or "Base Layer.Run", and returns the index
// within the layer. A layer out of range gives -1, the same as an unknown state.
int RuntimeAnimatorController::FindState(int layer, std::string_view n) const {
    if (layer < 0 || layer >= static_cast<int>(layers.size())) return -1;
    const auto& states = layers[static_cast<size_t>(layer)].states;
    for (size_t i = 0; i < states.size(); ++i)
        if (states[i].name == n || states[i].fullPath == n) return static_cast<int>(i);
    return -1;
}

// The counterpart of FindState for hashes: either the short or the full hash may match, and the
// first state in list order wins.
int RuntimeAnimatorController::FindStateByHash(int layer, int hash) const {
    if (layer < 0 || layer >= static_cast<int>(layers.size())) return -1;
    const auto& states = layers[static_cast<size_t>(layer)].states;
    for (size_t i = 0; i < states.size(); ++i)
        if (states[i].shortHash == hash || states[i].fullHash == hash) return static_cast<int>(i);
    return -1;
}

// Builds a controller from a parsed document, or returns null with `err` set to the file, the
// place and the reason. `types` may be null, in which case the method names of events are not
// checked.
std::shared_ptr<const RuntimeAnimatorController> RuntimeAnimatorController::Parse(const std::string& name,
                                                                                  const std::string& file,
                                                                                  const Json& doc,
                                                                                  const TypeRegistry* types,
                                                                                  std::string& err) {
    auto c = std::make_shared<RuntimeAnimatorController>();
    c->name = name;
    c->file = file;
    // The place being read, such as "layer 'Base Layer': state 'Run': ". `fail` captures it by
    // reference and so reports its value at the moment of failure; each loop must keep it up to
    // date.
    std::string where;
    std::string sub;
    auto fail = [&](const std::string& e) {
        err = file + ": " + where + e;
        return nullptr;
    };
    if (!doc.is_object()) return fail("a controller must be a JSON object");

    if (doc.contains("parameters")) {
        const Json& ps = doc["parameters"];
        if (!ps.is_array()) return fail("\"parameters\" must be a list");
        for (size_t i = 0; i < ps.size(); ++i) {
            const Json& pj = ps[i];
            where = "parameter " + std::to_string(i) + ": ";
            if (!pj.is_object()) return fail("must be an object");
            AnimatorParameterDef p;
            std::string type;
            if (!GetString(pj, "name", p.name, sub) || !GetString(pj, "type", type, sub)) return fail(sub);
            where = "parameter '" + p.name + "': ";
            // The table does not exist yet, so this scans the parameters read so far. It also
            // means that a repeated name gets this message and not the one about equal hashes
            // further down.
            if (c->FindParameter(p.name) >= 0) return fail("declared twice");
            p.hash = AnimatorStringToHash(p.name);
            // Points into the document; null only when the key is absent. An explicit null is a
            // value and fails the type checks below.
            const Json* def = pj.contains("default") ? &pj["default"] : nullptr;
            if (type == "float") {
                p.type = AnimatorControllerParameterType::Float;
                if (!GetNumber(pj, "default", p.defaultFloat, sub)) return fail(sub);
            } else if (type == "int") {
                p.type = AnimatorControllerParameterType::Int;
                if (def && !ReadInteger(*def, p.defaultInt, sub)) return fail("\"default\": " + sub);
            } else if (type == "bool" || type == "trigger") {
                // Both types share the bool default, so a trigger may declare one too.
                p.type = type == "bool" ? AnimatorControllerParameterType::Bool : AnimatorControllerParameterType::Trigger;
                if (def && !def->is_boolean()) return fail("default must be true or false");
                if (def) p.defaultBool = def->get<bool>();
            } else {
                return fail("unknown type '" + type + "' (float, int, bool or trigger)");
            }
            c->parameters.push_back(std::move(p));
        }
        where.clear();
        // Has to follow the last push_back, because the tables hold indexes into the finished
        // list. On failure the loops only search for the pair to name in the message; repeated
        // names are already ruled out, so the two names differ.
        if (!c->IndexParameters()) {
            for (size_t i = 0; i < c->parameters.size(); ++i)
                for (size_t k = 0; k < i; ++k)
                    if (c->parameters[k].hash == c->parameters[i].hash)
                        return fail("parameters '" + c->parameters[k].name + "' and '" + c->parameters[i].name +
                                    "' have the same hash; rename one");
        }
    }

    where.clear();
    // Every controller therefore has a layer 0, and by the check on "states" below every layer has
    // at least one state.
    if (!doc.contains("layers") || !doc["layers"].is_array() || doc["layers"].empty())
        return fail("\"layers\" must be a non-empty list");
    const Json& ls = doc["layers"];
    // First pass: layers and states, so that transitions can name any state of their layer.
    for (size_t li = 0; li < ls.size(); ++li) {
        const Json& lj = ls[li];
        where = "layer " + std::to_string(li) + ": ";
        if (!lj.is_object()) return fail("must be an object");
        AnimatorLayerDef layer;
        if (!GetString(lj, "name", layer.name, sub)) return fail(sub);
        where = "layer '" + layer.name + "': ";
        for (const auto& other : c->layers)
            if (other.name == layer.name) return fail("declared twice");
        if (!GetNumber(lj, "weight", layer.weight, sub)) return fail(sub);
        if (li == 0) layer.weight = 1;  // the base layer always plays fully
        if (!lj.contains("states") || !lj["states"].is_array() || lj["states"].empty())
            return fail("\"states\" must be a non-empty list");
        const Json& ss = lj["states"];
        for (size_t si = 0; si < ss.size(); ++si) {
            const Json& sj = ss[si];
            // Kept so that the prefix can be restored after each state. Without it the prefixes
            // would pile up, and the second state would report itself inside the first.
            const std::string layerWhere = where;
            where += "state " + std::to_string(si) + ": ";
            if (!sj.is_object()) return fail("must be an object");
            AnimatorStateDef s;
            if (!GetString(sj, "name", s.name, sub)) return fail(sub);
            where = layerWhere + "state '" + s.name + "': ";
            for (const auto& other : layer.states)
                if (other.name == s.name) return fail("declared twice");
            // Both forms are hashed here once, so that FindStateByHash only compares integers.
            s.fullPath = layer.name + "." + s.name;
            s.shortHash = AnimatorStringToHash(s.name);
            s.fullHash = AnimatorStringToHash(s.fullPath);
            std::string tag, speedParam;
            if (!GetString(sj, "tag", tag, sub, false)) return fail(sub);
            // A state without a tag hashes the empty string and gets 0.
            s.tagHash = AnimatorStringToHash(tag);
            // GetNumber accepts a missing key, so the presence of this one is tested by hand.
            if (!sj.contains("length")) return fail("missing \"length\"");
            if (!GetNumber(sj, "length", s.length, sub) || !GetBool(sj, "loop", s.loop, sub) ||
                !GetNumber(sj, "speed", s.speed, sub))
                return fail(sub);
            // Written as a negated comparison so that a NaN is refused as well.
            if (!(s.length > 0.0f)) return fail("length must be above 0");
            if (!GetString(sj, "speedParameter", speedParam, sub, false)) return fail(sub);
            // An empty name means no parameter and leaves the index at its default. Any other name
            // is resolved to an index now and must be a float.
            if (!speedParam.empty() && !FloatParameter(*c, speedParam, s.speedParameter, sub))
                return fail("speedParameter: " + sub);
            if (sj.contains("motion")) {
                const Json& mj = sj["motion"];
                if (!mj.is_object()) return fail("\"motion\" must be an object");
                std::string scale;
                if (!GetVector(mj, "velocity", s.motion.velocity, sub) ||
                    !GetVector(mj, "angularVelocity", s.motion.angularVelocity, sub) ||
                    !GetString(mj, "scaleParameter", scale, sub, false))
                    return fail("motion: " + sub);
                if (!scale.empty() && !FloatParameter(*c, scale, s.motion.scaleParameter, sub))
                    return fail("motion scaleParameter: " + sub);
            }
            if (sj.contains("events")) {
                const Json& es = sj["events"];
                if (!es.is_array()) return fail("\"events\" must be a list");
                for (size_t ei = 0; ei < es.size(); ++ei) {
                    const Json& ej = es[ei];
                    const std::string at = "event " + std::to_string(ei) + ": ";
                    if (!ej.is_object()) return fail(at + "must be an object");
                    AnimationEventDef e;
                    std::string fn;
                    if (!GetString(ej, "function", fn, sub) || !GetNumber(ej, "time", e.time, sub))
                        return fail(at + sub);
                    if (!ej.contains("time")) return fail(at + "missing \"time\"");
                    // Event times are fractions of one cycle; both ends are allowed.
                    if (e.time < 0.0f || e.time > 1.0f) return fail(at + "time must be within 0..1");
                    if (ej.contains("int") && !ReadInteger(ej["int"], e.intParameter, sub))
                        return fail(at + "\"int\": " + sub);
                    // Method names are stored once per controller and events refer to them by
                    // index. Events calling Step, Land and Step give the list [Step, Land] and the
                    // indexes 0, 1, 0. The check against the type table thus runs only when a name
                    // first appears.
                    auto fit = std::find(c->functions.begin(), c->functions.end(), fn);
                    if (fit == c->functions.end()) {
                        // Resolved against the type table now, so a misspelt method fails the load.
                        if (types) {
                            bool found = false;
                            // One class with a fitting method is enough. Whether the animated
                            // object has such a component is not known at this point.
                            for (const auto& ti : types->all()) {
                                const MethodInfo* m = ti->FindMethod(fn);
                                if (m && (m->arg == ArgKind::None || m->arg == ArgKind::Int)) {
                                    found = true;
                                    break;
                                }
                            }
                            if (!found)
                                return fail(at + "no component class has a method '" + fn +
                                            "' taking no argument or one int");
                        }
                        c->functions.push_back(fn);
                        // push_back may move the list's storage and invalidate `fit`, so the
                        // iterator is taken afresh.
                        fit = c->functions.end() - 1;
                    }
                    e.function = static_cast<int>(fit - c->functions.begin());
                    s.events.push_back(e);
                }
                // Puts the events in time order; the stable sort keeps events with equal times in
                // document order.
                std::stable_sort(s.events.begin(), s.events.end(),
                                 [](const AnimationEventDef& a, const AnimationEventDef& b) { return a.time < b.time; });
            }
            layer.states.push_back(std::move(s));
            where = layerWhere;
        }
        std::string def;
        if (!GetString(lj, "defaultState", def, sub, false)) return fail(sub);
        if (!def.empty()) {
            // Overwrites the default first, so that a misspelt name is noticed instead of quietly
            // selecting the default state. When "defaultState" is absent or empty, this block is
            // skipped and the struct's default stays.
            layer.defaultState = -1;
            for (size_t i = 0; i < layer.states.size(); ++i)
                if (layer.states[i].name == def) layer.defaultState = static_cast<int>(i);
            if (layer.defaultState < 0) return fail("unknown default state '" + def + "'");
        }
        c->layers.push_back(std::move(layer));
    }
    // Second pass: transitions.
    for (size_t li = 0; li < ls.size(); ++li) {
        const Json& lj = ls[li];
        // The first pass appended one layer per entry and one state per entry, in document order,
        // so the same indexes pair JSON and definitions here. Their JSON types were checked then
        // and are not checked again.
        AnimatorLayerDef& layer = c->layers[li];
        where = "layer '" + layer.name + "': ";
        const Json& ss = lj["states"];
        for (size_t si = 0; si < ss.size(); ++si) {
            const Json& sj = ss[si];
            AnimatorStateDef& s = layer.states[si];
            if (!sj.contains("transitions")) continue;
            const Json& ts = sj["transitions"];
            const std::string at = "transition from '" + s.name + "' ";
            if (!ts.is_array()) return fail("state '" + s.name + "': \"transitions\" must be a list");
            for (const Json& tj : ts) {
                AnimatorTransitionDef t;
                // The text from ParseTransition starts with its target, so the parts join up to
                // "transition from 'Idle' to 'Run': unknown state 'Run'".
                if (!ParseTransition(*c, layer, tj, false, t, sub)) return fail(at + sub);
                s.transitions.push_back(std::move(t));
            }
        }
        // These belong to the layer as a whole; passing true makes ParseTransition refuse an exit
        // time.
        if (lj.contains("anyState")) {
            const Json& ts = lj["anyState"];
            if (!ts.is_array()) return fail("\"anyState\" must be a list");
            for (const Json& tj : ts) {
                AnimatorTransitionDef t;
                if (!ParseTransition(*c, layer, tj, true, t, sub)) return fail("any-state transition " + sub);
                layer.anyState.push_back(std::move(t));
            }
        }
    }
    return c;
}

// Returns the controller cached under `name`, or reads and parses its file. The cache is asked
// before the name is checked, so a controller registered through Add is found without touching the
// disk.
AnimatorControllerRef AnimatorControllerLibrary::Load(World& world, const std::string& name, std::string& err) {
    auto it = cache_.find(name);
    if (it != cache_.end()) return it->second;
    // The name becomes part of a path, and ".." could lead out of the animators folder. Slashes
    // are allowed, so names may point into sub-folders.
    if (name.empty() || name.find("..") != std::string::npos) {
        err = "bad animator controller name '" + name + "'";
        return nullptr;
    }
    const std::string file = AssetRoot(world) + "/animators/" + name + ".json";
    std::string text;
    if (!ReadFile(file, text)) {
        err = "animator controller '" + name + "' not found (" + file + ")";
        return nullptr;
    }
    Json doc;
    if (!ParseJson(file, text, doc, err)) return nullptr;
    auto c = RuntimeAnimatorController::Parse(name, file, doc, &world.types(), err);
    // Only successes are cached: after a failure the next Load reads the file again and can pick
    // up a corrected one.
    if (c) cache_[name] = c;
    return c;
}

// Registers a controller from text instead of a file, with `name` standing in for the file in
// error messages. It does not ask the cache: a successful parse replaces any entry of that name
// for later Loads, while a failed one leaves the old entry in place.
AnimatorControllerRef AnimatorControllerLibrary::Add(World& world, const std::string& name, const std::string& jsonText,
                                                     std::string& err) {
    Json doc;
    if (!ParseJson(name, jsonText, doc, err)) return nullptr;
    auto c = RuntimeAnimatorController::Parse(name, name, doc, &world.types(), err);
    if (c) cache_[name] = c;
    return c;
}

namespace AnimatorControllers {
// For callers without a World at hand. Without a current World it returns null silently, as there
// is no log to write to; any other failure is logged and also returns null.
AnimatorControllerRef Load(const std::string& name) {
    World* w = World::Current();
    if (!w) return nullptr;
    std::string err;
    auto c = w->Static<AnimatorControllerLibrary>().Load(*w, name, err);
    if (!c) w->log().Error("Animator: " + err);
    return c;
}
}  // namespace AnimatorControllers

// Reads a controller field given by name. JSON null is valid and clears the field; a string is
// loaded through the library. The context must carry a World. If loading fails the field ends up
// null and the reason is in `err`, whereas a value of another type leaves the field unchanged.
bool FieldCodec<AnimatorControllerRef>::Read(AnimatorControllerRef& v, const Json& j, FieldContext& ctx,
                                             std::string& err) {
    if (j.is_null()) {
        v = nullptr;
        return true;
    }
    if (!j.is_string()) {
        err = "expected an animator controller name, got " + JsonTypeName(j);
        return false;
    }
    World* w = ctx.world();
    v = w->Static<AnimatorControllerLibrary>().Load(*w, j.get<std::string>(), err);
    return v != nullptr;
}

}  // namespace kw
