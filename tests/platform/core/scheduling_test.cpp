/*
 * Checks when delayed calls, coroutines and event listeners run, in what order, and what stops
 * them. Calls are scheduled by method name, through Invoke on a component or ScheduleCall on the
 * world, whose last argument picks real time instead of scaled time. Nothing scheduled runs until
 * the world is stepped, so tests schedule, advance frames, and then compare counters, Runner's
 * list of seen words or the shared trace. Steps of zero length are used where a frame must run
 * while the clocks stand still.
 */
#include <gtest/gtest.h>

#include "tests/platform/core/Probes.h"

using namespace kw;
using namespace kw::test;

namespace {

// Records progress in "seen", so a test can compare the exact order of calls and routine resumes.
// The flags are set by the test from outside to steer a running routine.
class Runner : public Behaviour {
    KW_COMPONENT(Runner, Behaviour)
    int steps = 0;
    bool flag = false;
    bool stopInside = false;
    std::vector<std::string> seen;

    Routine Counting() {
        for (;;) {
            ++steps;
            // The stop does not cut off the running body: the line below still executes, and the
            // routine ends at its next wait.
            if (stopInside) StopAllCoroutines();
            seen.push_back("after-" + std::to_string(steps));
            co_await NextFrame();
        }
    }
    Routine Waits(float seconds) {
        // Written before the first wait, so it appears during StartCoroutine and not a frame
        // later.
        seen.push_back("begin");
        co_await WaitForSeconds(seconds);
        seen.push_back("scaled");
    }
    Routine WaitsReal(float seconds) {
        co_await WaitForSecondsRealtime(seconds);
        seen.push_back("real");
    }
    Routine Child() {
        seen.push_back("child-begin");
        co_await NextFrame();
        seen.push_back("child-end");
    }
    Routine Parent() {
        seen.push_back("parent-begin");
        // Awaiting another Routine runs it as a child; the parent goes on only when the child has
        // ended.
        co_await Child();
        seen.push_back("parent-end");
    }
    Routine UntilFlag() {
        // The condition reads the component through this, which holds because a routine ends with
        // its component.
        co_await WaitUntil([this] { return flag; });
        seen.push_back("flag");
    }
    // Schedules a call due at this very time (unscaled, so a frame of no time keeps the clock still).
    void Relay() {
        seen.push_back("relay");
        world()->ScheduleCall(this, "Echo", 0.0f, {}, true);
    }
    void Echo() { seen.push_back("echo"); }
    void Mark() { seen.push_back("mark"); }
    // Shares its name with Probe's Add, which takes an int. The first word schedules enough calls of its own
    // due time to move that time's calls, and the word is read after that.
    void AddWord(const std::string& word) {
        // The forty new calls carry "more", so they only record themselves and schedule nothing
        // further.
        if (word == "grow")
            for (int i = 0; i < 40; ++i) world()->ScheduleCall(this, "Add", 0.0f, std::string("more"), true);
        seen.push_back(word);
    }
    Routine FixedWait() {
        co_await WaitForFixedUpdate();
        // Inside a fixed step deltaTime reports the fixed step length, so equality shows that the
        // routine resumed there and not in an ordinary frame.
        seen.push_back(Time::deltaTime() == Time::fixedDeltaTime() ? "fixed" : "not-fixed");
    }
};

}  // namespace

// A method can be scheduled only under a name registered here. AddWord goes in as "Add" on
// purpose, to clash with Probe's method of that name but with another argument type.
void Runner::Reflect(TypeBuilder<Runner>& t) {
    t.Method("Relay", &Runner::Relay);
    t.Method("Echo", &Runner::Echo);
    t.Method("Mark", &Runner::Mark);
    t.Method("Add", &Runner::AddWord);
}

struct Scheduling : ::testing::Test {
    TestWorld w{MakeRegistry<Probe, Runner>()};
    Probe* MakeProbe(const char* name) {
        Probe* p = w.Add<Probe>(w.Create(name));
        // Keeps per-frame lines out of the trace; a test that counts frames turns it on again.
        p->traceFrames = false;
        return p;
    }
    int Count(const std::string& line) {
        int n = 0;
        // The comparison adds 1 for each line equal to the whole text, so "A.Add" does not count
        // "A.Add1".
        for (const auto& l : TraceOf().lines) n += l == line;
        return n;
    }
};

TEST_F(Scheduling, DelayedCallsRunOnDisabledComponentsAndInactiveObjects) {
    Probe* a = MakeProbe("A");
    Probe* b = MakeProbe("B");
    a->SetEnabled(false);
    b->gameObject()->SetActive(false);
    a->Invoke("Tick", 0.1f);
    b->Invoke("Tick", 0.1f);
    w.RunFor(0.2f);
    // Neither disabling the component nor deactivating its object holds back a delayed call,
    // unlike routines, which deactivation ends.
    EXPECT_EQ(a->counter, 1);
    EXPECT_EQ(b->counter, 1);
}

TEST_F(Scheduling, CancelByNameCancelsEveryPendingCallOfThatName) {
    Probe* a = MakeProbe("A");
    a->Invoke("Tick", 0.1f);
    a->Invoke("Tick", 0.3f);
    a->Invoke("Add", 0.1f, 5);
    EXPECT_TRUE(a->IsInvoking("Tick"));
    a->CancelInvoke("Tick");
    EXPECT_FALSE(a->IsInvoking("Tick"));
    EXPECT_TRUE(a->IsInvoking("Add"));
    w.RunFor(0.5f);
    // Only Add ran. Each Tick adds 1, so a surviving one would have given 6 or 7.
    EXPECT_EQ(a->counter, 5);
    EXPECT_FALSE(a->IsInvoking());
}

TEST_F(Scheduling, SeveralCallsOfOneNameRunInTimeOrderAndNeverRepeat) {
    Probe* a = MakeProbe("A");
    a->Invoke("Add", 0.3f, 3);
    a->Invoke("Add", 0.1f, 1);
    a->Invoke("Add", 0.1f, 2);  // same due time: first in, first out
    w.RunFor(1.0f);
    std::vector<std::string> adds;
    for (const auto& l : TraceOf().lines)
        if (l.rfind("A.Add", 0) == 0) adds.push_back(l);
    // Scheduled as 3, 1, 2 but run by due time. The run of a full second leaves room for a repeat
    // to show up, and none may.
    EXPECT_EQ(adds, (std::vector<std::string>{"A.Add1", "A.Add2", "A.Add3"}));
}

// Calls of one method name on two classes, scheduled in turns, each reach their own class's method with
// their own argument, and an argument stays intact while its call schedules more of the same time.
TEST_F(Scheduling, SameNameOnTwoClassesAndArgumentsOfCallsThatScheduleMore) {
    Probe* a = MakeProbe("A");
    auto* r = w.Add<Runner>(w.Create("R"));
    w.Step();
    a->Invoke("Add", 0.1f, 5);
    r->Invoke("Add", 0.1f, std::string("word"));
    a->Invoke("Add", 0.1f, 6);
    w.RunFor(0.5f);
    std::vector<std::string> adds;
    for (const auto& l : TraceOf().lines)
        if (l.rfind("A.Add", 0) == 0) adds.push_back(l);
    EXPECT_EQ(adds, (std::vector<std::string>{"A.Add5", "A.Add6"}));
    EXPECT_EQ(r->seen, (std::vector<std::string>{"word"}));
    // A call sent to the wrong class would meet an argument of the wrong type, so the log must
    // hold no error.
    for (const LogLine& l : w->log().lines()) EXPECT_NE(l.level, LogLevel::Error) << l.text;
    w->ScheduleCall(r, "Add", 0.0f, std::string("grow"), true);
    // A frame of no time runs "grow" alone. The forty calls it schedules are due at the same
    // moment but wait for the next frame, which also keeps a call that reschedules itself from
    // looping forever within one frame.
    w->Step(0.0f);
    EXPECT_EQ(r->seen, (std::vector<std::string>{"word", "grow"}));
    w->Step(0.0f);
    // "word", "grow" and forty times "more" make 42.
    ASSERT_EQ(r->seen.size(), 42u);
    EXPECT_EQ(r->seen.back(), "more");
    EXPECT_EQ(w->pendingCallCount(), 0u);
}

// A call scheduled by a running call for the same time waits for the next frame, behind the calls of that
// time scheduled before it and ahead of later times; it can still be cancelled while it waits.
TEST_F(Scheduling, ACallScheduledForTheRunningTimeWaitsOneFrameInOrder) {
    auto* r = w.Add<Runner>(w.Create("R"));
    w.Step();
    auto* other = w.Add<Runner>(w.Create("S"));
    w->ScheduleCall(r, "Relay", 0.0f, {}, true);
    w->ScheduleCall(r, "Mark", 0.0f, {}, true);
    w->ScheduleCall(other, "Relay", 0.0f, {}, true);
    w->ScheduleCall(r, "Mark", 0.5f, {}, true);
    w->Step(0.0f);
    // Both relays have run and each left an Echo waiting. Mark was scheduled before them for the
    // same time, so it runs in this frame.
    EXPECT_EQ(r->seen, (std::vector<std::string>{"relay", "mark"}));
    EXPECT_TRUE(r->IsInvoking("Echo"));
    other->CancelInvoke("Echo");
    w->Step(0.0f);
    EXPECT_EQ(r->seen, (std::vector<std::string>{"relay", "mark", "echo"}));
    EXPECT_EQ(other->seen, (std::vector<std::string>{"relay"}));
    // What remains is the Mark due at 0.5; the cancelled Echo no longer counts as pending.
    EXPECT_EQ(w->pendingCallCount(), 1u);
    w->Step(0.5f);
    EXPECT_EQ(r->seen, (std::vector<std::string>{"relay", "mark", "echo", "mark"}));
    EXPECT_EQ(w->pendingCallCount(), 0u);
}

TEST_F(Scheduling, ZeroOrNegativeDelayRunsInTheNextFrame) {
    Probe* a = MakeProbe("A");
    w.Step();
    a->Invoke("Tick", 0.0f);
    a->Invoke("Tick", -1.0f);
    // Even a negative delay does not run the method inside Invoke; both calls wait for the next
    // frame.
    EXPECT_EQ(a->counter, 0);
    w.Step();
    EXPECT_EQ(a->counter, 2);
}

TEST_F(Scheduling, CallsDieWithTheirComponent) {
    Probe* a = MakeProbe("A");
    Probe* b = MakeProbe("B");
    a->Invoke("Tick", 0.1f);
    b->Invoke("Tick", 0.1f);
    w->Destroy(a);
    w.RunFor(0.3f);
    // Counted in the trace, since the destroyed component must not be read any more.
    EXPECT_EQ(Count("A.Tick"), 0);
    EXPECT_EQ(b->counter, 1);
}

TEST_F(Scheduling, UnknownMethodIsRefusedWithALogLine) {
    Probe* a = MakeProbe("A");
    a->Invoke("NoSuchMethod", 0.1f);
    // The name is checked when Invoke is called, so the refusal is logged at once and nothing is
    // left pending.
    EXPECT_TRUE(w.log().Contains("Trying to Invoke method: Probe.NoSuchMethod couldn't be called."));
    EXPECT_FALSE(a->IsInvoking());
}

TEST_F(Scheduling, TimeScaleZeroStopsFixedStepsScaledCallsAndWaitsButNotFrames) {
    Probe* a = MakeProbe("A");
    a->traceFrames = true;
    Runner* r = w.Add<Runner>(w.Create("R"));
    r->StartCoroutine(r->Waits(0.1f));
    r->StartCoroutine(r->WaitsReal(0.1f));
    a->Invoke("Tick", 0.05f);
    Time::SetTimeScale(0.0f);
    // Cleared so that the counts below cover the paused stretch only.
    TraceOf().lines.clear();
    w.RunFor(0.5f);
    EXPECT_EQ(Count("A.FixedUpdate"), 0);
    // Half a second in frames of 0.02 s gives 25 updates, even though scaled time stands still.
    EXPECT_EQ(Count("A.Update"), 25);
    EXPECT_EQ(a->counter, 0);
    EXPECT_EQ(r->seen, (std::vector<std::string>{"begin", "real"}));
    Time::SetTimeScale(1.0f);
    w.RunFor(0.2f);
    // The pause delayed the scaled call and wait without losing them: once time runs again, 0.2 s
    // covers both the 0.05 s and the 0.1 s.
    EXPECT_EQ(a->counter, 1);
    EXPECT_EQ(r->seen.back(), "scaled");
}

TEST_F(Scheduling, UnscaledCallsRunByRealTimeWhileTheTimeScaleIsZero) {
    Probe* a = MakeProbe("A");
    a->Invoke("Tick", 0.05f);
    w->ScheduleCall(a, "Add", 0.3f, 20, true);
    w->ScheduleCall(a, "Add", 0.1f, 10, true);
    w->ScheduleCall(a, "Add", 0.1f, 5, true);  // same due time: first in, first out
    Time::SetTimeScale(0.0f);
    w.RunFor(0.2f);
    // The two calls due at 0.1 s give 10 + 5; the 20 follows at 0.3 s, and the scaled Tick stays
    // pending until the time scale is restored.
    EXPECT_EQ(a->counter, 15);
    EXPECT_TRUE(a->IsInvoking("Tick"));
    w.RunFor(0.2f);
    EXPECT_EQ(a->counter, 35);
    EXPECT_FALSE(a->IsInvoking("Add"));
    std::vector<std::string> adds;
    for (const auto& l : TraceOf().lines)
        if (l.rfind("A.Add", 0) == 0) adds.push_back(l);
    EXPECT_EQ(adds, (std::vector<std::string>{"A.Add10", "A.Add5", "A.Add20"}));
    Time::SetTimeScale(1.0f);
    w.RunFor(0.1f);
    EXPECT_EQ(a->counter, 36);
}

TEST_F(Scheduling, ScaledAndUnscaledCallsKeepTheirOwnClocksAndCancelAlike) {
    Probe* a = MakeProbe("A");
    Time::SetTimeScale(0.5f);
    w->ScheduleCall(a, "Add", 0.2f, 1, false);  // due at 0.2 s scaled: 0.4 s real
    w->ScheduleCall(a, "Add", 0.2f, 10, true);  // due at 0.2 s real
    w->ScheduleCall(a, "Tick", 0.1f, {}, true);
    a->CancelInvoke("Tick");
    EXPECT_EQ(w->pendingCallCount(), 2u);
    w.RunFor(0.3f);
    // After 0.3 s of real time the scaled clock stands at 0.15 s, short of 0.2 s, so only the
    // unscaled 10 has arrived. At 0.5 s it reads 0.25 s and the 1 is added.
    EXPECT_EQ(a->counter, 10);
    w.RunFor(0.2f);
    EXPECT_EQ(a->counter, 11);
    EXPECT_EQ(Count("A.Tick"), 0);
}

TEST_F(Scheduling, RoutinesStopWhenTheirObjectIsDeactivatedButNotWhenDisabled) {
    Runner* r = w.Add<Runner>(w.Create("R"));
    r->StartCoroutine(r->Counting());
    EXPECT_EQ(r->steps, 1);  // runs at once up to its first wait
    w.Step(2);
    EXPECT_EQ(r->steps, 3);
    r->SetEnabled(false);
    w.Step();
    EXPECT_EQ(r->steps, 4);
    r->gameObject()->SetActive(false);
    // Switching the object back on before any frame has run does not revive the routine; it would
    // have to be started again.
    r->gameObject()->SetActive(true);
    w.Step(3);
    EXPECT_EQ(r->steps, 4);
    EXPECT_EQ(w->routineCount(), 0u);
}

TEST_F(Scheduling, StopAllInsideARoutineTakesEffectAtTheNextResume) {
    Runner* r = w.Add<Runner>(w.Create("R"));
    r->stopInside = true;
    r->StartCoroutine(r->Counting());
    // The body goes on to its next wait after the stop, then never resumes.
    EXPECT_EQ(r->seen, (std::vector<std::string>{"after-1"}));
    w.Step(3);
    EXPECT_EQ(r->steps, 1);
}

TEST_F(Scheduling, NestedRoutinesRunTheChildFirstAndResumeTheParentWhenItEnds) {
    Runner* r = w.Add<Runner>(w.Create("R"));
    r->StartCoroutine(r->Parent());
    EXPECT_EQ(r->seen, (std::vector<std::string>{"parent-begin", "child-begin"}));
    w.Step();
    // One frame is enough for both: the child ends and the parent resumes in the same step.
    EXPECT_EQ(r->seen, (std::vector<std::string>{"parent-begin", "child-begin", "child-end", "parent-end"}));
}

TEST_F(Scheduling, WaitUntilAndFixedStepWaits) {
    Runner* r = w.Add<Runner>(w.Create("R"));
    r->StartCoroutine(r->UntilFlag());
    r->StartCoroutine(r->FixedWait());
    w.Step(2);
    EXPECT_EQ(r->seen, (std::vector<std::string>{"fixed"}));
    r->flag = true;
    w.Step();
    EXPECT_EQ(r->seen, (std::vector<std::string>{"fixed", "flag"}));
}

TEST_F(Scheduling, RoutinesEndWithTheirComponent) {
    Runner* r = w.Add<Runner>(w.Create("R"));
    r->StartCoroutine(r->Counting());
    Handle<Runner> h = r;
    w->Destroy(r);
    w.Step(3);
    EXPECT_FALSE(h);
    EXPECT_EQ(w->routineCount(), 0u);
}

TEST_F(Scheduling, EventsRunSceneBoundListenersFirstAndDropDeadOwners) {
    Probe* src = MakeProbe("Src");
    Probe* owner = MakeProbe("Owner");
    std::vector<std::string> order;
    src->onPing.AddListener([&](int v) { order.push_back("runtime" + std::to_string(v)); });
    src->onPing.AddListener([&](int) { order.push_back("owned"); }, owner);
    BoundCall bound;
    bound.target = src;
    // Built by hand in place of a scene file. Being dynamic, the call passes Invoke's value on to
    // Add, so the counter becomes 4.
    bound.method = src->typeInfo()->FindMethod("Add");
    bound.dynamic = true;
    src->onPing.bound.push_back(bound);
    src->onPing.Invoke(4);
    EXPECT_EQ(src->counter, 4);
    EXPECT_EQ(order, (std::vector<std::string>{"runtime4", "owned"}));
    EXPECT_EQ(TraceOf().lines.back(), "Src.Add4");
    // The second listener was added with this owner, so it goes when the owner does; the first has
    // no owner and stays.
    w->Destroy(owner->gameObject());
    w.Step();
    order.clear();
    src->onPing.Invoke(1);
    EXPECT_EQ(order, (std::vector<std::string>{"runtime1"}));
}
