/*
 * Runs the start menu: it glides the camera between poses, pages through the head skins of two
 * characters and throws a prop at the elder when a game starts. The skin methods act on the
 * character chosen by cameraPositionIndex, so it must be set before they are called. Choices are
 * saved as positions in the full skin template, while the menu's own sets may have lost skins, so
 * the two are matched by name. Awake publishes the hooks and settles the unlock keys, Start builds
 * the sets, and FixedUpdate moves the camera while canLerp is on.
 */
#include "frontend/StartMenuScript.h"

#include "online/LobbyManager.h"
#include "online/MenuHooks.h"
#include "platform/core/TypeBuilder.h"
#include "platform/physics/Rigidbody.h"
#include "platform/prefs/PlayerPrefs.h"
#include "platform/ragdoll/RagdollPuppet.h"
#include "platform/render/Camera.h"
#include "platform/scene/SceneLoader.h"
#include "platform/ui/Widgets.h"
#include "online/AudioController.h"
#include "online/SkinScript.h"

#include <algorithm>
#include <cmath>

namespace kw {

namespace {
struct MenuState {
    Handle<StartMenuScript> instance;
};

const char* const kToddlerSkins = "SkinPrefabs/ToddlerHeadSkins";
const char* const kVorlaSkins = "SkinPrefabs/VorlaHeadSkins";
// The video-creator skins: unlocked by the setting, or removed from the menu without it.
const std::vector<std::string> kYoutubeSkins = {"HockeyMaskPrefab", "Morvask", "TavrinelMask"};

// A skin's role follows its set: the elder's set is tagged "Vorla".
bool IsVorlaSkin(Transform* skin) { return skin->parent() && skin->parent()->CompareTag("Vorla"); }
// The full head-skin template of a set's role.
Transform* FullSet(Transform* set) {
    // This is the template itself, read only for its names and order. A null set, or one without
    // the "Vorla" tag, gives the toddler's.
    GameObject* tmpl = Resources::Load(set && set->CompareTag("Vorla") ? kVorlaSkins : kToddlerSkins);
    return tmpl ? tmpl->transform() : nullptr;
}
}  // namespace

void StartMenuScript::Reflect(TypeBuilder<StartMenuScript>& t) {
    t.Field("throwAbles", &StartMenuScript::throwAbles);
    t.Field("fireTransform", &StartMenuScript::fireTransform);
    t.Field("targetTransform", &StartMenuScript::targetTransform);
    t.Field("cam", &StartMenuScript::cam);
    t.Field("moveSpeed", &StartMenuScript::moveSpeed);
    t.Field("rotationSpeed", &StartMenuScript::rotationSpeed);
    t.Field("toddlerLockedSkinHolder", &StartMenuScript::toddlerLockedSkinHolder);
    t.Field("vorlaLockedSkinHolder", &StartMenuScript::vorlaLockedSkinHolder);
    t.Field("toddlerLockedSkinHolderText", &StartMenuScript::toddlerLockedSkinHolderText);
    t.Field("vorlaLockedSkinHolderText", &StartMenuScript::vorlaLockedSkinHolderText);
    t.Field("areSkinsEnable", &StartMenuScript::areSkinsEnable);
    t.Field("youtubeSkins", &StartMenuScript::youtubeSkins);
    t.Field("cameraPositions", &StartMenuScript::cameraPositions);
    t.Field("cameraRotations", &StartMenuScript::cameraRotations);
    t.Field("throwForce", &StartMenuScript::throwForce);
    t.Field("propLifetime", &StartMenuScript::propLifetime);
    t.Field("damageSoundDelay", &StartMenuScript::damageSoundDelay);
    t.Field("toddlerHeadSkinScale", &StartMenuScript::toddlerHeadSkinScale);
    t.Field("vorlaHeadSkinScale", &StartMenuScript::vorlaHeadSkinScale);
    t.Method("CameraLerpToPostition", &StartMenuScript::CameraLerpToPostition);
    t.Method("SyncIndex", &StartMenuScript::SyncIndex);
    t.Method("HeadSkin", &StartMenuScript::HeadSkin);
    t.Method("ThrowAtVorla", &StartMenuScript::ThrowAtVorla);
    t.Method("ClothingSkin", &StartMenuScript::ClothingSkin);
    t.Method("LoadLevel", &StartMenuScript::LoadLevel);
    t.Method("InvokeDamageSound", &StartMenuScript::InvokeDamageSound);
}

StartMenuScript* StartMenuScript::instance() { return World::Current()->Static<MenuState>().instance.get(); }

void StartMenuScript::Awake() {
    auto& s = World::Current()->Static<MenuState>();
    if (!ClaimInstance(s.instance, this)) return;
    FillMenuHooks();
    if (Camera* main = Camera::main()) cameraTR = main->transform();
    // The unlock keys are settled before Start, whose skin removal asks whether a skin is
    // unlocked.
    UnlockDefaultSkin();
    UnlockYoutubeSkins();
}

void StartMenuScript::FillMenuHooks() {
    StartMenuHooks& h = World::Current()->Static<StartMenuHooks>();
    h.owner = this;
    h.CameraLerpToPostition = [this](int i) { CameraLerpToPostition(i); };
    h.HeadSkin = [this](bool next) { HeadSkin(next); };
    h.wasThrown = [this] { return wasThrown; };
    h.ThrowAtVorla = [this] { ThrowAtVorla(); };
    h.areSkinsEnable = [this] { return areSkinsEnable; };
    h.LerpToFirstPose = [this] {
        // Index 0 is the opening pose. Its target is fixed here and does not come from
        // cameraPositions.
        cameraPositionIndex = 0;
        positionToLerpTo = Vector3(2.400001f, 3.915445f, 11.056f);
        rotationToLerpTo = Vector3(10.666f, 0, 0);
        canLerp = true;
        SyncIndex();
    };
    h.MeshHolder = [this](bool vorla) { return vorla ? StartVorla() : StartToddler(); };
}

void StartMenuScript::Start() {
    tr = transform();
    if (!cameraTR)
        if (Camera* main = Camera::main()) cameraTR = main->transform();
    // The elder's puppet lives at the scene's root from now on; it goes when this controller goes.
    if (RagdollPuppet* puppet = GetComponentInChildren<RagdollPuppet>(true)) {
        PM = puppet;
        // Once detached, the puppet no longer goes down with this object, so OnDestroy needs this
        // handle to destroy it.
        puppetRoot_ = puppet->gameObject();
        puppet->transform()->SetParent(nullptr, true);
    }

    struct Role {
        int pose;
        const char* key;
    };
    // The loop borrows cameraPositionIndex to point the skin methods at each role and leaves it at
    // 2. A role without a set is skipped, because EnableHeadSkin would log an error and reset the
    // lobby's menu.
    for (Role role : {Role{1, "ToddlerHeadSkin"}, Role{2, "VorlaHeadSkin"}}) {
        cameraPositionIndex = role.pose;
        MakeHeadSkinSet();
        Transform* set = role.pose == 1 ? toddlerSkins_.get() : vorlaSkins_.get();
        if (!set) continue;
        headIndex = MenuIndex(set, PlayerPrefs::GetInt(role.key, 0));
        EnableHeadSkin(headIndex);
    }

    if (youtubeSkins) {
        PlayerPrefs::SetInt("youtubeSkins", 1);
    } else {
        // This follows the display of the saved skin, so that RemoveSkins can tell whether the
        // skin on show was taken away and needs a replacement.
        for (Transform* set : {toddlerSkins_.get(), vorlaSkins_.get()})
            if (set) RemoveSkins(set, kYoutubeSkins, false);
        PlayerPrefs::SetInt("youtubeSkins", 0);
    }
    PlayerPrefs::Save();

    if (!areSkinsEnable) {
        // Both choices fall back to 0 before the sets are cut down. If the skin on show is then
        // removed, RemoveSkins may store the default skin's own template position instead.
        PlayerPrefs::SetInt("VorlaHeadSkin", 0);
        PlayerPrefs::SetInt("ToddlerHeadSkin", 0);
        PlayerPrefs::Save();
        if (LobbyManager* lobby = LobbyManager::instance())
            if (Transform* button = lobby->transform()->Find("Canvas/LobbyMenuHolder/SkinsButton"))
                button->gameObject()->SetActive(false);
        for (Transform* set : {toddlerSkins_.get(), vorlaSkins_.get()})
            if (set) RemoveSkins(set, {"DefaultSkin"}, true);
    }
}

void StartMenuScript::OnDestroy() {
    auto& s = World::Current()->Static<MenuState>();
    ReleaseInstance(s.instance, this);
    StartMenuHooks::Clear(this);
    if (GameObject* c = cam.get()) Destroy(c);
    if (GameObject* p = puppetRoot_.get()) Destroy(p);
}

void StartMenuScript::UnlockDefaultSkin() {
    // Only a missing key is written, so a value already stored is kept.
    if (!PlayerPrefs::HasKey("DefaultSkin")) PlayerPrefs::SetInt("DefaultSkin", 1);
    PlayerPrefs::Save();
}

void StartMenuScript::UnlockYoutubeSkins() {
    for (const std::string& key : kYoutubeSkins) {
        if (youtubeSkins) {
            if (!PlayerPrefs::HasKey(key)) PlayerPrefs::SetInt(key, 1);
        } else if (PlayerPrefs::HasKey(key)) {
            // The key is deleted rather than set to 0: a later run with the setting on fills only
            // missing keys, so it can unlock the skin again.
            PlayerPrefs::DeleteKey(key);
        }
    }
    PlayerPrefs::Save();
}

void StartMenuScript::MakeHeadSkinSet() {
    bool toddler = cameraPositionIndex == 1;
    // Pose 1 is the toddler and 2 the elder; any other pose builds nothing.
    if (!toddler && cameraPositionIndex != 2) return;
    Transform* headBone = SkinScript::HeadBone(toddler ? StartToddler() : StartVorla());
    if (!headBone) {
        Debug::LogWarning(std::string("The menu ") + (toddler ? "toddler" : "elder") + " has no head bone for its skins");
        return;
    }
    GameObject* set = SkinScript::MakeSet(toddler ? kToddlerSkins : kVorlaSkins, headBone,
                                          toddler ? toddlerHeadSkinScale : vorlaHeadSkinScale);
    (toddler ? toddlerSkins_ : vorlaSkins_) = set ? set->transform() : nullptr;
}

Transform* StartMenuScript::GetSelectedCharacterToSkin() {
    // Any index other than 1 selects the elder's set, the opening pose 0 included. Callers must
    // stop on null, by which time the lobby has been asked to reset its menu.
    Transform* set = cameraPositionIndex == 1 ? toddlerSkins_.get() : vorlaSkins_.get();
    if (set) return set;
    Debug::LogError("Skin holder is null");
    if (LobbyManager* lobby = LobbyManager::instance()) lobby->ResetMainMenu();
    return nullptr;
}

void StartMenuScript::EnableHeadSkin(int index) {
    Transform* set = GetSelectedCharacterToSkin();
    if (!set) return;
    // Hiding all before showing one keeps at most one skin active, which SyncIndex relies on to
    // find the current one. An index out of range leaves the head bare.
    for (Transform* child : set->children()) child->gameObject()->SetActive(false);
    if (index >= 0 && index < set->childCount()) set->GetChild(index)->gameObject()->SetActive(true);
}

void StartMenuScript::ShowLockedNote(Transform* skin, bool locked) {
    auto* script = skin->gameObject()->GetComponent<SkinScript>();
    bool vorla = IsVorlaSkin(skin);
    GameObject* note = (vorla ? vorlaLockedSkinHolder : toddlerLockedSkinHolder).get();
    if (note) note->SetActive(locked);
    // The text is replaced only while the note is on show, so an unlocked skin leaves the old
    // words in the hidden note.
    if (Text* text = (vorla ? vorlaLockedSkinHolderText : toddlerLockedSkinHolderText).get(); text && locked && script)
        text->text = script->howToUnlockString;
}

// Besides answering, this shows or hides the role's locked note. A skin without a SkinScript
// counts as locked; a bad index returns false and leaves the note as it was.
bool StartMenuScript::CheckIfWeHaveThisSkin(int index) {
    Transform* set = GetSelectedCharacterToSkin();
    if (!set || index < 0 || index >= set->childCount()) return false;
    Transform* skin = set->GetChild(index);
    auto* script = skin->gameObject()->GetComponent<SkinScript>();
    bool unlocked = script && script->HasPlayerUnlockedThisSkin();
    ShowLockedNote(skin, !unlocked);
    return unlocked;
}

// Turns a menu skin into its template position by name. With a template of A, B, C, D and B
// removed from the menu, C is second here at index 1 but is stored as 2. A name not in the
// template falls back to the menu position.
int StartMenuScript::StoredIndex(Transform* skin) {
    if (Transform* full = FullSet(skin->parent()))
        for (int i = 0; i < full->childCount(); ++i)
            if (full->GetChild(i)->gameObject()->name() == skin->gameObject()->name()) return i;
    return skin->GetSiblingIndex();
}

// The reverse of StoredIndex: with B removed from A, B, C, D, a stored 2 means C and gives menu
// index 1, while a stored 1 means B, finds no match and gives 0.
int StartMenuScript::MenuIndex(Transform* set, int storedIndex) {
    Transform* full = FullSet(set);
    if (full && storedIndex >= 0 && storedIndex < full->childCount()) {
        const std::string& name = full->GetChild(storedIndex)->gameObject()->name();
        for (int i = 0; i < set->childCount(); ++i)
            if (set->GetChild(i)->gameObject()->name() == name) return i;
    }
    Debug::LogWarning("Stored head skin " + std::to_string(storedIndex) + " is not in " + set->gameObject()->name() +
                      "; showing the first skin");
    return 0;
}

void StartMenuScript::StoreChoice(Transform* skin) {
    // This only sets the value; the caller has to save the preferences afterwards.
    PlayerPrefs::SetInt(IsVorlaSkin(skin) ? "VorlaHeadSkin" : "ToddlerHeadSkin", StoredIndex(skin));
}

void StartMenuScript::RemoveSkins(Transform* set, const std::vector<std::string>& names, bool keepOnly) {
    bool shownGone = false;
    std::vector<GameObject*> gone;
    for (Transform* child : set->children()) {
        bool listed = std::find(names.begin(), names.end(), child->gameObject()->name()) != names.end();
        // With keepOnly false the listed skins are removed; with it true everything except them
        // is. The objects are collected first, since destroying them here would change the
        // children being walked.
        if (listed == keepOnly) continue;
        shownGone = shownGone || child->gameObject()->activeSelf();
        gone.push_back(child->gameObject());
    }
    // Removed at once: the skins are counted and indexed by position from here on.
    for (GameObject* go : gone) world()->DestroyImmediate(go);
    if (!shownGone || set->childCount() == 0) return;
    Transform* first = set->GetChild(0);
    first->gameObject()->SetActive(true);
    // A locked first skin is shown but not stored, so the saved choice stays as it was.
    if (auto* script = first->gameObject()->GetComponent<SkinScript>(); script && script->HasPlayerUnlockedThisSkin())
        StoreChoice(first);
    PlayerPrefs::Save();
}

void StartMenuScript::SyncIndex() {
    Transform* set = GetSelectedCharacterToSkin();
    if (!set) {
        cameraPositionIndex = 1;
        MakeHeadSkinSet();
        cameraPositionIndex = 2;
        MakeHeadSkinSet();
        return;
    }
    for (int i = 0; i < set->childCount(); ++i) {
        if (!set->GetChild(i)->gameObject()->activeSelf()) continue;
        // Paging goes on from the skin actually on show. If that one is locked, the check brings
        // up its note and the last unlocked choice stays stored.
        headIndex = i;
        if (CheckIfWeHaveThisSkin(i)) StoreChoice(set->GetChild(i));
        break;
    }
    PlayerPrefs::Save();
}

void StartMenuScript::HeadSkin(bool next) {
    headIndex += next ? 1 : -1;
    Transform* set = GetSelectedCharacterToSkin();
    if (!set) return;
    // Paging wraps at both ends: with four skins, next from 3 gives 4 and then 0, and back from 0
    // gives -1 and then 3.
    if (headIndex >= set->childCount()) headIndex = 0;
    if (headIndex < 0) headIndex = set->childCount() - 1;
    if (CheckIfWeHaveThisSkin(headIndex)) StoreChoice(set->GetChild(headIndex));
    PlayerPrefs::Save();
    // Locked skins are shown too, so the player can look at them; only the storing above depends
    // on the unlock.
    EnableHeadSkin(headIndex);
}

void StartMenuScript::ClothingSkin(int) {}

void StartMenuScript::LoadLevel(int) {}

namespace {
// Moves towards the target by a fraction of the difference, the difference taken as an angle wrapped
// into -180..180 (the poses lie well within 180 units of each other, so positions move the same way).
float Approach(float current, float target, float fraction) {
    // From 350 to 10 the plain difference is -340, which wraps to +20, so the turn goes the short
    // way: with a fraction of 0.1 the next angle is 352.
    float diff = std::remainder(target - current, 360.0f);
    // Near the end a fraction of the difference falls below the float's resolution: it is taken whole.
    float next = current + diff * fraction;
    return std::fabs(diff) <= 1e-4f || next == current ? current + diff : next;
}
Vector3 Approach(Vector3 c, Vector3 t, float fraction) {
    return {Approach(c.x, t.x, fraction), Approach(c.y, t.y, fraction), Approach(c.z, t.z, fraction)};
}
bool Reached(Vector3 c, Vector3 t) {
    // An angle can arrive a full turn away from its target, such as 370 for 10, so the comparison
    // wraps as well.
    auto d = [](float a, float b) { return std::fabs(std::remainder(b - a, 360.0f)) <= 1e-5f; };
    return d(c.x, t.x) && d(c.y, t.y) && d(c.z, t.z);
}
}  // namespace

void StartMenuScript::CameraLerpToPostition(int i) {
    cameraPositionIndex = i;
    // Both lists must hold the pose, so position and rotation come from the same one. Otherwise
    // the previous target stays in force.
    if (i >= 0 && i <= 2 && static_cast<size_t>(i) < cameraPositions.size() && static_cast<size_t>(i) < cameraRotations.size()) {
        positionToLerpTo = cameraPositions[static_cast<size_t>(i)];
        rotationToLerpTo = cameraRotations[static_cast<size_t>(i)];
    }
    canLerp = true;
    SyncIndex();
}

void StartMenuScript::FixedUpdate() {
    Transform* camera = cameraTR.get();
    if (!canLerp || !camera) return;
    float dt = Time::fixedDeltaTime();
    // Each step covers a share of what is left, so the camera slows as it arrives: with a step of
    // 0.02 s and a speed of 2, 10 units away it moves 0.4, then 0.384. The cap at 1 keeps a high
    // speed from overshooting.
    Vector3 p = Approach(camera->position(), positionToLerpTo, std::min(1.0f, dt * moveSpeed));
    // The angles are kept here: read back from the rotation they could come as another equal triple.
    if (!anglesKept_) angles_ = camera->localEulerAngles();
    anglesKept_ = true;
    Vector3 e = angles_ = Approach(angles_, rotationToLerpTo, std::min(1.0f, dt * rotationSpeed));
    camera->SetPosition(p);
    camera->SetLocalEulerAngles(e);
    if (Reached(p, positionToLerpTo) && Reached(e, rotationToLerpTo)) {
        camera->SetPosition(positionToLerpTo);
        camera->SetLocalEulerAngles(rotationToLerpTo);
        // The kept angles take the exact target too, so the next glide does not start from a value
        // a full turn off.
        angles_ = rotationToLerpTo;
        canLerp = false;
    }
}

void StartMenuScript::ThrowAtVorla() {
    // Set even when the effect below cannot run, so the wasThrown hook reports the start either
    // way.
    wasThrown = true;
    Transform* fire = fireTransform.get();
    Transform* target = targetTransform.get();
    if (throwAbles.empty() || !fire || fire->childCount() == 0 || !target) {
        Debug::LogWarning("The start effect has no prop, launch point or target");
    } else {
        Transform* point = fire->GetChild(Random::Range(0, fire->childCount()));
        GameObject* prop = throwAbles[static_cast<size_t>(Random::Range(0, static_cast<int>(throwAbles.size())))].get();
        if (prop) {
            GameObject* thrown = world()->Instantiate(prop);
            thrown->transform()->SetPositionAndRotation(point->position(), point->rotation());
            thrown->SetActive(true);
            // Acceleration ignores mass, so heavy and light props fly alike. The direction is not
            // normalised, so the push grows with distance: 5 units with a throwForce of 100 give
            // 500.
            if (auto* body = thrown->GetComponent<Rigidbody>())
                body->AddForce((target->position() - point->position()) * throwForce, ForceMode::Acceleration);
            Vector3 aim = target->position() - thrown->transform()->position();
            // A direction of almost zero length gives no rotation to look along, so the prop then
            // keeps that of the launch point.
            if (aim.sqrMagnitude() > 1e-8f) thrown->transform()->SetRotation(Quaternion::LookRotation(aim, Vector3::up()));
            world()->Destroy(thrown, propLifetime);
        }
    }
    if (RagdollPuppet* puppet = PM.get()) puppet->Kill();
    // Drops every pending call of this object, so a second throw within the delay still leads to
    // one damage sound.
    CancelInvoke();
    Invoke("InvokeDamageSound", damageSoundDelay);
}

void StartMenuScript::InvokeDamageSound() {
    if (auto* audio = GetComponent<AudioController>()) audio->PlayTakeDamageAudioClip();
}

// Siblings are the objects beside this one: children of the same parent, or the scene's roots.
static std::vector<Transform*> Siblings(Transform* self) {
    // The list includes the object itself, which does no harm to callers that search it by name.
    std::vector<Transform*> out;
    if (Transform* p = self->parent()) return p->children();
    for (GameObject* go : World::Current()->RootObjects(self->gameObject()->sceneHandle())) out.push_back(go->transform());
    return out;
}

Transform* StartMenuScript::StartToddler() {
    if (startToddler_) return startToddler_.get();
    // Either name will do, and the last match in sibling order is kept for later calls. While
    // nothing matches, each call searches again.
    for (Transform* t : Siblings(transform()))
        if (t->gameObject()->name() == "StartToddler" || t->gameObject()->name() == "NewToddlerSkinMesh") startToddler_ = t;
    return startToddler_.get();
}

Transform* StartMenuScript::StartVorla() {
    if (startVorla_) return startVorla_.get();
    for (Transform* t : Siblings(transform()))
        if (t->gameObject()->name() == "StartVorla") {
            // What is kept is the child that holds the mesh, not StartVorla itself. Without that
            // child the result is null and the next call searches again.
            startVorla_ = t->Find("VorlaSkinnedMeshRenderer");
            break;
        }
    return startVorla_.get();
}

}  // namespace kw
