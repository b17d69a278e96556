#include "platform/prefs/PlayerPrefs.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/core/World.h"

namespace kw {

using nlohmann::json;

void PrefsStore::EnsureLoaded(World& world) {
    if (loaded_) return;
    Open(world, world.config().storePath);
}

void PrefsStore::Open(World& world, const std::string& path) {
    loaded_ = true;
    path_ = path;
    values_.clear();
    if (path_.empty()) return;
    std::ifstream in(path_, std::ios::binary);
    if (!in) return;  // no file yet: an empty store
    std::stringstream ss;
    ss << in.rdbuf();
    in.close();
    bool ok = true;
    std::map<std::string, Value> read;
    try {
        json j = json::parse(ss.str());
        if (!j.is_object()) ok = false;
        for (auto it = j.begin(); ok && it != j.end(); ++it) {
            const json& v = it.value();
            if (!v.is_object() || v.size() != 1) { ok = false; break; }
            if (v.contains("int") && v["int"].is_number_integer()) read[it.key()] = static_cast<int>(v["int"].get<int64_t>());
            else if (v.contains("float") && v["float"].is_number()) read[it.key()] = static_cast<float>(v["float"].get<double>());
            else if (v.contains("string") && v["string"].is_string()) read[it.key()] = v["string"].get<std::string>();
            else ok = false;
        }
    } catch (const json::exception&) {
        ok = false;
    }
    if (!ok) {
        std::string aside = path_ + ".damaged";
        std::error_code ec;
        std::filesystem::rename(path_, aside, ec);
        world.log().Error("Settings file " + path_ + " is damaged; set aside as " + aside + ", starting with empty settings");
        return;
    }
    values_ = std::move(read);
}

int PrefsStore::GetInt(const std::string& key, int def) const {
    auto it = values_.find(key);
    if (it == values_.end()) return def;
    if (auto* v = std::get_if<int>(&it->second)) return *v;
    return def;
}

float PrefsStore::GetFloat(const std::string& key, float def) const {
    auto it = values_.find(key);
    if (it == values_.end()) return def;
    if (auto* v = std::get_if<float>(&it->second)) return *v;
    return def;
}

std::string PrefsStore::GetString(const std::string& key, const std::string& def) const {
    auto it = values_.find(key);
    if (it == values_.end()) return def;
    if (auto* v = std::get_if<std::string>(&it->second)) return *v;
    return def;
}

bool PrefsStore::Save(World& world) {
    ++saveCount;
    if (path_.empty()) return true;
    json j = json::object();
    for (const auto& [k, v] : values_) {
        if (auto* i = std::get_if<int>(&v)) j[k] = {{"int", *i}};
        else if (auto* f = std::get_if<float>(&v)) j[k] = {{"float", *f}};
        else j[k] = {{"string", std::get<std::string>(v)}};
    }
    std::string tmp = path_ + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) {
            world.log().Error("Cannot write settings to " + tmp);
            return false;
        }
        out << j.dump(1);
        out.flush();
        if (!out) {
            world.log().Error("Cannot write settings to " + tmp);
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(tmp, path_, ec);
    if (ec) {
        world.log().Error("Cannot replace settings file " + path_ + ": " + ec.message());
        return false;
    }
    return true;
}

PrefsStore& PlayerPrefs::Store() {
    World* w = World::Current();
    PrefsStore& s = w->Static<PrefsStore>();
    s.EnsureLoaded(*w);
    return s;
}
int PlayerPrefs::GetInt(const std::string& key, int def) { return Store().GetInt(key, def); }
float PlayerPrefs::GetFloat(const std::string& key, float def) { return Store().GetFloat(key, def); }
std::string PlayerPrefs::GetString(const std::string& key, const std::string& def) { return Store().GetString(key, def); }
void PlayerPrefs::SetInt(const std::string& key, int v) { Store().SetInt(key, v); }
void PlayerPrefs::SetFloat(const std::string& key, float v) { Store().SetFloat(key, v); }
void PlayerPrefs::SetString(const std::string& key, const std::string& v) { Store().SetString(key, v); }
bool PlayerPrefs::HasKey(const std::string& key) { return Store().HasKey(key); }
void PlayerPrefs::DeleteKey(const std::string& key) { Store().DeleteKey(key); }
void PlayerPrefs::DeleteAll() { Store().DeleteAll(); }
void PlayerPrefs::Save() { Store().Save(*World::Current()); }

}  // namespace kw
