// The online menu's controller. The head skins dress its menu characters while it exists.
#pragma once

#include "platform/core/Core.h"

namespace kw {

class StartMenuScript : public Behaviour {
    KW_COMPONENT(StartMenuScript, Behaviour)
public:
    static StartMenuScript* instance();
    void Awake() override;
    void OnDestroy() override;
    // The menu toddler's mesh holder: the last sibling named "StartToddler" or "NewToddlerSkinMesh".
    Transform* StartToddler();
    // The menu elder's mesh holder: the child "VorlaSkinnedMeshRenderer" of the sibling "StartVorla".
    Transform* StartVorla();

private:
    Handle<Transform> startToddler_;
    Handle<Transform> startVorla_;
};

}  // namespace kw
