// A police officer of the third level. The server spawns officers when the level's police timer runs
// out; the toddlers' second level event releases them. A released officer takes the nearest living elder
// as its target, chases her along the navigation mesh, kicks in the breakable doors in its way, stops to
// aim when little path is left and she is in sight, and shoots her until she is out of sight at a shot.
#pragma once

#include "levels/LevelMonster.h"

namespace kw {

class PoliceAI : public LevelMonster {
    KW_COMPONENT(PoliceAI, LevelMonster)
public:
    LayerMask policeLayerMask;
    Handle<Transform> vorlaHipTr;
    Handle<Transform> vorlaTransform;
    // The officer's animated and physical hip.
    Handle<Transform> hipMuscleTarget;
    Handle<Transform> hipMuscle;
    float bulletDamage = 10.0f;
    float maxShootingCD = 1.0f;
    float currenthootingCD = 0.0f;
    float limbCheckCD = 0.0f;
    AudioClip* gunShotAudioClip = nullptr;

    // Settings of the chase: path left under which the officer aims (metres), the sight and shot ray
    // lengths, the hip distance that makes it teleport its puppet, the pause between hip checks after
    // one, the push of a hit along its normal, and the delay of the layer set-up.
    float aimDistance = 10.0f;
    float sightDistance = 100.0f;
    float shotDistance = 20.0f;
    float maxHipDistance = 2.0f;
    float limbCheckPause = 2.0f;
    float shotPush = 20.0f;
    float setLayerDelay = 1.0f;
    int32_t policeLayer = 16;

    bool IsAming() const { return _isAiming; }
    // The target elder's body: the nearest living elder at the first look, then the same one while she
    // is there; null when there is none.
    Transform* VorlaTransform();

    void OnEnable() override;
    void Update() override;
    void InvokeSetLayer();

    void OnGateUnlocked();
    // Animation events: the kick, the shot and the footsteps.
    void OnKick();
    void OnShoot();
    void Step();

private:
    void SetIsAming(bool value);
    void ChaseStep();
    void AimStep();
    bool IsVorlaVisible();
    void Shoot();
    // True when a whole breakable door is ahead; other doors are walked through.
    bool DoorAhead();
    static BreakableDoor* KickedDoorOf(Collider* collider);

    bool _isAiming = false;
    Handle<ItemManagerScript> elder_;
};

}  // namespace kw
