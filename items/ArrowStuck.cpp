/*
 * Flies an arrow until it sticks, testing the way ahead with a ray in each Update. A ray hit moves
 * the arrow to the hit point, and a hard collision does the same for what the ray did not catch.
 * Both ways end in Stick, which switches the component off, and that state keeps later contacts
 * from moving the arrow again.
 */
#include "items/ArrowStuck.h"

#include "platform/audio/Audio.h"
#include "platform/core/TypeBuilder.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Physics.h"
#include "platform/physics/Rigidbody.h"

namespace kw {

void ArrowStuck::Reflect(TypeBuilder<ArrowStuck>& t) {
    t.Field("hitSound", &ArrowStuck::hitSound);
    t.Field("layerMask", &ArrowStuck::layerMask);
    t.Field("playerLayer", &ArrowStuck::playerLayer);
    t.Field("minFlyingSpeed", &ArrowStuck::minFlyingSpeed);
    t.Field("minStickingSpeed", &ArrowStuck::minStickingSpeed);
    t.Field("lookAheadFactor", &ArrowStuck::lookAheadFactor);
    t.Field("pushFactor", &ArrowStuck::pushFactor);
}

void ArrowStuck::Update() {
    Rigidbody* body = GetComponent<Rigidbody>();
    const float speed = body ? body->velocity().magnitude() : 0.0f;
    // An arrow that is too slow, or has no body, switches itself off and then no longer sticks on
    // a collision either.
    if (speed > minFlyingSpeed) LookAhead(speed);
    else SetEnabled(false);
}

void ArrowStuck::LookAhead(float speed) {
    RaycastHit hit;
    // The ray grows with the speed: at 20 m/s and a factor of 0.2 it reaches 4 m ahead, so a fast
    // arrow finds a thin surface before a physics step carries it through.
    if (Physics::Raycast(transform()->position(), transform()->forward(), hit, speed * lookAheadFactor, layerMask.value)) {
        if (AudioSource* source = GetComponent<AudioSource>(); source && hitSound) {
            source->Stop();
            source->PlayOneShot(hitSound);
        }
        if (Rigidbody* struck = hit.collider ? hit.collider->attachedRigidbody() : nullptr)
            struck->AddForce(transform()->forward() * speed * pushFactor);
        transform()->SetPosition(hit.point);
        Stick(hit.collider ? hit.collider->transform() : nullptr);
        return;
    }
    // Turns the arrow along its velocity, so the next ray follows the curve of the flight. A zero
    // velocity gives no direction to look along.
    if (Rigidbody* body = GetComponent<Rigidbody>(); body && body->velocity().sqrMagnitude() > 0)
        transform()->LookAt(transform()->position() + body->velocity());
}

void ArrowStuck::OnCollisionEnter(const Collision& collision) {
    // Contacts reach a switched-off component too: an arrow that stuck stays where it is.
    if (!enabled() || !collision.gameObject) return;
    if (collision.relativeVelocity.magnitude() <= minStickingSpeed) return;
    if (collision.gameObject->CompareTag("Player") || collision.gameObject->layer() == playerLayer) return;
    // With several contacts the last one decides the position.
    for (const ContactPoint& contact : collision.contacts) transform()->SetPosition(contact.point);
    Stick(collision.transform);
}

void ArrowStuck::Stick(Transform* into) {
    if (BoxCollider* box = GetComponent<BoxCollider>()) box->SetEnabled(false);
    if (Rigidbody* body = GetComponent<Rigidbody>()) body->SetConstraints(RigidbodyConstraints::FreezeAll);
    if (into) transform()->SetParent(into);
    SetEnabled(false);
    Debug::Log("ArrowStuck: an arrow stuck in " + (into ? into->gameObject()->name() : std::string("the air")));
}

}  // namespace kw
