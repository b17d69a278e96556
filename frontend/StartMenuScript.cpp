#include "frontend/StartMenuScript.h"

#include "platform/core/TypeBuilder.h"
#include "platform/physics/Rigidbody.h"
#include "platform/prefs/PlayerPrefs.h"

namespace kw {

namespace {
struct MenuState {
    Handle<StartMenuScript> instance;
};
bool Near(Vector3 a, Vector3 b) { return Vector3::Distance(a, b) < 1e-3f; }
}  // namespace

void StartMenuScript::Reflect(TypeBuilder<StartMenuScript>& t) {
    t.Field("areSkinsEnable", &StartMenuScript::areSkinsEnable);
    t.Field("giftSkins", &StartMenuScript::giftSkins);
    t.Field("menuCamera", &StartMenuScript::menuCamera);
    t.Field("cameraPositions", &StartMenuScript::cameraPositions);
    t.Field("cameraRotations", &StartMenuScript::cameraRotations);
    t.Field("cameraLerpSpeed", &StartMenuScript::cameraLerpSpeed);
    t.Field("throwables", &StartMenuScript::throwables);
    t.Field("throwPoints", &StartMenuScript::throwPoints);
    t.Field("throwForce", &StartMenuScript::throwForce);
    t.Method("ThrowAtVorla", &StartMenuScript::ThrowAtVorla);
    t.Method("KillVorla", &StartMenuScript::KillVorla);
    t.Method("CameraLerpToPostition", &StartMenuScript::CameraLerpToPostition);
    t.Method("SyncIndex", &StartMenuScript::SyncIndex);
    t.Method("HeadSkin", &StartMenuScript::HeadSkin);
    t.Method("UnlockDefaultSkin", &StartMenuScript::UnlockDefaultSkin);
    t.Method("UnlockYoutubeSkins", &StartMenuScript::UnlockYoutubeSkins);
}

StartMenuScript* StartMenuScript::instance() { return World::Current()->Static<MenuState>().instance.get(); }

void StartMenuScript::Awake() { World::Current()->Static<MenuState>().instance = this; }

void StartMenuScript::Start() {
    UnlockDefaultSkin();
    UnlockYoutubeSkins();
}

void StartMenuScript::OnDestroy() {
    auto& s = World::Current()->Static<MenuState>();
    if (s.instance.get() == this) s.instance = nullptr;
}

void StartMenuScript::FixedUpdate() {
    Transform* cam = menuCamera.get();
    if (!canLerp || !cam) return;
    float step = cameraLerpSpeed * Time::fixedDeltaTime();
    Vector3 p = Vector3::MoveTowards(cam->position(), positionToLerpTo, step * Vector3::Distance(cam->position(), positionToLerpTo) + step * 0.1f);
    Vector3 e = Vector3::MoveTowards(cam->localEulerAngles(), rotationToLerpTo, step * 30.0f);
    cam->SetPosition(p);
    cam->SetLocalEulerAngles(e);
    if (Near(p, positionToLerpTo) && Near(e, rotationToLerpTo)) {
        cam->SetPosition(positionToLerpTo);
        cam->SetLocalEulerAngles(rotationToLerpTo);
        canLerp = false;
    }
}

void StartMenuScript::ThrowAtVorla() {
    wasThrown = true;
    Transform* vorla = StartVorla();
    if (throwables.empty() || throwPoints.empty() || !vorla) {
        Debug::LogWarning("The start effect has no prop, throw point or menu elder");
        return;
    }
    GameObject* prop = throwables[static_cast<size_t>(Random::Range(0, static_cast<int>(throwables.size())))].get();
    Transform* point = throwPoints[static_cast<size_t>(Random::Range(0, static_cast<int>(throwPoints.size())))].get();
    if (!prop || !point) return;
    GameObject* thrown = world()->Instantiate(prop);
    thrown->transform()->SetPosition(point->position());
    thrown->SetActive(true);
    if (auto* body = thrown->GetComponent<Rigidbody>()) body->AddForce(throwForce * (vorla->position() - point->position()));
    world()->Destroy(thrown, 2.0f);
    Invoke("KillVorla", 0.1f);
}

void StartMenuScript::KillVorla() {
    Transform* vorla = StartVorla();
    if (!vorla) return;
    // The menu elder's own components fall and play their damage sound.
    if (Transform* stage = vorla->parent()) stage->gameObject()->SendMessage("Die");
}

void StartMenuScript::CameraLerpToPostition(int i) {
    if (i < 0 || i > 2 || static_cast<size_t>(i) >= cameraPositions.size() || static_cast<size_t>(i) >= cameraRotations.size()) {
        Debug::LogWarning("No menu camera pose " + std::to_string(i));
        return;
    }
    cameraPositionIndex = i;
    positionToLerpTo = cameraPositions[static_cast<size_t>(i)];
    rotationToLerpTo = cameraRotations[static_cast<size_t>(i)];
    canLerp = true;
    SyncIndex();
}

// Siblings are the objects beside this one: children of the same parent, or the scene's roots.
static std::vector<Transform*> Siblings(Transform* self) {
    std::vector<Transform*> out;
    if (Transform* p = self->parent()) return p->children();
    for (GameObject* go : World::Current()->RootObjects(self->gameObject()->sceneHandle())) out.push_back(go->transform());
    return out;
}

Transform* StartMenuScript::SkinSet(bool toddler) {
    Transform* holder = toddler ? StartToddler() : StartVorla();
    if (!holder) return nullptr;
    Transform* stage = toddler ? holder : holder->parent();
    if (!stage) return nullptr;
    for (Transform* c : stage->children()) {
        const std::string& n = c->gameObject()->name();
        if (n.find(toddler ? "ToddlerHeadSkins" : "VorlaHeadSkins") != std::string::npos) return c;
    }
    return nullptr;
}

void StartMenuScript::SyncIndex() {
    bool toddler = cameraPositionIndex == 1;
    Transform* set = SkinSet(toddler);
    if (!set) {
        Debug::Log("Skin holder is null");
        return;
    }
    for (int i = 0; i < set->childCount(); ++i) {
        GameObject* skin = set->GetChild(i)->gameObject();
        if (!skin->activeSelf()) continue;
        bool unlocked = PlayerPrefs::GetInt(skin->name(), 0) == 1;
        if (Transform* notice = transform()->Find(toddler ? "ToddlerLockNotice" : "VorlaLockNotice"))
            notice->gameObject()->SetActive(!unlocked);
        if (unlocked) {
            PlayerPrefs::SetInt(toddler ? "ToddlerHeadSkin" : "VorlaHeadSkin", i);
            PlayerPrefs::Save();
        }
        return;
    }
}

void StartMenuScript::HeadSkin(int next) {
    Transform* set = SkinSet(cameraPositionIndex == 1);
    if (!set || set->childCount() == 0) return;
    int count = set->childCount();
    int shown = 0;
    for (int i = 0; i < count; ++i)
        if (set->GetChild(i)->gameObject()->activeSelf()) shown = i;
    int target = ((next != 0 ? shown + 1 : shown - 1) % count + count) % count;
    for (int i = 0; i < count; ++i) set->GetChild(i)->gameObject()->SetActive(i == target);
    SyncIndex();
}

void StartMenuScript::UnlockDefaultSkin() {
    if (!PlayerPrefs::HasKey("DefaultSkin")) PlayerPrefs::SetInt("DefaultSkin", 1);
    PlayerPrefs::Save();
}

void StartMenuScript::UnlockYoutubeSkins() {
    for (const char* key : {"HockeyMaskPrefab", "Morvask", "TavrinelMask"}) {
        if (giftSkins) {
            if (!PlayerPrefs::HasKey(key)) PlayerPrefs::SetInt(key, 1);
        } else {
            PlayerPrefs::DeleteKey(key);
        }
    }
    PlayerPrefs::Save();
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

}  // namespace kw
