// 8-bit colours in scene files: [r, g, b] or [r, g, b, a] with whole numbers 0..255.
#pragma once

#include "platform/core/TypeBuilder.h"

namespace kw {

template <>
struct FieldCodec<Color32> {
    static bool Read(Color32& v, const Json& j, FieldContext&, std::string& err) {
        if (!j.is_array() || j.size() < 3 || j.size() > 4) { err = "expected [r, g, b] or [r, g, b, a] in 0..255"; return false; }
        int c[4] = {0, 0, 0, 255};
        for (size_t i = 0; i < j.size(); ++i) {
            if (!j[i].is_number_integer() || j[i].get<int64_t>() < 0 || j[i].get<int64_t>() > 255) {
                err = "colour channel " + std::to_string(i) + " must be a whole number 0..255";
                return false;
            }
            c[i] = static_cast<int>(j[i].get<int64_t>());
        }
        v = Color32(static_cast<uint8_t>(c[0]), static_cast<uint8_t>(c[1]), static_cast<uint8_t>(c[2]), static_cast<uint8_t>(c[3]));
        return true;
    }
};

}  // namespace kw
