// Seeded damage to the shipped scenes, templates and animator controllers. Every mutant must either load
// completely or fail with one error that names its file and a place in it, leaving no object behind; a
// crash, an escaped exception or a sanitizer report fails the whole program.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>

#include "platform/anim/AnimatorController.h"
#include "platform/core/Random.h"
#include "platform/scene/SceneLoader.h"
#include "tests/harness/TestWorld.h"

namespace kw {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

enum class Op {
    HugeNumber,      // 1e999, -1e999: beyond what the reader can hold
    FloatOverflow,   // finite as a double, infinite as a float
    HugeInteger,     // beyond int, int64 or uint64
    Fraction,        // a fraction or an exponent where a whole number stood
    NanToken,        // NaN, Infinity: not JSON
    DeleteKey,
    DuplicateKey,    // the key again with a value of another type (the last one counts)
    UnknownKey,
    StringForNumber,
    NumberForString,
    ListForObject,
    ObjectForList,
    NullValue,
    LongString,
    UnknownComponent,
    BadReference,
    DeepChildren,    // thousands of levels of child objects under one object
    DeepLists,       // a value nested in lists far deeper than any reader should follow
    Truncate,
    kCount,
};

const char* OpName(Op op) {
    static const char* const names[] = {"huge number", "float overflow", "huge integer", "fraction", "NaN token",
                                        "delete key", "duplicate key", "unknown key", "string for number",
                                        "number for string", "list for object", "object for list", "null value",
                                        "long string", "unknown component", "bad reference", "deep children",
                                        "deep lists", "truncate"};
    return names[static_cast<int>(op)];
}

// One node of the document in write order, with what the operators need to know about it.
struct Node {
    const Json* value;
    std::string key;  // empty when the parent is a list (or for the root)
    bool member;      // the parent is an object
    int parent;       // index in the node list, -1 for the root
};

void Collect(const Json& j, const std::string& key, bool member, int parent, std::vector<Node>& out) {
    const int self = static_cast<int>(out.size());
    out.push_back({&j, key, member, parent});
    if (j.is_object())
        for (auto it = j.begin(); it != j.end(); ++it) Collect(it.value(), it.key(), true, self, out);
    else if (j.is_array())
        for (const Json& e : j) Collect(e, "", false, self, out);
}

bool Applies(Op op, const Node& n) {
    const Json& j = *n.value;
    switch (op) {
        case Op::HugeNumber:
        case Op::FloatOverflow:
        case Op::HugeInteger:
        case Op::NanToken:
        case Op::StringForNumber: return j.is_number();
        case Op::Fraction: return j.is_number_integer();
        case Op::DeleteKey:
        case Op::DuplicateKey:
        case Op::UnknownKey: return n.member;
        case Op::NumberForString:
        case Op::LongString:
        case Op::BadReference: return j.is_string();
        case Op::UnknownComponent: return j.is_string() && n.key == "type";
        case Op::ListForObject: return j.is_object();
        case Op::ObjectForList: return j.is_array();
        case Op::DeepChildren: return j.is_object() && (j.contains("name") || j.contains("template"));
        case Op::NullValue:
        case Op::DeepLists: return true;
        case Op::Truncate:
        case Op::kCount: return false;
    }
    return false;
}

std::string Repeat(const std::string& s, int n) {
    std::string out;
    out.reserve(s.size() * static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

template <size_t N>
const char* Pick(RandomSource& rng, const char* const (&choices)[N]) {
    return choices[rng.Range(0, static_cast<int>(N))];
}

// Writes the document back as text with one node replaced, dropped or doubled.
class MutantWriter {
public:
    MutantWriter(const std::vector<Node>& nodes, const Node* target, Op op, RandomSource& rng)
        : target_(target), op_(op), rng_(rng) {
        for (int i = target->parent; i >= 0; i = nodes[static_cast<size_t>(i)].parent)
            ancestors_.push_back(nodes[static_cast<size_t>(i)].value);
    }

    std::string Write(const Json& root) {
        out_.clear();
        Value(root);
        return out_;
    }

private:
    void Value(const Json& j) {
        if (&j == target_->value) {
            out_ += Replacement(j);
            return;
        }
        if (std::find(ancestors_.begin(), ancestors_.end(), &j) == ancestors_.end()) {
            out_ += j.dump();
        } else if (j.is_object()) {
            out_ += '{';
            bool first = true;
            for (auto it = j.begin(); it != j.end(); ++it) {
                const bool hit = &it.value() == target_->value;
                if (hit && op_ == Op::DeleteKey) continue;
                if (!first) out_ += ',';
                first = false;
                std::string name = hit && op_ == Op::UnknownKey ? it.key() + "Unknown" : it.key();
                out_ += Json(name).dump() + ':';
                if (hit && (op_ == Op::DuplicateKey || op_ == Op::UnknownKey)) {
                    out_ += it.value().dump();
                    if (op_ == Op::DuplicateKey) out_ += ',' + Json(it.key()).dump() + ':' + OtherType(it.value());
                } else {
                    Value(it.value());
                }
            }
            out_ += '}';
        } else if (j.is_array()) {
            out_ += '[';
            for (size_t i = 0; i < j.size(); ++i) {
                if (i) out_ += ',';
                Value(j[i]);
            }
            out_ += ']';
        }
    }

    std::string OtherType(const Json& j) {
        if (j.is_string()) return "12";
        if (j.is_number()) return "\"12\"";
        if (j.is_array()) return "{}";
        if (j.is_object()) return "[]";
        return "\"x\"";
    }

    std::string Replacement(const Json& j) {
        static const char* const huge[] = {"1e999", "-1e999", "1E+400"};
        static const char* const floatOverflow[] = {"1e300", "-3.5e38", "1e39"};
        static const char* const hugeInt[] = {"2147483648", "-2147483649", "99999999999", "9223372036854775808",
                                              "-9223372036854775809", "18446744073709551616", "-1"};
        static const char* const fraction[] = {"3.5", "0.5", "-1.25", "1e12", "2.0"};
        static const char* const nanToken[] = {"NaN", "nan", "Infinity", "-Infinity", "inf"};
        static const char* const badRef[] = {"No/Such/Object", "", "../../outside", "Missing"};
        switch (op_) {
            case Op::HugeNumber: return Pick(rng_, huge);
            case Op::FloatOverflow: return Pick(rng_, floatOverflow);
            case Op::HugeInteger: return Pick(rng_, hugeInt);
            case Op::Fraction: return Pick(rng_, fraction);
            case Op::NanToken: return Pick(rng_, nanToken);
            case Op::StringForNumber: return Json(j.dump()).dump();
            case Op::NumberForString: return "7";
            case Op::ListForObject: return "[]";
            case Op::ObjectForList: return "{}";
            case Op::NullValue: return "null";
            case Op::LongString: return Json(std::string(200000, 'w')).dump();
            case Op::UnknownComponent: return "\"NoSuchComponent\"";
            case Op::BadReference: return Json(Pick(rng_, badRef)).dump();
            case Op::DeepChildren: {
                // The object itself, with its children replaced by a chain thousands deep.
                const int depth = rng_.Range(2000, 6000);
                std::string text = j.dump();
                std::string chain = Repeat("{\"name\":\"d\",\"children\":[", depth) + "{\"name\":\"leaf\"}" +
                                    Repeat("]}", depth);
                text.insert(text.size() - 1, ",\"children\":[" + chain + "]");
                return text;
            }
            case Op::DeepLists: {
                const int depth = rng_.Range(1000, 100000);
                return Repeat("[", depth) + "1" + Repeat("]", depth);
            }
            default: break;
        }
        return j.dump();
    }

    const Node* target_;
    std::vector<const Json*> ancestors_;  // of the target: only these are written piece by piece
    Op op_;
    RandomSource& rng_;
    std::string out_;
};

enum class Kind { Scene, Template, Animator };

struct AssetFile {
    Kind kind;
    std::string rel;   // below the asset folder, as errors name it
    std::string name;  // what the game asks for: scene name, template path or controller name
    Json doc;
    std::string text;         // as shipped
    std::vector<Node> nodes;  // of doc, in write order
};

struct Mutant {
    std::string label;
    std::string text;
};

Mutant MakeMutant(const AssetFile& f, uint64_t seed) {
    RandomSource rng(seed);
    const Op op = static_cast<Op>(rng.Range(0, static_cast<int>(Op::kCount)));
    std::string label = f.rel + " #" + std::to_string(seed) + " " + OpName(op);
    if (op == Op::Truncate) {
        size_t cut = static_cast<size_t>(rng.Range(0, static_cast<int>(f.text.size())));
        return {label + " at byte " + std::to_string(cut), f.text.substr(0, cut)};
    }
    std::vector<const Node*> fit;
    for (const Node& n : f.nodes)
        if (Applies(op, n)) fit.push_back(&n);
    if (fit.empty()) return {label + " (no node fits: unchanged)", f.text};
    const Node* target = fit[static_cast<size_t>(rng.Range(0, static_cast<int>(fit.size())))];
    MutantWriter writer(f.nodes, target, op, rng);
    return {label + " at " + (target->key.empty() ? "a list element" : "key '" + target->key + "'"),
            writer.Write(f.doc)};
}

// A copy of the shipped assets that mutants are written into, one file at a time.
class AssetCopy {
public:
    AssetCopy() {
        test::TestWorld probe;
        source_ = AssetRoot(probe.world());
        root_ = fs::temp_directory_path() / ("kw_asset_mutants_" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::copy(source_, root_, fs::copy_options::recursive);
    }
    ~AssetCopy() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    std::string root() const { return root_.string(); }

    // Each file's document, its nodes pointing into it: the list is filled before any node is taken.
    std::vector<AssetFile> Files() const {
        std::vector<AssetFile> out;
        auto add = [&](Kind kind, const std::string& folder) {
            std::vector<fs::path> paths;
            for (const auto& e : fs::recursive_directory_iterator(root_ / folder))
                if (e.is_regular_file() && e.path().extension() == ".json") paths.push_back(e.path());
            std::sort(paths.begin(), paths.end());
            for (const fs::path& p : paths) {
                std::string text;
                EXPECT_TRUE(ReadFile(p.string(), text));
                AssetFile f;
                f.kind = kind;
                f.rel = fs::relative(p, root_).generic_string();
                f.name = fs::relative(p, root_ / folder).replace_extension().generic_string();
                f.doc = Json::parse(text);
                f.text = std::move(text);
                out.push_back(std::move(f));
            }
        };
        add(Kind::Scene, "scenes");
        add(Kind::Template, "templates");
        add(Kind::Animator, "animators");
        for (AssetFile& f : out) Collect(f.doc, "", false, -1, f.nodes);
        return out;
    }

    void Write(const AssetFile& f, const std::string& text) const {
        std::ofstream(root_ / f.rel, std::ios::binary | std::ios::trunc) << text;
    }

private:
    fs::path source_;
    fs::path root_;
};

// Loads the file the way the game reaches it; false with the error when it fails.
bool Load(World& w, const AssetFile& f, std::string& err) {
    World::Scope scope(&w);
    switch (f.kind) {
        case Kind::Scene: {
            bool ok = w.System<SceneSystem>().LoadSceneNow(f.name);
            for (const LogLine& l : w.log().lines())
                if (l.level == LogLevel::Error) err = l.text;
            return ok;
        }
        case Kind::Template: return Resources::Load(f.name, err) != nullptr;
        case Kind::Animator: return w.Static<AnimatorControllerLibrary>().Load(w, f.name, err) != nullptr;
    }
    return false;
}

// A place inside the file: an object path, a field, a line, or a part of a controller.
bool NamesAPlace(const std::string& err) {
    for (const char* marker : {"object '", "under '", "line ", "nest deeper", "needs an \"objects\" list", "layer ",
                               "parameter ", "state ", "a controller must be", "\"layers\"", "\"parameters\""})
        if (err.find(marker) != std::string::npos) return true;
    return false;
}

TEST(AssetMutation, EveryMutantLoadsOrFailsCleanlyWithFileAndPlace) {
    constexpr int kMutantsPerFile = 20;
    AssetCopy assets;
    const std::vector<AssetFile> files = assets.Files();
    ASSERT_GE(files.size(), 10u);
    // One type table for all: each mutant gets a fresh World, so no cache carries over.
    const auto types = test::MakeRegistry<>();
    WorldConfig config;
    config.types = types.get();
    config.assetRoot = assets.root();
    std::map<std::string, int> outcomes;
    int run = 0;
    const auto start = std::chrono::steady_clock::now();
    for (size_t fi = 0; fi < files.size(); ++fi) {
        const AssetFile& f = files[fi];
        for (int m = 0; m < kMutantsPerFile; ++m) {
            const Mutant mutant = MakeMutant(f, 1000 * (fi + 1) + static_cast<uint64_t>(m));
            assets.Write(f, mutant.text);
            ++run;
            World w(config);
            const size_t scenesBefore = w.scenes().size();
            std::string err;
            if (Load(w, f, err)) {
                ++outcomes["loaded"];
                continue;
            }
            ++outcomes["refused"];
            SCOPED_TRACE(mutant.label);
            EXPECT_NE(err.find(f.rel), std::string::npos) << err.substr(0, 300);
            EXPECT_TRUE(NamesAPlace(err)) << err.substr(0, 300);
            // Only the reader's own messages may quote the JSON library.
            if (err.find("json.exception") != std::string::npos) {
                EXPECT_NE(err.find("not valid JSON"), std::string::npos) << err.substr(0, 300);
            }
            EXPECT_TRUE(w.objects().empty()) << w.objects().size() << " objects left behind";
            EXPECT_EQ(w.scenes().size(), scenesBefore);
        }
        assets.Write(f, f.text);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::cout << run << " mutants: " << outcomes["loaded"] << " loaded, " << outcomes["refused"] << " refused, in "
              << seconds << " s\n";
    // The damage must reach the loader's checks, not only its happy path.
    EXPECT_GT(outcomes["refused"], run / 2);
    EXPECT_GT(outcomes["loaded"], 0);
}

}  // namespace
}  // namespace kw
