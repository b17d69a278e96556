// The online menu's controller: the menu camera's three poses, the start effect thrown at the menu elder
// when a match starts, and the head-skin choice on the menu characters. The head skins dress its menu
// characters while it exists.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/core/Core.h"

namespace kw {

class StartMenuScript : public Behaviour {
    KW_COMPONENT(StartMenuScript, Behaviour)
public:
    static StartMenuScript* instance();

    // Set once the start effect has run.
    bool wasThrown = false;
    // The menu camera pose: 1 shows the toddler (and its head skins), every other pose the elder.
    int32_t cameraPositionIndex = 0;
    Vector3 positionToLerpTo;
    Vector3 rotationToLerpTo;
    // While set, every physics step moves the camera towards the target pose.
    bool canLerp = false;
    // Scene settings.
    bool areSkinsEnable = true;
    bool giftSkins = false;
    Handle<Transform> menuCamera;
    // The camera poses (position and local Euler angles), by index 0..2.
    std::vector<Vector3> cameraPositions;
    std::vector<Vector3> cameraRotations;
    // The camera's approach rates per second (fractions of the remaining difference).
    float moveSpeed = 4.0f;
    float rotationSpeed = 4.0f;
    // The start effect: its props, the launch points (children of fireTransform), the point aimed at.
    std::vector<Handle<GameObject>> throwAbles;
    Handle<Transform> fireTransform;
    Handle<Transform> targetTransform;
    float throwForce = 700.0f;

    void Awake() override;
    void Start() override;
    void OnDestroy() override;
    void FixedUpdate() override;

    void ThrowAtVorla();
    void InvokeDamageSound();
    void CameraLerpToPostition(int i);
    void SyncIndex();
    void HeadSkin(int next);
    void UnlockDefaultSkin();
    void UnlockYoutubeSkins();

    // The menu toddler's mesh holder: the last sibling named "StartToddler" or "NewToddlerSkinMesh".
    Transform* StartToddler();
    // The menu elder's mesh holder: the child "VorlaSkinnedMeshRenderer" of the sibling "StartVorla".
    Transform* StartVorla();

private:
    Transform* SkinSet(bool toddler);
    Handle<Transform> startToddler_;
    Handle<Transform> startVorla_;
    Vector3 angles_;
    bool anglesKept_ = false;
};

}  // namespace kw
