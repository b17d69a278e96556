// Renderers as data: which materials an object is drawn with. Reading `material()` gives this renderer
// its own copy of the shared material, named "<name> (Instance)", made once and kept.
#pragma once

#include <string>
#include <vector>

#include "platform/core/Core.h"
#include "platform/render/Material.h"

namespace kw {

class Renderer : public Component {
    KW_COMPONENT(Renderer, Component)

    // The first material slot. material() copies the shared material on first read (per renderer);
    // SetMaterial() assigns a material this renderer then treats as its own (no copy on the next read).
    MaterialRef material();
    void SetMaterial(MaterialRef m);
    MaterialRef sharedMaterial() const { return materials_.empty() ? nullptr : materials_[0]; }
    void SetSharedMaterial(MaterialRef m);
    // All slots, with the same copy-on-first-read rule per slot.
    std::vector<MaterialRef> materials();
    const std::vector<MaterialRef>& sharedMaterials() const { return materials_; }
    void SetSharedMaterials(std::vector<MaterialRef> m);

    // Layer and shadow settings are kept for the later drawing backend.
    bool receiveShadows = true;
    bool castShadows = true;

private:
    MaterialRef InstanceAt(size_t i);
    std::vector<MaterialRef> materials_;
    std::vector<bool> owned_;  // slot holds a material this renderer made or was given as its own
};

class MeshRenderer : public Renderer {
    KW_COMPONENT(MeshRenderer, Renderer)
};

class SkinnedMeshRenderer : public Renderer {
    KW_COMPONENT(SkinnedMeshRenderer, Renderer)
    std::string sharedMesh;  // mesh asset name
    Handle<Transform> rootBone;
};

}  // namespace kw
