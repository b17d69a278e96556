/*
 * Dresses a character in the skin this object stands for. EquipSkin runs when the object is
 * enabled, or 0.3 seconds after ActivateSkin: it finds the meshes under the root, takes the role
 * from the parent's tag, swaps the materials and then chooses the body parts to show. The object's
 * name selects the special part lists and is also the PlayerPrefs key of the unlock, so renaming a
 * skin affects both. The static helpers build a head-skin set on a bone and pick a skin from it.
 */
#include "online/SkinScript.h"

#include "online/MatchFlow.h"
#include "online/MenuHooks.h"
#include "platform/prefs/PlayerPrefs.h"
#include "platform/render/Renderer.h"
#include "platform/scene/SceneLoader.h"

namespace kw {

void SkinScript::Reflect(TypeBuilder<SkinScript>& t) {
    t.Field("vorlaskinMat", &SkinScript::vorlaskinMat);
    t.Field("toddlerSkinMat", &SkinScript::toddlerSkinMat);
    t.Field("vorlaEyeMat", &SkinScript::vorlaEyeMat);
    t.Field("ToddlerEyeMat", &SkinScript::ToddlerEyeMat);
    t.Field("howToUnlockString", &SkinScript::howToUnlockString);
    t.Method("ActivateSkin", &SkinScript::ActivateSkin);
    // ActivateSkin schedules and cancels EquipSkin by this string, so the names must stay the
    // same.
    t.Method("EquipSkin", &SkinScript::EquipSkin);
}

const std::vector<std::string>& SkinScript::DefaultParts(bool vorla) {
    static const std::vector<std::string> kVorla = {"Eyes", "Head", "female_elegantsuit01Mesh", "vorla01Mesh", "Neck",
                                                    "shoes01Mesh"};
    static const std::vector<std::string> kToddler = {"Eyes", "Head", "Shirt", "Pants", "LeftArm", "LeftHand",
                                                      "RightHand", "shoes02Mesh", "Shoulder", "LeftAnkle", "RightAnkle"};
    return vorla ? kVorla : kToddler;
}

Transform* SkinScript::HeadBone(Transform* meshHolder) {
    if (!meshHolder) return nullptr;
    Transform* skeleton = nullptr;
    if (Transform* head = meshHolder->Find("Head"))
        if (auto* renderer = head->gameObject()->GetComponent<SkinnedMeshRenderer>()) skeleton = renderer->rootBone.get();
    if (!skeleton)
        for (Transform* child : meshHolder->children())
            if (!child->gameObject()->GetComponent<SkinnedMeshRenderer>()) {
                skeleton = child;
                break;
            }
    Transform* headBone = nullptr;
    // The bone is "head" in lower case, while the mesh child above is "Head"; the comparison is
    // case-sensitive. Inactive objects are searched too.
    if (skeleton)
        for (Transform* t : skeleton->gameObject()->GetComponentsInChildren<Transform>(true))
            if (t->gameObject()->name() == "head") headBone = t;
    return headBone;
}

GameObject* SkinScript::MakeSet(const std::string& resource, Transform* headBone, float scale) {
    GameObject* tmpl = Resources::Load(resource);
    if (!tmpl || !headBone) return nullptr;
    GameObject* copy = World::Current()->Instantiate(tmpl);
    Transform* set = copy->transform();
    // The local pose is overwritten right after parenting, so the set sits exactly on the bone,
    // and its final size is `scale` times the bone's own scale.
    set->SetParent(headBone, false);
    set->SetLocalPosition(Vector3(0, 0, 0));
    set->SetLocalEulerAngles(Vector3(0, 0, 0));
    set->SetLocalScale(Vector3(scale, scale, scale));
    return copy;
}

SkinScript* SkinScript::FromSet(Transform* set, int index) {
    if (!set || set->childCount() == 0) {
        Debug::LogError("Head-skin set is missing or has no skins");
        return nullptr;
    }
    // In a set of 8 skins the valid indices are 0 to 7, so both 8 and -1 end up as 0. The result
    // can still be null when the chosen child has no SkinScript.
    if (index < 0 || index >= set->childCount()) {
        Debug::LogWarning("Head-skin index " + std::to_string(index) + " is outside " + set->gameObject()->name() +
                          " (" + std::to_string(set->childCount()) + " skins); using the first skin");
        index = 0;
    }
    return set->GetChild(index)->gameObject()->GetComponent<SkinScript>();
}

// A missing or untagged parent is logged and then treated as a toddler, so EquipSkin goes on with
// that role.
bool SkinScript::IsVorlaSkin() const {
    Transform* parent = transform()->parent();
    if (parent && parent->CompareTag("Vorla")) return true;
    if (!parent || !parent->CompareTag("Toddler")) Debug::LogError("This parent needs to be ether tagged as Vorla or as Toddler");
    return false;
}

bool SkinScript::HasPlayerUnlockedThisSkin() const {
    return PlayerPrefs::HasKey(gameObject()->name()) && PlayerPrefs::GetInt(gameObject()->name()) == 1;
}

void SkinScript::ActivateSkin() {
    // Several calls within 0.3 seconds collapse into one equip, timed from the last call.
    CancelInvoke("EquipSkin");
    Invoke("EquipSkin", 0.3f);
}

void SkinScript::OnEnable() { EquipSkin(); }

namespace {
SkinnedMeshRenderer* PartRenderer(Transform* holder, const char* part) {
    Transform* t = holder->Find(part);
    return t ? t->gameObject()->GetComponent<SkinnedMeshRenderer>() : nullptr;
}

// The holder's children that are body-part meshes; the skeleton roots carry no mesh of their own.
bool IsBodyPart(Transform* child) { return child->gameObject()->GetComponent<SkinnedMeshRenderer>() != nullptr; }

// A part this holder does not have is passed over, so a name in a part list need not exist on the
// model.
void Show(Transform* holder, const std::string& part) {
    if (Transform* t = holder->Find(part)) t->gameObject()->SetActive(true);
}
void Hide(Transform* holder, const std::string& part) {
    if (Transform* t = holder->Find(part)) t->gameObject()->SetActive(false);
}
// Skeleton children stay active: the meshes need their bones, and a head-skin set hangs below one
// of them, so hiding the skeleton would also switch off the skin itself.
void HideAllParts(Transform* holder) {
    for (Transform* child : holder->children())
        if (IsBodyPart(child)) child->gameObject()->SetActive(false);
}
}  // namespace

void SkinScript::FindMeshes() {
    if (!transform()->parent()) return;
    Transform* toddlerHolder = nullptr;
    Transform* vorlaHolder = nullptr;
    for (Transform* t : transform()->root()->gameObject()->GetComponentsInChildren<Transform>(true)) {
        const std::string& n = t->gameObject()->name();
        // Either name marks the toddler's holder. When several objects match, the last one in the
        // search order is used.
        if (n == "StartToddler" || n == "NewToddlerSkinMesh") toddlerHolder = t;
        else if (n == "VorlaSkinnedMeshRenderer") vorlaHolder = t;
    }
    // When a holder is not found, the handles from an earlier search keep their values.
    if (toddlerHolder) {
        toddlersSkinMesh = PartRenderer(toddlerHolder, "Head");
        toddlersEyesMesh = PartRenderer(toddlerHolder, "Eyes");
    }
    if (vorlaHolder) {
        vorliesSkinMesh = PartRenderer(vorlaHolder, "Head");
        vorliesEyesMesh = PartRenderer(vorlaHolder, "Eyes");
    }
}

Transform* SkinScript::MeshHolder(bool vorla) const {
    // The menu supplies its own holder while its hooks exist. Otherwise the holder is looked up
    // from the character's root by the role's mesh name.
    if (StartMenuHooks* menu = StartMenuHooks::Current()) return menu->MeshHolder(vorla);
    return transform()->root()->Find(vorla ? "VorlaSkinnedMeshRenderer" : "NewToddlerSkinMesh");
}

void SkinScript::EquipSkin() {
    FindMeshes();
    bool vorla = IsVorlaSkin();
    if (vorla) {
        // Without a head mesh for the role there is no character to dress, so the equip stops
        // before it changes materials or parts.
        if (!vorliesSkinMesh) return;
        vorliesSkinMesh->SetMaterial(vorlaskinMat);
        if (vorliesEyesMesh) vorliesEyesMesh->SetMaterial(vorlaEyeMat);
    } else {
        if (!toddlersSkinMesh) return;
        toddlersSkinMesh->SetMaterial(toddlerSkinMat);
        if (toddlersEyesMesh) toddlersEyesMesh->SetMaterial(ToddlerEyeMat);
    }

    Transform* holder = MeshHolder(vorla);
    // The materials are already swapped by now, but the body parts stay as they were.
    if (!holder) {
        Debug::LogError("meshHolder is null");
        if (LobbyManager* lobby = LobbyManager::instance()) lobby->ResetMainMenu();
        return;
    }
    // Everything is hidden first so that nothing of the previous skin remains. After "NinjaSkin",
    // for example, its mesh is in neither default list and would otherwise stay visible.
    for (Transform* child : holder->children()) {
        if (!IsBodyPart(child)) continue;
        child->gameObject()->SetLayer(kBodyPartLayer);
        child->gameObject()->SetActive(false);
    }
    // The defaults come first and the skin's name then adjusts them. "PumpkinHead" on a toddler
    // with all 11 default parts shows them, then hides "Eyes", leaving 10.
    for (const std::string& part : DefaultParts(vorla)) Show(holder, part);

    const std::string& skin = gameObject()->name();
    if (skin == "TavrinelMask" || skin == "PumpkinHead") {
        Hide(holder, "Eyes");
    } else if (skin == "NinjaSkin") {
        HideAllParts(holder);
        for (const char* part : {"Eyes", "Head", "LeftHand", "RightHand", "NinjaSkin"}) Show(holder, part);
    } else if (skin == "VenDollSkin" || skin == "BabyDollSkin" || skin == "HauntedMonkeyDollSkin") {
        // One mesh replaces the whole body, so the holder needs a child with exactly the skin's
        // name; every other body part has just been hidden.
        HideAllParts(holder);
        Show(holder, skin);
    } else {
        Show(holder, "Eyes");
    }
}

}  // namespace kw
