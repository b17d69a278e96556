/*
 * Holds the default key table and turns stored names into key codes. Read takes the text from the
 * preference store, parses it, and falls back to the caller's default. The table repeats the
 * defaults passed by the header's getters, so a changed default has to be changed in both places.
 */
#include "services/KeyBindings.h"

#include <set>
#include <utility>

#include "platform/core/World.h"
#include "platform/prefs/PlayerPrefs.h"

namespace kw {

namespace {
// Bad stored values already reported on this World, so a getter read every frame logs once.
struct ReportedBindings {
    std::set<std::pair<std::string, std::string>> seen;
};
}  // namespace

const std::array<KeyBindings::Binding, 13>& KeyBindings::ResetOrder() {
    // Built on the first call and shared afterwards, so the returned reference stays valid.
    static const std::array<Binding, 13> kOrder = {{
        {"ThrowKey", KeyCode::Mouse0},
        {"ReloadKey", KeyCode::R},
        {"AimWeaponKey", KeyCode::Mouse1},
        {"CancelThrowKey", KeyCode::Mouse1},
        {"ForwardKey", KeyCode::W},
        {"LeftKey", KeyCode::A},
        {"BackwardsKey", KeyCode::S},
        {"RightKey", KeyCode::D},
        {"SprintKey", KeyCode::LeftShift},
        {"CrouchKey", KeyCode::C},
        {"InteractKey", KeyCode::E},
        {"KickGrandsonKey", KeyCode::E},
        {"JumpKey", KeyCode::Space},
    }};
    return kOrder;
}

KeyCode KeyBindings::Read(const char* key, KeyCode defaultKey) {
    PrefsStore& store = PlayerPrefs::Store();
    if (!store.HasKey(key)) return defaultKey;
    std::string stored = store.GetString(key, "\x01");  // a value of another type reads as this marker
    if (std::optional<KeyCode> code = ParseKeyCode(stored)) return *code;
    // The set belongs to the World, so a new World reports the same bad value again.
    auto& seen = World::Current()->Static<ReportedBindings>().seen;
    // The insertion result is true just for a new pair, which makes the check and the recording
    // one step.
    if (seen.emplace(key, stored).second) {
        std::string shown = stored == "\x01" ? "a value that is not a key name" : "\"" + stored + "\"";
        Debug::LogError(std::string("Key binding ") + key + " holds " + shown + ", which names no key; using " +
                        std::string(KeyCodeName(defaultKey)));
    }
    return defaultKey;
}

}  // namespace kw
