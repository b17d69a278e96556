// The legacy clip player: named clips with a length and a wrap mode, played one at a time by name.
#pragma once

#include <string>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/TypeBuilder.h"

namespace kw {

enum class WrapMode { Once = 1, Loop = 2, ClampForever = 8 };

// A clip of the player and its playback state.
struct AnimationState {
    std::string name;
    float length = 1;  // seconds
    WrapMode wrapMode = WrapMode::Once;
    float speed = 1;
    float time = 0;    // seconds into the clip (within one cycle for looping clips)
    bool playing = false;
    float normalizedTime() const { return length > 0 ? time / length : 0.0f; }
};

class Animation : public Behaviour {
    KW_COMPONENT(Animation, Behaviour)
public:
    // Scene file: "clips": [{"name": "Open", "length": 1.5, "wrapMode": "Once"|"Loop"|"ClampForever"}],
    // "clip": the default clip's name, "playAutomatically": plays the default clip when enabled.
    std::vector<AnimationState> clips;
    std::string clip;
    bool playAutomatically = true;

    // Plays a clip from its start, stopping the one that played; an unknown name logs and returns false.
    bool Play();
    bool Play(const std::string& clipName);
    void Stop();
    void Stop(const std::string& clipName);
    bool isPlaying() const;
    bool IsPlaying(const std::string& clipName) const;
    // The state of a clip by name, or null.
    AnimationState* operator[](const std::string& clipName);
    int GetClipCount() const { return static_cast<int>(clips.size()); }
    // Adds a clip made by code; a repeated name replaces the earlier clip.
    void AddClip(const std::string& clipName, float length, WrapMode wrap = WrapMode::Once);

    void Advance(float deltaTime);

    void OnEnable() override;
    void OnDisable() override;

private:
    friend class AnimatorSystem;
    int systemIndex_ = -1;
};

template <>
struct FieldCodec<AnimationState> {
    static bool Read(AnimationState& v, const Json& j, FieldContext& ctx, std::string& err);
};

}  // namespace kw
