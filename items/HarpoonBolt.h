// The harpoon gun's bolt: a child of the gun until fired, then it flies to the surface the shot aimed at
// and pins the first player of the other side it passes on a joint for a moment. A bolt pins once.
#pragma once

#include <string>

#include "platform/core/Core.h"

namespace kw {

class BoxCollider;
class ConfigurableJoint;
class Rigidbody;

class HarpoonBolt : public Behaviour {
    KW_COMPONENT(HarpoonBolt, Behaviour)
public:
    Handle<ConfigurableJoint> joint;
    Handle<Rigidbody> rb;
    Handle<BoxCollider> c;
    bool grabbed = false;
    Vector3 barrelPosition;
    Vector3 hitPoint;
    std::string playerToHit;
    float speed = 2.0f;
    // The player the shot's ray struck first (its network name), and the one pinned.
    std::string struckPlayer;
    // The shooter's side: the bolt leaves through the shooter's own body and pins only the other side.
    std::string shooterTag;
    std::string pinnedPlayer;

    // How near the flying bolt pins the struck player (metres), and how long a pin holds (seconds).
    float pinReach = 2.0f;
    float pinTime = 2.0f;
    float arrivalDistance = 0.1f;

    void Start() override;
    void OnCollisionEnter(const Collision& collision) override;
    void OnTriggerEnter(Collider* other) override;
    void ShootBolt();
    void DisableJoint();

private:
    void TakeParts();
    void Pin(const std::string& playerID, Rigidbody* body);
    Routine Flight();
};

}  // namespace kw
