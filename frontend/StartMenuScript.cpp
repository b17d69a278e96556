#include "frontend/StartMenuScript.h"

#include "platform/core/TypeBuilder.h"

namespace kw {

namespace {
struct MenuState {
    Handle<StartMenuScript> instance;
};
}  // namespace

void StartMenuScript::Reflect(TypeBuilder<StartMenuScript>&) {}

StartMenuScript* StartMenuScript::instance() { return World::Current()->Static<MenuState>().instance.get(); }

void StartMenuScript::Awake() { World::Current()->Static<MenuState>().instance = this; }

void StartMenuScript::OnDestroy() {
    auto& s = World::Current()->Static<MenuState>();
    if (s.instance.get() == this) s.instance = nullptr;
}

// Siblings are the objects beside this one: children of the same parent, or the scene's roots.
static std::vector<Transform*> Siblings(Transform* self) {
    std::vector<Transform*> out;
    if (Transform* p = self->parent()) return p->children();
    for (GameObject* go : World::Current()->RootObjects(self->gameObject()->sceneHandle())) out.push_back(go->transform());
    return out;
}

Transform* StartMenuScript::StartToddler() {
    if (startToddler_) return startToddler_.get();
    for (Transform* t : Siblings(transform()))
        if (t->gameObject()->name() == "StartToddler" || t->gameObject()->name() == "NewToddlerSkinMesh") startToddler_ = t;
    return startToddler_.get();
}

Transform* StartMenuScript::StartVorla() {
    if (startVorla_) return startVorla_.get();
    for (Transform* t : Siblings(transform()))
        if (t->gameObject()->name() == "StartVorla") {
            startVorla_ = t->Find("VorlaSkinnedMeshRenderer");
            break;
        }
    return startVorla_.get();
}

void RegisterFrontendTypes(TypeRegistry& r) { r.Register<StartMenuScript>(); }

}  // namespace kw
