/*
 * Runs a door that swings, can be locked, and can hold loose items until it is used. CheckDoor is
 * the way in for a player: it either passes on to UseDoor or takes off a lock first. The
 * animator's "Open" flag is the door's one record of being open; UseDoor flips it and Update turns
 * the leaf to match. doorCD counts the seconds since the last use or locked try. Items caught by
 * OnTriggerEnter wait in containedItemsList until UseDoor or Unlock frees them.
 */
#include "items/DoorScript.h"

#include <algorithm>
#include <cmath>

#include "game/IHoldable.h"
#include "online/GameManager.h"
#include "online/ItemManagerScript.h"
#include "platform/anim/Animator.h"
#include "platform/audio/Audio.h"
#include "platform/core/TypeBuilder.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Rigidbody.h"

namespace kw {

void DoorScript::Reflect(TypeBuilder<DoorScript>& t) {
    t.Field("openingClip", &DoorScript::openingClip);
    t.Field("closingClip", &DoorScript::closingClip);
    t.Field("lockedAudioClip", &DoorScript::lockedAudioClip);
    t.Field("unlockedAudioClip", &DoorScript::unlockedAudioClip);
    t.Field("isLocked", &DoorScript::isLocked);
    t.Field("lockHolder", &DoorScript::lockHolder);
    t.Field("closeDoorSoundDelay", &DoorScript::closeDoorSoundDelay);
    t.Field("useCooldown", &DoorScript::useCooldown);
    t.Field("useReach", &DoorScript::useReach);
    t.Field("openingVolume", &DoorScript::openingVolume);
    t.Field("closingVolume", &DoorScript::closingVolume);
    t.Field("storesItems", &DoorScript::storesItems);
    t.Field("leaf", &DoorScript::leaf);
    t.Field("openAngle", &DoorScript::openAngle);
    t.Field("swingSpeed", &DoorScript::swingSpeed);
    t.Method("PlayClosingClip", &DoorScript::PlayClosingClip);
    t.Method("LockDoor", &DoorScript::LockDoor);
}

void DoorScript::Start() {
    audioSource = GetComponent<AudioSource>();
    animator = GetComponent<Animator>();
    if (!animator) Debug::LogWarning("DoorScript: '" + gameObject()->name() + "' has no animator; it stays shut");
    // The registry is keyed by network id: a door made where no network runs (a single-player fill of
    // an online template) has none and stays out of it.
    if (netId() != 0) {
        registeredAs_ = "Door " + std::to_string(netId());
        GameManager::RegisterDoor(std::to_string(netId()), this);
    }
    // Must come before the closed rotation is read: when the leaf is the door itself, leaving the
    // parent changes its local rotation, and an earlier reading would turn the door to a wrong
    // angle.
    transform()->SetParent(nullptr, true);
    if (!leaf) leaf = transform();
    closedRotation_ = leaf->localRotation();
    if (!std::isfinite(openAngle) || !std::isfinite(swingSpeed) || swingSpeed <= 0.0f) {
        Debug::LogWarning("DoorScript: '" + gameObject()->name() + "' has an unusable swing; its leaf stays in place");
        // Update takes an angle of zero as no swing at all. A negative angle is valid and opens
        // the door the other way.
        openAngle = 0.0f;
    }
    // Multiplying on the right turns the leaf about its own vertical axis, however the door was
    // placed.
    openRotation_ = closedRotation_ * Quaternion::Euler(0.0f, openAngle, 0.0f);
    if (GameObject* locks = lockHolder.get()) {
        locks->SetActive(isLocked);
        // Each child of the lock holder counts as one lock, whether or not it is active.
        amountOfLocks += locks->transform()->childCount();
    }
}

void DoorScript::OnDestroy() {
    // The entry is removed only if it still points to this door, so another door that has taken
    // the name keeps its place.
    if (!registeredAs_.empty() && GameManager::Lookup(GameManager::doorList(), registeredAs_) == this)
        GameManager::UnRegisterDoor(registeredAs_);
}

void DoorScript::Update() {
    doorCD += Time::deltaTime();
    Transform* part = leaf.get();
    if (openAngle == 0.0f || !part) return;
    // The target is chosen anew each frame and the turn starts from the present rotation, so a
    // door used in mid-swing simply reverses. With an angle of 90 and a speed of 180, a full swing
    // takes half a second.
    const Quaternion& target = IsOpen() ? openRotation_ : closedRotation_;
    Quaternion now = part->localRotation();
    if (!(now == target)) part->SetLocalRotation(Quaternion::RotateTowards(now, target, swingSpeed * Time::deltaTime()));
}

// Without an animator the door counts as shut.
bool DoorScript::IsOpen() const {
    Animator* a = animator.get();
    return a && a->GetBool("Open");
}

bool DoorScript::InReach(Vector3 position) const {
    return (transform()->position() - position).magnitude() <= useReach;
}

// Returns true when the door was opened or closed, and false for an early use, a failed try, or a
// key that leaves locks behind. With two locks, the first key lowers the count to 1 and returns
// false; the second brings it to 0, opens the door and returns true.
bool DoorScript::CheckDoor(int32_t playersKeyAmount, const std::string& playersID) {
    // The cool-down is decided where the use is decided: the server refuses an early use before it sends
    // the remote call, so a client follows the call even when its own clock saw the last use later.
    bool decidesHere = isServer() || !isClient();
    if (decidesHere && doorCD < useCooldown) return false;
    // An open door can be closed even while isLocked is set; the lock matters again once it is
    // shut.
    if (!isLocked || IsOpen()) {
        UseDoor();
        return true;
    }
    // A try on a locked door restarts the cool-down as a use does: a held interact key then spends one
    // key, or sounds the lock once, per cool-down instead of once per frame.
    doorCD = 0.0f;
    ItemManagerScript* player = GameManager::FindPlayerByID(playersID);
    // The elder takes off a lock without needing a key.
    bool elder = player && player->CompareTag("Vorla");
    if (playersKeyAmount > 0 || elder) {
        // A copy that never counted the key (another peer's copy of the player, the elder) stays at zero.
        if (player) player->SetKeyAmount(std::max(0, player->KeyAmount() - 1));
        amountOfLocks -= 1;
        PlayUnLockedAudioClip();
        UseKeyOnLock();
        Debug::Log("DoorScript: " + gameObject()->name() + " lost a lock to " + playersID + ", " +
                   std::to_string(std::max(0, amountOfLocks)) + " left");
        // A locked door with no counted locks goes from 0 to -1 here, so it opens at the first
        // key.
        if (amountOfLocks <= 0) {
            UseDoor();
            Unlock();
            return true;
        }
        return false;
    }
    PlayLockedAudioClip();
    return false;
}

void DoorScript::UseDoor() {
    // Comes first, and on closing as well as opening, so stored items are free before the leaf
    // starts to move.
    ReleaseContainedItems();
    Animator* a = animator.get();
    if (a && a->GetBool("Open")) {
        a->SetBool("Open", false);
        // The closing sound waits for closeDoorSoundDelay, whereas the opening sound plays at
        // once.
        Invoke("PlayClosingClip", closeDoorSoundDelay);
        Debug::Log("DoorScript: " + gameObject()->name() + " closed");
    } else if (a) {
        a->SetBool("Open", true);
        if (AudioSource* source = audioSource.get(); source && openingClip) {
            source->clip = openingClip;
            source->PlayOneShot(openingClip, openingVolume);
        }
        Debug::Log("DoorScript: " + gameObject()->name() + " opened");
    }
    doorCD = 0.0f;
}

void DoorScript::Unlock() {
    ReleaseContainedItems();
    isLocked = false;
    if (GameObject* locks = lockHolder.get()) locks->SetActive(false);
}

// Leaves amountOfLocks as it is, so locking again does not bring back locks already taken off.
void DoorScript::LockDoor() {
    isLocked = true;
    if (GameObject* locks = lockHolder.get()) locks->SetActive(true);
}

void DoorScript::UseKeyOnLock() {
    GameObject* locks = lockHolder.get();
    if (!locks) return;
    std::vector<Transform*> models = locks->transform()->children();
    // Hiding every model first lets the next loop show just the remaining ones: with three models
    // and two locks left, the first two are shown and the third stays hidden.
    for (Transform* model : models) model->gameObject()->SetActive(false);
    for (int i = 0; i < amountOfLocks && i < static_cast<int>(models.size()); ++i) models[static_cast<size_t>(i)]->gameObject()->SetActive(true);
}

void DoorScript::PlayLockedAudioClip() {
    AudioSource* source = audioSource.get();
    // Skipped while the source is playing, so repeated tries do not pile up the sound.
    if (source && lockedAudioClip && !source->isPlaying()) source->PlayOneShot(lockedAudioClip);
}

void DoorScript::PlayUnLockedAudioClip() {
    if (AudioSource* source = audioSource.get(); source && unlockedAudioClip) source->PlayOneShot(unlockedAudioClip);
}

void DoorScript::PlayClosingClip() {
    AudioSource* source = audioSource.get();
    if (!source || !closingClip) return;
    source->clip = closingClip;
    source->PlayOneShot(closingClip, closingVolume);
}

void DoorScript::ShowCloth(GameObject* item, bool value) {
    // Items without a "FireComplex" child have no cloth to switch.
    if (!item->transform()->Find("FireComplex")) return;
    Transform* cloth = item->transform()->Find("Cloth");
    if (cloth && cloth->childCount() > 0) cloth->GetChild(0)->gameObject()->SetActive(value);
}

void DoorScript::OnTriggerEnter(Collider* other) {
    if (!other || !storesItems) return;
    GameObject* item = other->gameObject();
    // Only a free item is stored: one in a player's hand passes through.
    if (!item->GetComponent<IHoldable>() || item->transform()->parent()) return;
    // An item can enter more than once, for example with a second collider, and must be listed a
    // single time.
    for (const Handle<GameObject>& h : containedItemsList)
        if (h.get() == item) return;
    containedItemsList.emplace_back(item);
    other->SetEnabled(false);
    // With its collider off, the item would fall through the floor if physics still moved it.
    if (Rigidbody* body = item->GetComponent<Rigidbody>()) body->SetIsKinematic(true);
    ShowCloth(item, false);
}

void DoorScript::ReleaseContainedItems() {
    // Makes repeated calls harmless, such as Unlock right after UseDoor. It also leaves the
    // trigger on for a door that has stored nothing so far.
    if (containedItemsList.empty()) return;
    int released = 0;
    for (const Handle<GameObject>& h : containedItemsList) {
        GameObject* item = h.get();
        // An item destroyed while inside is skipped.
        if (!item || item->destroyPending()) continue;
        if (Collider* collider = item->GetComponent<Collider>()) collider->SetEnabled(true);
        if (Rigidbody* body = item->GetComponent<Rigidbody>()) body->SetIsKinematic(false);
        ShowCloth(item, true);
        ++released;
    }
    // With their colliders back on, the freed items still lie inside the trigger and would be
    // stored again, so the trigger boxes are switched off. Nothing here turns them on again: once
    // it has let items go, the door stores no more.
    for (BoxCollider* box : gameObject()->GetComponents<BoxCollider>())
        if (box->isTrigger()) box->SetEnabled(false);
    Debug::Log("DoorScript: " + gameObject()->name() + " let go of " + std::to_string(released) + " stored items");
    containedItemsList.clear();
}

}  // namespace kw
