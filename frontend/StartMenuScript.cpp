#include "frontend/StartMenuScript.h"

#include "platform/core/TypeBuilder.h"
#include "platform/physics/Rigidbody.h"
#include "platform/prefs/PlayerPrefs.h"
#include "platform/ragdoll/RagdollPuppet.h"

#include <algorithm>
#include <cmath>

namespace kw {

namespace {
struct MenuState {
    Handle<StartMenuScript> instance;
};
}  // namespace

void StartMenuScript::Reflect(TypeBuilder<StartMenuScript>& t) {
    t.Field("areSkinsEnable", &StartMenuScript::areSkinsEnable);
    t.Field("giftSkins", &StartMenuScript::giftSkins);
    t.Field("menuCamera", &StartMenuScript::menuCamera);
    t.Field("cameraPositions", &StartMenuScript::cameraPositions);
    t.Field("cameraRotations", &StartMenuScript::cameraRotations);
    t.Field("moveSpeed", &StartMenuScript::moveSpeed);
    t.Field("rotationSpeed", &StartMenuScript::rotationSpeed);
    t.Field("throwAbles", &StartMenuScript::throwAbles);
    t.Field("fireTransform", &StartMenuScript::fireTransform);
    t.Field("targetTransform", &StartMenuScript::targetTransform);
    t.Field("throwForce", &StartMenuScript::throwForce);
    t.Method("ThrowAtVorla", &StartMenuScript::ThrowAtVorla);
    t.Method("InvokeDamageSound", &StartMenuScript::InvokeDamageSound);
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

namespace {
// Moves towards the target by a fraction of the difference, the difference taken as an angle wrapped
// into -180..180 when `angles`.
float Approach(float current, float target, float fraction, bool angles) {
    float diff = target - current;
    if (angles) diff = std::remainder(diff, 360.0f);
    // Near the end a fraction of the difference falls below the float's resolution: it is taken whole.
    float next = current + diff * fraction;
    return std::fabs(diff) <= 1e-4f || next == current ? (angles ? current + diff : target) : next;
}
Vector3 Approach(Vector3 c, Vector3 t, float fraction, bool angles) {
    return {Approach(c.x, t.x, fraction, angles), Approach(c.y, t.y, fraction, angles), Approach(c.z, t.z, fraction, angles)};
}
bool Reached(Vector3 c, Vector3 t, bool angles) {
    auto d = [&](float a, float b) { return std::fabs(angles ? std::remainder(b - a, 360.0f) : b - a) <= 1e-5f; };
    return d(c.x, t.x) && d(c.y, t.y) && d(c.z, t.z);
}
}  // namespace

void StartMenuScript::FixedUpdate() {
    Transform* cam = menuCamera.get();
    if (!canLerp || !cam) return;
    float dt = Time::fixedDeltaTime();
    Vector3 p = Approach(cam->position(), positionToLerpTo, std::min(1.0f, dt * moveSpeed), false);
    // The angles are kept here: read back from the rotation they could come as another equal triple.
    if (!anglesKept_) angles_ = cam->localEulerAngles();
    anglesKept_ = true;
    Vector3 e = angles_ = Approach(angles_, rotationToLerpTo, std::min(1.0f, dt * rotationSpeed), true);
    cam->SetPosition(p);
    cam->SetLocalEulerAngles(e);
    if (Reached(p, positionToLerpTo, false) && Reached(e, rotationToLerpTo, true)) {
        cam->SetPosition(positionToLerpTo);
        cam->SetLocalEulerAngles(rotationToLerpTo);
        angles_ = rotationToLerpTo;
        canLerp = false;
    }
}

void StartMenuScript::ThrowAtVorla() {
    wasThrown = true;
    Transform* fire = fireTransform.get();
    Transform* target = targetTransform.get();
    if (throwAbles.empty() || !fire || fire->childCount() == 0 || !target) {
        Debug::LogWarning("The start effect has no prop, launch point or target");
        return;
    }
    Transform* point = fire->GetChild(Random::Range(0, fire->childCount()));
    GameObject* prop = throwAbles[static_cast<size_t>(Random::Range(0, static_cast<int>(throwAbles.size())))].get();
    if (!prop) return;
    GameObject* thrown = world()->Instantiate(prop);
    thrown->transform()->SetPositionAndRotation(point->position(), point->rotation());
    thrown->SetActive(true);
    if (auto* body = thrown->GetComponent<Rigidbody>())
        body->AddForce((target->position() - point->position()) * throwForce, ForceMode::Acceleration);
    Vector3 aim = target->position() - thrown->transform()->position();
    if (aim.sqrMagnitude() > 1e-8f) thrown->transform()->SetRotation(Quaternion::LookRotation(aim, Vector3::up()));
    world()->Destroy(thrown, 2.0f);
    if (Transform* vorla = StartVorla())
        if (Transform* stage = vorla->parent())
            if (auto* puppet = stage->gameObject()->GetComponentInChildren<RagdollPuppet>(true)) puppet->Kill();
    CancelInvoke();
    Invoke("InvokeDamageSound", 0.1f);
}

void StartMenuScript::InvokeDamageSound() {
    Transform* vorla = StartVorla();
    if (Transform* stage = vorla ? vorla->parent() : nullptr) stage->gameObject()->SendMessage("PlayTakeDamageAudioClip");
}

void StartMenuScript::CameraLerpToPostition(int i) {
    cameraPositionIndex = i;
    if (i >= 0 && i <= 2 && static_cast<size_t>(i) < cameraPositions.size() && static_cast<size_t>(i) < cameraRotations.size()) {
        positionToLerpTo = cameraPositions[static_cast<size_t>(i)];
        rotationToLerpTo = cameraRotations[static_cast<size_t>(i)];
    }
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
