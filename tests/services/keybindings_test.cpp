/*
 * Checks the key getters against one table of store names and default keys: with an empty store,
 * with stored key names and with stored values that name no key. The getters are static and take
 * their values from the world's store, so each test makes a TestWorld before calling them.
 */
#include <gtest/gtest.h>

#include "services/KeyBindings.h"
#include "tests/harness/TestWorld.h"

using namespace kw;

namespace {
// Pairs a name in the store with the static getter that reads it and the key expected when nothing
// usable is stored.
struct Getter {
    const char* key;
    KeyCode (*get)();
    KeyCode defaultKey;
};
// Defaults may repeat: E and Mouse1 each serve two actions. A new binding needs a row here as well
// as in ResetOrder, because the two sizes are compared.
const Getter kGetters[] = {
    {"InteractKey", &KeyBindings::InteractKey, KeyCode::E},
    {"ThrowKey", &KeyBindings::ThrowKey, KeyCode::Mouse0},
    {"ReloadKey", &KeyBindings::ReloadKey, KeyCode::R},
    {"CancelThrowKey", &KeyBindings::CancelThrowKey, KeyCode::Mouse1},
    {"AimWeaponKey", &KeyBindings::AimWeaponKey, KeyCode::Mouse1},
    {"KickGrandsonKey", &KeyBindings::KickGrandsonKey, KeyCode::E},
    {"ForwardKey", &KeyBindings::ForwardKey, KeyCode::W},
    {"BackwardsKey", &KeyBindings::BackwardsKey, KeyCode::S},
    {"RightKey", &KeyBindings::RightKey, KeyCode::D},
    {"LeftKey", &KeyBindings::LeftKey, KeyCode::A},
    {"CrouchKey", &KeyBindings::CrouchKey, KeyCode::C},
    {"JumpKey", &KeyBindings::JumpKey, KeyCode::Space},
    {"SprintKey", &KeyBindings::SprintKey, KeyCode::LeftShift},
};
}  // namespace

TEST(KeyBindings, EveryGetterOnAnEmptyStoreGivesItsDefault) {
    test::TestWorld w;
    for (const Getter& g : kGetters) EXPECT_EQ(g.get(), g.defaultKey) << g.key;
    EXPECT_TRUE(w.store().values().empty());  // reading writes nothing
}

// Equal sizes and a match for each row together rule out extra entries; the order itself is not
// compared.
TEST(KeyBindings, ResetOrderCoversEveryGetterWithItsDefault) {
    test::TestWorld w;
    ASSERT_EQ(KeyBindings::ResetOrder().size(), std::size(kGetters));
    for (const Getter& g : kGetters) {
        bool found = false;
        for (const auto& b : KeyBindings::ResetOrder())
            if (std::string(b.key) == g.key) {
                found = true;
                EXPECT_EQ(b.defaultKey, g.defaultKey) << g.key;
            }
        EXPECT_TRUE(found) << g.key;
    }
}

TEST(KeyBindings, StoredNamesAreReadAfreshOnEveryCall) {
    test::TestWorld w;
    w.store().SetString("JumpKey", "J");
    EXPECT_EQ(KeyBindings::JumpKey(), KeyCode::J);
    w.store().SetString("JumpKey", "LeftControl");
    EXPECT_EQ(KeyBindings::JumpKey(), KeyCode::LeftControl);
    // Two actions on one key are both answered.
    w.store().SetString("SprintKey", "LeftControl");
    EXPECT_EQ(KeyBindings::SprintKey(), KeyBindings::JumpKey());
}

// Key names are case-sensitive, so "w" counts as unknown. Each row asks twice to show that the
// second fallback adds no log line, and uses a new world so that the count starts from zero.
TEST(KeyBindings, StoredValueThatNamesNoKeyFallsBackToTheDefaultAndLogsOnce) {
    struct Case {
        const char* what;
        void (*store)(PrefsStore&);
    } cases[] = {
        {"unknown name", [](PrefsStore& s) { s.SetString("ForwardKey", "Banana"); }},
        {"wrong case", [](PrefsStore& s) { s.SetString("ForwardKey", "w"); }},
        {"empty", [](PrefsStore& s) { s.SetString("ForwardKey", ""); }},
        {"an int", [](PrefsStore& s) { s.SetInt("ForwardKey", 119); }},
    };
    for (const Case& c : cases) {
        test::TestWorld w;
        c.store(w.store());
        EXPECT_EQ(KeyBindings::ForwardKey(), KeyCode::W) << c.what;
        EXPECT_EQ(KeyBindings::ForwardKey(), KeyCode::W) << c.what;
        EXPECT_EQ(w.log().Count("Key binding ForwardKey"), 1) << c.what;
    }
}
