// Audio as data: clips with a name and a length, sources that play them, the listener's volume, and a
// recorder that keeps every play, one-shot, pause and stop of a World for tests to read. No sound is
// mixed; timing follows unscaled time, so sounds keep playing while the game is paused.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/TypeBuilder.h"
#include "platform/core/World.h"

namespace kw {

// A sound asset. Clips live as long as their World; code keeps plain pointers to them.
struct AudioClip {
    std::string name;
    float length = 0;  // seconds at pitch 1

    // A clip made by code (not from the manifest); a second clip of an existing name is refused (null).
    static AudioClip* Create(const std::string& name, float length);
};

// The clips of a World: those of assets/audio/manifest.json, read on first use, plus those made by code.
// Manifest: {"clips": [{"name": "Step_Wood_01", "length": 0.42}, ...]}.
class AudioClipLibrary {
public:
    // Null with a log line when the name is unknown.
    AudioClip* Load(World& world, const std::string& name);
    AudioClip* Find(World& world, const std::string& name, std::string& err);
    AudioClip* Create(World& world, const std::string& name, float length);

private:
    void EnsureManifest(World& world);
    bool manifestRead_ = false;
    std::string manifestError_;
    std::map<std::string, std::unique_ptr<AudioClip>> clips_;
};

namespace AudioClips {
// A clip by name from the current World's library; null with a log line when unknown.
AudioClip* Load(const std::string& name);
}  // namespace AudioClips

class AudioSource;

struct AudioRecord {
    enum class Kind { Play, OneShot, Stop, Pause, UnPause };
    Kind kind = Kind::Play;
    std::string object;      // name of the source's object
    Handle<AudioSource> source;
    std::string clip;        // "" when the source had none
    float volume = 1;        // source volume (times the scale for one-shots)
    float pitch = 1;
    bool loop = false;
    double time = 0;         // unscaled time the sound starts (delayed plays: after the delay)
    float listenerVolume = 1;
};
const char* AudioRecordKindName(AudioRecord::Kind k);

// The recorder backend and the listener state of a World.
class AudioSystem : public WorldSystem {
public:
    float listenerVolume = 1.0f;
    bool listenerPaused = false;
    std::vector<AudioRecord> records;

    void Record(AudioRecord r) { records.push_back(std::move(r)); }
    int Count(AudioRecord::Kind kind, const std::string& clip = "") const;
    void Clear() { records.clear(); }
};

class AudioSource : public Behaviour {
    KW_COMPONENT(AudioSource, Behaviour)
public:
    AudioClip* clip = nullptr;
    float volume = 1.0f;
    float pitch = 1.0f;
    bool loop = false;
    bool playOnAwake = true;

    // A missing clip or a disabled source logs and refuses. Playing again restarts the clip.
    void Play();
    void PlayDelayed(float delaySeconds);
    void PlayOneShot(AudioClip* oneShotClip, float volumeScale = 1.0f);
    void Stop();
    void Pause();
    void UnPause();
    // True from the call (a delayed play counts while it waits) for the clip's length divided by the pitch
    // taken at the call, forever when looping; also while a one-shot of this source sounds.
    bool isPlaying() const;
    // Position in the clip in seconds (0 when stopped, before a delayed start and after the end).
    float time() const;

    void OnEnable() override;
    void OnDisable() override;

private:
    void BeginPlayback(float delay);
    double Now() const;
    bool playing_ = false;
    bool paused_ = false;
    double startAt_ = 0;      // unscaled time the clip position was 0
    double pausedAt_ = 0;
    float playPitch_ = 1.0f;
    float playLength_ = 0;
    double oneShotUntil_ = -1;
};

// The listener component; its volume and pause flag are one per World, as the engine's statics are.
class AudioListener : public Behaviour {
    KW_COMPONENT(AudioListener, Behaviour)
public:
    static float volume();
    static void SetVolume(float v);
    static bool pause();
    static void SetPause(bool p);
};

template <>
struct FieldCodec<AudioClip*> {
    // A clip name, or null.
    static bool Read(AudioClip*& v, const Json& j, FieldContext& ctx, std::string& err);
};

}  // namespace kw
