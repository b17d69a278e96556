// Tweens of transforms on unscaled time, so they run while the game stands still (time scale 0). The
// start value is read when the tween is made; the exact end value is written when it completes; a
// cancelled tween stops where it is. A tween made during a frame first advances in the next frame.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/core/Core.h"

namespace kw {

enum class Ease {
    Linear,
    InQuad, OutQuad, InOutQuad,
    InCubic, OutCubic, InOutCubic,
    InQuart, OutQuart, InOutQuart,
    OutQuint, OutSine, OutExpo, OutCirc, OutBack, OutBounce, OutElastic,
};

// Maps linear progress 0..1 to eased progress (0 at 0 and 1 at 1 for every curve).
float Evaluate(Ease ease, float t);

class TweenSystem;

// Refers to one tween; reads as dead once it completed or was cancelled.
class TweenHandle {
public:
    TweenHandle() = default;
    TweenHandle(World* w, uint64_t id) : world_(w), id_(id) {}
    TweenHandle& SetEase(Ease e);
    TweenHandle& SetDelay(float seconds);
    TweenHandle& SetOnComplete(std::function<void()> fn);
    bool alive() const;
    uint64_t id() const { return id_; }
    explicit operator bool() const { return alive(); }

private:
    World* world_ = nullptr;
    uint64_t id_ = 0;
};

class TweenSystem : public WorldSystem {
public:
    enum class Kind { LocalX, LocalY, LocalZ, LocalPosition, Scale };
    TweenHandle Start(GameObject* go, Kind kind, Vector3 to, float duration);
    // Stops every tween of the object without writing end values.
    void Cancel(GameObject* go);
    bool Cancel(uint64_t id);
    bool IsTweening(GameObject* go) const;
    size_t count() const { return tweens_.size(); }
    void OnFrameAnimate(float) override;

private:
    friend class TweenHandle;
    struct Entry {
        uint64_t id = 0;
        Handle<Transform> target;
        Kind kind = Kind::LocalX;
        Vector3 from{}, to{};
        float duration = 0, delay = 0;
        double elapsed = 0;
        Ease ease = Ease::Linear;
        uint64_t startFrame = 0;
        std::function<void()> onComplete;
        bool done = false;
    };
    Entry* FindEntry(uint64_t id);
    void Apply(Entry& e, float progress);
    std::vector<Entry> tweens_;
    uint64_t nextId_ = 0;
};

// Through the current World.
namespace Tween {
TweenHandle MoveLocalX(GameObject* go, float to, float duration);
TweenHandle MoveLocalY(GameObject* go, float to, float duration);
TweenHandle MoveLocalZ(GameObject* go, float to, float duration);
TweenHandle MoveLocal(GameObject* go, Vector3 to, float duration);
TweenHandle Scale(GameObject* go, Vector3 to, float duration);
void Cancel(GameObject* go);
bool IsTweening(GameObject* go);
}  // namespace Tween

}  // namespace kw
