// Window glass. Every peer breaks its own copy when a free item (thrown or dropped, not one in a hand) or
// a knocked-down character enters the pane's trigger; nothing of it is registered or synchronised, and the
// pane's disabled colliders stop later entries.
#pragma once

#include "game/IInteractables.h"
#include "platform/core/Core.h"

namespace kw {

class AudioClip;
class AudioSource;

class Window : public Behaviour, public IBreakable {
    KW_COMPONENT(Window, Behaviour)
public:
    AudioClip* audioClip = nullptr;  // "AudioClip" in the templates
    Vector3 scale;
    Handle<AudioSource> audioSource;
    Handle<GameObject> ObjectPiecesHolder;
    bool isBreakAble = false;
    bool isBroken = false;
    float maxVelocityBeforeBreaking = 0.0f;
    // Settings: the pieces' speeds are whole numbers from -pieceSpeed to pieceSpeed - 1 on each axis, and
    // they stay this many seconds.
    int32_t pieceSpeed = 5;
    float cleanUpDelay = 5.0f;

    bool IsBreakAble() const override { return isBreakAble; }
    bool IsBroken() const override { return isBroken; }
    void ForceBreakObject(GameObject*) override {}
    void PlayAudioClip();
    void Break();

    void Start() override;
    void OnTriggerEnter(Collider* other) override;
};

}  // namespace kw
