// The first-person crossbow sample's bow: the right mouse button aims, a left click shoots an arrow along
// the camera's aim, and the bow reloads itself through a chain of timed actions before it can shoot again.
#pragma once

#include <string>

#include "platform/core/Core.h"

namespace kw {

struct AudioClip;

class CrossbowShoot : public Behaviour {
    KW_COMPONENT(CrossbowShoot, Behaviour)
public:
    Handle<GameObject> crossbow;
    Handle<Transform> weaponHold;
    Handle<Transform> arrowSpawn;
    Handle<GameObject> projectile;
    AudioClip* drawSound = nullptr;
    AudioClip* shootSound = nullptr;
    float power = 3500;
    float destroyTime = 10;
    bool destroyBolts = false;
    Handle<Transform> startPos;
    Handle<Transform> aimPos;
    LayerMask layerMask{-1};
    float waitTime = 0;
    std::string newAction;
    bool canShoot = true;

    // How fast the hold moves between its poses (units per second), where it snaps, its tilt at the hip
    // (degrees), and how far the pivot turns towards the camera per frame (degrees).
    float holdSpeed = 3.0f;
    float snapDistance = 0.1f;
    float hipTilt = -2.0f;
    float pivotTurn = 10.0f;

    void Start() override;
    void Update() override;

    void Reload();
    void EnableBolt();
    void CanShootCrossbow();
    int arrowsShot() const { return arrowsShot_; }

private:
    void Shoot();
    float ClipLength(const char* clip) const;
    void PlayClip(const char* clip, float speed, bool loop);
    void Play(AudioClip* clip);
    int arrowsShot_ = 0;
};

}  // namespace kw
