// The key-value store: ints, floats and strings under string keys, in memory per World and saved to a
// file. Several processes may share one file: a save holds an exclusive lock on "<file>.lock", reads the
// file again, applies only the keys this store changed since it last read or wrote, and replaces the file
// atomically (synced to disk before and after the rename), so no process loses another's finished save.
// A file that is not JSON is set aside under a fresh "<file>.damaged" name; a single entry of the wrong
// shape is dropped with a log line. A path naming anything but a settings file is never touched.
#pragma once

#include <map>
#include <set>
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
    // Whether `path` can hold a settings file: it names a regular file (or a link to one) or nothing, in
    // an existing folder. False with the reason otherwise.
    static bool CheckPath(const std::string& path, std::string& error);

    int GetInt(const std::string& key, int def = 0) const;
    float GetFloat(const std::string& key, float def = 0.0f) const;
    std::string GetString(const std::string& key, const std::string& def = "") const;
    void SetInt(const std::string& key, int v) { Set(key, v); }
    void SetFloat(const std::string& key, float v) { Set(key, v); }
    void SetString(const std::string& key, const std::string& v) { Set(key, v); }
    bool HasKey(const std::string& key) const { return values_.count(key) != 0; }
    void DeleteKey(const std::string& key);
    void DeleteAll();
    // Merges this store's changes into the file. False with a log line when it cannot; memory keeps the
    // values either way. After a save the store also holds what other processes saved.
    bool Save(World& world);

    int saveCount = 0;
    const std::string& path() const { return path_; }
    const std::map<std::string, Value>& values() const { return values_; }

private:
    void Set(const std::string& key, Value v);

    bool loaded_ = false;
    std::string path_;
    std::string refusal_;  // why the file is left alone (not a settings file, unreadable); empty when usable
    std::map<std::string, Value> values_;
    std::set<std::string> changed_;  // keys set or deleted since the file was last read or written
    bool cleared_ = false;           // DeleteAll since then: the file's other keys go too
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
