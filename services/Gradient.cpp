/*
 * Evaluates a gradient and reads it from JSON. Evaluate runs the colour and alpha lists through
 * one shared template, each with its own fallback, then puts the alpha result into the colour.
 * Blend relies on keys in ascending time, which Read ensures by sorting; lists filled by other
 * code must already be sorted.
 */
#include "services/Gradient.h"

#include <algorithm>

namespace kw {

namespace {
template <class Key, class Get>
auto Blend(const std::vector<Key>& keys, float t, Get get, decltype(get(keys[0])) fallback) {
    if (keys.empty()) return fallback;
    if (t <= keys.front().time) return get(keys.front());
    for (size_t i = 1; i < keys.size(); ++i) {
        if (t <= keys[i].time) {
            float span = keys[i].time - keys[i - 1].time;
            // With keys at 0.2 and 0.6, t = 0.3 gives span 0.4 and u = 0.25, a quarter of the way
            // to the later key.
            float u = span > 0 ? (t - keys[i - 1].time) / span : 1.0f;
            return get(keys[i - 1]) + (get(keys[i]) - get(keys[i - 1])) * u;
        }
    }
    return get(keys.back());
}
}  // namespace

Color Gradient::Evaluate(float time) const {
    Color c = Blend(colorKeys, time, [](const ColorKey& k) { return k.color; }, Color::white());
    c.a = Blend(alphaKeys, time, [](const AlphaKey& k) { return k.alpha; }, 1.0f);
    return c;
}

bool FieldCodec<Gradient>::Read(Gradient& v, const Json& j, FieldContext&, std::string& err) {
    if (!j.is_object()) { err = "expected a gradient {\"colorKeys\": [...], \"alphaKeys\": [...]}, got " + JsonTypeName(j); return false; }
    v = Gradient();
    if (j.contains("colorKeys")) {
        if (!j["colorKeys"].is_array()) { err = "colorKeys must be a list"; return false; }
        for (const Json& k : j["colorKeys"]) {
            float f[4];
            if (!ReadFloats(k, f, 4, 4, err)) { err = "colorKeys: " + err; return false; }
            v.colorKeys.push_back({f[0], Color(f[1], f[2], f[3], 1.0f)});
        }
    }
    if (j.contains("alphaKeys")) {
        if (!j["alphaKeys"].is_array()) { err = "alphaKeys must be a list"; return false; }
        for (const Json& k : j["alphaKeys"]) {
            float f[2];
            if (!ReadFloats(k, f, 2, 2, err)) { err = "alphaKeys: " + err; return false; }
            v.alphaKeys.push_back({f[0], f[1]});
        }
    }
    auto byTime = [](const auto& a, const auto& b) { return a.time < b.time; };
    // Stable sorting keeps keys of equal time in file order, so two keys at one time make a hard
    // step: the first ends the blend before it, the second starts the blend after.
    std::stable_sort(v.colorKeys.begin(), v.colorKeys.end(), byTime);
    std::stable_sort(v.alphaKeys.begin(), v.alphaKeys.end(), byTime);
    return true;
}

}  // namespace kw
