// Routines: C++20 coroutines that resume in a later frame. A component starts one with StartCoroutine; it
// runs at once up to its first wait, then the World resumes it when the wait is over.
//
//     Routine FadeIn() {
//         while (alpha < 1) { alpha += Time::deltaTime(); co_await NextFrame(); }
//         co_await WaitForSeconds(2);
//         co_await Other();   // runs Other to its end first
//     }
#pragma once

#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <utility>

namespace kw {

using RoutineId = uint64_t;

enum class WaitKind { None, NextFrame, Seconds, SecondsRealtime, FixedStep, Until, While };

class Routine {
public:
    // Holds the wait state for whoever resumes the routine: until is an absolute time on the
    // scaled or unscaled clock, depending on wait; cond serves Until and While; frameSet is the
    // frame in which the wait began.
    struct promise_type {
        WaitKind wait = WaitKind::None;
        double until = 0;
        uint64_t frameSet = 0;
        std::function<bool()> cond;
        // Owned here: destroying a parent's frame destroys its child, and so the whole chain of
        // nested routines.
        std::coroutine_handle<promise_type> child;

        Routine get_return_object() { return Routine(std::coroutine_handle<promise_type>::from_promise(*this)); }
        // Calling a routine function runs none of its body; the frame waits for the first resume.
        std::suspend_always initial_suspend() noexcept { return {}; }
        // Suspending at the end keeps the frame alive, so done() can still be asked and the owner
        // destroys it. Otherwise the frame would free itself and h_ would dangle.
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        // An exception leaving a routine ends the program; nothing is passed to an awaiting
        // parent.
        void unhandled_exception() { std::terminate(); }
        ~promise_type() {
            if (child) child.destroy();
        }
    };
    using Handle = std::coroutine_handle<promise_type>;

    Routine() = default;
    explicit Routine(Handle h) : h_(h) {}
    Routine(Routine&& o) noexcept : h_(std::exchange(o.h_, {})) {}
    // Destroys the routine held so far, even one suspended midway, before taking the other's; the
    // self-check keeps that from destroying the handle being moved.
    Routine& operator=(Routine&& o) noexcept {
        if (this != &o) {
            if (h_) h_.destroy();
            h_ = std::exchange(o.h_, {});
        }
        return *this;
    }
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine() {
        if (h_) h_.destroy();
    }
    // Gives up ownership, so the caller must destroy the frame.
    Handle release() { return std::exchange(h_, {}); }
    explicit operator bool() const { return static_cast<bool>(h_); }

    // co_await on a routine runs it as a child; the parent resumes when it ends.
    bool await_ready() const noexcept { return !h_ || h_.done(); }
    // Only hands the child over; it is not resumed here. The parent stays suspended, and whoever
    // resumes routines must run promise().child to its end before the parent. An empty or finished
    // routine skips this through await_ready.
    void await_suspend(Handle parent) noexcept { parent.promise().child = release(); }
    void await_resume() const noexcept {}

private:
    Handle h_;
};

// Frame and clock values the waits read; the World fills them in (see World.cpp).
uint64_t RoutineFrameCount();
double RoutineScaledTime();
double RoutineUnscaledTime();

struct NextFrame {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const noexcept {
        h.promise().wait = WaitKind::NextFrame;
        h.promise().frameSet = RoutineFrameCount();
    }
    void await_resume() const noexcept {}
};

struct WaitForSeconds {
    float seconds;
    explicit WaitForSeconds(float s) : seconds(s) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const noexcept {
        h.promise().wait = WaitKind::Seconds;
        // With the clock at 10.0, a wait of 2 stores 12.0. Zero seconds still suspends, since
        // await_ready is false.
        h.promise().until = RoutineScaledTime() + seconds;
        h.promise().frameSet = RoutineFrameCount();
    }
    void await_resume() const noexcept {}
};

struct WaitForSecondsRealtime {
    float seconds;
    explicit WaitForSecondsRealtime(float s) : seconds(s) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const noexcept {
        h.promise().wait = WaitKind::SecondsRealtime;
        h.promise().until = RoutineUnscaledTime() + seconds;
        h.promise().frameSet = RoutineFrameCount();
    }
    void await_resume() const noexcept {}
};

struct WaitForFixedUpdate {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const noexcept {
        h.promise().wait = WaitKind::FixedStep;
        h.promise().frameSet = RoutineFrameCount();
    }
    void await_resume() const noexcept {}
};

struct WaitUntil {
    std::function<bool()> cond;
    explicit WaitUntil(std::function<bool()> c) : cond(std::move(c)) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) noexcept {
        h.promise().wait = WaitKind::Until;
        // Moving the condition leaves this awaiter empty, so it serves a single co_await. The
        // condition is not tested here: the routine suspends even if it already holds. Anything it
        // captures by reference must live until the wait ends.
        h.promise().cond = std::move(cond);
        h.promise().frameSet = RoutineFrameCount();
    }
    void await_resume() const noexcept {}
};

struct WaitWhile {
    std::function<bool()> cond;
    explicit WaitWhile(std::function<bool()> c) : cond(std::move(c)) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) noexcept {
        h.promise().wait = WaitKind::While;
        h.promise().cond = std::move(cond);
        h.promise().frameSet = RoutineFrameCount();
    }
    void await_resume() const noexcept {}
};

}  // namespace kw
