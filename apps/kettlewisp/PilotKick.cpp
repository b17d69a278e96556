#include "PilotKick.h"


#include "characters/VorlaKickingScript.h"
#include "game/IInteractables.h"
#include "items/Grenade.h"
#include "online/GameManager.h"
#include "online/ItemManagerScript.h"
#include "platform/core/World.h"
#include "platform/input/Input.h"
#include "platform/physics/Rigidbody.h"
#include "platform/ragdoll/OrbitCameraController.h"
#include "platform/ragdoll/PuppetBehaviours.h"
#include "platform/ragdoll/RagdollPuppet.h"
#include "platform/render/Camera.h"
#include "services/KeyBindings.h"

namespace kw {

namespace {
// When each side steps to the door (seconds after its walk); where they stand, seen from the door's hinge,
// and which way they face (the door spans a metre along x, and the kick flies along -z through it into
// the open floor: a toddler kicked the other way reaches the near wall at full speed and, on some peer's
// copy, bounces off the level).
constexpr float kPlaceAt = 0.5f;
const Vector3 kToddlerSpot(0.5f, 0.0f, 1.0f);
const Vector3 kElderSpot(0.5f, 0.0f, 3.2f);
constexpr float kKickYaw = 180.0f;
// Her kick key is her interaction key too: while she presses it she looks down at the floor before her
// feet, so the press kicks the toddler and leaves the door she faces shut. Her eyes' height and how far
// ahead she looks.
constexpr float kEyeHeight = 1.6f;
constexpr float kLookAhead = 1.0f;
// How long the toddler lies after the flight before it goes for the grenade (it gets up by itself), how
// far it stands from the grenade and from the elder, how long the hand pose and the throw's charge take.
constexpr float kLieFor = 3.0f;
constexpr float kGetUpWait = 10.0f;
constexpr float kReach = 0.8f;
const Vector3 kThrowFrom(-1.0f, 0.0f, 0.0f);
constexpr float kThrowDistance = 3.0f;
constexpr float kShortOfHer = 1.0f;
constexpr float kSettle = 0.6f;
constexpr float kCharge = 0.6f;
// The match waits this long after the grenade went off for its damage to reach the other side, and stops
// waiting for the grenade after the last.
constexpr float kAfterGoingOff = 2.0f;
constexpr float kGiveUpAfter = 40.0f;

ItemManagerScript* FirstOfRole(const char* tag) {
    for (const auto& e : GameManager::playersList())
        if (ItemManagerScript* p = e.value.get(); p && p->CompareTag(tag)) return p;
    return nullptr;
}

void MoveTo(ItemManagerScript* player, Vector3 to, Quaternion facing) {
    player->transform()->SetPositionAndRotation(to, facing);
    if (Rigidbody* body = player->GetComponent<Rigidbody>()) body->SetVelocity(Vector3());
    if (RagdollPuppet* pm = player->PM.get()) pm->Teleport(to, facing, true);
}

// The player's camera, out of its orbit, at `from` looking at `at`; `false` hands it back to the orbit.
void PointCamera(ItemManagerScript* player, bool own, Vector3 from = Vector3(), Vector3 at = Vector3()) {
    Camera* cam = player->cam.get();
    if (!cam) return;
    if (auto* orbit = cam->GetComponent<OrbitCameraController>()) orbit->SetEnabled(!own);
    if (!own) return;
    cam->transform()->SetPosition(from);
    cam->transform()->LookAt(at);
}

Quaternion Facing(Vector3 from, Vector3 to) {
    Vector3 d = to - from;
    d.y = 0;
    return d.sqrMagnitude() > 1e-6f ? Quaternion::LookRotation(d) : Quaternion::identity();
}

// The registry key of the level's door that breaks, or "".
std::string BreakableDoorKey() {
    for (const auto& e : GameManager::doorList())
        if (e.value && e.value->GetComponent<IBreakableDoor>()) return e.key;
    return std::string();
}

Grenade* GrenadeOf(const std::string& key) {
    Component* c = GameManager::Lookup(GameManager::itemsList(), key);
    return c ? c->GetComponent<Grenade>() : nullptr;
}
}  // namespace

void PilotKick::Say(World& world, const std::string& what) const { world.log().Info("[pilot] " + what); }

void PilotKick::Watch(World& world) {
    if (door_.empty()) door_ = BreakableDoorKey();
    if (Component* door = GameManager::Lookup(GameManager::doorList(), door_)) {
        IBreakableDoor* breakable = door->GetComponent<IBreakableDoor>();
        std::string state = breakable && breakable->IsSmashed() ? "smashed" : "whole";
        if (state != shownDoor_) {
            shownDoor_ = state;
            Say(world, "breakable door " + door_ + " is " + state);
        }
    }
    if (grenade_.empty())
        for (const auto& e : GameManager::itemsList())
            if (e.value && e.value->GetComponent<Grenade>()) grenade_ = e.key;
    // The explosion shows on this peer's copy; the grenade is removed a moment later.
    Grenade* grenade = GrenadeOf(grenade_);
    GameObject* blast = grenade ? grenade->particleEffectHolder.get() : nullptr;
    if (!wentOff_ && blast && blast->activeSelf()) {
        wentOff_ = true;
        Say(world, "the grenade " + grenade_ + " went off");
    }
}

bool PilotKick::Step(World& world, bool host) {
    float dt = world.clock().deltaTime;
    elapsed_ += dt;
    stageTime_ += dt;
    if (wentOff_) sinceWentOff_ += dt;
    Watch(world);
    ItemManagerScript* elder = FirstOfRole("Vorla");
    ItemManagerScript* toddler = FirstOfRole("Toddler");
    Component* door = GameManager::Lookup(GameManager::doorList(), door_);
    InputSystem& input = world.System<InputSystem>();
    auto next = [&](Stage s) {
        stage_ = s;
        stageTime_ = 0.0f;
    };
    if (!elder || !toddler || !door) return !gaveUp_ && elapsed_ < kGiveUpAfter;
    Vector3 hinge = door->transform()->position();
    ItemManagerScript* me = host ? elder : toddler;
    if (!me->isLocalPlayer()) next(Stage::Done);
    switch (stage_) {
        case Stage::Placing:
            if (elapsed_ < kPlaceAt) break;
            if (host) {
                Say(world, "the elder steps behind the toddler at breakable door " + door_);
                MoveTo(elder, hinge + kElderSpot, Quaternion::Euler(0.0f, kKickYaw, 0.0f));
                next(Stage::Kicking);
            } else {
                Say(world, "the toddler stands before breakable door " + door_);
                MoveTo(toddler, hinge + kToddlerSpot, Quaternion::Euler(0.0f, kKickYaw, 0.0f));
                next(Stage::Flying);
            }
            break;
        case Stage::Kicking: {
            // The key goes up in the frame after it went down; her eyes come up again the frame after.
            if (keyDown_) {
                input.ReleaseKey(KeyBindings::KickGrandsonKey());
                keyDown_ = false;
                next(Stage::LookingUp);
                break;
            }
            auto* kick = elder->GetComponent<VorlaKickingScript>();
            if (kick && kick->CanKick()) {
                Vector3 her = elder->transform()->position();
                PointCamera(elder, true, her + Vector3(0, kEyeHeight, 0), her + elder->transform()->forward() * kLookAhead);
                Say(world, "the elder kicks the toddler");
                input.PressKey(KeyBindings::KickGrandsonKey());
                keyDown_ = true;
            }
            break;
        }
        case Stage::LookingUp: {
            PointCamera(elder, false);
            next(Stage::Done);
            break;
        }
        case Stage::Flying: {
            IBreakableDoor* breakable = door->GetComponent<IBreakableDoor>();
            PuppetBalanceBehaviour* balance = toddler->Puppet();
            bool standing = balance && balance->state() == PuppetBalanceBehaviour::State::Puppet;
            if (!breakable || !breakable->IsSmashed() || stageTime_ < kLieFor) break;
            if (!standing && stageTime_ < kLieFor + kGetUpWait) break;
            Grenade* grenade = GrenadeOf(grenade_);
            if (!grenade || grenade->transform()->parent()) {
                Say(world, "no free grenade for the toddler");
                next(Stage::Done);
                break;
            }
            Vector3 at = grenade->transform()->position();
            Say(world, "the toddler takes the grenade " + grenade_);
            MoveTo(toddler, {at.x, toddler->transform()->position().y, at.z - kReach}, Facing({at.x, 0, at.z - kReach}, at));
            toddler->SendCommand("CmdPickUpObject", grenade_, toddler->gameObject()->name());
            next(Stage::Taking);
            break;
        }
        case Stage::Taking: {
            Component* held = toddler->equippedItem.get();
            if (!held || !held->GetComponent<Grenade>()) {
                stageTime_ = 0.0f;
                break;
            }
            if (stageTime_ < kSettle) break;
            // Beside the elder, away from the door, facing her, with the camera looking over its shoulder at
            // the floor just short of her feet: the grenade goes off where it lands, within its reach of
            // her, whatever lies beyond her.
            Vector3 her = elder->transform()->position();
            Vector3 spot = her + kThrowFrom * kThrowDistance;
            MoveTo(toddler, spot, Facing(spot, her));
            PointCamera(toddler, true, spot + kThrowFrom * 1.5f + Vector3(0, 1.5f, 0), her + kThrowFrom * kShortOfHer);
            next(Stage::Aiming);
            break;
        }
        case Stage::Aiming:
            // The server throws from its own copy of the toddler: it must have the pose the toddler stepped to.
            if (stageTime_ < kSettle) break;
            Say(world, "the toddler throws the grenade at the elder");
            input.PressKey(KeyBindings::ThrowKey());
            next(Stage::Throwing);
            break;
        case Stage::Throwing:
            if (stageTime_ < kCharge) break;
            input.ReleaseKey(KeyBindings::ThrowKey());
            PointCamera(toddler, false);
            next(Stage::Done);
            break;
        case Stage::Done:
            break;
    }
    if (!gaveUp_ && !wentOff_ && elapsed_ > kGiveUpAfter) {
        gaveUp_ = true;
        Say(world, "stopped waiting for the grenade; the match goes on without it");
    }
    return !gaveUp_ && (!wentOff_ || sinceWentOff_ < kAfterGoingOff);
}

}  // namespace kw
