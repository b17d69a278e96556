// A crossbow bolt: a plain local object that every peer creates and flies on its own. At its first
// contact after the shot it plays an impact sound by what it hit and sticks: kinematic where it is in a
// surface, or parented to the animated bone of the body part it entered. Striking the elder, the server's
// copy deals the bolt's damage once. A bolt that hits another bolt keeps flying as a plain physics object.
#pragma once

#include <string>
#include <vector>

#include "platform/core/Core.h"

namespace kw {

class Collider;
class Rigidbody;
struct AudioClip;

class BoltStickScript : public Behaviour {
    KW_COMPONENT(BoltStickScript, Behaviour)
public:
    Handle<Transform> tr;
    Handle<Collider> thisCollider;
    bool isShot = false;
    std::string playerWhoShotUs;
    float damage = 20.0f;
    float maxStickDist = 0.3f;
    float stickDist = 0.0f;
    std::vector<AudioClip*> fleshImpact;
    std::vector<AudioClip*> woodImpact;
    std::vector<AudioClip*> dirtImpact;
    std::vector<AudioClip*> rockImpact;
    // The layer of a bolt stuck in a surface, and the delay of the stick in a bone (s).
    int32_t stuckLayer = 4;
    float stickDelay = 0.001f;

    void Awake() override;
    void OnShot(Vector3 velocity, const std::string& shooter);
    void OnCollisionEnter(const Collision& collision) override;
    void DelayStick();

private:
    void PlayImpact(const std::string& tag);
    Handle<Collider> hitCollider_;
    Handle<Transform> targetBone_;
};

}  // namespace kw
