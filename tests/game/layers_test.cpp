// The game folders are layers: a folder includes only from itself and the folders below it, its CMake
// target declares exactly the game targets below it, and the platform includes no game folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Bottom first. A folder that is not in the tree yet keeps its place and is skipped.
const std::vector<std::string> kLayers = {"game",       "services", "online", "items",   "characters",
                                          "levels",     "solo",     "solo_ai", "frontend"};

int LayerOf(const std::string& folder) {
    for (size_t i = 0; i < kLayers.size(); ++i)
        if (kLayers[i] == folder) return static_cast<int>(i);
    return -1;
}

fs::path SourceRoot() { return fs::path(KW_TEST_SOURCE_DIR).parent_path(); }

std::string ReadFile(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Include {
    std::string where;   // file:line
    std::string folder;  // the included file's top folder
};

std::vector<Include> IncludesIn(const fs::path& dir) {
    static const std::regex kInclude(R"(^\s*#\s*include\s*"([A-Za-z0-9_]+)/)");
    std::vector<Include> out;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        const fs::path& p = entry.path();
        if (!entry.is_regular_file() || (p.extension() != ".h" && p.extension() != ".cpp")) continue;
        std::ifstream in(p);
        std::string line;
        for (int n = 1; std::getline(in, line); ++n) {
            std::smatch m;
            if (std::regex_search(line, m, kInclude))
                out.push_back({fs::relative(p, dir.parent_path()).string() + ":" + std::to_string(n), m[1]});
        }
    }
    return out;
}

// Every include of a game folder under `root` that points at a higher layer, as "file:line -> folder".
std::vector<std::string> UpwardIncludes(const fs::path& root) {
    std::vector<std::string> bad;
    for (const std::string& folder : kLayers) {
        if (!fs::is_directory(root / folder)) continue;
        for (const Include& inc : IncludesIn(root / folder))
            if (LayerOf(inc.folder) > LayerOf(folder)) bad.push_back(inc.where + " -> " + inc.folder);
    }
    return bad;
}

std::string Join(const std::vector<std::string>& v) {
    std::string s;
    for (const std::string& e : v) s += "\n  " + e;
    return s;
}

// The words after the first `opening` of a CMake file up to the closing parenthesis, or empty.
std::vector<std::string> CommandWords(const std::string& text, const std::string& opening) {
    size_t at = text.find(opening);
    if (at == std::string::npos) return {};
    size_t open = at + opening.size();
    size_t close = text.find(')', open);
    std::istringstream words(text.substr(open, close - open));
    std::vector<std::string> out;
    for (std::string w; words >> w;) out.push_back(w);
    return out;
}

TEST(GameLayers, IncludesPointOnlyDownwards) {
    std::vector<std::string> bad = UpwardIncludes(SourceRoot());
    EXPECT_TRUE(bad.empty()) << "includes against the layer order (docs/game.md):" << Join(bad);
}

TEST(GameLayers, PlatformIncludesNoGameFolder) {
    std::vector<std::string> bad;
    for (const Include& inc : IncludesIn(SourceRoot() / "platform"))
        if (LayerOf(inc.folder) >= 0) bad.push_back(inc.where + " -> " + inc.folder);
    EXPECT_TRUE(bad.empty()) << "platform files including game code:" << Join(bad);
}

TEST(GameLayers, CMakeTargetsDeclareTheLayersBelow) {
    std::vector<std::string> below;
    for (const std::string& folder : kLayers) {
        fs::path cmake = SourceRoot() / folder / "CMakeLists.txt";
        if (!fs::exists(cmake)) continue;
        std::vector<std::string> words = CommandWords(ReadFile(cmake), "kw_library(");
        ASSERT_GE(words.size(), 2u) << cmake << " has no kw_library(...)";
        EXPECT_EQ(words[0], "kw_" + folder) << cmake;
        std::vector<std::string> declared;
        for (const std::string& w : words)
            if (w.rfind("kw_", 0) == 0 && LayerOf(w.substr(3)) >= 0 && w != words[0]) declared.push_back(w);
        std::vector<std::string> expected;
        for (const std::string& f : below) expected.push_back("kw_" + f);
        EXPECT_EQ(declared, expected) << cmake << " should declare the game targets below it, bottom first";
        below.push_back(folder);
    }
    EXPECT_FALSE(below.empty());
}

TEST(GameLayers, RootAddsTheFoldersBottomFirst) {
    std::string root = ReadFile(SourceRoot() / "CMakeLists.txt");
    std::vector<std::string> words = CommandWords(root, "foreach(sub ");
    ASSERT_FALSE(words.empty()) << "no foreach(sub ...) over the game folders in the root CMakeLists.txt";
    EXPECT_EQ(words, kLayers);
}

// The check itself: a planted include against the order is reported with its file and line, a downward
// one and an include of a non-game folder are not.
TEST(GameLayers, UpwardIncludeIsReported) {
    fs::path root = fs::temp_directory_path() / "kw_layers_test_tree";
    fs::remove_all(root);
    fs::create_directories(root / "items");
    fs::create_directories(root / "online");
    std::ofstream(root / "online" / "Lobby.cpp") << "#include \"game/IHoldable.h\"\n"
                                                   "#include \"platform/core/Core.h\"\n"
                                                   "  #  include \"items/Door.h\"\n";
    std::ofstream(root / "items" / "Door.h") << "#include \"online/LobbyManager.h\"\n";
    std::vector<std::string> bad = UpwardIncludes(root);
    fs::remove_all(root);
    ASSERT_EQ(bad.size(), 1u) << Join(bad);
    EXPECT_EQ(bad[0], "online/Lobby.cpp:3 -> items");
}

}  // namespace
