/*
 * Advances the running tweens once per frame and writes the result to each target's local position
 * or scale. The free functions in namespace Tween find the current World and pass on to Start,
 * which appends an Entry to tweens_ and returns a handle holding just the world and an id. Handle
 * calls look the entry up by that id again, so they do nothing once the tween has ended.
 * OnFrameAnimate turns elapsed time into progress through Evaluate, writes it with Apply, erases
 * finished entries and then runs their callbacks. Cancelling sets a flag, and the entry leaves the
 * list in the next OnFrameAnimate.
 */
#include "platform/fx/Tween.h"

#include <cmath>

namespace kw {

namespace {
// Four parabolas of equal steepness, which join because n equals d * d. At t = 1/d the first gives
// 1; at t = 2/d the second gives 0.25 + 0.75 = 1; at t = 1 the last gives 0.015625 + 0.984375 = 1.
float OutBounce(float t) {
    const float n = 7.5625f, d = 2.75f;
    if (t < 1.0f / d) return n * t * t;
    if (t < 2.0f / d) { t -= 1.5f / d; return n * t * t + 0.75f; }
    if (t < 2.5f / d) { t -= 2.25f / d; return n * t * t + 0.9375f; }
    t -= 2.625f / d;
    return n * t * t + 0.984375f;
}
}  // namespace

float Evaluate(Ease ease, float t) {
    // The negated test also catches NaN, which reads as 0. Both ends are cut off here because not
    // every formula below hits them: OutExpo at 1 would give 1 - 1/1024.
    if (!(t > 0.0f)) return 0.0f;
    if (t >= 1.0f) return 1.0f;
    const float u = 1.0f - t;
    switch (ease) {
        case Ease::Linear: return t;
        case Ease::InQuad: return t * t;
        case Ease::OutQuad: return 1.0f - u * u;
        // The halves of each InOut curve meet at t = 0.5: here 2 * 0.25 and 1 - 2 * 0.25 both give
        // 0.5.
        case Ease::InOutQuad: return t < 0.5f ? 2 * t * t : 1.0f - 2 * u * u;
        case Ease::InCubic: return t * t * t;
        case Ease::OutCubic: return 1.0f - u * u * u;
        case Ease::InOutCubic: return t < 0.5f ? 4 * t * t * t : 1.0f - 4 * u * u * u;
        case Ease::InQuart: return t * t * t * t;
        case Ease::OutQuart: return 1.0f - u * u * u * u;
        case Ease::InOutQuart: return t < 0.5f ? 8 * t * t * t * t : 1.0f - 8 * u * u * u * u;
        case Ease::OutQuint: return 1.0f - u * u * u * u * u;
        case Ease::OutSine: return std::sin(t * Mathf::PI * 0.5f);
        case Ease::OutExpo: return 1.0f - std::pow(2.0f, -10.0f * t);
        case Ease::OutCirc: return std::sqrt(1.0f - u * u);
        case Ease::OutBack: {
            const float c1 = 1.70158f, c3 = c1 + 1.0f;
            // At u = 1 the terms cancel to 1 - 2.70158 + 1.70158 = 0, so the curve starts at 0.
            return 1.0f + c3 * u * u * u * -1.0f + c1 * u * u;
        }
        case Ease::OutBounce: return OutBounce(t);
        case Ease::OutElastic: {
            const float c4 = 2.0f * Mathf::PI / 3.0f;
            return std::pow(2.0f, -10.0f * t) * std::sin((t * 10.0f - 0.75f) * c4) + 1.0f;
        }
    }
    // Reached for an Ease value outside the enumerators, which then runs linear.
    return t;
}

// Skips done entries, so a tween reads as dead before it is erased. The pointer goes into tweens_
// and is stale after the next Start or erase, so use it at once. Ids start at 1, so id 0 matches
// nothing.
TweenSystem::Entry* TweenSystem::FindEntry(uint64_t id) {
    for (auto& e : tweens_)
        if (e.id == id && !e.done) return &e;
    return nullptr;
}

TweenHandle& TweenHandle::SetEase(Ease e) {
    if (auto* s = world_ ? world_->FindSystem<TweenSystem>() : nullptr)
        if (auto* t = s->FindEntry(id_)) t->ease = e;
    return *this;
}

// Negative and non-finite delays become 0. OnFrameAnimate counts the delay down before it adds
// elapsed time, so a delay set on a running tween pauses it.
TweenHandle& TweenHandle::SetDelay(float seconds) {
    if (auto* s = world_ ? world_->FindSystem<TweenSystem>() : nullptr)
        if (auto* t = s->FindEntry(id_)) t->delay = std::isfinite(seconds) && seconds > 0 ? seconds : 0.0f;
    return *this;
}

// Replaces an earlier callback. It runs on completion, but not when the tween is cancelled or its
// target is gone.
TweenHandle& TweenHandle::SetOnComplete(std::function<void()> fn) {
    if (auto* s = world_ ? world_->FindSystem<TweenSystem>() : nullptr)
        if (auto* t = s->FindEntry(id_)) t->onComplete = std::move(fn);
    return *this;
}

bool TweenHandle::alive() const {
    auto* s = world_ ? world_->FindSystem<TweenSystem>() : nullptr;
    return s && s->FindEntry(id_) != nullptr;
}

// A refused call logs and returns a handle that reads as dead. Tweens already running on the
// object are kept; if two drive the same value, the later one in the list writes last.
TweenHandle TweenSystem::Start(GameObject* go, Kind kind, Vector3 to, float duration) {
    if (!go) {
        world()->log().Error("Tween: no object to tween");
        return {};
    }
    if (!to.IsFinite() || !std::isfinite(duration)) {
        world()->log().Error("Tween: refused a non-finite target or duration on '" + go->name() + "'");
        return {};
    }
    Entry e;
    e.id = ++nextId_;
    e.target = go->transform();
    e.kind = kind;
    // Read now, not when the delay ends, so movement during the delay does not change the start
    // value.
    e.from = kind == Kind::Scale ? go->transform()->localScale() : go->transform()->localPosition();
    e.to = to;
    // A duration of 0 completes in the first frame that advances the tween.
    e.duration = duration > 0 ? duration : 0.0f;
    e.startFrame = world()->clock().frameCount;
    tweens_.push_back(std::move(e));
    return TweenHandle(world(), nextId_);
}

// A tween that already completed in this frame has handed its callback to OnFrameAnimate's local
// list, so cancelling from another callback does not stop it.
void TweenSystem::Cancel(GameObject* go) {
    for (auto& e : tweens_)
        if (e.target.get() && e.target->gameObject() == go) e.done = true;
}

bool TweenSystem::Cancel(uint64_t id) {
    if (Entry* e = FindEntry(id)) {
        e->done = true;
        return true;
    }
    return false;
}

// A tween still waiting for its delay counts as tweening.
bool TweenSystem::IsTweening(GameObject* go) const {
    for (const auto& e : tweens_)
        if (!e.done && e.target.get() && e.target->gameObject() == go) return true;
    return false;
}

void TweenSystem::Apply(Entry& e, float progress) {
    Transform* t = e.target.get();
    if (!t) return;
    // Exact end values at completion rather than from + (to - from) * 1.
    const bool end = progress >= 1.0f;
    auto mix = [&](float a, float b) { return end ? b : a + (b - a) * progress; };
    // The current position is read afresh, so the one-axis kinds replace a single component and
    // tweens of x and y can run on one object together.
    Vector3 p = t->localPosition();
    switch (e.kind) {
        case Kind::LocalX: p.x = mix(e.from.x, e.to.x); t->SetLocalPosition(p); break;
        case Kind::LocalY: p.y = mix(e.from.y, e.to.y); t->SetLocalPosition(p); break;
        case Kind::LocalZ: p.z = mix(e.from.z, e.to.z); t->SetLocalPosition(p); break;
        case Kind::LocalPosition:
            t->SetLocalPosition({mix(e.from.x, e.to.x), mix(e.from.y, e.to.y), mix(e.from.z, e.to.z)});
            break;
        case Kind::Scale:
            t->SetLocalScale({mix(e.from.x, e.to.x), mix(e.from.y, e.to.y), mix(e.from.z, e.to.z)});
            break;
    }
}

void TweenSystem::OnFrameAnimate(float) {
    if (tweens_.empty()) return;
    const Clock& clock = world()->clock();
    const float dt = clock.unscaledDeltaTime;
    // Callbacks wait here until the loop is over. Run inside it, a callback that starts a tween
    // could reallocate tweens_ and leave `e` dangling.
    std::vector<std::function<void()>> completions;
    // Index loop: completion callbacks below may start new tweens.
    for (size_t i = 0; i < tweens_.size(); ++i) {
        Entry& e = tweens_[i];
        if (e.done) continue;
        if (!e.target) { e.done = true; continue; }
        // This frame's dt covers time from before the tween existed, so it is not counted.
        if (e.startFrame == clock.frameCount) continue;
        if (e.delay > 0) {
            // With a delay of 0.25 and frames of 0.1, two frames wait; the third brings the delay
            // to -0.05 and goes on to advance the tween.
            e.delay -= dt;
            if (e.delay > 0) continue;
        }
        e.elapsed += dt;
        // Within a hundred-thousandth of a second counts as done, so whole frames add up to durations.
        float lin = e.duration > 0 ? static_cast<float>(e.elapsed / e.duration) : 1.0f;
        if (e.elapsed + 1e-5 >= e.duration) {
            Apply(e, 1.0f);
            e.done = true;
            // Moved out because the erase below destroys the entry.
            if (e.onComplete) completions.push_back(std::move(e.onComplete));
        } else {
            Apply(e, Evaluate(e.ease, lin));
        }
    }
    std::erase_if(tweens_, [](const Entry& e) { return e.done; });
    // Finished tweens are already gone, so a callback sees its own handle as dead and may start a
    // follow-up on the same object.
    for (auto& fn : completions) fn();
}

namespace Tween {
namespace {
TweenHandle Make(GameObject* go, TweenSystem::Kind k, Vector3 to, float d) {
    World* w = World::Current();
    if (!w) return {};
    return w->System<TweenSystem>().Start(go, k, to, d);
}
}  // namespace
// The unused components are 0 so that they pass Start's finite check; Apply reads just the axis of
// the kind.
TweenHandle MoveLocalX(GameObject* go, float to, float d) { return Make(go, TweenSystem::Kind::LocalX, {to, 0, 0}, d); }
TweenHandle MoveLocalY(GameObject* go, float to, float d) { return Make(go, TweenSystem::Kind::LocalY, {0, to, 0}, d); }
TweenHandle MoveLocalZ(GameObject* go, float to, float d) { return Make(go, TweenSystem::Kind::LocalZ, {0, 0, to}, d); }
TweenHandle MoveLocal(GameObject* go, Vector3 to, float d) { return Make(go, TweenSystem::Kind::LocalPosition, to, d); }
TweenHandle Scale(GameObject* go, Vector3 to, float d) { return Make(go, TweenSystem::Kind::Scale, to, d); }
void Cancel(GameObject* go) {
    if (World* w = World::Current())
        if (auto* s = w->FindSystem<TweenSystem>()) s->Cancel(go);
}
bool IsTweening(GameObject* go) {
    World* w = World::Current();
    auto* s = w ? w->FindSystem<TweenSystem>() : nullptr;
    return s && s->IsTweening(go);
}
}  // namespace Tween

}  // namespace kw
