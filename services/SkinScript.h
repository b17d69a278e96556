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

    // Body parts every equip shows first, in this order.
    static const std::vector<std::string>& DefaultParts(bool vorla);
    // The physics layer every body part that equipping touched is left on.
    static constexpr int kBodyPartLayer = 15;

private:
    void FindMeshes();
    Transform* MeshHolder(bool vorla) const;
};

}  // namespace kw
