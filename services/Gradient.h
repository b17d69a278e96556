// A colour gradient: colour keys and alpha keys at times 0..1, blended linearly between keys and held
// beyond the first and last. The effects facility has none yet, so the decal splats carry their own.
#pragma once

#include <vector>

#include "platform/core/Math.h"
#include "platform/core/TypeBuilder.h"

namespace kw {

struct Gradient {
    struct ColorKey {
        float time = 0;
        Color color = Color::white();
    };
    struct AlphaKey {
        float time = 0;
        float alpha = 1;
    };
    std::vector<ColorKey> colorKeys;  // sorted by time
    std::vector<AlphaKey> alphaKeys;  // sorted by time

    Color Evaluate(float time) const;
};

// {"colorKeys": [[time, r, g, b], ...], "alphaKeys": [[time, alpha], ...]}; a missing list is white or opaque.
template <>
struct FieldCodec<Gradient> {
    static bool Read(Gradient& v, const Json& j, FieldContext& ctx, std::string& err);
};

}  // namespace kw
