// The configurable keys of the online levels. Each binding is stored as a key-code name under a store key
// equal to its property's name and read afresh on every call, so a rebinding takes effect at once.
#pragma once

#include <array>
#include <string>

#include "platform/input/KeyCode.h"

namespace kw {

class KeyBindings {
public:
    struct Binding {
        const char* key;  // the store key and property name
        KeyCode defaultKey;
    };
    // The thirteen bindings with their defaults, in the order the reset button writes them.
    static const std::array<Binding, 13>& ResetOrder();

    static KeyCode InteractKey() { return Read("InteractKey", KeyCode::E); }
    static KeyCode ThrowKey() { return Read("ThrowKey", KeyCode::Mouse0); }
    static KeyCode ReloadKey() { return Read("ReloadKey", KeyCode::R); }
    static KeyCode CancelThrowKey() { return Read("CancelThrowKey", KeyCode::Mouse1); }
    static KeyCode AimWeaponKey() { return Read("AimWeaponKey", KeyCode::Mouse1); }
    static KeyCode KickGrandsonKey() { return Read("KickGrandsonKey", KeyCode::E); }
    static KeyCode ForwardKey() { return Read("ForwardKey", KeyCode::W); }
    static KeyCode BackwardsKey() { return Read("BackwardsKey", KeyCode::S); }
    static KeyCode RightKey() { return Read("RightKey", KeyCode::D); }
    static KeyCode LeftKey() { return Read("LeftKey", KeyCode::A); }
    static KeyCode CrouchKey() { return Read("CrouchKey", KeyCode::C); }
    static KeyCode JumpKey() { return Read("JumpKey", KeyCode::Space); }
    static KeyCode SprintKey() { return Read("SprintKey", KeyCode::LeftShift); }

    // The stored key code under `key`, or `defaultKey` when the key is absent. A stored value that names
    // no key code (or is not a string) also gives the default, with one error line per key and value.
    static KeyCode Read(const char* key, KeyCode defaultKey);
};

}  // namespace kw
