// Test components that write every callback they receive into the World's trace.
#pragma once

#include <string>
#include <vector>

#include "tests/harness/TestWorld.h"

namespace kw::test {

// Lines stay in the order the callbacks ran. Tests clear the list directly to drop what their
// set-up wrote.
struct Trace {
    std::vector<std::string> lines;
    void Add(const std::string& s) { lines.push_back(s); }
    // Puts a space before a line only once there is text, so an empty trace gives "" and two lines
    // give "A.Awake A.OnEnable".
    std::string Joined() const {
        std::string out;
        for (const auto& l : lines) out += (out.empty() ? "" : " ") + l;
        return out;
    }
};

// Goes through World::Current(), so a World must be in scope. Each World has its own Trace, which
// keeps tests apart.
inline Trace& TraceOf() { return World::Current()->Static<Trace>(); }

// Records lifecycle and frame callbacks as "<object>.<callback>".
class Probe : public Behaviour {
    KW_COMPONENT(Probe, Behaviour)
    bool traceFrames = true;
    int counter = 0;
    std::string text;
    Handle<GameObject> other;
    Handle<Probe> otherProbe;
    Event<int> onPing;

    // Reads the object's name at the time of the call, so a copy writes "Tmpl(Clone).Awake".
    void Note(const std::string& what) { TraceOf().Add(name() + "." + what); }
    void Awake() override { Note("Awake"); }
    void OnEnable() override { Note("OnEnable"); }
    void Start() override { Note("Start"); }
    void Update() override {
        // Turning traceFrames off silences the three frame callbacks while lifecycle lines are
        // still written.
        if (traceFrames) Note("Update");
    }
    void LateUpdate() override {
        if (traceFrames) Note("LateUpdate");
    }
    void FixedUpdate() override {
        if (traceFrames) Note("FixedUpdate");
    }
    void OnDisable() override { Note("OnDisable"); }
    void OnDestroy() override { Note("OnDestroy"); }
    void OnTransformParentChanged() override { Note("ParentChanged"); }

    void Tick() {
        ++counter;
        Note("Tick");
    }
    void Add(int n) {
        counter += n;
        Note("Add" + std::to_string(n));
    }
    void Say(std::string s) {
        text = s;
        Note("Say:" + s);
    }
    // A null object is a legal argument and is written as "Touch:null".
    void Touch(GameObject* go) { Note(std::string("Touch:") + (go ? go->name() : "null")); }
};

// Callback-free component: lives only in lists it needs (none).
class Quiet : public Behaviour {
    KW_COMPONENT(Quiet, Behaviour)
    float value = 0;
};

inline void RegisterProbeTypes(TypeRegistry&) {}

}  // namespace kw::test
