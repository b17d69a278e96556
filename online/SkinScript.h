// One head skin, a child of a head-skin set. Equipping swaps the character's head and eye materials and
// shows the body parts the skin calls for; a skin is unlocked when the store holds 1 under its name.
#pragma once

#include <string>

#include "platform/core/Core.h"
#include "platform/render/Renderer.h"

namespace kw {


class SkinScript : public Behaviour {
    KW_COMPONENT(SkinScript, Behaviour)
public:
    MaterialRef vorlaskinMat;
    MaterialRef toddlerSkinMat;
    MaterialRef vorlaEyeMat;
    MaterialRef ToddlerEyeMat;
    Handle<SkinnedMeshRenderer> vorliesSkinMesh;
    Handle<SkinnedMeshRenderer> vorliesEyesMesh;
    Handle<SkinnedMeshRenderer> toddlersSkinMesh;
    Handle<SkinnedMeshRenderer> toddlersEyesMesh;
    std::string howToUnlockString;

    bool IsVorlaSkin() const;
    bool HasPlayerUnlockedThisSkin() const;
    void ActivateSkin();
    void EquipSkin();
    void OnEnable() override;

    // The skin at `index` in a head-skin set (a stored "ToddlerHeadSkin" or "VorlaHeadSkin"). An index
    // outside the set logs a warning and gives the set's first skin; null when the set is missing or empty.
    static SkinScript* FromSet(Transform* set, int index);

    // A character's bone named "head" for its head-skin set: under the skeleton root of the mesh holder
    // (the "Head" renderer's root bone, else the holder's first child without a mesh), the last one in
    // hierarchy order. Null when there is none.
    static Transform* HeadBone(Transform* meshHolder);
    // Makes the head-skin set from the template resource (e.g. "SkinPrefabs/ToddlerHeadSkins") under
    // `headBone` with zero local position and rotation and a uniform local scale. Null when the template
    // or the head bone is missing.
    static GameObject* MakeSet(const std::string& resource, Transform* headBone, float scale);

    // Body parts every equip shows first, in this order.
    static const std::vector<std::string>& DefaultParts(bool vorla);
    // The physics layer every body part that equipping touched is left on.
    static constexpr int kBodyPartLayer = 15;

private:
    void FindMeshes();
    Transform* MeshHolder(bool vorla) const;
};

}  // namespace kw
