/*
 * Checks that stored settings keep their type, survive a save and a reload, and cope with a
 * damaged or unwritable file. Each test builds a TestWorld, and the static PlayerPrefs calls then
 * work on that world's store. Tests of the file itself pass a path through WithStore, and the file
 * must be in its wanted state before the world that reads it is built.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/harness/TestWorld.h"

using namespace kw;
using namespace kw::test;

namespace {
// The process id in the folder name keeps parallel runs apart. Removing the ".damaged" sibling too
// matters when a name is reused: a leftover would satisfy the next exists check by itself.
std::string TempStore(const char* name) {
    auto dir = std::filesystem::temp_directory_path() / ("kw-prefs-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto p = dir / name;
    std::filesystem::remove(p);
    std::filesystem::remove(p.string() + ".damaged");
    return p.string();
}
TestWorldOptions WithStore(const std::string& path) {
    TestWorldOptions o;
    o.storePath = path;
    return o;
}
}  // namespace

TEST(Prefs, GettersOnAnEmptyStoreAndTypedValues) {
    TestWorld w;
    EXPECT_EQ(PlayerPrefs::GetInt("missing"), 0);
    EXPECT_EQ(PlayerPrefs::GetInt("missing", 7), 7);
    EXPECT_FLOAT_EQ(PlayerPrefs::GetFloat("missing"), 0.0f);
    EXPECT_EQ(PlayerPrefs::GetString("missing"), "");
    PlayerPrefs::SetInt("n", 5);
    PlayerPrefs::SetFloat("f", 0.25f);
    PlayerPrefs::SetString("s", "E");
    EXPECT_TRUE(PlayerPrefs::HasKey("n"));
    EXPECT_EQ(PlayerPrefs::GetInt("n"), 5);
    // A value of another type reads as the default.
    EXPECT_EQ(PlayerPrefs::GetInt("s", -1), -1);
    // "n" holds the int 5, yet no conversion to 5.0 takes place.
    EXPECT_FLOAT_EQ(PlayerPrefs::GetFloat("n", 2.0f), 2.0f);
    EXPECT_EQ(PlayerPrefs::GetString("f", "d"), "d");
    PlayerPrefs::DeleteKey("n");
    EXPECT_FALSE(PlayerPrefs::HasKey("n"));
    PlayerPrefs::DeleteAll();
    EXPECT_FALSE(PlayerPrefs::HasKey("s"));
}

TEST(Prefs, SaveReplacesTheFileAtomicallyAndAnotherWorldReadsItBack) {
    std::string path = TempStore("atomic.json");
    {
        TestWorld w(MakeRegistry<>(), WithStore(path));
        PlayerPrefs::SetInt("HasKeyBindings", 1);
        PlayerPrefs::SetFloat("MasterVolume", 0.3f);
        PlayerPrefs::SetString("JumpKey", "Space");
        PlayerPrefs::Save();
        // Set after Save and then dropped with the world, so its absence in w2 shows that ending a
        // world does not save.
        PlayerPrefs::SetInt("late", 1);  // not saved
        EXPECT_EQ(w.store().saveCount, 1);
        EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
    }
    TestWorld w2(MakeRegistry<>(), WithStore(path));
    EXPECT_EQ(PlayerPrefs::GetInt("HasKeyBindings"), 1);
    EXPECT_FLOAT_EQ(PlayerPrefs::GetFloat("MasterVolume"), 0.3f);
    EXPECT_EQ(PlayerPrefs::GetString("JumpKey"), "Space");
    EXPECT_FALSE(PlayerPrefs::HasKey("late"));
}

TEST(Prefs, DamagedFilesAreSetAsideAndTheStoreStartsEmpty) {
    // All but the first are valid JSON of the wrong shape, so a successful parse alone must not be
    // enough to accept a file.
    const char* damaged[] = {"{not json", "[1, 2]", R"({"a": 5})", R"({"a": {"int": "x"}})", R"({"a": {"int": 1, "float": 2}})"};
    for (const char* text : damaged) {
        std::string path = TempStore("damaged.json");
        {
            // The temporary stream closes at the end of this statement, so the text is on disk
            // before the world opens it.
            std::ofstream(path) << text;
        }
        TestWorld w(MakeRegistry<>(), WithStore(path));
        EXPECT_FALSE(PlayerPrefs::HasKey("a")) << text;
        EXPECT_TRUE(w.log().Contains("is damaged")) << text;
        EXPECT_TRUE(std::filesystem::exists(path + ".damaged")) << text;
        EXPECT_FALSE(std::filesystem::exists(path)) << text;
        PlayerPrefs::SetInt("fresh", 1);
        PlayerPrefs::Save();
        EXPECT_TRUE(std::filesystem::exists(path)) << text;
    }
}

TEST(Prefs, SaveIntoAnUnwritableFolderFailsWithALogLine) {
    TestWorld w(MakeRegistry<>(), WithStore("/nonexistent-dir-kw/store.json"));
    PlayerPrefs::SetInt("a", 1);
    PlayerPrefs::Save();
    EXPECT_TRUE(w.log().Contains("Cannot write settings"));
    EXPECT_EQ(PlayerPrefs::GetInt("a"), 1);  // memory keeps the value
}
