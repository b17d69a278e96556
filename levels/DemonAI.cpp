/*
 * Runs a monster that hunts the closest player of one role, kicks doors in its way and bites.
 * Update looks after the target through TargetsTransform, stops for doors, and on the server calls
 * ChaseStep, which steers and leads to Bite. Bite's results reach the peers by remote calls, and
 * after a kill the target is dropped and sought anew. Named timers drive the rest: the retry after
 * a failed search, the stuck check that makes it jump, and the end of the attack pose.
 */
#include "levels/DemonAI.h"

#include "characters/MyThirdPersonUserControl.h"
#include "game/ICharacterParts.h"
#include "items/BreakableDoor.h"
#include "online/AudioController.h"
#include "online/GameManager.h"
#include "online/ItemManagerScript.h"
#include "online/LevelManager.h"
#include "online/PlayerTaskController.h"
#include "online/SkinEventListener.h"
#include "platform/anim/Animator.h"
#include "platform/audio/Audio.h"
#include "platform/core/TypeBuilder.h"
#include "platform/nav/PathAgent.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Physics.h"
#include "platform/ragdoll/PuppetBehaviours.h"
#include "platform/ragdoll/RagdollPuppet.h"

namespace kw {

void DemonAI::Reflect(TypeBuilder<DemonAI>& t) {
    t.Field("damage", &DemonAI::damage);
    t.Field("maxBiteCD", &DemonAI::maxBiteCD);
    t.Field("attackAudioCLips", &DemonAI::attackAudioCLips);
    t.Field("audioCLips", &DemonAI::audioCLips);
    t.Field("maxAudioCD", &DemonAI::maxAudioCD);
    t.Field("demonLayerMask", &DemonAI::demonLayerMask);
    t.Field("demonAttackingLayerMask", &DemonAI::demonAttackingLayerMask);
    t.Field("hipMuscleTarget", &DemonAI::hipMuscleTarget);
    t.Field("hipMuscle", &DemonAI::hipMuscle);
    t.Field("checkJumpDist", &DemonAI::checkJumpDist);
    t.Field("biteDistance", &DemonAI::biteDistance);
    t.Field("biteRayDistance", &DemonAI::biteRayDistance);
    t.Field("searchRetryDelay", &DemonAI::searchRetryDelay);
    t.Field("stuckCheckInterval", &DemonAI::stuckCheckInterval);
    // The timers started with Invoke find their methods by these strings, and SendRpc finds the
    // remote calls below the same way, so a rename must be made in both places.
    t.Method("SetTargetWithDelay", &DemonAI::SetTargetWithDelay);
    t.Method("SetDemonTarget", &DemonAI::SetDemonTarget);
    t.Method("DisableToFindTarget", &DemonAI::DisableToFindTarget);
    t.Method("CheckLastDistance", &DemonAI::CheckLastDistance);
    t.Method("EnableRotate", &DemonAI::EnableRotate);
    t.Method("OnKick", &DemonAI::OnKick);
    NetTypeBuilder<DemonAI> n(t);
    n.Rpc("RpcTellToddlerToCheckForSkin", &DemonAI::RpcTellToddlerToCheckForSkin);
    n.Rpc("RpcTellVorlaToCheckForSkin", &DemonAI::RpcTellVorlaToCheckForSkin);
    n.Rpc("RpcPlayAttackingAudio", &DemonAI::RpcPlayAttackingAudio);
    n.Rpc("RpcKillToddler", &DemonAI::RpcKillToddler);
}

void DemonAI::Start() {
    LevelMonster::Start();
    lastPosition = transform()->position();
    currentPosition = lastPosition;
}

void DemonAI::SetDemonTargetWithDelay(const std::string& playerTag, float delay) {
    // The timer call carries no argument, so the tag waits here. A second request before the delay
    // ends replaces both the tag and the timer.
    pendingTag_ = playerTag;
    CancelInvoke("SetTargetWithDelay");
    Invoke("SetTargetWithDelay", delay);
}

void DemonAI::SetTargetWithDelay() { SetDemonTarget(pendingTag_); }

// Starts a hunt for the given role. A living target already held is kept even if its role differs,
// so a caller that wants a new prey calls DropTarget first, as Bite and RpcKillToddler do.
void DemonAI::SetDemonTarget(const std::string& playerTag) {
    playerTargetTag = playerTag;
    canMove = true;
    isEnabled = true;
    ReleaseBody();
    Transform* target = TargetsTransform();
    if (!target) return;
    if (PathAgent* agent = aiPath.get()) agent->target = target;
    ResetMuscles();
    MirrorOnClient();
}

void DemonAI::DropTarget() {
    targetsTransform = nullptr;
    targetsHipTR = nullptr;
    currentTargetsName.clear();
}

// Returns the held prey while it is registered and not dead, otherwise picks the closest player of
// the wanted role. If there is none, it stops the demon, reports the level's outcome and returns
// null. With an empty tag it hands back the stored transform unchecked.
Transform* DemonAI::TargetsTransform() {
    if (playerTargetTag.empty()) return targetsTransform.get();
    if (Transform* held = targetsTransform.get()) {
        // A prey that died of something else is no prey any more.
        ItemManagerScript* player = GameManager::FindPlayerByID(currentTargetsName);
        PlayerTaskController* ptc = player ? player->PTC() : nullptr;
        // A player without a task controller counts as alive.
        if (player && !(ptc && ptc->isDead)) return held;
        DropTarget();
    }
    ItemManagerScript* prey = GameManager::FindClosestPlayerByTag(transform()->position(), playerTargetTag);
    if (prey) {
        currentTargetsName = prey->gameObject()->name();
        targetsHipTR = HipOf(prey);
        targetsTransform = prey->transform();
        if (PathAgent* agent = aiPath.get()) agent->target = targetsTransform;
        Debug::Log("DemonAI: " + gameObject()->name() + " hunts " + currentTargetsName);
        return targetsTransform.get();
    }
    // Switches Update off; the retry timer that Update starts turns it on again through
    // DisableToFindTarget.
    isEnabled = false;
    SetMoving(false);
    // The level hears the outcome once; the search itself may go on.
    if (!reportedOutcome_) {
        reportedOutcome_ = true;
        // Named from Vorla's side: no Vorla left to hunt means she lost, no prey of another role
        // left means she won.
        const char* outcome = playerTargetTag == "Vorla" ? "VorlaLostByDemon" : "VorlaWonByDemon";
        Debug::Log(std::string("DemonAI: no ") + playerTargetTag + " is left to hunt: " + outcome);
        if (LevelManager* level = LevelManager::instance()) level->FindServerToCallLevelSpecificFunction(outcome);
    }
    return nullptr;
}

// Ends the pause after a failed search, so that the next Update looks for prey again.
void DemonAI::DisableToFindTarget() { isEnabled = true; }

void DemonAI::Update() {
    if (!isEnabled || !canMove) return;
    if (!TargetsTransform()) {
        isEnabled = false;
        CancelInvoke("DisableToFindTarget");
        Invoke("DisableToFindTarget", searchRetryDelay);
        Debug::Log("Target is null, trying to find new target");
        return;
    }
    // While the demon is down or kicking a door, the rest is skipped, so the bite cooldown and the
    // sound timer stand still too.
    if (!Standing() || CheckForDoor()) return;
    SetAnimatorBool("IsKicking", false);
    currentBiteCD -= Time::deltaTime();
    // Movement and bites are decided by the server alone; the sound and stuck timers below run on
    // other peers as well.
    if (isServer()) ChaseStep();
    Animator* a = animator.get();
    // The ordinary sounds count down only while the animator shows full forward speed.
    if (a && a->GetFloat("Forward") >= 1.0f) {
        audioCD -= Time::deltaTime();
        if (audioCD <= 0.0f) {
            PlayRandom(audioCLips);
            audioCD = maxAudioCD;
        }
    }
    // One stuck check is pending at a time: the position is noted now and compared after
    // stuckCheckInterval, and waitForJump keeps later frames from moving the starting point.
    if (!waitForJump) {
        waitForJump = true;
        lastPosition = transform()->position();
        CancelInvoke("CheckLastDistance");
        Invoke("CheckLastDistance", stuckCheckInterval);
    }
}

void DemonAI::CheckLastDistance() {
    currentPosition = transform()->position();
    // Compares the two end points, not the path walked, so a demon that circles back to its start
    // also counts as stuck and jumps.
    if (Vector3::Distance(lastPosition, currentPosition) <= checkJumpDist)
        if (MyThirdPersonUserControl* input = userControler.get()) input->DemonJump();
    waitForJump = false;
}

// Gives the door that a collider belongs to if it can still be kicked, and null for anything else.
// The tag and the component are looked up on the root, as the ray may meet a child part.
BreakableDoor* DemonAI::KickedDoorOf(Collider* collider) {
    Transform* root = collider->transform()->root();
    if (!root->gameObject()->CompareTag("Door")) return nullptr;
    BreakableDoor* door = root->gameObject()->GetComponent<BreakableDoor>();
    return door && !door->IsSmashed() ? door : nullptr;
}

// True only while an unsmashed door stands ahead, which makes Update wait for the kick. A door
// already smashed is passed to IgnoreDoor, and the chase goes on.
bool DemonAI::CheckForDoor() {
    RaycastHit hit;
    Transform* origin = rayOrigin.get();
    if (!origin || !CastFromOrigin(origin->forward(), doorTestDistance, demonLayerMask, hit)) return false;
    Collider* collider = hit.collider.get();
    if (!collider->CompareTag("Door")) {
        SetAnimatorBool("IsKicking", false);
        return false;
    }
    if (KickedDoorOf(collider)) {
        SetAnimatorBool("IsKicking", true);
        return true;
    }
    IgnoreDoor(collider);
    return false;
}

// Stands still during the bite cooldown, bites once the remaining path is within biteDistance, and
// walks otherwise. Without a path agent it never bites.
void DemonAI::ChaseStep() {
    if (canRotate) Steer();
    PathAgent* agent = aiPath.get();
    if (currentBiteCD > 0.0f) {
        SetMoving(false);
    } else if (agent && agent->remainingDistance() <= biteDistance) {
        if (!currentTargetsName.empty()) Bite();
    } else {
        SetMoving(true);
    }
}

void DemonAI::Bite() {
    // The cooldown starts before the ray is cast, so a miss costs as much time as a hit.
    currentBiteCD = maxBiteCD;
    audioCD = maxAudioCD;
    SetAnimatorBool("Attack", true);
    RaycastHit hit;
    Transform* hip = targetsHipTR.get();
    Transform* origin = rayOrigin.get();
    ItemManagerScript* owner = nullptr;
    if (hip && origin &&
        CastFromOrigin(hip->position() - origin->position(), biteRayDistance, demonAttackingLayerMask, hit))
        owner = OwnerOf(hit.collider.get());
    if (!owner || owner->gameObject()->name() != currentTargetsName)
        Debug::Log("DemonAI: " + gameObject()->name() + "'s bite misses " + currentTargetsName + " (the ray meets " +
                   (hit.collider ? hit.collider->gameObject()->name() : std::string("nothing")) + ")");
    if (owner && owner->gameObject()->name() == currentTargetsName) {
        if (owner->CompareTag("Vorla")) {
            SendRpc("RpcPlayAttackingAudio");
            if (AudioController* sound = owner->GetComponent<AudioController>()) sound->PlayTakeDamageAudioClip();
            IHealth* health = owner->GetComponent<IHealth>();
            // Health is read before this bite's damage, so this branch is for a Vorla already at
            // zero; a bite that takes her last health still goes through the damage branch. A
            // missing health component is treated like zero.
            if (!health || health->GetHealth() <= 0.0f) {
                DropTarget();
                SetDemonTarget("Vorla");
                SendRpc("RpcTellToddlerToCheckForSkin");
            } else if (PlayerTaskController* ptc = owner->PTC()) {
                Debug::Log("DemonAI: " + gameObject()->name() + " bites " + currentTargetsName);
                ptc->DealDamageToVorla(currentTargetsName, damage, "", "");
            }
        } else if (owner->CompareTag("Toddler")) {
            // Copied because RpcKillToddler calls DropTarget, which clears currentTargetsName.
            // Toddlers have no damage step: one bite that lands kills.
            std::string prey = currentTargetsName;
            SendRpc("RpcPlayAttackingAudio");
            SendRpc("RpcKillToddler", prey);
            SendRpc("RpcTellVorlaToCheckForSkin");
        }
    }
    // Holds the facing for the length of the cooldown, after a miss as well; EnableRotate then
    // frees it and ends the attack pose.
    canRotate = false;
    CancelInvoke("EnableRotate");
    Invoke("EnableRotate", maxBiteCD);
}

void DemonAI::EnableRotate() {
    canRotate = true;
    SetAnimatorBool("Attack", false);
}

void DemonAI::OnKick() { KickAlong(demonLayerMask, &DemonAI::KickedDoorOf, false); }

// Lets the demon pass through loose interactables that have a child named "Tiki". Those with a
// parent, such as carried ones, still collide, and only the collider that was touched is exempted.
void DemonAI::OnCollisionEnter(const Collision& collision) {
    GameObject* other = collision.gameObject;
    if (!other || !collision.collider || !other->CompareTag("Interactable")) return;
    Transform* t = other->transform();
    if (t->childCount() == 0 || t->parent() || !t->Find("Tiki")) return;
    if (Collider* body = BodyCollider()) Physics::IgnoreCollision(collision.collider, body, true);
}

void DemonAI::PlayRandom(const std::vector<AudioClip*>& clips) {
    AudioSource* source = audioSource.get();
    if (!source || clips.empty()) return;
    // The upper bound is exclusive, so the index stays inside the list; an empty list was turned
    // away above, and a null entry plays nothing.
    AudioClip* clip = clips[static_cast<size_t>(world()->random().Range(0, static_cast<int>(clips.size())))];
    if (clip) source->PlayOneShot(clip, 1.0f);
}

// Runs on each peer but acts only where the local player is a toddler, so the unlock goes to that
// player's own game.
void DemonAI::RpcTellToddlerToCheckForSkin() {
    ItemManagerScript* local = GameManager::FindLocalPlayer();
    if (local && local->CompareTag("Toddler")) SkinEventListener::UnlockCreepyDollSkin();
}

void DemonAI::RpcTellVorlaToCheckForSkin() {
    ItemManagerScript* local = GameManager::FindLocalPlayer();
    if (local && local->CompareTag("Vorla")) SkinEventListener::UnlockPumkinHeadSkin();
}

void DemonAI::RpcPlayAttackingAudio() {
    // Holds back the ordinary sounds for a full interval so that they do not talk over the attack.
    audioCD = maxAudioCD;
    PlayRandom(attackAudioCLips);
}

// Carries out the kill on each peer, then looks for the next toddler. The death is recorded before
// the new search starts, and the search runs even when the name is unknown, so that a peer lacking
// that player does not keep a stale target.
void DemonAI::RpcKillToddler(const std::string& playerID) {
    ItemManagerScript* player = GameManager::FindPlayerByID(playerID);
    if (!player || !player->CompareTag("Toddler")) {
        Debug::LogWarning("DemonAI: RpcKillToddler names '" + playerID + "', who is no registered toddler");
    } else {
        if (AudioController* sound = player->GetComponent<AudioController>()) sound->PlayTakeDamageAudioClip();
        if (RagdollPuppet* pm = player->PM.get()) pm->SetState(RagdollPuppet::State::Dead);
        // Keeps the balance behaviour from standing the dead toddler up again.
        if (PuppetBalanceBehaviour* balance = player->Puppet()) balance->canGetUp = false;
        if (PlayerTaskController* ptc = player->PTC()) {
            ptc->isDead = true;
            ptc->OnPlayerKilled();
        }
        Debug::Log("DemonAI: " + gameObject()->name() + " killed " + playerID);
    }
    DropTarget();
    SetDemonTarget("Toddler");
}

}  // namespace kw
