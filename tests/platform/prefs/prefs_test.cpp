/*
 * Checks typed settings from the in-memory getters down to the bytes on disk. Most tests make a
 * folder with TempFolder, pass a path in it to a TestWorld through WithStore, and then use the
 * PlayerPrefs statics, which reach that world's store. Where several stores share a file, the
 * tests open PrefsStore objects on the path themselves. A set value stays in memory until Save, so
 * a test that wants to know what reached the disk opens the path again with a new world or store.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/harness/TestWorld.h"

using namespace kw;
using namespace kw::test;
namespace fs = std::filesystem;

namespace {
// A fresh, empty folder per test case.
std::string TempFolder(const std::string& name) {
    // The process id keeps test runs going on at the same time apart, and the name keeps the cases
    // of one run apart.
    auto dir = fs::temp_directory_path() / ("kw-prefs-" + std::to_string(::getpid())) / name;
    // Nothing deletes the folder after a test, and process ids come round again, so leftovers have
    // to go before the folder is used.
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir.string();
}
TestWorldOptions WithStore(const std::string& path) {
    TestWorldOptions o;
    o.storePath = path;
    return o;
}
std::string ReadText(const std::string& path) {
    // A file that cannot be opened gives an empty string here, not an error.
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
}  // namespace

// No store path is given, so the whole test runs on the default options. Without a second argument
// the getters fall back to 0, 0.0 and the empty string.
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
    // Numbers are not converted between kinds: "n" holds the int 5, yet reading it as a float
    // gives the default 2.0, not 5.0.
    EXPECT_FLOAT_EQ(PlayerPrefs::GetFloat("n", 2.0f), 2.0f);
    EXPECT_EQ(PlayerPrefs::GetString("f", "d"), "d");
    PlayerPrefs::DeleteKey("n");
    EXPECT_FALSE(PlayerPrefs::HasKey("n"));
    PlayerPrefs::DeleteAll();
    EXPECT_FALSE(PlayerPrefs::HasKey("s"));
}

TEST(Prefs, SaveReplacesTheFileAtomicallyAndAnotherWorldReadsItBack) {
    std::string path = TempFolder("atomic") + "/settings.json";
    {
        // The inner scope ends this world before the second one opens the path, so what w2 reads
        // can only come from the file.
        TestWorld w(MakeRegistry<>(), WithStore(path));
        PlayerPrefs::SetInt("HasKeyBindings", 1);
        PlayerPrefs::SetFloat("MasterVolume", 0.3f);
        PlayerPrefs::SetString("JumpKey", "Space");
        PlayerPrefs::Save();
        PlayerPrefs::SetInt("late", 1);  // not saved
        // Three sets and one Save count as one save: setting a value does not write the file by
        // itself.
        EXPECT_EQ(w.store().saveCount, 1);
        EXPECT_FALSE(fs::exists(path + ".tmp"));
    }
    TestWorld w2(MakeRegistry<>(), WithStore(path));
    EXPECT_EQ(PlayerPrefs::GetInt("HasKeyBindings"), 1);
    EXPECT_FLOAT_EQ(PlayerPrefs::GetFloat("MasterVolume"), 0.3f);
    EXPECT_EQ(PlayerPrefs::GetString("JumpKey"), "Space");
    // "late" was set after Save, so its absence also shows that closing a world does not save what
    // is pending.
    EXPECT_FALSE(PlayerPrefs::HasKey("late"));
}

TEST(Prefs, DamagedFilesAreSetAsideUnderFreshNamesAndTheStoreStartsEmpty) {
    // Broken syntax, an array, an empty file, a bare string, and an object without its closing
    // brace. The last one holds a well-formed entry "a", which must not be rescued from the broken
    // file.
    const char* damaged[] = {"{not json", "[1, 2]", "", "\"text\"", "{\"a\": {\"int\": 1}"};
    std::string dir = TempFolder("damaged");
    std::string path = dir + "/settings.json";
    std::vector<std::string> copies;
    for (const char* text : damaged) {
        // The Save of the round before left a good file at this path; opening the stream truncates
        // it. The temporary stream closes at the end of the statement, so the text is on disk
        // before the world opens it.
        std::ofstream(path) << text;
        TestWorld w(MakeRegistry<>(), WithStore(path));
        EXPECT_FALSE(PlayerPrefs::HasKey("a")) << text;
        EXPECT_TRUE(w.log().Contains("is damaged")) << text;
        // Opening the store already moves the damaged file away; the path stays free until the
        // Save below.
        EXPECT_FALSE(fs::exists(path)) << text;
        PlayerPrefs::SetInt("fresh", 1);
        PlayerPrefs::Save();
        EXPECT_EQ(PlayerPrefs::GetInt("fresh"), 1);
        EXPECT_TRUE(fs::exists(path)) << text;
        copies.push_back(text);
    }
    // Every damaged file is kept, each under its own name, with its bytes unchanged.
    std::vector<std::string> names = {path + ".damaged"};
    // The first copy has no number and the second starts at 2, so five damaged files end with
    // ".damaged.5".
    for (size_t n = 2; n <= copies.size(); ++n) names.push_back(path + ".damaged." + std::to_string(n));
    // Reading the copies only after the last round shows that no later one overwrote an earlier
    // one.
    for (size_t i = 0; i < copies.size(); ++i) EXPECT_EQ(ReadText(names[i]), copies[i]) << names[i];
}

TEST(Prefs, AnEntryOfTheWrongShapeIsDroppedAloneWithALogLine) {
    struct Case {
        const char* entry;
        const char* why;
    } cases[] = {
        {"5", "not an object"},
        {R"({"int": "x"})", "int holding a string"},
        {R"({"int": 1, "float": 2})", "two kinds"},
        {R"({"int": 3000000000})", "int out of range"},
        {R"({"int": 18446744073709551615})", "unsigned 64-bit"},
        {R"({"int": 1.5})", "int holding a fraction"},
        {R"({"float": 1e300})", "float out of range"},
        {R"({"float": "0.5"})", "float holding a string"},
        {R"({"colour": 1})", "unknown kind"},
        {"{}", "empty"},
    };
    std::string path = TempFolder("entries") + "/settings.json";
    for (const Case& c : cases) {
        // Good entries stand before and after the bad one, so a loader that stops at the first bad
        // entry fails here. The number cases sit outside their types: 3000000000 is above the int
        // maximum 2147483647, 18446744073709551615 would become -1 if simply cut to 32 bits, and
        // 1e300 is far beyond the largest float.
        std::ofstream(path) << R"({"MasterVolume": {"float": 0.5}, "bad": )" << c.entry
                            << R"(, "JumpKey": {"string": "Space"}, "language": {"int": -2}})";
        TestWorld w(MakeRegistry<>(), WithStore(path));
        EXPECT_FALSE(PlayerPrefs::HasKey("bad")) << c.why;
        EXPECT_FLOAT_EQ(PlayerPrefs::GetFloat("MasterVolume"), 0.5f) << c.why;
        EXPECT_EQ(PlayerPrefs::GetString("JumpKey"), "Space") << c.why;
        // The default 9 tells a lost entry from the stored -2.
        EXPECT_EQ(PlayerPrefs::GetInt("language", 9), -2) << c.why;
        EXPECT_EQ(w.log().Count("entry \"bad\""), 1) << c.why;
        EXPECT_FALSE(w.log().Contains("is damaged")) << c.why;
        EXPECT_FALSE(fs::exists(path + ".damaged")) << c.why;
    }
}

TEST(Prefs, APathThatIsNoSettingsFileIsNeverTouched) {
    std::string dir = TempFolder("folder");
    std::string path = dir + "/settings.json";
    // A folder stands where the settings file should be, with a file inside that must survive both
    // opening and saving.
    fs::create_directory(path);
    std::ofstream(path + "/mine.txt") << "the user's own file";
    std::string error;
    EXPECT_FALSE(PrefsStore::CheckPath(path, error));
    EXPECT_NE(error.find("not a settings file"), std::string::npos) << error;
    {
        TestWorld w(MakeRegistry<>(), WithStore(path));
        PlayerPrefs::SetInt("a", 1);
        EXPECT_TRUE(w.log().Contains("not a settings file"));
        // Save reports the failure through its result, and the store goes on working from memory.
        EXPECT_FALSE(w.store().Save(w.world()));
        EXPECT_TRUE(w.log().Contains("Settings not saved"));
        EXPECT_EQ(PlayerPrefs::GetInt("a"), 1);  // memory keeps the value
    }
    EXPECT_TRUE(fs::is_directory(path));
    EXPECT_EQ(ReadText(path + "/mine.txt"), "the user's own file");
    EXPECT_FALSE(fs::exists(path + ".damaged"));
    EXPECT_FALSE(fs::exists(path + ".tmp"));

    // The file itself need not exist yet, but its folder must, and an empty path is refused.
    EXPECT_TRUE(PrefsStore::CheckPath(dir + "/new.json", error));
    EXPECT_FALSE(PrefsStore::CheckPath(dir + "/no-such-folder/new.json", error));
    EXPECT_FALSE(PrefsStore::CheckPath("", error));
}

TEST(Prefs, ALinkedStoreSavesThroughItsLink) {
    std::string dir = TempFolder("link");
    std::ofstream(dir + "/real.json") << R"({"kept": {"int": 1}})";
    fs::create_symlink(dir + "/real.json", dir + "/link.json");
    fs::create_symlink(dir + "/nothing.json", dir + "/dangling.json");
    {
        TestWorld w(MakeRegistry<>(), WithStore(dir + "/link.json"));
        EXPECT_EQ(PlayerPrefs::GetInt("kept"), 1);
        PlayerPrefs::SetInt("added", 2);
        EXPECT_TRUE(w.store().Save(w.world()));
        // A second store beside the world's own; it uses the world only as an argument, so its
        // messages land in the same log.
        PrefsStore dangling;
        dangling.Open(w.world(), dir + "/dangling.json");
        EXPECT_FALSE(dangling.Save(w.world()));
        EXPECT_TRUE(w.log().Contains("link to nothing"));
        std::string error;
        EXPECT_FALSE(PrefsStore::CheckPath(dir + "/dangling.json", error));
        EXPECT_TRUE(PrefsStore::CheckPath(dir + "/link.json", error)) << error;
    }
    // Renaming a finished temporary file over the link itself would leave a plain file here and
    // the old content in real.json.
    EXPECT_TRUE(fs::is_symlink(dir + "/link.json"));
    EXPECT_TRUE(fs::is_symlink(dir + "/dangling.json"));
    EXPECT_FALSE(fs::exists(dir + "/nothing.json"));
    // Opening the target directly proves that the save went through the link.
    TestWorld w(MakeRegistry<>(), WithStore(dir + "/real.json"));
    EXPECT_EQ(PlayerPrefs::GetInt("added"), 2);
}

TEST(Prefs, SaveIntoAMissingFolderFailsWithALogLine) {
    TestWorld w(MakeRegistry<>(), WithStore("/nonexistent-dir-kw/store.json"));
    PlayerPrefs::SetInt("a", 1);
    PlayerPrefs::Save();
    EXPECT_TRUE(w.log().Contains("Cannot write settings"));
    EXPECT_EQ(PlayerPrefs::GetInt("a"), 1);
}

TEST(Prefs, TwoStoresOnOneFileKeepEachOthersSaves) {
    std::string path = TempFolder("shared") + "/settings.json";
    std::ofstream(path) << R"({"kept": {"int": 1}, "gone": {"int": 2}, "both": {"int": 3}})";
    TestWorld w;
    PrefsStore a, b;
    // Both stores load before either saves, so b still remembers "both" as 3 when a writes 30. If
    // b wrote out all it remembers, it would undo a's change and lose "fromA".
    a.Open(w.world(), path);
    b.Open(w.world(), path);
    a.SetInt("fromA", 10);
    a.SetInt("both", 30);
    b.SetString("fromB", "b");
    b.DeleteKey("gone");
    ASSERT_TRUE(a.Save(w.world()));
    ASSERT_TRUE(b.Save(w.world()));
    // b wrote only what it changed: a's entries survive, b's deletion holds, and b now sees a's save.
    EXPECT_EQ(b.GetInt("fromA"), 10);
    EXPECT_EQ(b.GetInt("both"), 30);
    PrefsStore c;
    c.Open(w.world(), path);
    EXPECT_EQ(c.GetInt("kept"), 1);
    EXPECT_EQ(c.GetInt("fromA"), 10);
    EXPECT_EQ(c.GetInt("both"), 30);
    EXPECT_EQ(c.GetString("fromB"), "b");
    EXPECT_FALSE(c.HasKey("gone"));

    // A later change to a key wins over an older one; DeleteAll empties the file but for later keys.
    a.SetInt("both", 31);
    ASSERT_TRUE(a.Save(w.world()));
    // This also has to remove entries that came from a, such as "fromA" and "both"; only "after",
    // set later, is left in the file.
    b.DeleteAll();
    b.SetInt("after", 1);
    ASSERT_TRUE(b.Save(w.world()));
    c.Open(w.world(), path);
    EXPECT_EQ(c.values().size(), 1u);
    EXPECT_EQ(c.GetInt("after"), 1);
    EXPECT_FALSE(w.log().Contains("Cannot"));
}

TEST(Prefs, TwoProcessesSavingOneFileLoseNoEntry) {
    std::string path = TempFolder("processes") + "/settings.json";
    constexpr int kSaves = 40;
    pid_t children[2];
    for (int p = 0; p < 2; ++p) {
        children[p] = ::fork();
        ASSERT_GE(children[p], 0);
        if (children[p] == 0) {
            // The child builds its own world and leaves through _exit, so it runs neither the rest
            // of the test program nor its exit handlers. A failed save becomes exit status 1,
            // which the parent checks.
            TestWorld w;
            PrefsStore store;
            store.Open(w.world(), path);
            for (int i = 0; i < kSaves; ++i) {
                store.SetInt("p" + std::to_string(p) + "-" + std::to_string(i), i);
                if (!store.Save(w.world())) ::_exit(1);
            }
            ::_exit(0);
        }
    }
    // Waiting starts only after both forks, so the two processes can save at the same time.
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    TestWorld w;
    PrefsStore store;
    store.Open(w.world(), path);
    // The keys of the two processes differ, so all 80 must be there; a save based on an outdated
    // read of the file would drop some of the other's.
    EXPECT_EQ(store.values().size(), 2u * kSaves);
    // The default -1 matters for i = 0, where a missing entry would otherwise read as the expected
    // 0.
    for (int p = 0; p < 2; ++p)
        for (int i = 0; i < kSaves; ++i) EXPECT_EQ(store.GetInt("p" + std::to_string(p) + "-" + std::to_string(i), -1), i);
}
