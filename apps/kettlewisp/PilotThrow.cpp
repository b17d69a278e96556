/*
 * Step is called every frame and drives a small state machine for the local toddler: choose an
 * item, take it, charge the throw while aiming, then wait for the flight to end. It acts through
 * key presses and the orbit camera, so each phase must release the key that it or the phase before
 * it pressed. On other sides Step only subscribes to item events, watches the elder's health and
 * works out how long the match should stay open. The landing listener feeds that decision through
 * sinceLanding_, which is negative until the first landing.
 */
#include "PilotThrow.h"

#include <cmath>
#include <cstdio>

#include "characters/HealthScript.h"
#include "items/BreakableObject.h"
#include "items/ThrowableObject.h"
#include "online/GameManager.h"
#include "online/ItemManagerScript.h"
#include "platform/core/World.h"
#include "platform/ragdoll/RagdollPuppet.h"
#include "platform/input/Input.h"
#include "platform/physics/Physics.h"
#include "platform/ragdoll/OrbitCameraController.h"
#include "platform/render/Camera.h"
#include "services/KeyBindings.h"

namespace kw {

namespace {

// The camera ray reaches this far past the point the orbit camera looks at.
constexpr float kReach = 2.9f;
// Seconds to wait for a pick-up to show, and for a thrown item to land.
constexpr float kTakeWait = 1.0f;
constexpr float kFlightWait = 3.0f;
// How long the host keeps the match open for the first throw to land, and after it lands (for the
// results to reach the other side).
constexpr float kFirstThrowWait = 30.0f;
constexpr float kAfterLanding = 1.0f;
constexpr float kRadToDeg = 57.29578f;

ItemManagerScript* Elder() {
    for (const auto& e : GameManager::playersList())
        if (ItemManagerScript* p = e.value.get(); p && p->CompareTag("Vorla")) return p;
    return nullptr;
}

OrbitCameraController* Orbit(ItemManagerScript* player) {
    Camera* cam = player ? player->cam.get() : nullptr;
    return cam ? cam->GetComponent<OrbitCameraController>() : nullptr;
}

// The point the orbit camera looks at, which its centre ray passes through.
Vector3 LookPoint(ItemManagerScript* player) {
    // Without an orbit camera or a target this falls back to the player's own position, so player
    // must not be null.
    OrbitCameraController* orbit = Orbit(player);
    Transform* target = orbit ? orbit->target.get() : nullptr;
    return target ? target->position() + orbit->offset : player->transform()->position();
}

// The launch direction that carries an item thrown at `speed` from `from` onto `to` on the lower arc
// (straight at the target when it is out of range).
Vector3 LaunchDirection(Vector3 from, Vector3 to, float speed) {
    Vector3 d = to - from;
    Vector3 flat(d.x, 0, d.z);
    float x = flat.magnitude();
    float g = Physics::gravity().magnitude();
    if (x < 1e-3f || speed <= 0) return d;
    float v2 = speed * speed;
    // This is the term under the root in the projectile formula, and a negative value means that
    // no angle reaches the target. With speed 10, gravity 10 and a level target 5 away it is 10000
    // - 2500 = 7500, which gives an angle of about 15 degrees; at a distance of 11 it is -2100.
    float disc = v2 * v2 - g * (g * x * x + 2 * d.y * v2);
    if (disc < 0) return d;
    // Subtracting the root picks the lower of the two arcs. The early return for a tiny x also
    // keeps this division away from zero.
    float angle = std::atan((v2 - std::sqrt(disc)) / (g * x));
    return flat.normalized() * std::cos(angle) + Vector3(0, std::sin(angle), 0);
}

}  // namespace

void PilotThrow::Say(World& world, const std::string& what) const { world.log().Info("[pilot] " + what); }

void PilotThrow::Look(ItemManagerScript* player, Vector3 direction) const {
    OrbitCameraController* orbit = Orbit(player);
    if (!orbit || direction.sqrMagnitude() < 1e-9f) return;
    Vector3 f = direction.normalized();
    // Yaw is measured from +Z towards +X and upward pitch is negative: (1, 0, 0) gives 90 and 0,
    // while (0, 1, 1) gives 0 and -45. The clamp keeps a rounding error past 1 from making asin
    // return NaN.
    orbit->SetAngles(std::atan2(f.x, f.z) * kRadToDeg, -std::asin(Mathf::Clamp(f.y, -1.0f, 1.0f)) * kRadToDeg);
    // The camera is updated at once, so the new view is in place before this frame's remaining
    // work.
    orbit->UpdateTransform();
}

ThrowableObject* PilotThrow::NearestItem(ItemManagerScript* player) const {
    Vector3 eye = LookPoint(player);
    ThrowableObject* best = nullptr;
    // Starting from the reach makes one comparison both reject items that are too far and find the
    // nearest.
    float bestDistance = kReach;
    for (const auto& e : GameManager::itemsList()) {
        auto* item = dynamic_cast<ThrowableObject*>(e.value.get());
        // An ordinary throwable, lying free, whole.
        if (!item || item->typeName() != "ThrowableObject" || item->transform()->parent() || skipped_.count(e.key)) continue;
        if (auto* fragile = item->GetComponent<BreakableObject>(); fragile && fragile->IsBroken()) continue;
        float d = (item->transform()->position() - eye).magnitude();
        if (d < bestDistance) {
            bestDistance = d;
            best = item;
        }
    }
    return best;
}

void PilotThrow::ReportHits(World& world) {
    for (const auto& e : GameManager::itemsList()) {
        auto* item = dynamic_cast<ThrowableObject*>(e.value.get());
        // Inserting the key doubles as the check for an earlier subscription, so an item gets its
        // listeners once although this runs every frame.
        if (!item || !watched_.insert(e.key).second) continue;
        std::string key = e.key;
        // The listeners hold this and world, so both must outlive them; the key is copied because
        // the loop variable does not last.
        item->OnThrownEvent.AddListener(
            [this, key, &world] {
                Say(world, key + " has landed");
                // Only the first landing starts the clock, and later ones leave it running.
                if (sinceLanding_ < 0) sinceLanding_ = 0;
            },
            item);
        item->OnCollisionEvent.AddListener(
            [this, key, &world](Collider* hit) {
                ItemManagerScript* player = HoldableObject::PlayerOfRoot(hit ? hit->transform() : nullptr);
                if (player) Say(world, key + " hit " + player->gameObject()->name() + " (" + player->tag() + ")");
            },
            item);
    }
}

namespace {
constexpr float kAfterDeath = 1.0f;
}  // namespace

bool PilotThrow::Step(World& world) {
    ReportHits(world);
    ItemManagerScript* elder = Elder();
    HealthScript* health = elder ? elder->GetComponent<HealthScript>() : nullptr;
    // elderAlive_ never goes back to true here, so a later rise in health does not undo the death.
    if (health && health->health <= 0 && elderAlive_) {
        elderAlive_ = false;
        Say(world, "the elder has died");
    }
    ItemManagerScript* me = GameManager::FindLocalPlayer();
    float dt = world.clock().deltaTime;
    waited_ += dt;
    if (sinceLanding_ >= 0) sinceLanding_ += dt;
    // True before any landing and for one second after the first; the 30 second limit ends the
    // wait if nothing lands.
    bool firstThrowPending = sinceLanding_ < kAfterLanding && waited_ < kFirstThrowWait;
    // After her death the match stays open a moment, for the other side to show it too.
    if (!elderAlive_) sinceDeath_ += dt;
    // When the match is to run until the elder dies, this part has no time limit of its own. The
    // value is fixed before the phases run, so a phase change affects the result only from the
    // next call.
    bool holdOpen = (untilElderDies_ && (elderAlive_ || sinceDeath_ < kAfterDeath)) || firstThrowPending;
    if (!me || !me->CompareTag("Toddler") || !elder || phase_ == Phase::Done) return holdOpen;
    InputSystem& input = world.System<InputSystem>();
    ++frame_;
    switch (phase_) {
        case Phase::Choose: {
            if (!elderAlive_) {
                phase_ = Phase::Done;
                break;
            }
            // Later throws wait for the energy a full one takes.
            if (!item_.empty() && me->energy < me->maxEnergy * 0.9f) break;
            ThrowableObject* item = NearestItem(me);
            if (!item) {
                Say(world, "no item left within reach");
                phase_ = Phase::Done;
                break;
            }
            // The object's name is later used to look the item up in itemsList and to skip it, so
            // it has to equal the item's key there.
            item_ = item->gameObject()->name();
            Look(me, item->transform()->position() - LookPoint(me));
            input.PressKey(KeyBindings::InteractKey());
            timer_ = kTakeWait;
            // The next Step raises this to 1, which is the frame in which Take releases the
            // interact key.
            frame_ = 0;
            phase_ = Phase::Take;
            break;
        }
        case Phase::Take: {
            if (frame_ == 1) input.ReleaseKey(KeyBindings::InteractKey());
            timer_ -= dt;
            Component* held = me->equippedItem.get();
            // The item must be the chosen one and attached to a parent, and more than 0.3 seconds
            // must have passed since the key press. After one second without that, the item is
            // skipped.
            if (held && held->gameObject()->name() == item_ && held->transform()->parent() && timer_ < kTakeWait - 0.3f) {
                Say(world, "took " + item_);
                stance_ = me->transform()->rotation();
                input.PressKey(KeyBindings::ThrowKey());
                // Charging lasts as long as full power needs, plus a small margin: a maximum of 20
                // at 10 per second gives 2.1 seconds. Without a usable multiplier it lasts one
                // second.
                timer_ = me->throwPowerMultiplier > 0 ? me->maxThrowPower / me->throwPowerMultiplier + 0.1f : 1.0f;
                phase_ = Phase::Charge;
            } else if (timer_ <= 0) {
                Say(world, "could not take " + item_);
                skipped_.insert(item_);
                phase_ = Phase::Choose;
            }
            break;
        }
        case Phase::Charge: {
            Component* held = me->equippedItem.get();
            // If the item is lost while charging, the throw key is let go before choosing again.
            // The item is not skipped, so it can be picked once more.
            if (!held) {
                input.ReleaseKey(KeyBindings::ThrowKey());
                phase_ = Phase::Choose;
                break;
            }
            // The automatic toddler keeps facing where it stood: the other peers do not see it turn.
            me->transform()->SetRotation(stance_);
            float speed = me->throwSpeedDivisor > 0 ? me->maxThrowPower / me->throwSpeedDivisor : 0.0f;
            Vector3 chest = elder->transform()->position() + Vector3(0, 1.0f, 0);
            // The aim is recomputed every frame, including the one that releases the key, so it
            // follows an elder who moves during the charge.
            Look(me, LaunchDirection(held->transform()->position(), chest, speed));
            timer_ -= dt;
            if (timer_ > 0) break;
            input.ReleaseKey(KeyBindings::ThrowKey());
            char power[32];
            std::snprintf(power, sizeof power, "%g", me->throwPower);
            Say(world, "threw " + item_ + " at the elder with a power of " + power);
            timer_ = kFlightWait;
            phase_ = Phase::Flying;
            break;
        }
        case Phase::Flying: {
            timer_ -= dt;
            ThrowableObject* item = dynamic_cast<ThrowableObject*>(GameManager::Lookup(GameManager::itemsList(), item_));
            // The flight ends when the item is no longer marked as thrown, has left the list, or
            // has used up its three seconds.
            if (timer_ > 0 && item && item->isThrown) break;
            // A thrown item is never chosen again, so repeated throws work through the items in
            // reach until none is left.
            skipped_.insert(item_);
            phase_ = untilElderDies_ ? Phase::Choose : Phase::Done;
            break;
        }
        case Phase::Done: break;
    }
    return holdOpen;
}

}  // namespace kw
