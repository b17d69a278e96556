/*
 * Keeps a library of clips per World and works out from the unscaled clock whether a source is
 * sounding and where in its clip it is, without mixing sound. The manifest is read on the first
 * lookup or creation, and sources then hold plain pointers into the library. Starting playback
 * stores a start time, pitch and length; the queries compare these with the clock, so no per-frame
 * update is needed. Plays, one-shots, stops and pauses also append a record, stamped with the
 * listener volume of that moment, to the World's AudioSystem.
 */
#include "platform/audio/Audio.h"

#include <cmath>
#include <limits>

#include "platform/core/Log.h"
#include "platform/scene/SceneLoader.h"

namespace kw {

void AudioClipLibrary::EnsureManifest(World& world) {
    if (manifestRead_) return;
    // Set before reading, so a missing or broken manifest is tried once; its error stays in
    // manifestError_ and is added to later failed lookups.
    manifestRead_ = true;
    const std::string file = AssetRoot(world) + "/audio/manifest.json";
    std::string text;
    if (!ReadFile(file, text)) {
        manifestError_ = "no audio manifest at " + file;
        return;
    }
    Json doc;
    if (!ParseJson(file, text, doc, manifestError_)) {
        world.log().Error("Audio: " + manifestError_);
        return;
    }
    if (!doc.is_object() || !doc.contains("clips") || !doc["clips"].is_array()) {
        manifestError_ = file + ": expected {\"clips\": [...]}";
        world.log().Error("Audio: " + manifestError_);
        return;
    }
    const Json& list = doc["clips"];
    for (size_t i = 0; i < list.size(); ++i) {
        const Json& e = list[i];
        const std::string where = file + ": clips[" + std::to_string(i) + "]";
        if (!e.is_object() || !e.contains("name") || !e["name"].is_string() || !e.contains("length") ||
            !e["length"].is_number()) {
            world.log().Error("Audio: " + where + " needs a string name and a number length");
            continue;
        }
        const std::string name = e["name"].get<std::string>();
        const float length = e["length"].get<float>();
        // The negated comparison also rejects NaN, which fails every ordering test. A length of 0
        // is accepted. A bad entry is skipped and the rest still load.
        if (!(length >= 0.0f) || !std::isfinite(length)) {
            world.log().Error("Audio: " + where + " ('" + name + "') has a bad length");
            continue;
        }
        // The first entry of a name wins. Replacing it would destroy an AudioClip that sources may
        // already point to.
        if (clips_.count(name)) {
            world.log().Error("Audio: " + where + " repeats the clip name '" + name + "'");
            continue;
        }
        clips_[name] = std::make_unique<AudioClip>(AudioClip{name, length});
    }
}

AudioClip* AudioClipLibrary::Find(World& world, const std::string& name, std::string& err) {
    EnsureManifest(world);
    auto it = clips_.find(name);
    if (it != clips_.end()) return it->second.get();
    err = "unknown audio clip '" + name + "'";
    if (!manifestError_.empty()) err += " (" + manifestError_ + ")";
    return nullptr;
}

AudioClip* AudioClipLibrary::Load(World& world, const std::string& name) {
    std::string err;
    AudioClip* c = Find(world, name, err);
    if (!c) world.log().Error("Audio: " + err);
    return c;
}

AudioClip* AudioClipLibrary::Create(World& world, const std::string& name, float length) {
    // The manifest must be loaded first, or a clip made by code could take a name that the
    // manifest also defines.
    EnsureManifest(world);
    if (clips_.count(name)) {
        world.log().Error("Audio: a clip named '" + name + "' already exists");
        return nullptr;
    }
    if (!(length >= 0.0f) || !std::isfinite(length)) {
        world.log().Error("Audio: clip '" + name + "' refused: bad length");
        return nullptr;
    }
    auto& slot = clips_[name];
    slot = std::make_unique<AudioClip>(AudioClip{name, length});
    return slot.get();
}

AudioClip* AudioClip::Create(const std::string& name, float length) {
    World* w = World::Current();
    if (!w) return nullptr;
    return w->Static<AudioClipLibrary>().Create(*w, name, length);
}

namespace AudioClips {
AudioClip* Load(const std::string& name) {
    World* w = World::Current();
    if (!w) return nullptr;
    return w->Static<AudioClipLibrary>().Load(*w, name);
}
}  // namespace AudioClips

bool FieldCodec<AudioClip*>::Read(AudioClip*& v, const Json& j, FieldContext& ctx, std::string& err) {
    if (j.is_null()) {
        v = nullptr;
        return true;
    }
    if (!j.is_string()) {
        err = "expected an audio clip name, got " + JsonTypeName(j);
        return false;
    }
    World* w = ctx.world();
    // Find rather than Load, so an unknown name is reported through err without a log line here. A
    // JSON null is valid and succeeds; an unknown name leaves v null and fails.
    v = w->Static<AudioClipLibrary>().Find(*w, j.get<std::string>(), err);
    return v != nullptr;
}

const char* AudioRecordKindName(AudioRecord::Kind k) {
    switch (k) {
        case AudioRecord::Kind::Play: return "Play";
        case AudioRecord::Kind::OneShot: return "OneShot";
        case AudioRecord::Kind::Stop: return "Stop";
        case AudioRecord::Kind::Pause: return "Pause";
        case AudioRecord::Kind::UnPause: return "UnPause";
    }
    return "?";
}

// An empty clip name matches records of every clip.
int AudioSystem::Count(AudioRecord::Kind kind, const std::string& clip) const {
    int n = 0;
    for (const AudioRecord& r : records)
        if (r.kind == kind && (clip.empty() || r.clip == clip)) ++n;
    return n;
}

namespace {
// Frame times add up with float rounding (25 frames of 0.02 s fall just short of 0.5 s); an end closer
// than this counts as reached.
constexpr double kTimeEpsilon = 1e-5;

// Seconds a clip sounds at a pitch; a pitch of 0 holds it forever. A negative pitch plays backwards for
// the same time.
float PlayLength(const AudioClip* c, float pitch) {
    const float p = std::fabs(pitch);
    if (p == 0.0f) return std::numeric_limits<float>::infinity();
    return c->length / p;
}
}  // namespace

double AudioSource::Now() const { return world()->clock().unscaledTime; }

// Both refusals come before any state changes, so a playback already under way continues. On
// success the old start, pitch and length are overwritten, which restarts the clip and ends a
// pause.
void AudioSource::BeginPlayback(float delay) {
    if (!clip) {
        world()->log().Error("AudioSource on '" + name() + "': no clip to play");
        return;
    }
    if (!isActiveAndEnabled()) {
        world()->log().Warning("AudioSource on '" + name() + "': cannot play while disabled");
        return;
    }
    if (!std::isfinite(delay) || delay < 0.0f) delay = 0.0f;
    playing_ = true;
    paused_ = false;
    // With a delay the start lies in the future: a call at 10 s with a delay of 0.5 stores and
    // records 10.5.
    startAt_ = Now() + delay;
    // Pitch and length are fixed here, so changing pitch during playback does not move the end or
    // the position. A clip of 3 s at pitch 2 lasts 1.5 s.
    playPitch_ = pitch;
    playLength_ = PlayLength(clip, pitch);
    AudioSystem& sys = world()->System<AudioSystem>();
    sys.Record({AudioRecord::Kind::Play, name(), this, clip->name, volume, pitch, loop, startAt_, sys.listenerVolume});
}

void AudioSource::Play() { BeginPlayback(0.0f); }
void AudioSource::PlayDelayed(float delaySeconds) { BeginPlayback(delaySeconds); }

void AudioSource::PlayOneShot(AudioClip* oneShotClip, float volumeScale) {
    if (!oneShotClip) {
        world()->log().Error("AudioSource on '" + name() + "': PlayOneShot without a clip");
        return;
    }
    if (!isActiveAndEnabled()) {
        world()->log().Warning("AudioSource on '" + name() + "': cannot play while disabled");
        return;
    }
    const double now = Now();
    // One-shots overlap, so only the latest end is kept: with one ending at 5.0, a 0.3 s one-shot
    // started at 4.0 leaves 5.0. The main clip's state is untouched. At pitch 0 the end is
    // infinite, until Stop or disabling resets it.
    oneShotUntil_ = std::max(oneShotUntil_, now + static_cast<double>(PlayLength(oneShotClip, pitch)));
    AudioSystem& sys = world()->System<AudioSystem>();
    sys.Record({AudioRecord::Kind::OneShot, name(), this, oneShotClip->name, volume * volumeScale, pitch, false, now,
                sys.listenerVolume});
}

void AudioSource::Stop() {
    // Must be read before the flags are cleared. A paused source counts as sounding, so stopping
    // it is recorded, while stopping one that has already finished is not.
    const bool wasSounding = isPlaying() || paused_;
    playing_ = false;
    paused_ = false;
    oneShotUntil_ = -1;
    if (!wasSounding) return;
    AudioSystem& sys = world()->System<AudioSystem>();
    sys.Record({AudioRecord::Kind::Stop, name(), this, clip ? clip->name : "", volume, pitch, loop, Now(),
                sys.listenerVolume});
}

void AudioSource::Pause() {
    // A source with only a one-shot sounding has playing_ false, so it cannot be paused.
    if (!playing_ || paused_ || !isPlaying()) return;
    paused_ = true;
    pausedAt_ = Now();
    AudioSystem& sys = world()->System<AudioSystem>();
    sys.Record({AudioRecord::Kind::Pause, name(), this, clip ? clip->name : "", volume, pitch, loop, Now(),
                sys.listenerVolume});
}

void AudioSource::UnPause() {
    if (!playing_ || !paused_) return;
    paused_ = false;
    // Moves the start forward by the time spent paused, so the position resumes where it was.
    // Started at 10, paused at 12 and resumed at 15, the start becomes 13 and the elapsed time is
    // still 2. A pause during a delay keeps the remaining wait in the same way.
    startAt_ += Now() - pausedAt_;
    AudioSystem& sys = world()->System<AudioSystem>();
    sys.Record({AudioRecord::Kind::UnPause, name(), this, clip ? clip->name : "", volume, pitch, loop, Now(),
                sys.listenerVolume});
}

bool AudioSource::isPlaying() const {
    const double now = Now();
    if (now + kTimeEpsilon < oneShotUntil_) return true;
    if (!playing_ || paused_) return false;
    if (loop) return true;
    // playing_ stays true after a clip runs out; the end is found here by time. During a delay the
    // difference is negative, so the source counts as playing.
    return now - startAt_ + kTimeEpsilon < static_cast<double>(playLength_);
}

float AudioSource::time() const {
    if (!playing_ || !clip) return 0.0f;
    const double at = paused_ ? pausedAt_ : Now();
    const double elapsed = at - startAt_;
    if (elapsed < 0) return 0.0f;
    // Elapsed seconds become clip seconds through the stored pitch. For a looping 2 s clip at
    // pitch 1.5, 3 s elapsed gives 4.5, which wraps to 0.5. The check for length 0 avoids fmod by
    // zero, which yields NaN.
    const double pos = elapsed * std::fabs(playPitch_);
    if (loop) return clip->length > 0 ? static_cast<float>(std::fmod(pos, static_cast<double>(clip->length))) : 0.0f;
    if (elapsed + kTimeEpsilon >= static_cast<double>(playLength_)) return 0.0f;
    return static_cast<float>(pos);
}

void AudioSource::OnEnable() {
    // Runs on every enable, not just the first. Testing clip here keeps a source without one from
    // logging an error.
    if (playOnAwake && clip) Play();
}

void AudioSource::OnDisable() {
    // A disabled source falls silent without a stop record, as a deactivated object does.
    playing_ = false;
    paused_ = false;
    oneShotUntil_ = -1;
}

void AudioSource::Reflect(TypeBuilder<AudioSource>& t) {
    t.Field("clip", &AudioSource::clip);
    t.Field("volume", &AudioSource::volume);
    t.Field("pitch", &AudioSource::pitch);
    t.Field("loop", &AudioSource::loop);
    t.Field("playOnAwake", &AudioSource::playOnAwake);
    t.Method("Play", &AudioSource::Play);
    t.Method("Stop", &AudioSource::Stop);
    t.Method("Pause", &AudioSource::Pause);
    t.Method("UnPause", &AudioSource::UnPause);
}

namespace {
// Null when no World is current; the listener's getters then return volume 1 and not paused, and
// its setters do nothing.
AudioSystem* Sys() {
    World* w = World::Current();
    return w ? &w->System<AudioSystem>() : nullptr;
}
}  // namespace

float AudioListener::volume() { auto* s = Sys(); return s ? s->listenerVolume : 1.0f; }
void AudioListener::SetVolume(float v) {
    auto* s = Sys();
    if (!s) return;
    // Infinity is refused, not clamped to 1, and the old volume stays. Finite values are clamped,
    // so 1.7 becomes 1.
    if (!std::isfinite(v)) {
        Debug::LogError("AudioListener: refused a volume that is not finite");
        return;
    }
    s->listenerVolume = Mathf::Clamp01(v);
}
bool AudioListener::pause() { auto* s = Sys(); return s && s->listenerPaused; }
void AudioListener::SetPause(bool p) { if (auto* s = Sys()) s->listenerPaused = p; }

// Nothing to register: volume and pause live in the World's AudioSystem, not in the component.
void AudioListener::Reflect(TypeBuilder<AudioListener>&) {}

void RegisterAudioTypes(TypeRegistry& r) {
    r.Register<AudioSource>();
    r.Register<AudioListener>();
}

}  // namespace kw
