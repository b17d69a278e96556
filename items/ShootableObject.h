// The networked base of the aimed weapons and the elder's pepper spray. It is aimed with the aim key and
// fired with the throw key instead of being thrown: the spray sprays while the key is held, spends
// ammunition counted in seconds, knocks down a toddler who faces the nozzle with the status effect
// "IsMaced", shows a small ammunition bar over the item, and drops and destroys itself when empty. Every
// peer runs the input on the holder's own copy only; the particle, the status effect and the destruction
// reach the others through the holder's item manager, and the server checks each against its own account
// of the weapon (who holds it, how much it has spent).
#pragma once

#include <string>
#include <unordered_map>

#include "game/IShootable.h"
#include "items/HoldableObject.h"

namespace kw {

class Camera;
class Collider;
class Image;
struct AudioClip;

class ShootableObject : public HoldableObject, public IShootable, public IAimedWeapon {
    KW_COMPONENT(ShootableObject, HoldableObject)
public:
    Handle<Transform> ammoUI;
    Handle<Image> taskProgressImage;
    Handle<GameObject> particle;  // the child "ParticleSystem"
    float sprayDistance = 3.0f;
    float effectDuration = 4.0f;
    float sprayAngle = -0.5f;
    float effectCD = 0.0f;
    Handle<Camera> cam;
    Handle<Transform> toddler;
    Handle<Transform> vorlasCam;
    float ammo = 0.0f;
    float maxAmmo = 5.0f;
    AudioClip* audioClip = nullptr;

    // Settings of the steps below (seconds, metres).
    float afterStartDelay = 1.0f;
    float turnOffset = 0.3f;
    float destroyDelay = 2.0f;
    float ammoUIHideDelay = 1.0f;
    float audioStopDelay = 0.2f;
    // What the server allows beyond its own measure: reach (m) and spraying time (s).
    float serverReachSlack = 1.0f;
    float serverAmmoSlack = 0.5f;

    GameObject* Particle() const override { return particle.get(); }

    void Start() override;
    void RegisterObject() override;
    void UnRegisterObject() override;
    void AfterStart() override;
    void ResetObject() override;
    void DetectMouseInput(ItemManagerScript* holder) override;
    bool CanPlayerPickUpThisObject(const std::string& playerID) override;
    void PickUpObject(const std::string& playerTag, const std::string& playerName) override;
    void DropObject() override;

    virtual bool CheckIfShootingRequirementsAreMet();
    virtual void Shoot();
    virtual void UpdateAmmoUI();
    void CheckIfAudioIsPlaying() override;
    virtual void EnableParticle();
    virtual void DisableParticle();
    virtual void InvokeDestroy();

    void DisableAmmoUI();
    void DisableAudioSound();
    void InvokeAfterStart() { AfterStart(); }

    bool AllowsParticle(bool value, const std::string& senderID, std::string& why) override;
    bool AllowsEffect(const std::string& effectName, float duration, ItemManagerScript* shooter,
                      ItemManagerScript* target, std::string& why) override;
    bool AllowsDestroy(const std::string& senderID, std::string& why) override;

    // The server's account: seconds of spraying or shots it has seen, and the last holder.
    virtual float ServerSpent() const;
    const std::string& LastHolder() const { return lastHolder_; }

protected:
    // The player `c` belongs to when it is a part of a player's object or ragdoll, else null.
    static ItemManagerScript* PlayerOf(Collider* c);
    // A collider's role tag: a ragdoll bone counts with its player's.
    static std::string RoleTag(Collider* c);
    // The first collider on the straight line from `from` to `to` that is neither this weapon's nor its
    // holder's, or null.
    Collider* FirstHitTowards(Vector3 from, Vector3 to, bool ignoreTriggers) const;
    // A player's body centre: the hips bone, else the object's position.
    static Vector3 BodyOf(ItemManagerScript* player);
    static bool IsStanding(ItemManagerScript* player);
    bool HeldBy(const std::string& playerID) const;
    // The checks the spray and the taser share; `name` is the weapon's effect, `reach` its range.
    bool AllowsHit(const std::string& effectName, const char* name, float duration, float reach,
                   ItemManagerScript* shooter, ItemManagerScript* target, std::string& why);
    void SetShooting(bool value);
    // The nearest player of the parent's role lets go of the weapon.
    void ReleaseFromHolder();
    void FacingTest();

    // What the server has seen: seconds sprayed (or shots) before the current spray, its start, hits.
    float serverSpent_ = 0.0f;
    float sprayingSince_ = -1.0f;
    int serverHits_ = 0;
    std::string lastHolder_;
    std::unordered_map<std::string, float> lastEffect_;

private:
    void Aim();
};

}  // namespace kw
