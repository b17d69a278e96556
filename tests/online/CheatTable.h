// The cheat table's shared vocabulary: a forged command's arguments, where it is sent, the names the rows use,
// and the registrars through which other files add their rows, names and snapshot lines to the table.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "platform/net/NetSystem.h"
#include "tests/online/OnlineMatch.h"

namespace kw::cheat {

template <class... A>
std::vector<uint8_t> Args(const A&... a) {
    NetWriter w;
    (NetCodec<NetArg<A>>::Write(w, a), ...);
    return w.bytes();
}

// Where a forgery is sent: on the cheat's own object of the command's class, or on someone else's.
enum class Target { Own, Other };

struct Forgery {
    std::string what;
    std::vector<uint8_t> args;
    Target target = Target::Own;
    int copies = 1;  // frames of it in one packet
};

// What the rows name: players, task objects, texts; `extra` holds what the registered name sources add.
struct Names {
    std::string cheat, elder, host, cheatAlias;
    std::string toy, pill;  // a toddlers' and the elder's task object
    std::string big = std::string(30000, 'x');
    std::string newline = "FORGED\nLevelManager: players are released";
    std::string escape = std::string("FORGED\x1b[2J", 10);
    std::string unknownTask = "Task object 9999";
    std::string unknownItem = "Item 9999";
    std::map<std::string, std::string> extra;
    std::string Extra(const std::string& key) const {
        auto it = extra.find(key);
        return it == extra.end() ? std::string() : it->second;
    }
};

struct Row {
    std::string command;  // "Class.Method" of the registering class
    std::vector<uint8_t> (*honest)(const Names&);
    std::vector<Forgery> (*forged)(const Names&);
};

inline constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
inline constexpr float kHuge = 3e38f;
inline constexpr float kInf = std::numeric_limits<float>::infinity();
inline constexpr int kHost = 0;   // a toddler hosting
inline constexpr int kElder = 1;  // the elder's client
inline constexpr int kCheat = 2;  // the cheating toddler's client

inline std::vector<Forgery> None(const Names&) { return {}; }
inline std::vector<uint8_t> NoArgs(const Names&) { return {}; }

using RowSource = std::vector<Row> (*)();
using NameSource = void (*)(test::OnlineMatch&, Names&);            // run once the match is released
using SnapshotSource = std::string (*)(test::OnlineMatch&, int peer);  // run on the peer's world

std::vector<RowSource>& RowSources();
std::vector<NameSource>& NameSources();
std::vector<SnapshotSource>& SnapshotSources();

// A file's rows join the table by a namespace-scope `const CheatRows rows(&MyRows);`, and likewise its names and
// the state its forgeries may not change.
struct CheatRows {
    explicit CheatRows(RowSource s) { RowSources().push_back(s); }
};
struct CheatNames {
    explicit CheatNames(NameSource s) { NameSources().push_back(s); }
};
struct CheatSnapshot {
    explicit CheatSnapshot(SnapshotSource s) { SnapshotSources().push_back(s); }
};

}  // namespace kw::cheat
