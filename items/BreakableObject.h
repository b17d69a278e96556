// A fragile prop (a bottle, a glass, a vase, a plate) that shatters into the pieces under its child
// "ObjectPiecesHolder": at its first contact while armed, or at once when a strong throw lands. Every peer
// breaks its own copy from its own physics; nothing of it travels on the network.
#pragma once

#include "game/IInteractables.h"
#include "platform/core/Core.h"
#include "platform/core/Event.h"

namespace kw {

class AudioClip;
class AudioSource;

class BreakableObject : public Behaviour, public IBreakable {
    KW_COMPONENT(BreakableObject, Behaviour)
public:
    AudioClip* breakClip = nullptr;  // "AudioClip" in the templates
    Handle<GameObject> objectThatBrokeUs;
    Event<> breakEvent;
    float hitForce = 0.0f;
    Handle<AudioSource> audioSource;
    Handle<GameObject> ObjectPiecesHolder;
    // Armed: breaks at its next contact.
    bool isBreakAble = false;
    bool isBroken = false;
    // Settings: the lift of the extra force, the seconds the pieces stay, the pieces' push per damage.
    float extraLift = 50.0f;
    float cleanUpDelay = 5.0f;
    float pieceSpeedPerDamage = 10.0f;

    bool IsBreakAble() const override { return isBreakAble; }
    bool IsBroken() const override { return isBroken; }
    void ForceBreakObject(GameObject* hitObject) override;
    void BreakObject(GameObject* hitObject);

    void Start() override;
    void OnCollisionEnter(const Collision& collision) override;

private:
    void HideIntactModel();
    void PushPieces();
    // The thrower of the prop when it is a throwable with one (null otherwise), and the throw's damage.
    Transform* Thrower(float& damage) const;
};

}  // namespace kw
