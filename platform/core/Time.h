// The World's clock. Inside a fixed-step callback the frame time reads as the fixed step.
#pragma once

#include <cstdint>

namespace kw {

struct Clock {
    double time = 0;          // scaled seconds since start (fixed time inside fixed steps)
    double unscaledTime = 0;  // real seconds since start
    double fixedTime = 0;
    float deltaTime = 0;      // scaled frame time
    float unscaledDeltaTime = 0;
    float fixedDeltaTime = 0.02f;
    float timeScale = 1.0f;
    float maximumDeltaTime = 0.3333333f;
    uint64_t frameCount = 0;
    bool inFixedStep = false;
    double frameTime = 0;  // scaled time of the current frame, restored after fixed steps
};

// Through the current World.
namespace Time {
float deltaTime();
float unscaledDeltaTime();
float fixedDeltaTime();
float time();
float unscaledTime();
float timeScale();
void SetTimeScale(float s);
void SetFixedDeltaTime(float s);
uint64_t frameCount();
}  // namespace Time

}  // namespace kw
