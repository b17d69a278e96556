// The networked base of everything a player can carry in an online match. It knows how an item sits in a
// hand (one pose per role, with an alternative pose for items whose default rotation does not fit), how it
// is picked up and dropped, how it stops colliding with its holder, and the "LightBeam" highlight that
// marks an item until it is first picked up. It has no commands, remote calls or synchronised fields of its
// own: every network action on an item travels through the holder's item manager and the subclasses.
#pragma once

#include <string>

#include "game/IHoldable.h"
#include "platform/core/Core.h"
#include "platform/net/NetworkBehaviour.h"

namespace kw {

class AudioSource;
class Rigidbody;

class HoldableObject : public NetworkBehaviour, public IHoldable {
    KW_COMPONENT(HoldableObject, NetworkBehaviour)
public:
    bool rotationIsNotCompatible = false;
    // Poses local to the hand bone, rotations in Euler degrees. The default ones start as the poses every
    // item shares; a template whose hand bones differ in size sets its own.
    Vector3 vorlaNonCompatibleHandPosition;
    Vector3 vorlaDefaultHandPosition{-0.944f, -0.577f, 0.34f};
    Vector3 vorlaDefaultHandRotation{120.876f, 85.491f, 320.737f};
    Vector3 vorlaNonCompatibleHandRotation;
    Vector3 toddlerNonCompatibleHandPosition;
    Vector3 toddlerDefaultHandPosition{-0.865f, -0.142f, 0.231f};
    Vector3 toddlerDefaultHandRotation{21.268f, -79.30601f, 168.236f};
    Vector3 toddlerNonCompatibleHandRotation;
    // True once the highlight has been hidden by the first pick-up.
    bool untouched = false;
    Handle<AudioSource> audioSource;  // the item's audio source
    Handle<Rigidbody> rb;
    // Seconds after a pose change at which the pose is confirmed against the hand's tag.
    float confirmHandPositionDelay = 0.25f;

    Vector3 VorlaHandPosition() const { return rotationIsNotCompatible ? vorlaNonCompatibleHandPosition : vorlaDefaultHandPosition; }
    Vector3 VorlaHandRotation() const { return rotationIsNotCompatible ? vorlaNonCompatibleHandRotation : vorlaDefaultHandRotation; }
    Vector3 ToddlerHandPosition() const {
        return rotationIsNotCompatible ? toddlerNonCompatibleHandPosition : toddlerDefaultHandPosition;
    }
    Vector3 ToddlerHandRotation() const {
        return rotationIsNotCompatible ? toddlerNonCompatibleHandRotation : toddlerDefaultHandRotation;
    }

    ItemManagerScript* IMS() override;
    void SetIMS(ItemManagerScript* holder);
    Transform* Tr() override { return tr_.get(); }
    Behaviour* NetTr() override { return netTr_.get(); }
    std::string PlayerHoldingThisObject() override;

    void Start() override;
    void OnDisable() override;

    virtual void RegisterObject() {}
    virtual void UnRegisterObject() {}
    virtual void AfterStart() {}
    void SetPositionAndRotation(const std::string& playerTag) override;
    void ResetObject() override {}
    void DetectMouseInput(ItemManagerScript*) override {}
    bool CanPlayerPickUpThisObject(const std::string&) override { return true; }
    void PickUpObject(const std::string& playerTag, const std::string& playerName) override;
    void DropObject() override;
    void DisableLightBeamForCertainPlayer(const std::string&) override {}
    void DisableLightBeam() override;

    // Hides the highlight on this peer when the local player has that tag.
    void DisableItemBeamForCertainCharacters(const std::string& playerTag);
    void SetIgnoreCollisionStateWithPlayer(const std::string& playerName, bool ignore);
    void ConfirmHandPosition();

    // The registered player whose object, or whose ragdoll, is the root of `t`'s hierarchy.
    static ItemManagerScript* PlayerOfRoot(Transform* t);

protected:
    // The role pose of the table, by tag; false for any other tag.
    bool ApplyRolePose(const std::string& playerTag);
    // Transform sync off, kinematic, pending calls cancelled and the confirmation scheduled.
    void HoldStill();

private:
    Handle<ItemManagerScript> ims_;
    Handle<Transform> tr_;
    Handle<Behaviour> netTr_;
};

}  // namespace kw
