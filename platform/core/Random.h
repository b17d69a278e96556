// One seeded random source per World. The mapping from raw bits to ranges is our own, so a seed gives the
// same sequence with every standard library.
#pragma once

#include <cstdint>

#include "platform/core/Math.h"

namespace kw {

class RandomSource {
public:
    explicit RandomSource(uint64_t seed = 1) { Seed(seed); }
    void Seed(uint64_t seed);
    uint32_t NextU32();
    // Integers: min inclusive, max exclusive; max <= min gives min.
    int Range(int min, int max);
    // Floats: both ends inclusive.
    float Range(float min, float max);
    float value();  // [0, 1]
    Vector3 insideUnitSphere();
    Vector3 onUnitSphere();
    Vector2 insideUnitCircle();
    // The generator's four state words (state hashes read them).
    const uint64_t* state() const { return s_; }

private:
    uint64_t s_[4];
};

// Through the current World.
namespace Random {
int Range(int min, int max);
float Range(float min, float max);
float value();
Vector3 insideUnitSphere();
Vector3 onUnitSphere();
Vector2 insideUnitCircle();
}  // namespace Random

}  // namespace kw
