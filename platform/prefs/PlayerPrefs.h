// The key-value store: ints, floats and strings under string keys, in memory per World and saved to a
// file that is replaced atomically. A damaged file is set aside with a log line and the store starts empty.
#pragma once

#include <map>
#include <string>
#include <variant>

namespace kw {

class World;

class PrefsStore {
public:
    using Value = std::variant<int, float, std::string>;

    // Reads the file once (from the World's store path) before the first access.
    void EnsureLoaded(World& world);
    // Loads from an explicit path (empty: memory only).
    void Open(World& world, const std::string& path);

    int GetInt(const std::string& key, int def = 0) const;
    float GetFloat(const std::string& key, float def = 0.0f) const;
    std::string GetString(const std::string& key, const std::string& def = "") const;
    void SetInt(const std::string& key, int v) { values_[key] = v; }
    void SetFloat(const std::string& key, float v) { values_[key] = v; }
    void SetString(const std::string& key, const std::string& v) { values_[key] = v; }
    bool HasKey(const std::string& key) const { return values_.count(key) != 0; }
    void DeleteKey(const std::string& key) { values_.erase(key); }
    void DeleteAll() { values_.clear(); }
    // Writes the file (temporary file, then rename). False with a log line when it cannot.
    bool Save(World& world);

    int saveCount = 0;
    const std::string& path() const { return path_; }
    const std::map<std::string, Value>& values() const { return values_; }

private:
    bool loaded_ = false;
    std::string path_;
    std::map<std::string, Value> values_;
};

// Engine-style calls through the current World.
namespace PlayerPrefs {
int GetInt(const std::string& key, int def = 0);
float GetFloat(const std::string& key, float def = 0.0f);
std::string GetString(const std::string& key, const std::string& def = "");
void SetInt(const std::string& key, int v);
void SetFloat(const std::string& key, float v);
void SetString(const std::string& key, const std::string& v);
bool HasKey(const std::string& key);
void DeleteKey(const std::string& key);
void DeleteAll();
void Save();
PrefsStore& Store();
}  // namespace PlayerPrefs

}  // namespace kw
