// Numbers and nesting the readers must refuse: values that do not fit their field, numbers beyond what the
// JSON reader holds, and trees deep enough to exhaust the stack. Each fails with the file, the place and the
// value, and leaves nothing built.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/anim/AnimatorController.h"
#include "platform/scene/SceneLoader.h"
#include "tests/harness/TestWorld.h"

namespace kw {
namespace {

// The uint8_t base sets the range the reader checks: a mood of 300 is refused as outside 0 to 255,
// not for lacking a name.
enum class Mood : uint8_t { Calm, Cross };

// Holds one field of each kind whose limits the scene cases probe, so a refusal can be tied to the
// field's own type.
class Gauge : public Behaviour {
    KW_COMPONENT(Gauge, Behaviour)
    int count = 0;
    uint8_t level = 0;
    float speed = 0;
    double weight = 0;
    Mood mood = Mood::Calm;
    LayerMask mask;
    Event<> onHit;
    int hits = 0;
    // Takes an int, yet the listener cases expect two different refusals: 99999999999 fails as an
    // integer, while 1e300 fails as a number no float can hold.
    void Hit(int n) { hits += n; }
};

// The strings given here are the keys the scene JSON uses and the names the expected errors quote,
// so renaming one means changing the cases too.
void Gauge::Reflect(TypeBuilder<Gauge>& t) {
    t.Field("count", &Gauge::count);
    t.Field("level", &Gauge::level);
    t.Field("speed", &Gauge::speed);
    t.Field("weight", &Gauge::weight);
    t.Field("mood", &Gauge::mood);
    t.Field("mask", &Gauge::mask);
    t.Field("onHit", &Gauge::onHit);
    t.Method("Hit", &Gauge::Hit);
}

// Puts the given fields on a Gauge on B, a child of A, so errors must name the nested path A/B.
// The text before the fields is 98 characters long; in "speed": 1e999 the number starts 10
// characters further on, hence the expected column 108. Changing this wrapper moves that column.
std::string Scene(const std::string& fields) {
    return R"({"objects": [{"name": "A", "children": [{"name": "B", "components": [{"type": "Gauge", "fields": {)" +
           fields + "}}]}]}]}";
}

// Nests depth objects under A and a leaf under the last, so the leaf sits depth + 1 levels below
// A. Chain(kMaxObjectDepth - 1) puts it exactly kMaxObjectDepth levels down and must load; one
// more must not.
std::string Chain(int depth) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += R"({"name": "d", "children": [)";
    s += R"({"name": "leaf"})";
    for (int i = 0; i < depth; ++i) s += "]}";
    return R"({"objects": [{"name": "A", "children": [)" + s + "]}]}";
}

// Shared by the scene and animator tests. The JSON is an owned string because most cases assemble
// it at run time.
struct Case {
    const char* label;
    std::string json;
    const char* expect;  // empty: the file loads
};

TEST(NumberLimits, SceneFieldsTakeOnlyValuesThatFitAndDeepTreesAreRefused) {
    const std::string field = "S.json: object 'A/B': field 'Gauge.";
    // Limits are probed from both sides where it matters: 4294967295 fills all 32 mask bits and
    // loads, 4294967296 does not. 1e300 fits the double weight but not the float speed, while
    // 1e999 exceeds even a double and so fails as JSON, before any field is looked at. Likewise
    // Chain(5000) is stopped by the JSON reader's own nesting limit, not by the object depth
    // check.
    const Case cases[] = {
        {"huge exponent", Scene(R"("speed": 1e999)"), "S.json: not valid JSON: line 1, column 108"},
        {"negative huge exponent", R"({"objects": [{"name": "A", "position": [0, -1e999, 0]}]})", "number overflow"},
        {"NaN token", Scene(R"("speed": NaN)"), "S.json: not valid JSON"},
        {"int too large", Scene(R"("count": 2147483648)"),
         "Gauge.count': expected an integer from -2147483648 to 2147483647, got 2147483648 (out of range)"},
        {"int beyond 64 bits", Scene(R"("count": 18446744073709551616)"), "Gauge.count': expected an integer"},
        {"exponent into int", Scene(R"("count": 1e12)"), "(not a whole number)"},
        {"fraction into int", Scene(R"("count": 3.5)"), "got 3.5 (not a whole number)"},
        {"byte above 255", Scene(R"("level": 256)"), "Gauge.level': expected an integer from 0 to 255"},
        {"negative byte", Scene(R"("level": -1)"), "got -1 (out of range)"},
        {"enum beyond its type", Scene(R"("mood": 300)"), "Gauge.mood': expected an integer from 0 to 255"},
        {"float overflow", Scene(R"("speed": 1e300)"), "Gauge.speed': expected a number a float can hold"},
        {"double keeps large values", Scene(R"("weight": 1e300)"), ""},
        {"vector element overflow", R"({"objects": [{"name": "A", "scale": [1, 1e39, 1]}]})",
         "object 'A': field 'scale': element 1: expected a number a float can hold"},
        {"mask bit pattern", Scene(R"("mask": 4294967295)"), ""},
        {"mask beyond 32 bits", Scene(R"("mask": 4294967296)"), "Gauge.mask': layer mask:"},
        {"layer from a huge unsigned", R"({"objects": [{"name": "A", "layer": 18446744073709551615}]})",
         "field 'layer': expected an integer from 0 to 31"},
        {"listener argument too large", Scene(R"("onHit": [{"target": "A/B", "method": "Hit", "arg": 99999999999}])"),
         "Gauge.onHit': listener 0: arg: expected an integer"},
        {"listener argument float overflow", Scene(R"("onHit": [{"target": "A/B", "method": "Hit", "arg": 1e300}])"),
         "listener 0: arg: expected a number a float can hold"},
        {"tree at the limit", Chain(kMaxObjectDepth - 1), ""},
        {"tree past the limit", Chain(kMaxObjectDepth), "objects nest deeper than 100 levels"},
        {"tree thousands deep", Chain(5000), "S.json: not valid JSON: lists and objects nest deeper than"},
        {"lists a million deep", "{\"objects\": " + std::string(1000000, '[') + std::string(1000000, ']') + "}",
         "nest deeper than"},
    };
    test::TestWorld w(test::MakeRegistry<Gauge>());
    for (const Case& c : cases) {
        SceneLoader loader(w.world());
        SceneLoadResult r = loader.BuildScene("S.json", c.json);
        if (std::string(c.expect).empty()) {
            EXPECT_TRUE(r.ok) << c.label << ": " << r.error;
            // Loaded trees are discarded at once, since all cases share one world and the final
            // check wants it empty.
            for (GameObject* g : r.roots) w->Discard(g);
            continue;
        }
        EXPECT_FALSE(r.ok) << c.label;
        EXPECT_TRUE(r.roots.empty()) << c.label;
        EXPECT_NE(r.error.find(c.expect), std::string::npos) << c.label << ": " << r.error.substr(0, 300);
        // Any error that names a Gauge field must also carry the file and object path, which lets
        // the expected texts in the cases stay short.
        if (r.error.find("field 'Gauge.") != std::string::npos) {
            EXPECT_NE(r.error.find(field), std::string::npos) << c.label << ": " << r.error;
        }
    }
    // Looks at the world itself, so objects left behind by a refused load are caught even when its
    // result lists no roots.
    EXPECT_TRUE(w->objects().empty());
}

TEST(NumberLimits, AnimatorControllersRefuseValuesThatDoNotFit) {
    // The state text lands directly after "length": 1, so it must be empty or begin with a comma.
    auto controller = [](const std::string& params, const std::string& state) {
        return R"({"parameters": [)" + params + R"(], "layers": [{"name": "Base", "states": [{"name": "S", "length": 1)" +
               state + "}]}]}";
    };
    const Case cases[] = {
        {"int default too large", controller(R"({"name": "RC", "type": "int", "default": 3000000000})", ""),
         "parameter 'RC': \"default\": expected an integer from -2147483648"},
        {"float default overflow", controller(R"({"name": "F", "type": "float", "default": 1e39})", ""),
         "parameter 'F': \"default\": expected a number a float can hold"},
        {"event int as exponent", controller("", R"(, "events": [{"time": 0.5, "function": "Hit", "int": 1e12}])"),
         "event 0: \"int\": expected an integer"},
        {"velocity overflow", controller("", R"(, "motion": {"velocity": [0, 1e39, 0]})"),
         "\"velocity\" must be [x, y, z]: element 1"},
        {"length beyond JSON", controller("", R"(, "speed": 1e999)"), "C.json: not valid JSON: line 1"},
        {"fits", controller(R"({"name": "RC", "type": "int", "default": -7})",
                            R"(, "events": [{"time": 0.5, "function": "Hit", "int": 7}])"),
         ""},
    };
    test::TestWorld w(test::MakeRegistry<Gauge>());
    for (const Case& c : cases) {
        std::string err;
        // Every case adds under the same name to one library; the one that fits comes last and
        // must load after five refusals.
        auto ctrl = w->Static<AnimatorControllerLibrary>().Add(w.world(), "C.json", c.json, err);
        if (std::string(c.expect).empty()) {
            EXPECT_NE(ctrl, nullptr) << c.label << ": " << err;
            continue;
        }
        EXPECT_EQ(ctrl, nullptr) << c.label;
        EXPECT_NE(err.find(c.expect), std::string::npos) << c.label << ": " << err;
    }
}

TEST(NumberLimits, DamagedBuildListLogsAndKeepsTheIndexesOfGoodEntries) {
    namespace fs = std::filesystem;
    // The process id keeps test runs going on at the same time out of each other's folder.
    const fs::path root = fs::temp_directory_path() / ("kw_build_list_" + std::to_string(::getpid()));
    struct BuildCase {
        const char* label;
        // Null stands for the deeply nested text, which is built in the loop.
        const char* json;
        std::vector<std::string> scenes;
        const char* expect;
    };
    // A file refused as a whole yields no scenes, even if its list was good, as with "A" in the
    // first case. A single bad entry becomes an empty string instead, so "C" keeps index 2.
    const BuildCase cases[] = {
        {"number beyond JSON", R"({"scenes": ["A"], "settings": {"frameRate": 1e999}})", {}, "not valid JSON: line 1"},
        {"deep settings", nullptr, {}, "nest deeper than"},
        {"not a list", R"({"scenes": "A"})", {}, "expected {\"scenes\""},
        {"bad entry", R"({"scenes": ["A", 7, "C"]})", {"A", "", "C"}, "scenes[1] must be a scene name"},
    };
    for (const BuildCase& c : cases) {
        fs::create_directories(root);
        std::string text = c.json ? c.json : "{\"scenes\": [], \"settings\": " + std::string(5000, '[') + std::string(5000, ']') + "}";
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the world is built, and it replaces the previous case's file.
        std::ofstream(root / "build.json") << text;
        test::TestWorldOptions o;
        o.assetRoot = root.string();
        test::TestWorld w(test::MakeRegistry<>(), o);
        EXPECT_EQ(w.scenes().buildList().scenes, c.scenes) << c.label;
        EXPECT_TRUE(w.log().Contains(c.expect)) << c.label << ": " << (w.log().lines().empty() ? "" : w.log().lines().back().text);
        EXPECT_TRUE(w.log().Contains((root / "build.json").string())) << c.label;
    }
    fs::remove_all(root);
}

}  // namespace
}  // namespace kw
