/*
 * Holds a renderer's material slots and copies a shared material the first time it is read for
 * this renderer. A flag beside each slot records whether the renderer owns its content; the
 * setters write slot and flag together. Only the materials are reflected, so the flag list may be
 * shorter than the slot list until the next access resizes it.
 */
#include "platform/render/Renderer.h"

#include "platform/core/TypeBuilder.h"

namespace kw {

void Renderer::Reflect(TypeBuilder<Renderer>& t) {
    t.Field("materials", &Renderer::materials_);
    t.Field("receiveShadows", &Renderer::receiveShadows);
    t.Field("castShadows", &Renderer::castShadows);
}
void MeshRenderer::Reflect(TypeBuilder<MeshRenderer>&) {}
void SkinnedMeshRenderer::Reflect(TypeBuilder<SkinnedMeshRenderer>& t) {
    t.Field("sharedMesh", &SkinnedMeshRenderer::sharedMesh);
    t.Field("rootBone", &SkinnedMeshRenderer::rootBone);
}

MaterialRef Renderer::InstanceAt(size_t i) {
    if (i >= materials_.size() || !materials_[i]) return nullptr;
    // Slots loaded from a file or copied by Instantiate start as shared.
    if (owned_.size() != materials_.size()) owned_.resize(materials_.size(), false);
    if (!owned_[i]) {
        // The clone replaces the shared pointer in the slot, so sharedMaterial() returns the copy
        // from then on.
        materials_[i] = materials_[i]->Clone(materials_[i]->name + " (Instance)");
        owned_[i] = true;
    }
    return materials_[i];
}

MaterialRef Renderer::material() { return InstanceAt(0); }

void Renderer::SetMaterial(MaterialRef m) {
    if (materials_.empty()) materials_.resize(1);
    owned_.resize(materials_.size(), false);
    materials_[0] = std::move(m);
    owned_[0] = true;
}

void Renderer::SetSharedMaterial(MaterialRef m) {
    if (materials_.empty()) materials_.resize(1);
    owned_.resize(materials_.size(), false);
    materials_[0] = std::move(m);
    owned_[0] = false;
}

std::vector<MaterialRef> Renderer::materials() {
    for (size_t i = 0; i < materials_.size(); ++i) InstanceAt(i);
    return materials_;
}

void Renderer::SetSharedMaterials(std::vector<MaterialRef> m) {
    materials_ = std::move(m);
    owned_.assign(materials_.size(), false);
}

}  // namespace kw
