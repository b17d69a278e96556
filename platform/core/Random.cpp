/*
 * Turns a 64-bit seed into a repeatable stream of numbers, ranges and directions. NextU32 steps
 * the four state words and the other RandomSource calls draw from it, so the number and order of
 * calls decide what comes next. The Random functions forward to the current World's source.
 */
#include "platform/core/Random.h"

#include "platform/core/World.h"

namespace kw {

static uint64_t SplitMix(uint64_t& x) {
    uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

void RandomSource::Seed(uint64_t seed) {
    // SplitMix advances the local seed on each pass and its steps are invertible, so the four
    // words differ and cannot all be zero, a state NextU32 could never leave.
    for (auto& s : s_) s = SplitMix(seed);
}

static inline uint64_t Rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

uint32_t RandomSource::NextU32() {
    // xoshiro256**
    uint64_t result = Rotl(s_[1] * 5, 7) * 9;
    uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = Rotl(s_[3], 45);
    return static_cast<uint32_t>(result >> 32);
}

int RandomSource::Range(int min, int max) {
    if (max <= min) return min;
    // Widened to 64 bits because max - min can overflow an int. For Range(1, 7) the span is 6: a
    // draw of 0x80000000 gives r = 3 and the result 4, and the largest draw gives r = 5.
    uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(max) - static_cast<int64_t>(min));
    uint64_t r = (static_cast<uint64_t>(NextU32()) * span) >> 32;
    return static_cast<int>(static_cast<int64_t>(min) + static_cast<int64_t>(r));
}

float RandomSource::value() { return static_cast<float>(static_cast<double>(NextU32()) / 4294967295.0); }

float RandomSource::Range(float min, float max) { return min + (max - min) * value(); }

Vector3 RandomSource::insideUnitSphere() {
    for (;;) {
        // Braces evaluate the draws left to right, which fixes their order in the stream. Points
        // outside the sphere are redrawn, so the number of draws varies.
        Vector3 v{Range(-1.0f, 1.0f), Range(-1.0f, 1.0f), Range(-1.0f, 1.0f)};
        if (v.sqrMagnitude() <= 1.0f) return v;
    }
}

Vector3 RandomSource::onUnitSphere() {
    for (;;) {
        Vector3 v = insideUnitSphere();
        // A near-zero vector has no reliable direction to normalize, so it is drawn again.
        if (v.sqrMagnitude() > 1e-6f) return v.normalized();
    }
}

Vector2 RandomSource::insideUnitCircle() {
    for (;;) {
        Vector2 v{Range(-1.0f, 1.0f), Range(-1.0f, 1.0f)};
        if (v.sqrMagnitude() <= 1.0f) return v;
    }
}

// The current World's stream. Without a World the calls return a fixed value: the low end of a range,
// zero, or up for a direction.
static RandomSource* SourceFor(const char* call) {
    World* w = World::CurrentFor(call);
    return w ? &w->random() : nullptr;
}
int Random::Range(int min, int max) {
    RandomSource* r = SourceFor("Random.Range");
    return r ? r->Range(min, max) : min;
}
float Random::Range(float min, float max) {
    RandomSource* r = SourceFor("Random.Range");
    return r ? r->Range(min, max) : min;
}
float Random::value() {
    RandomSource* r = SourceFor("Random.value");
    return r ? r->value() : 0.0f;
}
Vector3 Random::insideUnitSphere() {
    RandomSource* r = SourceFor("Random.insideUnitSphere");
    return r ? r->insideUnitSphere() : Vector3{};
}
Vector3 Random::onUnitSphere() {
    RandomSource* r = SourceFor("Random.onUnitSphere");
    return r ? r->onUnitSphere() : Vector3::up();
}
Vector2 Random::insideUnitCircle() {
    RandomSource* r = SourceFor("Random.insideUnitCircle");
    return r ? r->insideUnitCircle() : Vector2{};
}

}  // namespace kw
