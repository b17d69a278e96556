/*
 * Pins down the order in which a world runs component callbacks, from creation through frames to
 * destruction and shutdown. Most tests attach a Probe, step the world and compare the joined trace
 * with an exact string; a few small components defined here record delayed calls, delta times or
 * quit calls instead. Set-up also writes to the trace, so tests clear it just before the action
 * they are about.
 */
#include <gtest/gtest.h>

#include "tests/platform/core/Probes.h"

using namespace kw;
using namespace kw::test;

namespace {

// Builds a new registry on each call, because a TestWorld takes ownership of the one it is given.
std::unique_ptr<TypeRegistry> Types() { return MakeRegistry<Probe, Quiet>(); }

// Records where delayed calls and routines run relative to the frame callbacks.
class Orderer : public Behaviour {
    KW_COMPONENT(Orderer, Behaviour)
    void Start() override {
        // A delay of 0 still waits for the next frame; the call does not run in the frame that
        // scheduled it.
        Invoke("Delayed", 0.0f);
        StartCoroutine(Loop());
    }
    void Update() override { TraceOf().Add("Update"); }
    void LateUpdate() override { TraceOf().Add("LateUpdate"); }
    void FixedUpdate() override { TraceOf().Add("Fixed"); }
    void Delayed() { TraceOf().Add("Delayed"); }
    // Waits before its first line, so the frame that starts the routine traces nothing from it.
    // The loop has no end of its own.
    Routine Loop() {
        for (;;) {
            co_await NextFrame();
            TraceOf().Add("Routine");
        }
    }
};

class TimeReader : public Behaviour {
    KW_COMPONENT(TimeReader, Behaviour)
    float seenFixed = -1, seenFrame = -1;
    void FixedUpdate() override { seenFixed = Time::deltaTime(); }
    void Update() override { seenFrame = Time::deltaTime(); }
};

class Quitter : public Behaviour {
    KW_COMPONENT(Quitter, Behaviour)
    int quits = 0;
    void OnApplicationQuit() override { ++quits; }
};

}  // namespace

// KW_COMPONENT declares Reflect, so a definition is needed even with nothing to register.
void TimeReader::Reflect(TypeBuilder<TimeReader>&) {}
void Quitter::Reflect(TypeBuilder<Quitter>&) {}
// Invoke finds the method by this string, so it must match the name passed in Start.
void Orderer::Reflect(TypeBuilder<Orderer>& t) { t.Method("Delayed", &Orderer::Delayed); }

TEST(FrameOrder, CreationCallbacksRunInsideTheCallAndStartBeforeTheFirstFrame) {
    TestWorld w(Types());
    GameObject* a = w.Create("A");
    w.Add<Probe>(a);
    EXPECT_EQ(TraceOf().Joined(), "A.Awake A.OnEnable");
    TraceOf().lines.clear();
    // Start is held back until the first step, where it runs ahead of even the first FixedUpdate.
    w.Step();
    EXPECT_EQ(TraceOf().Joined(), "A.Start A.FixedUpdate A.Update A.LateUpdate");
}

TEST(FrameOrder, DelayedCallsAndRoutinesRunBetweenUpdateAndLateUpdate) {
    TestWorld w(MakeRegistry<Orderer>());
    w.Add<Orderer>(w.Create("O"));
    w.Step();  // Start schedules; nothing delayed runs in the frame it was scheduled
    EXPECT_EQ(TraceOf().Joined(), "Fixed Update LateUpdate");
    TraceOf().lines.clear();
    w.Step();
    // Within the slot between Update and LateUpdate, delayed calls come before routines.
    EXPECT_EQ(TraceOf().Joined(), "Fixed Update Delayed Routine LateUpdate");
}

TEST(FrameOrder, FixedStepsFollowTheAccumulatedFrameTime) {
    TestWorldOptions o;
    o.frameTime = 0.05f;  // 2.5 fixed steps of 0.02 per frame on average
    TestWorld w(Types(), o);
    Probe* p = w.Add<Probe>(w.Create("A"));
    int fixed = 0;
    p->traceFrames = true;
    // 10 frames of 0.05 s are 0.5 s, or 25 fixed steps of 0.02 s. The total holds only if the
    // remainder of each frame is carried over: dropping it would give 2 steps a frame, 20 in all.
    w.Step(10);
    for (const auto& l : TraceOf().lines)
        if (l == "A.FixedUpdate") ++fixed;
    EXPECT_EQ(fixed, 25);
}

TEST(FrameOrder, FrameTimeInsideFixedStepIsTheFixedStep) {
    TestWorldOptions o;
    o.frameTime = 0.05f;
    TestWorld w(MakeRegistry<TimeReader>(), o);
    TimeReader* r = w.Add<TimeReader>(w.Create("R"));
    w.Step(3);
    // The same Time::deltaTime call answers 0.02 inside FixedUpdate and 0.05 inside Update.
    EXPECT_FLOAT_EQ(r->seenFixed, 0.02f);
    EXPECT_FLOAT_EQ(r->seenFrame, 0.05f);
}

TEST(FrameOrder, DisabledComponentsAwakeButGetNoFrameCallbacksUntilEnabled) {
    TestWorld w(Types());
    GameObject* a = w.Create("A");
    // Deactivated before Add, as Awake would otherwise run inside that call.
    a->SetActive(false);
    Probe* p = w.Add<Probe>(a);
    p->SetEnabled(false);
    EXPECT_TRUE(TraceOf().lines.empty());  // inactive object: no Awake yet
    // Activation wakes even a disabled component, but OnEnable and Start wait until it is enabled.
    a->SetActive(true);
    EXPECT_EQ(TraceOf().Joined(), "A.Awake");
    w.Step();
    EXPECT_EQ(TraceOf().Joined(), "A.Awake");
    TraceOf().lines.clear();
    // OnEnable runs inside this call; Start follows in the next step, before the frame callbacks.
    p->SetEnabled(true);
    w.Step();
    EXPECT_EQ(TraceOf().Joined(), "A.OnEnable A.Start A.FixedUpdate A.Update A.LateUpdate");
}

TEST(FrameOrder, DeactivatingAParentDisablesTheSubtreeInOrder) {
    TestWorld w(Types());
    GameObject* a = w.Create("A");
    GameObject* b = w.Create("B", a);
    w.Add<Probe>(a);
    w.Add<Probe>(b);
    w.Step();
    TraceOf().lines.clear();
    a->SetActive(false);
    EXPECT_EQ(TraceOf().Joined(), "A.OnDisable B.OnDisable");
    EXPECT_FALSE(b->activeInHierarchy());
    // Only the effective state follows the parent. B keeps its own flag, which is how reactivating
    // A brings B back.
    EXPECT_TRUE(b->activeSelf());
    TraceOf().lines.clear();
    a->SetActive(true);
    EXPECT_EQ(TraceOf().Joined(), "A.OnEnable B.OnEnable");
}

TEST(FrameOrder, DestroyIsDeferredToTheEndOfTheFrame) {
    TestWorld w(Types());
    GameObject* v = w.Create("V");
    // Keeps frame callbacks out of the trace, so the comparison below sees only the teardown.
    w.Add<Probe>(v)->traceFrames = false;
    Handle<GameObject> hv = v;
    w.Step();
    TraceOf().lines.clear();
    w->Destroy(v);
    EXPECT_TRUE(hv);  // still valid until the frame ends
    w.Step();
    EXPECT_EQ(TraceOf().Joined(), "V.OnDisable V.OnDestroy");
    EXPECT_FALSE(hv);
}

TEST(FrameOrder, DestroyWithDelayWaitsScaledSeconds) {
    TestWorld w(Types());
    GameObject* v = w.Create("V");
    Handle<GameObject> hv = v;
    w->Destroy(v, 0.5f);
    // 0.4 s is short of the 0.5 s delay, and the further 0.2 s passes it.
    w.RunFor(0.4f);
    EXPECT_TRUE(hv);
    w.RunFor(0.2f);
    EXPECT_FALSE(hv);
}

TEST(FrameOrder, InstantiateCopiesFieldsRunsCallbacksAndRemapsInternalReferences) {
    TestWorld w(Types());
    GameObject* tmpl = w.Create("Tmpl");
    GameObject* child = w.Create("Child", tmpl);
    Probe* p = w.Add<Probe>(tmpl);
    p->counter = 7;
    p->text = "hello";
    // One reference points inside the copied tree and, further down, one points outside it, to
    // cover both ways Instantiate treats a handle.
    p->other = child;
    GameObject* outside = w.Create("Outside");
    Probe* cp = w.Add<Probe>(child);
    cp->other = outside;
    TraceOf().lines.clear();
    GameObject* copy = w->Instantiate(tmpl, Vector3{1, 2, 3}, Quaternion::identity());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->name(), "Tmpl(Clone)");
    // Parent before child, and each component gets its Awake and OnEnable together before the next
    // one wakes. Only the copied root has "(Clone)" added to its name.
    EXPECT_EQ(TraceOf().Joined(), "Tmpl(Clone).Awake Tmpl(Clone).OnEnable Child.Awake Child.OnEnable");
    Probe* q = copy->GetComponent<Probe>();
    EXPECT_EQ(q->counter, 7);
    EXPECT_EQ(q->text, "hello");
    // A reference into the copied tree points into the copy; one outside stays.
    EXPECT_EQ(q->other.get(), copy->transform()->Find("Child")->gameObject());
    EXPECT_EQ(copy->transform()->Find("Child")->gameObject()->GetComponent<Probe>()->other.get(), outside);
    EXPECT_EQ(copy->transform()->position(), (Vector3{1, 2, 3}));
}

TEST(FrameOrder, ParentChangeCallbackReachesTheSubtree) {
    TestWorld w(Types());
    GameObject* a = w.Create("A");
    GameObject* b = w.Create("B");
    GameObject* c = w.Create("C", b);
    w.Add<Probe>(b);
    w.Add<Probe>(c);
    TraceOf().lines.clear();
    b->transform()->SetParent(a->transform());
    // The object that was moved hears first, then its descendants, although C's direct parent is
    // still B.
    EXPECT_EQ(TraceOf().Joined(), "B.ParentChanged C.ParentChanged");
}

TEST(FrameOrder, ShutdownCallsQuitOnLiveComponentsOnce) {
    TestWorld w(MakeRegistry<Quitter>());
    Quitter* live = w.Add<Quitter>(w.Create("Live"));
    GameObject* off = w.Create("Off");
    Quitter* inactive = w.Add<Quitter>(off);
    off->SetActive(false);
    w->Shutdown();
    // The second call must not repeat the quit callback. Components are still there to be read
    // after shutdown.
    w->Shutdown();
    EXPECT_EQ(live->quits, 1);
    EXPECT_EQ(inactive->quits, 0);
}

TEST(FrameOrder, InstantiateCopiesSceneBoundListenersButNotRuntimeOnes) {
    TestWorld w(Types());
    GameObject* src = w.Create("Src");
    Probe* p = w.Add<Probe>(src);
    int runtimeCalls = 0;
    // A listener added in code captures this test's locals; it stays with the source object and is
    // not carried to the copy.
    p->onPing.AddListener([&](int) { ++runtimeCalls; });
    BoundCall bound;
    // Built by hand in the form a scene-bound listener has. With dynamic set, the argument of
    // Invoke is what reaches Add.
    bound.target = p;
    bound.method = p->typeInfo()->FindMethod("Add");
    bound.dynamic = true;
    p->onPing.bound.push_back(bound);
    GameObject* copy = w->Instantiate(src);
    Probe* q = copy->GetComponent<Probe>();
    q->onPing.Invoke(2);
    EXPECT_EQ(runtimeCalls, 0);
    EXPECT_EQ(q->counter, 2);  // the bound listener was remapped onto the copy
    // Had the copied listener kept its old target, the 2 would have landed here.
    EXPECT_EQ(p->counter, 0);
}
