// The online menu's controller: the menu camera's three poses, the start effect thrown at the menu elder
// when a match starts, and the head-skin choice on the menu characters. At start it makes a head-skin set
// under each menu character's head bone and shows the stored choice; the skin arrows browse the set of the
// character the camera looks at, and only unlocked skins are stored.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/core/Core.h"

namespace kw {

class RagdollPuppet;
class Text;

class StartMenuScript : public Behaviour {
    KW_COMPONENT(StartMenuScript, Behaviour)
public:
    // The controller while the menu is loaded.
    static StartMenuScript* instance();

    // The start effect: its props, the launch points (children of fireTransform), the point aimed at.
    std::vector<Handle<GameObject>> throwAbles;
    Handle<Transform> tr;
    Handle<Transform> fireTransform;
    Handle<Transform> targetTransform;
    // The menu elder's puppet; its root is detached from this object at start.
    Handle<RagdollPuppet> PM;
    // Destroyed together with this controller.
    Handle<GameObject> cam;
    // The skin index being shown in the set being browsed.
    int32_t headIndex = 0;
    int32_t clothingIndex = 0;
    Vector3 positionToLerpTo;
    Vector3 rotationToLerpTo;
    // While set, every physics step moves the camera towards the target pose.
    bool canLerp = false;
    // The main camera, taken at creation.
    Handle<Transform> cameraTR;
    // The camera's approach rates per second (fractions of the remaining difference).
    float moveSpeed = 4.0f;
    float rotationSpeed = 4.0f;
    // The camera pose: 1 shows the toddler (and browses its head skins), every other pose the elder.
    int32_t cameraPositionIndex = 0;
    // The notes telling that the shown skin is locked and how to unlock it, one per character.
    Handle<GameObject> toddlerLockedSkinHolder;
    Handle<GameObject> vorlaLockedSkinHolder;
    Handle<Text> toddlerLockedSkinHolderText;
    Handle<Text> vorlaLockedSkinHolderText;
    // Set once the start effect has run.
    bool wasThrown = false;
    // Head skins can be browsed; off leaves both characters in their default skin.
    bool areSkinsEnable = true;
    // The three video-creator skins are available (and unlocked).
    bool youtubeSkins = false;
    // The camera poses (position and local Euler angles), by index 0..2.
    std::vector<Vector3> cameraPositions = {{2.400001f, 3.915445f, 11.056f}, {13.94f, 1.9f, 22.62f}, {2.400001f, 2.93f, 13.87f}};
    std::vector<Vector3> cameraRotations = {{10.666f, 0, 0}, {10.666f, 90.00001f, 0}, {5.338f, -0.859f, 0}};
    // The start effect's throw: acceleration per metre towards the target, and the prop's lifetime.
    float throwForce = 700.0f;
    float propLifetime = 2.0f;
    float damageSoundDelay = 0.1f;
    // The uniform scales of the head-skin sets under the menu characters' head bones.
    float toddlerHeadSkinScale = 2.127195f;
    float vorlaHeadSkinScale = 10.0001f;

    void Awake() override;
    void Start() override;
    void OnDestroy() override;
    void FixedUpdate() override;

    // The menu toddler's mesh holder: the last sibling named "StartToddler" or "NewToddlerSkinMesh".
    Transform* StartToddler();
    // The menu elder's mesh holder: the child "VorlaSkinnedMeshRenderer" of the sibling "StartVorla".
    Transform* StartVorla();
    bool AreWeSkinningVorla() const { return cameraPositionIndex != 1; }

    void CameraLerpToPostition(int i);
    // Takes the shown skin of the set being browsed as the choice (stored when unlocked) and shows or
    // hides its locked note.
    void SyncIndex();
    void HeadSkin(bool next);
    void ThrowAtVorla();
    void ClothingSkin(int next);
    void LoadLevel(int level);
    void InvokeDamageSound();

    // The head-skin sets made at start (null before Start or once gone).
    Transform* ToddlerSkinSet() const { return toddlerSkins_.get(); }
    Transform* VorlaSkinSet() const { return vorlaSkins_.get(); }

private:
    // The lobby and match code below this folder reach the menu through these calls.
    void FillMenuHooks();
    void UnlockDefaultSkin();
    void UnlockYoutubeSkins();
    void MakeHeadSkinSet();
    void EnableHeadSkin(int index);
    Transform* GetSelectedCharacterToSkin();
    bool CheckIfWeHaveThisSkin(int index);
    // Shows the locked note of the skin's role with its unlock text, or hides it.
    void ShowLockedNote(Transform* skin, bool locked);
    // Stored choices index the full head-skin template, so they mean the same skin in a match even when
    // the menu has removed some skins from its own sets.
    static int StoredIndex(Transform* skin);
    static int MenuIndex(Transform* set, int storedIndex);
    void StoreChoice(Transform* skin);
    // Removes the named skins (all but `keep` when `keepOnly`) from a set at once, showing its first
    // remaining skin when the shown one went.
    void RemoveSkins(Transform* set, const std::vector<std::string>& names, bool keepOnly);

    Handle<Transform> startToddler_;
    Handle<Transform> startVorla_;
    Handle<Transform> toddlerSkins_;
    Handle<Transform> vorlaSkins_;
    Handle<GameObject> puppetRoot_;
    Vector3 angles_;
    bool anglesKept_ = false;
};

}  // namespace kw
