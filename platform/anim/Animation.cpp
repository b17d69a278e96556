/*
 * Keeps a list of named clips and moves the time of the playing one forward; it tracks playback
 * state and poses nothing itself. Play clears the playing flag on the whole list before setting
 * one, and AnimatorSystem calls Advance each frame while the component is registered through
 * OnEnable. Clips come from scene JSON through the FieldCodec or from code through AddClip, and
 * both ways insist on a finite length above 0, which the wrapping in Advance relies on.
 */
#include "platform/anim/Animation.h"

#include <cmath>

#include "platform/anim/Animator.h"
#include "platform/core/Log.h"

namespace kw {

bool Animation::Play() {
    if (clip.empty()) {
        world()->log().Error("Animation on '" + name() + "': no default clip to play");
        return false;
    }
    return Play(clip);
}

bool Animation::Play(const std::string& clipName) {
    // Looked up before anything is stopped, so an unknown name leaves the current clip running.
    AnimationState* s = (*this)[clipName];
    if (!s) {
        world()->log().Error("Animation on '" + name() + "': no clip '" + clipName + "'");
        return false;
    }
    for (AnimationState& c : clips) c.playing = false;
    s->playing = true;
    s->time = 0;
    return true;
}

void Animation::Stop() {
    for (AnimationState& c : clips) {
        c.playing = false;
        c.time = 0;
    }
}

void Animation::Stop(const std::string& clipName) {
    if (AnimationState* s = (*this)[clipName]) {
        s->playing = false;
        s->time = 0;
    }
}

bool Animation::isPlaying() const {
    for (const AnimationState& c : clips)
        if (c.playing) return true;
    return false;
}

bool Animation::IsPlaying(const std::string& clipName) const {
    for (const AnimationState& c : clips)
        if (c.name == clipName) return c.playing;
    return false;
}

// The pointer goes into the clips vector, so an AddClip that grows the vector invalidates it. With
// duplicate names the first entry wins.
AnimationState* Animation::operator[](const std::string& clipName) {
    for (AnimationState& c : clips)
        if (c.name == clipName) return &c;
    return nullptr;
}

void Animation::AddClip(const std::string& clipName, float length, WrapMode wrap) {
    // Written as a negated comparison so that NaN is refused too.
    if (!(length > 0.0f) || !std::isfinite(length)) {
        world()->log().Error("Animation on '" + name() + "': clip '" + clipName + "' refused: length must be above 0");
        return;
    }
    AnimationState s;
    s.name = clipName;
    s.length = length;
    s.wrapMode = wrap;
    // The whole state is overwritten, so replacing a clip that is playing also stops it and resets
    // its speed to 1.
    if (AnimationState* old = (*this)[clipName]) *old = s;
    else clips.push_back(s);
}

void Animation::Advance(float deltaTime) {
    for (AnimationState& c : clips) {
        if (!c.playing) continue;
        c.time += deltaTime * c.speed;
        switch (c.wrapMode) {
            case WrapMode::Loop:
                // The overshoot is kept: with length 2, a time of 2.2 becomes 0.2.
                c.time = Mathf::Repeat(c.time, c.length);
                break;
            case WrapMode::ClampForever:
                // The clip holds its end and still counts as playing until it is stopped.
                c.time = Mathf::Clamp(c.time, 0.0f, c.length);
                break;
            case WrapMode::Once:
                // The lower test ends a clip that runs backwards past its start.
                if (c.time >= c.length || c.time < 0.0f) {
                    c.playing = false;
                    c.time = 0;
                }
                break;
        }
    }
}

void Animation::OnEnable() {
    world()->System<AnimatorSystem>().Add(this);
    // Disabling leaves the playing flag and time alone, so a clip that was under way resumes here
    // instead of restarting.
    if (playAutomatically && !clip.empty() && !isPlaying()) Play(clip);
}

void Animation::OnDisable() { world()->System<AnimatorSystem>().Remove(this); }

bool FieldCodec<AnimationState>::Read(AnimationState& v, const Json& j, FieldContext&, std::string& err) {
    if (!j.is_object() || !j.contains("name") || !j["name"].is_string() || !j.contains("length") ||
        !j["length"].is_number()) {
        err = "a clip needs a string \"name\" and a number \"length\"";
        return false;
    }
    v = AnimationState{};
    v.name = j["name"].get<std::string>();
    v.length = j["length"].get<float>();
    if (!(v.length > 0.0f) || !std::isfinite(v.length)) {
        err = "clip '" + v.name + "': length must be above 0";
        return false;
    }
    if (j.contains("wrapMode")) {
        // A value that is not a string becomes empty text and so ends in the error below; a
        // missing key keeps Once.
        const std::string w = j["wrapMode"].is_string() ? j["wrapMode"].get<std::string>() : "";
        if (w == "Once") v.wrapMode = WrapMode::Once;
        else if (w == "Loop") v.wrapMode = WrapMode::Loop;
        else if (w == "ClampForever") v.wrapMode = WrapMode::ClampForever;
        else {
            err = "clip '" + v.name + "': wrapMode must be Once, Loop or ClampForever";
            return false;
        }
    }
    return true;
}

void Animation::Reflect(TypeBuilder<Animation>& t) {
    t.Field("clips", &Animation::clips);
    t.Field("clip", &Animation::clip);
    t.Field("playAutomatically", &Animation::playAutomatically);
    // The casts pick the overloads without arguments.
    t.Method("Play", static_cast<bool (Animation::*)()>(&Animation::Play));
    t.Method("Stop", static_cast<void (Animation::*)()>(&Animation::Stop));
}

void RegisterAnimTypes(TypeRegistry& r) {
    r.Register<Animator>();
    r.Register<Animation>();
}

}  // namespace kw
