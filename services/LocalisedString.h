// One localisation key; `value()` is its text in the current language, looked up on every read.
#pragma once

#include <string>

#include "platform/core/TypeBuilder.h"

namespace kw {

struct LocalisedString {
    std::string key;

    LocalisedString() = default;
    LocalisedString(std::string k) : key(std::move(k)) {}  // NOLINT: made implicitly from a key
    LocalisedString(const char* k) : key(k) {}             // NOLINT
    std::string value() const;
};

// In scene files a localised string is written as its key.
template <>
struct FieldCodec<LocalisedString> {
    static bool Read(LocalisedString& v, const Json& j, FieldContext&, std::string& err) {
        if (j.is_string()) { v.key = j.get<std::string>(); return true; }
        if (j.is_object() && j.contains("key") && j["key"].is_string()) { v.key = j["key"].get<std::string>(); return true; }
        err = "expected a localisation key, got " + JsonTypeName(j);
        return false;
    }
};

}  // namespace kw
