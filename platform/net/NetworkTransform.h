// The networking layer's position sync: keeps an object's pose in step on every peer. The copy with
// authority (a client's own player object, or the server's copy of an object the server owns) sends its
// pose every `sendInterval` seconds of fixed steps while it moves; the server takes a client's pose only
// from the connection that owns the object and passes it on to every client; the other copies jump to the
// pose they receive.
#pragma once

#include "platform/core/Core.h"
#include "platform/net/NetworkBehaviour.h"

namespace kw {

class NetworkTransform : public NetworkBehaviour {
    KW_COMPONENT(NetworkTransform, NetworkBehaviour)
public:
    float sendInterval = 0.1f;
    // Smaller changes of position (metres) and rotation (degrees) than these are not sent.
    float movementThreshold = 0.001f;
    float rotationThreshold = 0.1f;
    // The server refuses a pose farther from the origin than this (metres), or a rotation that is no
    // rotation, as it refuses one that is not finite.
    float maxDistanceFromOrigin = 100000.0f;

    void FixedUpdate() override;

    void CmdSyncTransform(Vector3 position, Quaternion rotation);
    void RpcSyncTransform(Vector3 position, Quaternion rotation);

    // The pose last sent (by the copy with authority) or received (by the others), once there is one.
    bool hasPose() const { return hasPose_; }
    Vector3 lastPosition() const { return lastPosition_; }
    Quaternion lastRotation() const { return lastRotation_; }

private:
    bool Moved(Vector3 position, Quaternion rotation) const;
    // Why the pose cannot be taken, or null.
    const char* Refusal(Vector3 position, Quaternion rotation) const;
    float untilSend_ = 0.0f;
    bool hasPose_ = false;
    Vector3 lastPosition_;
    Quaternion lastRotation_ = Quaternion::identity();
};

}  // namespace kw
