/*
 * Turns a JSON object of tagged entries into an in-memory map, and merges later changes back into
 * the file. The static calls at the end go through Store(), which loads on first use, so reads and
 * writes touch only the map until Save. Open and Save share ReadFile, whose FileState decides
 * whether to go on, start empty, set the file aside or refuse. Save holds the lock while it
 * rereads, overlays the changed keys, writes a temporary file and renames it over the store.
 */
#include "platform/prefs/PlayerPrefs.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/core/World.h"

namespace kw {

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Call this straight after the failing call: any later system call, even close, may overwrite
// errno.
std::string ErrnoText() { return std::strerror(errno); }

std::string NotASettingsFile(const std::string& path) {
    return path + " is not a settings file (it is a folder or another kind of file)";
}

// An exclusive lock on "<store>.lock" for as long as it lives. The lock file stays behind: removing it
// would let a process that is about to lock the old one run beside a process locking a new one.
class StoreLock {
public:
    // Blocks without a time limit while another process holds the lock. On failure the object
    // still exists, so callers must check held() before touching the store.
    explicit StoreLock(const std::string& store) {
        std::string name = store + ".lock";
        fd_ = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ < 0) {
            error_ = "cannot open " + name + ": " + ErrnoText();
            return;
        }
        int r;
        // A signal can interrupt the wait with EINTR, which is no failure, so the lock is
        // requested again.
        do r = ::flock(fd_, LOCK_EX);
        while (r != 0 && errno == EINTR);
        if (r != 0) {
            error_ = "cannot lock " + name + ": " + ErrnoText();
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~StoreLock() {
        // Closing the descriptor releases the flock; there is no separate unlock step.
        if (fd_ >= 0) ::close(fd_);
    }
    // A copy would close the same descriptor twice.
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;
    bool held() const { return fd_ >= 0; }
    const std::string& error() const { return error_; }

private:
    int fd_ = -1;
    std::string error_;
};

// Missing and Read let a save go on, Damaged calls for setting the file aside first, and Refused
// means it must not be replaced.
enum class FileState { Missing, Read, Damaged, Refused };

// Reads the store file. Entries of the wrong shape are dropped with a log line; a file that is not a JSON
// object is Damaged; Refused (with the reason) for a path that is not a regular file or cannot be read.
FileState ReadFile(World& world, const std::string& path, std::map<std::string, PrefsStore::Value>& out,
                   std::string& reason) {
    out.clear();
    std::error_code ec;
    fs::file_status st = fs::status(path, ec);
    // Tested before ec, because looking up a missing path can set ec as well, and a missing file
    // is a normal first start.
    if (st.type() == fs::file_type::not_found) return FileState::Missing;
    if (ec) {
        reason = "cannot read " + path + ": " + ec.message();
        return FileState::Refused;
    }
    if (st.type() != fs::file_type::regular) {
        reason = NotASettingsFile(path);
        return FileState::Refused;
    }
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    if (in) text << in.rdbuf();
    if (!in || in.bad()) {
        reason = "cannot read " + path;
        return FileState::Refused;
    }
    json j;
    try {
        j = json::parse(text.str());
    } catch (const json::exception&) {
        // An empty file also ends up here, since empty text is not valid JSON.
        return FileState::Damaged;
    }
    if (!j.is_object()) return FileState::Damaged;
    for (auto it = j.begin(); it != j.end(); ++it) {
        const json& v = it.value();
        bool kept = false;
        // The expected shape is one tag and its value, such as {"int": 3}; two tags in one entry
        // make it ambiguous and it is dropped.
        if (v.is_object() && v.size() == 1) {
            auto only = v.begin();
            const std::string& kind = only.key();
            const json& x = only.value();
            if (kind == "int" && x.is_number_integer()) {
                // Checked as a double first: a number past 64 bits must not wrap on the way.
                double d = x.get<double>();
                // With a 32-bit int, 3000000000 exceeds INT_MAX (2147483647), so the entry is
                // dropped rather than truncated.
                kept = d >= INT_MIN && d <= INT_MAX;
                if (kept) out[it.key()] = static_cast<int>(x.get<int64_t>());
            } else if (kind == "float" && x.is_number()) {
                float f = static_cast<float>(x.get<double>());
                // A double too large for a float, such as 1e39, becomes infinite in the cast and
                // is dropped.
                kept = std::isfinite(f);
                if (kept) out[it.key()] = f;
            } else if (kind == "string" && x.is_string()) {
                kept = true;
                out[it.key()] = x.get<std::string>();
            }
        }
        if (!kept)
            world.log().Warning("Settings file " + path + ": entry \"" + it.key().substr(0, 64) +
                                "\" is not one int, float or string; dropped");
    }
    return FileState::Read;
}

// Moves a damaged file to the first free name of "<path>.damaged", "<path>.damaged.2", ... so that
// every earlier copy stays. Run under the store lock, so no other store picks the same name meanwhile.
bool SetAside(const std::string& path, std::string& aside, std::string& error) {
    for (int n = 1; n < 10000; ++n) {
        // The first copy has no number: n = 1 gives "<path>.damaged" and n = 2 gives
        // "<path>.damaged.2".
        aside = path + ".damaged" + (n == 1 ? std::string() : "." + std::to_string(n));
        std::error_code ec;
        // symlink_status does not follow links, so even a dangling link counts as a taken name;
        // rename would otherwise replace it.
        if (fs::exists(fs::symlink_status(aside, ec))) continue;
        fs::rename(path, aside, ec);
        if (!ec) return true;
        error = ec.message();
        return false;
    }
    error = "too many damaged copies";
    return false;
}

// Writes `text` to `path` and flushes it to the disk.
bool WriteSynced(const std::string& path, const std::string& text, std::string& error) {
    // O_TRUNC empties a leftover from an interrupted save, so no old bytes can trail the new text.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = ErrnoText();
        return false;
    }
    size_t done = 0;
    while (done < text.size()) {
        // One write may accept only part of the text, so the loop continues from the bytes already
        // done.
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = ErrnoText();
            ::close(fd);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0) {
        error = ErrnoText();
        ::close(fd);
        return false;
    }
    // Some file systems report a delayed write error only at close, so its result counts too.
    if (::close(fd) != 0) {
        error = ErrnoText();
        return false;
    }
    return true;
}

// The rename is durable only once the folder's entry is on the disk too.
bool SyncFolderOf(const std::string& path, std::string& error) {
    fs::path folder = fs::path(path).parent_path();
    // A bare file name has no parent part; its folder is the current one.
    if (folder.empty()) folder = ".";
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        error = ErrnoText();
        return false;
    }
    bool ok = ::fsync(fd) == 0;
    if (!ok) error = ErrnoText();
    ::close(fd);
    return ok;
}

}  // namespace

bool PrefsStore::CheckPath(const std::string& path, std::string& error) {
    if (path.empty()) {
        error = "the settings file name is empty";
        return false;
    }
    std::error_code ec;
    fs::file_status st = fs::status(path, ec);
    if (st.type() != fs::file_type::not_found && st.type() != fs::file_type::regular) {
        error = NotASettingsFile(path);
        return false;
    }
    // status follows links and reports a dangling one as not found, so only symlink_status can
    // tell it from a free name.
    if (st.type() == fs::file_type::not_found && fs::is_symlink(fs::symlink_status(path, ec))) {
        error = path + " is a link to nothing";
        return false;
    }
    fs::path folder = fs::path(path).parent_path();
    if (!folder.empty() && !fs::is_directory(folder, ec)) {
        error = "the folder " + folder.string() + " of the settings file does not exist";
        return false;
    }
    return true;
}

void PrefsStore::EnsureLoaded(World& world) {
    // Open sets loaded_ even when it refuses the file, so a failed load is not retried here, and
    // an earlier explicit Open keeps its path.
    if (loaded_) return;
    Open(world, world.config().storePath);
}

// Discards whatever the store held, unsaved changes included.
void PrefsStore::Open(World& world, const std::string& path) {
    loaded_ = true;
    path_ = path;
    refusal_.clear();
    values_.clear();
    changed_.clear();
    cleared_ = false;
    if (path_.empty()) return;
    // A non-empty refusal_ makes every later Save fail before it reaches the file, until Open runs
    // again.
    auto refuse = [&](const std::string& reason) {
        refusal_ = reason;
        world.log().Error("Settings: " + refusal_ + "; it is left alone and settings stay in memory");
    };
    // A link is followed, so that saves replace the file it names and the link itself stays.
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(path_, ec))) {
        fs::path target = fs::canonical(path_, ec);
        if (ec) return refuse(path_ + " is a link to nothing");
        path_ = target.string();
    }
    std::map<std::string, Value> read;
    std::string reason;
    // Read without the lock: saves replace the file by rename, so a reader gets either the old
    // file or the new one, not a mixture.
    FileState state = ReadFile(world, path_, read, reason);
    if (state == FileState::Damaged) {
        // Setting it aside needs the lock, and another process may have replaced the file meanwhile.
        StoreLock lock(path_);
        if (!lock.held()) return refuse("the damaged settings file " + path_ + " could not be set aside (" + lock.error() + ")");
        state = ReadFile(world, path_, read, reason);
        if (state == FileState::Damaged) {
            std::string aside, error;
            if (!SetAside(path_, aside, error))
                return refuse("the damaged settings file " + path_ + " could not be set aside (" + error + ")");
            world.log().Error("Settings file " + path_ + " is damaged; set aside as " + aside +
                              ", starting with empty settings");
            // values_ is still empty and refusal_ unset, so the next Save creates a new file at
            // path_.
            return;
        }
    }
    // Missing matches neither branch: the store starts empty and can be saved.
    if (state == FileState::Refused) refuse(reason);
    else if (state == FileState::Read) values_ = std::move(read);
}

// The stored type must match exactly, with no conversion: after SetFloat("x", 1), GetInt("x", 7)
// returns 7. The other getters follow the same rule.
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

void PrefsStore::Set(const std::string& key, Value v) {
    values_[key] = std::move(v);
    // Only the key is noted; Save looks up its value then, so several sets of one key write just
    // the last.
    changed_.insert(key);
}

void PrefsStore::DeleteKey(const std::string& key) {
    values_.erase(key);
    // Noted even when the key is absent here, because another process may have put it in the file.
    changed_.insert(key);
}

void PrefsStore::DeleteAll() {
    values_.clear();
    // cleared_ already covers the earlier changes; keys set from here on are noted afresh and
    // survive the clearing.
    changed_.clear();
    cleared_ = true;
}

bool PrefsStore::Save(World& world) {
    // Counts calls, including those that fail or have no file.
    ++saveCount;
    if (path_.empty()) return true;
    if (!refusal_.empty()) {
        world.log().Error("Settings not saved: " + refusal_);
        return false;
    }
    // Held until return, so no other store can save between the reread and the rename.
    StoreLock lock(path_);
    if (!lock.held()) {
        world.log().Error("Cannot write settings to " + path_ + ": " + lock.error());
        return false;
    }
    std::map<std::string, Value> merged;
    std::string reason;
    switch (ReadFile(world, path_, merged, reason)) {
        case FileState::Missing:
        case FileState::Read: break;
        case FileState::Refused:
            world.log().Error("Settings not saved: " + reason);
            return false;
        case FileState::Damaged: {
            std::string aside, error;
            if (!SetAside(path_, aside, error)) {
                world.log().Error("Settings not saved: the damaged file " + path_ + " could not be set aside (" + error + ")");
                return false;
            }
            world.log().Error("Settings file " + path_ + " was damaged meanwhile; set aside as " + aside);
            merged.clear();
            break;
        }
    }
    // Must come before the loop, or it would wipe keys set after DeleteAll.
    if (cleared_) merged.clear();
    for (const std::string& key : changed_) {
        auto it = values_.find(key);
        // A changed key without a value was deleted. If the file holds a=1, b=2, c=3 and this
        // store set a=5 and deleted b, the result is a=5, c=3.
        if (it == values_.end()) merged.erase(key);
        else merged[key] = it->second;
    }
    json j = json::object();
    for (const auto& [k, v] : merged) {
        // The tag records the type, which ReadFile needs to tell the int 3 from the float 3.
        if (auto* i = std::get_if<int>(&v)) j[k] = {{"int", *i}};
        else if (auto* f = std::get_if<float>(&v)) j[k] = {{"float", *f}};
        else j[k] = {{"string", std::get<std::string>(v)}};
    }
    // In the same folder, so the rename stays within one file system; the lock lets all stores
    // share this fixed name.
    std::string tmp = path_ + ".tmp";
    std::string error;
    if (!WriteSynced(tmp, j.dump(1), error)) {
        world.log().Error("Cannot write settings to " + tmp + ": " + error);
        std::error_code ec;
        fs::remove(tmp, ec);
        return false;
    }
    std::error_code ec;
    fs::rename(tmp, path_, ec);
    if (ec) {
        world.log().Error("Cannot replace settings file " + path_ + ": " + ec.message());
        fs::remove(tmp, ec);
        return false;
    }
    // The new file is already in place, so a failed sync is only a warning and the save counts as
    // done.
    if (!SyncFolderOf(path_, error)) world.log().Warning("Settings saved to " + path_ + " but not synced to disk: " + error);
    values_ = std::move(merged);
    // Reached only on success: after a failed save the noted changes remain for the next attempt.
    changed_.clear();
    cleared_ = false;
    return true;
}

// Needs a current World, as do all the calls below.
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
// Drops the result; callers who need to know whether it worked can use Store().Save.
void PlayerPrefs::Save() { Store().Save(*World::Current()); }

}  // namespace kw
