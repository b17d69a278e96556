/*
 * Shares an object's pose across the network: the copy with authority samples it at intervals and
 * sends a command when it has changed enough, the command checks it and passes it on as a remote
 * call, and copies without authority apply it. Sender and receivers record the last pose in the
 * same fields, so a copy that gains authority later compares against the pose it last received.
 */
#include "platform/net/NetworkTransform.h"

#include <cmath>

#include "platform/core/Log.h"
#include "platform/core/Time.h"
#include "platform/core/TypeBuilder.h"

namespace kw {

namespace {
bool Finite(Vector3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
bool Finite(Quaternion q) { return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w); }
}  // namespace

void NetworkTransform::Reflect(TypeBuilder<NetworkTransform>& t) {
    t.Field("sendInterval", &NetworkTransform::sendInterval);
    t.Field("movementThreshold", &NetworkTransform::movementThreshold);
    t.Field("rotationThreshold", &NetworkTransform::rotationThreshold);
    t.Field("maxDistanceFromOrigin", &NetworkTransform::maxDistanceFromOrigin);
    NetTypeBuilder<NetworkTransform> n(t);
    n.Command("CmdSyncTransform", &NetworkTransform::CmdSyncTransform);
    n.Rpc("RpcSyncTransform", &NetworkTransform::RpcSyncTransform);
}

// Compares with the last recorded pose, not the last sample, so slow drift adds up: with a
// threshold of 0.1, steps of 0.04 are sent at the third (0.12).
bool NetworkTransform::Moved(Vector3 position, Quaternion rotation) const {
    if (!hasPose_) return true;
    return Vector3::Distance(position, lastPosition_) > movementThreshold ||
           Quaternion::Angle(rotation, lastRotation_) > rotationThreshold;
}

void NetworkTransform::FixedUpdate() {
    if (!hasAuthority() || !(isServer() || isClient())) return;
    untilSend_ -= Time::deltaTime();
    if (untilSend_ > 0.0f) return;
    // Restarts even when nothing is sent, so an object at rest is compared once per interval, not
    // every step.
    untilSend_ = sendInterval;
    Vector3 position = transform()->position();
    Quaternion rotation = transform()->rotation();
    if (!Moved(position, rotation)) return;
    lastPosition_ = position;
    lastRotation_ = rotation;
    hasPose_ = true;
    SendCommand("CmdSyncTransform", position, rotation);
}

const char* NetworkTransform::Refusal(Vector3 position, Quaternion rotation) const {
    // Must come first: NaN makes every comparison below false and would pass them.
    if (!Finite(position) || !Finite(rotation)) return "a pose that is not finite";
    if (position.magnitude() > maxDistanceFromOrigin) return "a position too far from the origin";
    // Tolerates scaled quaternions: (0, 0, 0, 2) passes with length 2, all zeros is refused.
    float length = std::sqrt(Quaternion::Dot(rotation, rotation));
    if (length < 0.5f || length > 2.0f) return "a rotation that is no rotation";
    return nullptr;
}

void NetworkTransform::CmdSyncTransform(Vector3 position, Quaternion rotation) {
    if (const char* why = Refusal(position, rotation)) {
        Debug::LogWarning("NetworkTransform: refused CmdSyncTransform for " + gameObject()->name() + ": " + why);
        return;
    }
    // Refusal has ruled out a length near zero, so normalizing is well defined.
    SendRpc("RpcSyncTransform", position, rotation.normalized());
}

void NetworkTransform::RpcSyncTransform(Vector3 position, Quaternion rotation) {
    // The copy with authority sent it.
    if (hasAuthority()) return;
    if (const char* why = Refusal(position, rotation)) {
        Debug::LogWarning("NetworkTransform: refused a pose for " + gameObject()->name() + ": " + why);
        return;
    }
    lastPosition_ = position;
    lastRotation_ = rotation;
    hasPose_ = true;
    // A dynamic body jumps along with its transform.
    transform()->SetPositionAndRotation(position, rotation);
}

}  // namespace kw
