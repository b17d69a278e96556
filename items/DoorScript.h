// A door of an online level (a room door, a cupboard, a freezer, an oven), registered as "Door " plus its
// network id. It counts its locks from the lock models under its lock holder, opens and closes through the
// animator's bool "Open", takes keys, and keeps the items placed inside a cupboard still until the door is
// first used. A use reaches every peer through the item manager's door command and remote call, which run
// CheckDoor on each copy, so the door synchronises nothing of its own.
#pragma once

#include <string>
#include <vector>

#include "game/IInteractables.h"
#include "platform/core/Core.h"
#include "platform/net/NetworkBehaviour.h"

namespace kw {

class Animator;
class AudioClip;
class AudioSource;

class DoorScript : public NetworkBehaviour, public IDoor {
    KW_COMPONENT(DoorScript, NetworkBehaviour)
public:
    AudioClip* openingClip = nullptr;
    AudioClip* closingClip = nullptr;
    AudioClip* lockedAudioClip = nullptr;
    AudioClip* unlockedAudioClip = nullptr;
    Handle<AudioSource> audioSource;
    Handle<Animator> animator;
    bool isLocked = false;
    int32_t amountOfLocks = 0;
    // Its children are the lock models, one per lock.
    Handle<GameObject> lockHolder;
    float closeDoorSoundDelay = 0.0f;
    // Seconds since the door was last used.
    float doorCD = 0.0f;
    std::vector<Handle<GameObject>> containedItemsList;

    // Settings: the least seconds between two uses, the reach from the door a user stands within (metres),
    // and the volumes of the opening and closing sounds.
    float useCooldown = 2.0f;
    float useReach = 10.0f;
    float openingVolume = 1.0f;
    float closingVolume = 0.5f;
    // Whether the door's triggers store the items placed in them; a door whose trigger serves another
    // purpose (a breakable door's) lets items pass.
    bool storesItems = true;
    // The leaf swings about its hinge (its own origin) by openAngle degrees of yaw while the door is open,
    // at swingSpeed degrees a second, so an open door lets players and thrown items through. The leaf is
    // the door object itself unless the template names a part (a closet's door before its fixed body).
    Handle<Transform> leaf;
    float openAngle = 0.0f;
    float swingSpeed = 180.0f;

    float DoorCD() const override { return doorCD; }
    bool CheckDoor(int32_t playersKeyAmount, const std::string& playersID) override;
    bool InReach(Vector3 position) const override;
    bool IsOpen() const;
    void LockDoor();
    virtual void UseKeyOnLock();
    virtual void PlayLockedAudioClip();
    virtual void PlayUnLockedAudioClip();
    void PlayClosingClip();

    void Start() override;
    void Update() override;
    void OnDestroy() override;
    void OnTriggerEnter(Collider* other) override;

private:
    void UseDoor();
    void Unlock();
    void ReleaseContainedItems();
    // Shows or hides the first child of the item's "Cloth" when it carries a "FireComplex".
    static void ShowCloth(GameObject* item, bool value);
    std::string registeredAs_;
    Quaternion closedRotation_;
    Quaternion openRotation_;
};

}  // namespace kw
