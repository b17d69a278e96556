// The shipped scenes and templates as the game loads them: every build scene through the scene manager,
// the objects each must hold with their components and button bindings, and what the placed components
// do once the game runs them (stored settings applied, the options menu on Escape, the unlock pop-up, the
// level music, the players' damage sound, the menu's skin, credits and single-player buttons).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "frontend/SceneManagerScript.h"
#include "frontend/StartMenuScript.h"
#include "characters/FallAnimationController.h"
#include "characters/Grab.h"
#include "characters/GrabToddlerScript.h"
#include "characters/SteroidGrabScript.h"
#include "characters/LimbDetection.h"
#include "characters/MyThirdPersonCharacter.h"
#include "characters/MyThirdPersonUserControl.h"
#include "characters/ToddlerPunchScript.h"
#include "characters/VorlaKickingScript.h"
#include "characters/VorlaSprintScript.h"
#include "items/BuffItem.h"
#include "items/Consumable.h"
#include "items/Crossbow.h"
#include "items/BoltStickScript.h"
#include "items/DoorScript.h"
#include "items/HauntedDollSounds.h"
#include "levels/DemonAI.h"
#include "levels/GateTask.h"
#include "levels/PoliceAI.h"
#include "platform/nav/PathAgent.h"
#include "items/CrossbowShoot.h"
#include "items/HarpoonBolt.h"
#include "items/HarpoonGun.h"
#include "items/StabbingScript.h"
#include "online/ItemManagerScript.h"
#include "online/ChatManager.h"
#include "online/GameManager.h"
#include "online/LevelManager.h"
#include "online/LobbyManager.h"
#include "online/NetworkController.h"
#include "online/Player_Network.h"
#include "online/PickUpItemsTask.h"
#include "online/TaskItem.h"
#include "online/TaskManagers.h"
#include "items/BigThrowableObject.h"
#include "items/BreakableObject.h"
#include "items/ItemAudioController.h"
#include "items/ThrowableObject.h"
#include "platform/fx/ParticleSystem.h"
#include "platform/nav/NavMeshSystem.h"
#include "platform/ragdoll/PuppetBehaviours.h"
#include "platform/ragdoll/RagdollPuppet.h"
#include "platform/audio/Audio.h"
#include "platform/anim/Animator.h"
#include "platform/render/Light.h"
#include "platform/core/Application.h"
#include "platform/physics/Physics.h"
#include "platform/physics/Rigidbody.h"
#include "platform/physics/Collider.h"
#include "platform/prefs/PlayerPrefs.h"
#include "platform/input/Input.h"
#include "platform/scene/SceneLoader.h"
#include "platform/ui/Widgets.h"
#include "online/AudioController.h"
#include "online/EscapeMenu.h"
#include "online/SkinEventListener.h"
#include "services/LocalisationSystem.h"
#include "services/TextManager.h"
#include "tests/harness/TestWorld.h"
#include "tests/online/OnlineMatch.h"

namespace kw {
namespace {

// Joins the text of the error lines, so that comparing the result with an empty string prints the
// offending messages when a test fails. Warnings are not included; a test that cares about them
// walks the log itself.
std::string Errors(const Log& log) {
    std::string out;
    for (const LogLine& l : log.lines())
        if (l.level == LogLevel::Error) out += l.text + "\n";
    return out;
}

// An object by its path from a root object, inactive ones included.
GameObject* Obj(const std::string& path) {
    // A path without a slash names a root object: substr(0, npos) is then the whole string, and
    // the root itself is returned below. For "Walls/WallNorth" the root is "Walls" and the rest is
    // looked up from its transform.
    size_t slash = path.find('/');
    GameObject* root = nullptr;
    // Searches the current world, so a World::Scope has to be open. The loop does not stop at the
    // first match: if several roots share the name, the last one in the list is used.
    for (GameObject* go : World::Current()->objects())
        if (go && !go->transform()->parent() && go->name() == path.substr(0, slash)) root = go;
    if (!root || slash == std::string::npos) return root;
    Transform* t = root->transform()->Find(path.substr(slash + 1));
    return t ? t->gameObject() : nullptr;
}

// A fresh peer that loads build scene `index` the way the game does, through the scene manager.
int BuildIndex(const std::string& scene) {
    // A short-lived world is made just to read the build list, and it is gone when the function
    // returns. Callers can therefore open their own ScenePeer on the result without two worlds
    // being open at once.
    test::TestWorld w;
    World::Scope scope(&w.world());
    return w.scenes().buildList().IndexOf(scene);
}

// One peer standing in one build scene. The members are initialised before the constructor's body
// runs, so the world is already current when SceneManager::LoadScene is called there. Scope is
// declared after w and so is destroyed before it, which keeps it from outliving the world it
// refers to.
struct ScenePeer {
    explicit ScenePeer(int index, const std::function<void(PrefsStore&)>& store = {}) {
        // Preferences are written before the scene loads, because the menu's components read them
        // as they start; values stored afterwards would come too late for what the tests check.
        if (store) store(w.store());
        SceneManager::LoadScene(index);
        w.Step(2);
    }
    test::TestWorld w;
    World::Scope scope{&w.world()};
};

// The object at `path` of template `tmpl` ("." the root), checked to exist and to carry `type` (when given).
GameObject* TemplatePart(const char* tmpl, const char* path, const char* type) {
    // The checks here are EXPECT and not ASSERT, since GoogleTest's fatal checks return without a
    // value and this function has to return one. A missing object gives null after recording the
    // failure, while a missing component is recorded and the object is still returned, so callers
    // can go on to inspect it.
    SCOPED_TRACE(std::string(tmpl) + " " + path);
    GameObject* root = Resources::Load(tmpl);
    EXPECT_NE(root, nullptr);
    Transform* at = !root ? nullptr : std::string(path) == "." ? root->transform() : root->transform()->Find(path);
    EXPECT_NE(at, nullptr);
    if (!at) return nullptr;
    if (type) {
        EXPECT_NE(at->gameObject()->GetComponent(type), nullptr) << "lacks " << type;
    }
    return at->gameObject();
}

// One expectation: an object's path from its root and the component types it must carry, by type
// name. An empty component list asks for the object alone. Some tables further down leave scene
// empty, meaning any level or none.
struct Part {
    std::string scene;
    std::string path;
    std::vector<std::string> components;
};

TEST(ShippedContent, EveryBuildSceneLoadsThroughTheSceneManagerWithItsObjects) {
    // Rows are matched by scene name as the loop below goes through the build list, so a row is
    // checked during the turn of the scene it names. Several rows name deep children because
    // scripts look such objects up by path, and renaming a parent breaks them as surely as
    // removing the child.
    const std::vector<Part> parts = {
        {"MainMenu", "NetworkManager", {"NetworkController", "AudioSource"}},
        {"MainMenu", "NetworkManager/LevelCanvas/EscapeMenu", {"EscapeMenu", "TextManager", "Canvas"}},
        {"MainMenu", "NetworkManager/LevelCanvas/EscapeMenu/EscapeMenuHolder/ButtonHolder/KeyBindingsPanel",
         {"KeyboardEventSystem"}},
        {"MainMenu", "NetworkManager/LevelCanvas/EscapeMenu/EscapeMenuHolder/ButtonHolder/LanguageToggle", {"Toggle"}},
        {"MainMenu", "NetworkManager/LevelCanvas/HealthBar/Bar/HealthText", {"Text"}},
        {"MainMenu", "NetworkManager/LevelCanvas/HealthBar/Bar/GreenHealthBar", {"Image"}},
        {"MainMenu", "NetworkManager/LevelCanvas/HealthBar/HealthDropDownText", {"Text"}},
        {"MainMenu", "NetworkManager/LevelCanvas/HealthBar/HealthDropDownStartPosition", {"Text"}},
        {"MainMenu", "SkinEventListener", {"SkinEventListener"}},
        {"MainMenu", "SkinEventListener/SkinPopUpCanvas", {"Canvas"}},
        {"MainMenu", "SceneManager", {"SceneManagerScript"}},
        {"MainMenu", "LobbyManager", {"LobbyManager"}},
        {"MainMenu", "AndroidAdLib", {"AndroidAdLib"}},
        {"MainMenu", "LobbyManager/ChatCanvas", {"ChatManager"}},
        {"MainMenu", "SteamNetworkManager", {"SteamNetworkManager"}},
        {"MainMenu", "StartMenu/StartMenuScript", {"StartMenuScript", "AudioSource", "AudioController"}},
        {"MainMenu", "LobbyManager/Canvas/LobbyMenuHolder/CreditsButton", {"CreditScript", "Button"}},
        {"MatchTestLevel", "GameManager", {"GameManager"}},
        {"MatchTestLevel", "LevelManager", {"NetIdentity"}},
        {"MatchTestLevel", "VorlaTaskManager", {"VorlaTaskManager"}},
        {"MatchTestLevel", "ToddlerTaskManager", {"ToddlerTaskManager"}},
        {"MatchTestLevel", "Floor", {"BoxCollider"}},
        {"MatchTestLevel", "Walls/WallNorth", {"BoxCollider"}},
        {"MatchTestLevel", "Walls/WallSouth", {"BoxCollider"}},
        {"MatchTestLevel", "Walls/WallEast", {"BoxCollider"}},
        {"MatchTestLevel", "Walls/WallWest", {"BoxCollider"}},
        {"MatchTestLevel", "LowBeam", {"BoxCollider"}},
        {"MatchTestLevel", "Ledge", {"BoxCollider"}},
        {"MatchTestLevel", "Ramp", {"BoxCollider"}},
        {"MatchTestLevel", "LockedDoor", {"NetIdentity", "DoorScript", "Animator", "AudioSource", "BoxCollider"}},
        {"MatchTestLevel", "LockedDoor/LockHolder/Lock1", {}},
        {"MatchTestLevel", "DoorKey", {"NetIdentity", "TaskItem", "MeshCollider"}},
        {"MatchTestLevel", "BreakableDoor1", {"DoorScript", "BreakableDoor", "Animator", "BoxCollider"}},
        {"MatchTestLevel", "BreakableDoor1/ObjectPiecesHolder", {"AudioSource"}},
        {"MatchTestLevel", "BreakableDoor1/ObjectPiecesHolder/Piece0", {"Rigidbody", "BoxCollider"}},
        {"MatchTestLevel", "Window1", {"Window", "BoxCollider", "AudioSource"}},
        {"MatchTestLevel", "Window1/NonBrokenWindow", {}},
        {"MatchTestLevel", "Window1/BrokenGlassHolder/Shard0", {"Rigidbody", "BoxCollider"}},
        {"MatchTestLevel", "Cupboard1", {"DoorScript", "Animator", "BoxCollider"}},
        {"MatchTestLevel", "Freezer1", {"DoorScript", "Animator", "BoxCollider"}},
        {"MatchTestLevel", "Freezer1/LockHolder/Lock2", {}},
        {"MatchTestLevel", "Oven1", {"DoorScript", "Animator", "BoxCollider"}},
        {"MatchTestLevel", "PepperSpray1", {"ShootableObject", "NetIdentity", "Rigidbody", "AudioSource"}},
        {"MatchTestLevel", "PepperSpray1/ParticleSystem", {"ParticleSystem"}},
        {"MatchTestLevel", "PepperSpray1/AmmoUI/Fill", {"Image"}},
        {"MatchTestLevel", "Taser1", {"Taser", "NetIdentity", "Rigidbody", "AudioSource"}},
        {"MatchTestLevel", "Taser1/ParticleSystem", {"ParticleSystem"}},
        {"MatchTestLevel", "Taser1/AmmoUI/Fill", {"Image"}},
        {"MatchTestLevel", "Crossbow1", {"Crossbow", "NetIdentity", "Rigidbody", "AudioSource"}},
        {"MatchTestLevel", "Crossbow1/FireTransform", {}},
        {"MatchTestLevel", "LevelManager/Canvas/ReloadPrompt", {"Text"}},
        {"MatchTestLevel", "Grenade1", {"ThrowableObject", "Grenade"}},
        {"MatchTestLevel", "Knife1", {"ThrowableObject", "KnifeScript"}},
        {"MatchTestLevel", "Molotov1", {"ThrowableObject", "BreakableObject"}},
        {"MatchTestLevel", "Molotov1/Molotov", {"Molotov", "AudioSource"}},
        {"MatchTestLevel", "Molotov1/Molotov/Flames", {"ParticleSystem"}},
        {"MatchTestLevel", "Grenade1/Explosion", {"ParticleSystem", "AudioSource"}},
        {"OnlineTestLevel", "GameManager", {"GameManager"}},
        {"MatchTestLevel", "SpawnManager", {"SpawnManager"}},
        {"MatchTestLevel", "SpawnManager/ChestSpawnLocations/ChestSpawn1/Marker", {}},
        {"MatchTestLevel", "SpawnManager/DoorSpawnLocations/DoorSpawn2", {}},
        {"MatchTestLevel", "SpawnManager/Kitchen", {"KitchenSpawner"}},
        {"MatchTestLevel", "SpawnManager/Breakables", {"BreakablesSpawner"}},
        {"MatchTestLevel", "SpawnManager/Halloween", {"HalloweenSpawner"}},
        {"MatchTestLevel", "SpawnManager/Halloween/HauntedDollsSpawnLocations/HauntedDollsSpawn2", {}},
        {"MatchTestLevel", "FireManager", {"FireManager"}},
        {"MatchTestLevel", "FlammableRoom/Curtain6", {"BoxCollider"}},
    };
    // The scene names are read in a block of their own, so the world used for reading is closed
    // before the loop opens the first ScenePeer.
    std::vector<std::string> scenes;
    {
        test::TestWorld w;
        World::Scope scope(&w.world());
        scenes = w.scenes().buildList().scenes;
    }
    // An empty build list would make the loop below run zero times and the test pass without
    // loading a scene.
    ASSERT_FALSE(scenes.empty());
    for (int index = 0; index < static_cast<int>(scenes.size()); ++index) {
        SCOPED_TRACE(scenes[static_cast<size_t>(index)]);
        // Every scene gets a new peer, so objects that survive a scene change cannot stand in for
        // something the next scene ought to hold itself. The constructor has already loaded the
        // scene and stepped twice when the checks begin.
        ScenePeer p(index);
        EXPECT_EQ(SceneManager::GetActiveScene().name, scenes[static_cast<size_t>(index)]);
        EXPECT_EQ(Errors(p.w.log()), "");
        for (const Part& part : parts) {
            if (part.scene != scenes[static_cast<size_t>(index)]) continue;
            GameObject* go = Obj(part.path);
            // A missing object ends the whole test, as its components cannot be asked for. A
            // missing component is only recorded, so one run can list several of them.
            ASSERT_NE(go, nullptr) << part.path;
            for (const std::string& type : part.components)
                EXPECT_NE(go->GetComponent(type), nullptr) << part.path << " lacks " << type;
        }
    }
}

// What a button must call: the type that receives the call, the method's name and the argument
// stored with it. An arg left as Variant() means the row makes no statement about the argument.
struct Binding {
    std::string path;
    std::string type;
    std::string method;
    Variant arg;
};

TEST(ShippedContent, TheMenuButtonsAreBoundToTheirOperations) {
    const std::string menu = "LobbyManager/Canvas/LobbyMenuHolder/";
    const std::vector<Binding> bindings = {
        {menu + "SkinsButton", "LobbyManager", "ViewSkinsButton", 1},
        {menu + "SkinSelectHolder/ToddlerSkinsButton", "LobbyManager", "ViewSkinsButton", 1},
        {menu + "SkinSelectHolder/VorlaSkinsButton", "LobbyManager", "ViewSkinsButton", 2},
        {menu + "SkinSelectHolder/BackToLobbyButton", "LobbyManager", "ViewSkinsButton", 0},
        {menu + "SkinSelectHolder/PreviousSkinButton", "LobbyManager", "SelectNewHeadSkin", 0},
        {menu + "SkinSelectHolder/NextSkinButton", "LobbyManager", "SelectNewHeadSkin", 1},
        {menu + "CreditsButton", "CreditScript", "HyperLink", std::string("https://kettlewisp.example/credits")},
        {menu + "SinglePlayerButton", "LobbyManager", "LoadSinglePlayerLevel", 3},
        {menu + "ExitGameButton", "LobbyManager", "ExitGame", Variant()},
        {"NetworkManager/LevelCanvas/EscapeMenu/EscapeMenuHolder/CloseMenuButton", "EscapeMenu", "DisableEscapeMenu",
         Variant()},
    };
    // Build scene 0 is the main menu, which holds both the lobby canvas and the escape menu these
    // paths start from.
    ScenePeer p(0);
    for (const Binding& b : bindings) {
        SCOPED_TRACE(b.path);
        GameObject* go = Obj(b.path);
        ASSERT_NE(go, nullptr);
        Button* button = go->GetComponent<Button>();
        ASSERT_NE(button, nullptr);
        // Exactly one call is expected. This guards front() below against an empty list, and it
        // also catches a second binding, which would make one click run two operations.
        ASSERT_EQ(button->onClick.bound.size(), 1u);
        const BoundCall& call = button->onClick.bound.front();
        ASSERT_NE(call.target.get(), nullptr);
        ASSERT_NE(call.method, nullptr);
        EXPECT_EQ(call.target->typeName(), b.type);
        EXPECT_EQ(call.method->name, b.method);
        // An empty Variant holds std::monostate, so ExitGame and DisableEscapeMenu skip this
        // comparison. For the skin buttons the argument is the whole difference: 0, 1 and 2 all go
        // to the same ViewSkinsButton.
        if (!std::holds_alternative<std::monostate>(b.arg)) {
            EXPECT_EQ(call.arg, b.arg);
        }
    }
}

TEST(ShippedContent, PlayerTemplatesCarryTheirCharacterComponents) {
    // This local struct hides the TemplatePart function of the same name for the length of the
    // test, so that helper cannot be called in here.
    struct TemplatePart {
        std::string tmpl, path;
        std::vector<std::string> components;
    };
    const std::vector<TemplatePart> parts = {
        {"Players/VorlaPlayer", ".", {"HealthScript", "ConsciousScript", "SpectateScript"}},
        {"Players/ToddlerPlayer", ".", {"ConsciousScript", "SpectateScript"}},
        {"Players/VorlaPlayer", "SpectateCanvas", {"Canvas"}},
        {"Players/ToddlerPlayer", "SpectateCanvas", {"Canvas"}},
        {"Players/VorlaPlayer", "SpectateCanvas/NextPlayerText", {"Text"}},
        {"Players/VorlaPlayer", "SpectateCanvas/PreviousPlayerText", {"Text"}},
        {"Players/VorlaPlayer", "SpectateCanvas/ScrollToZoomText", {"Text"}},
        {"Players/ToddlerPlayer", "SpectateCanvas/NextPlayerText", {"Text"}},
        {"Players/ToddlerPlayer", "SpectateCanvas/PreviousPlayerText", {"Text"}},
        {"Players/ToddlerPlayer", "SpectateCanvas/ScrollToZoomText", {"Text"}},
        {"Players/VorlaPlayer", "VorlaSkinnedMeshRenderer/shoes01Mesh", {"SkinnedMeshRenderer"}},
        {"Players/VorlaPlayer", "VorlaSkinnedMeshRenderer/BootLeft", {"SkinnedMeshRenderer"}},
        {"Players/VorlaPlayer", "VorlaSkinnedMeshRenderer/BootRight", {"SkinnedMeshRenderer"}},
    };
    test::TestWorld w;
    World::Scope scope(&w.world());
    for (const TemplatePart& part : parts) {
        SCOPED_TRACE(part.tmpl + " " + part.path);
        GameObject* tmpl = Resources::Load(part.tmpl);
        ASSERT_NE(tmpl, nullptr);
        // A path of "." stands for the template's root and is handled apart; anything else is
        // looked up below the root.
        Transform* t = part.path == "." ? tmpl->transform() : tmpl->transform()->Find(part.path);
        ASSERT_NE(t, nullptr);
        for (const std::string& type : part.components)
            EXPECT_NE(t->gameObject()->GetComponent(type), nullptr) << "lacks " << type;
    }
    // Hit points belong to the elder alone.
    EXPECT_EQ(Resources::Load("Players/ToddlerPlayer")->GetComponent("HealthScript"), nullptr);
}

// The match test level's health pickup and steel-toe buff, and what the pickups and spectating expect of
// the player templates.
TEST(ShippedContent, PickupsAndTheSpectatorCanvasAreInPlace) {
    {
        // The scene is found by name through BuildIndex, so reordering the build list does not
        // break the test. The assertion on the next line confirms that the wanted scene really
        // became active before its objects are used.
        ScenePeer p(BuildIndex("MatchTestLevel"));
        ASSERT_EQ(SceneManager::GetActiveScene().name, "MatchTestLevel");
        // Each pair couples an object's name with the tag it must carry, and both objects need a
        // network identity and a light beam on top of that.
        for (const auto& [path, tag] : {std::pair<const char*, const char*>{"HealthPickup", "Consumable"},
                                        {"SteelToesBuff", "BuffItem"}}) {
            GameObject* go = Obj(path);
            ASSERT_NE(go, nullptr) << path;
            EXPECT_EQ(go->tag(), tag);
            EXPECT_NE(go->GetComponent("NetIdentity"), nullptr) << path;
            EXPECT_NE(go->transform()->Find("LightBeam"), nullptr) << path;
        }
        auto* consumable = Obj("HealthPickup")->GetComponent<Consumable>();
        ASSERT_NE(consumable, nullptr);
        EXPECT_GT(consumable->health, 0);
        EXPECT_NE(consumable->audioClip, nullptr);
        EXPECT_NE(Obj("HealthPickup/AudioSource")->GetComponent<AudioSource>(), nullptr);
        auto* toes = Obj("SteelToesBuff")->GetComponent<SteelToes>();
        ASSERT_NE(toes, nullptr);
        EXPECT_EQ(toes->kickingPower, 400);
        EXPECT_NE(toes->clip, nullptr);
        // Two elders can play the level.
        int elderMarkers = 0;
        // CompareTag gives a bool, which adds 1 for a marker tagged for the elder and 0 for the
        // others, so the sum is the number of elder start markers.
        for (Transform* t : Obj("StartPositions")->transform()->children()) elderMarkers += t->gameObject()->CompareTag("Vorla");
        EXPECT_EQ(elderMarkers, 2);
    }
    // The spectator parts start switched off on both templates (their components are listed with the
    // templates' character components).
    test::TestWorld w;
    World::Scope scope(&w.world());
    for (const char* name : {"Players/ToddlerPlayer", "Players/VorlaPlayer"}) {
        // These are checks on the stored templates, not on a running player: the component's
        // enabled flag and the canvas's own active flag must both be off, or a freshly spawned
        // player would begin as a spectator.
        EXPECT_FALSE(Resources::Load(name)->GetComponent("SpectateScript")->enabled()) << name;
        EXPECT_FALSE(Resources::Load(name)->transform()->Find("SpectateCanvas")->gameObject()->activeSelf()) << name;
    }
    Transform* mesh = Resources::Load("Players/VorlaPlayer")->transform()->Find("VorlaSkinnedMeshRenderer");
    // The boots and the ordinary shoes are opposite halves of one state: the boots are hidden and
    // the shoes shown until something swaps them.
    for (const char* boot : {"BootLeft", "BootRight"}) EXPECT_FALSE(mesh->Find(boot)->gameObject()->activeSelf()) << boot;
    EXPECT_TRUE(mesh->Find("shoes01Mesh")->gameObject()->activeSelf());
}

// Every throwable kind the game has, as a template and placed in the match test level: its class, the
// parts every item needs (body, collider, sound, highlight, blood), its damage and who may lift it.
TEST(ShippedContent, TheThrowablesCarryTheirPartsAndLieInTheMatchTestLevel) {
    // The two flags are compared in both directions. A kind marked fragile must have a
    // BreakableObject and one not marked must lack it, and damages must agree with both the damage
    // and the knock-out figures being above zero.
    struct Kind {
        std::string tmpl, type;
        bool fragile;
        bool damages;
    };
    const std::vector<Kind> kinds = {
        {"Items/FryingPan", "ThrowableObject", false, true}, {"Items/Bottle", "ThrowableObject", true, true},
        {"Items/Plate", "ThrowableObject", true, true},      {"Items/Knife", "ThrowableObject", false, true},
        {"Items/Grenade", "ThrowableObject", false, true},   {"Items/Television", "BigThrowableObject", false, true},
        {"Items/BaseBallBat", "BaseBallBat", false, false},
    };
    {
        test::TestWorld w;
        World::Scope scope(&w.world());
        // Templates are inspected as Resources::Load returns them, without placing a copy, so the
        // values checked are the ones stored in the template.
        for (const Kind& k : kinds) {
            SCOPED_TRACE(k.tmpl);
            GameObject* tmpl = Resources::Load(k.tmpl);
            ASSERT_NE(tmpl, nullptr);
            EXPECT_EQ(tmpl->tag(), "Interactable");
            for (const char* type : {"NetIdentity", "Rigidbody", "Collider", "AudioSource", "ItemAudioController"})
                EXPECT_NE(tmpl->GetComponent(type), nullptr) << "lacks " << type;
            // The component is fetched by its type name and then cast to ThrowableObject, so the
            // same checks serve the television's BigThrowableObject and the bat's BaseBallBat,
            // which have to derive from it for the cast to succeed.
            auto* item = dynamic_cast<ThrowableObject*>(tmpl->GetComponent(k.type));
            ASSERT_NE(item, nullptr) << "lacks " << k.type;
            EXPECT_EQ(item->maxDamage > 0, k.damages);
            EXPECT_EQ(item->maxKnockOutTimer > 0, k.damages);
            EXPECT_NE(item->bloodParticleEffect.get(), nullptr);
            EXPECT_NE(tmpl->transform()->Find("LightBeam"), nullptr);
            auto* sounds = tmpl->GetComponent<ItemAudioController>();
            // The three conditions are joined by "or" inside EXPECT_FALSE, so one empty clip list
            // is enough to fail the row.
            EXPECT_FALSE(sounds->headImpactClips.empty() || sounds->fleshImpactClips.empty() || sounds->defaultAudioClips.empty());
            auto* fragile = tmpl->GetComponent<BreakableObject>();
            EXPECT_EQ(fragile != nullptr, k.fragile);
            // A breakable kind also needs its pieces: the holder has to exist and have at least
            // one child, and there must be a clip for the moment it breaks.
            if (fragile) {
                Transform* pieces = tmpl->transform()->Find("ObjectPiecesHolder");
                ASSERT_NE(pieces, nullptr);
                EXPECT_GT(pieces->childCount(), 0);
                EXPECT_NE(fragile->breakClip, nullptr);
            }
        }
        // The hands that hold items, and the tag the interaction looks for.
        for (const char* name : {"Players/ToddlerPlayer", "Players/VorlaPlayer"}) {
            auto* ims = Resources::Load(name)->GetComponent<ItemManagerScript>();
            EXPECT_NE(ims->throwingHand.get(), nullptr) << name;
            const auto& tags = ims->listOfInteractableTags;
            EXPECT_NE(std::find(tags.begin(), tags.end(), "Interactable"), tags.end()) << name;
        }
    }
    // The level holds a few of each, registered once the server has spawned them.
    test::OnlineMatch m({"1", "0"});
    // The level has to be chosen before Run, which starts the match with the value it finds here.
    m.level = "MatchTestLevel";
    ASSERT_TRUE(m.Run(2));
    for (int i = 0; i < 2; ++i)
        for (const Kind& k : kinds) {
            // Counts on peer i, since each peer has its own registry. Items are told apart by
            // class and by whether they can break, not by template, so the pan, the knife and the
            // grenade, all plain unbreakable ThrowableObjects, share one tally.
            int placed = m.On(i, [&] {
                int n = 0;
                for (const auto& e : GameManager::itemsList())
                    if (Component* c = e.value.get(); c && c->typeName() == k.type &&
                                                      (c->GetComponent<BreakableObject>() != nullptr) == k.fragile)
                        ++n;
                return n;
            });
            EXPECT_GE(placed, 1) << k.tmpl << " on peer " << i;
        }
}

TEST(ShippedContent, PlayerTemplatesCarryTheirSoundFeedback) {
    test::TestWorld w;
    World::Scope scope(&w.world());
    for (const char* name : {"Players/ToddlerPlayer", "Players/VorlaPlayer"}) {
        SCOPED_TRACE(name);
        GameObject* tmpl = Resources::Load(name);
        ASSERT_NE(tmpl, nullptr);
        auto* audio = tmpl->GetComponent<AudioController>();
        ASSERT_NE(audio, nullptr);
        // The reference must point at the AudioSource on the same template. A source belonging to
        // another object would also be non-null, which is why the two pointers are compared.
        EXPECT_EQ(audio->audioSource.get(), tmpl->GetComponent<AudioSource>());
        EXPECT_FALSE(audio->damageClips.empty());
        // The loop goes over the addresses of the five step lists, which avoids copying them; each
        // surface needs at least one clip.
        for (const auto* steps : {&audio->woodSteps, &audio->grassSteps, &audio->concreteSteps, &audio->carpetSteps,
                                  &audio->metalSteps})
            EXPECT_FALSE(steps->empty());
    }
}

TEST(ShippedContent, PlayerTemplatesCarryTheirFallsGrabsAndRagdollWatchdog) {
    test::TestWorld w;
    World::Scope scope(&w.world());
    // One child and one component per row. The hand paths spell out the bone chain from the
    // ragdoll's root, so a renamed or reparented bone is caught here too.
    struct Row {
        const char* tmpl;
        const char* path;
        const char* type;
    };
    const Row rows[] = {
        {"Players/ToddlerPlayer", ".", "FallAnimationController"},
        {"Players/ToddlerPlayer", ".", "LimbDetection"},
        {"Players/ToddlerPlayer", "Canvas/GreenMaceScreen", "Image"},
        {"Players/ToddlerPlayer", "RagdollRoot/hips/chest/upper_arm_L/forearm_L/hand", "Grab"},
        {"Players/ToddlerPlayer", "RagdollRoot/hips/chest/upper_arm_R/forearm_R/hand", "Grab"},
        {"Players/VorlaPlayer", ".", "FallAnimationController"},
        {"Players/VorlaPlayer", ".", "LimbDetection"},
        {"Players/VorlaPlayer", "FireDetector", "CapsuleCollider"},
        {"Players/VorlaPlayer", "RagdollRoot/hips/chest/upper_arm_L/forearm_L/hand", "Grab"},
        {"Players/VorlaPlayer", "RagdollRoot/hips/chest/upper_arm_R/forearm_R/hand", "Grab"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.tmpl) + " " + r.path + " " + r.type);
        GameObject* tmpl = Resources::Load(r.tmpl);
        ASSERT_NE(tmpl, nullptr);
        Transform* at = std::string(r.path) == "." ? tmpl->transform() : tmpl->transform()->Find(r.path);
        ASSERT_NE(at, nullptr);
        EXPECT_NE(at->gameObject()->GetComponent(r.type), nullptr);
    }
    for (const char* name : {"Players/ToddlerPlayer", "Players/VorlaPlayer"}) {
        SCOPED_TRACE(name);
        GameObject* tmpl = Resources::Load(name);
        // The fall behaviour's end resets the character's fall; the grabs hold on to their own puppet.
        auto* fall = tmpl->transform()->Find("RagdollRoot/Behaviours/Fall")->gameObject()->GetComponent<PuppetFallBehaviour>();
        // One binding is expected, and the two lines below check its target and its method.
        // Together they tie the end of the ragdoll's fall behaviour to ResetFallAnimation on this
        // same player.
        ASSERT_EQ(fall->onEnd.bound.size(), 1u);
        EXPECT_EQ(fall->onEnd.bound.front().target.get(), tmpl->GetComponent<FallAnimationController>());
        EXPECT_EQ(fall->onEnd.bound.front().method->name, "ResetFallAnimation");
        auto* grab = tmpl->transform()->Find("RagdollRoot/hips/chest/upper_arm_R/forearm_R/hand")->gameObject()->GetComponent<Grab>();
        // The grab's holder must be the RagdollPuppet of the same template, since the comparison
        // is with the one found under this root.
        EXPECT_EQ(grab->holderPuppet.get(), tmpl->transform()->Find("RagdollRoot")->gameObject()->GetComponent<RagdollPuppet>());
        EXPECT_NE(grab->puppet.get(), nullptr);
        auto* effects = tmpl->GetComponent<FallAnimationController>();
        ASSERT_EQ(effects->effectAudioClips.size(), 2u);
        for (AudioClip* clip : effects->effectAudioClips) EXPECT_NE(clip, nullptr);
        // Only the local copy watches the ragdolls, so only the owner's relay sends its reports.
        auto* net = tmpl->GetComponent<Player_Network>();
        bool localOnly = false;
        // Walks the list of components that Player_Network holds for disabling and looks for this
        // template's own LimbDetection, comparing pointers. The flag stays true once a match is
        // found.
        for (const auto& h : net->componentsToDisable) localOnly = localOnly || h.get() == tmpl->GetComponent<LimbDetection>();
        EXPECT_TRUE(localOnly);
    }
}

TEST(ShippedContent, PlayerTemplatesWalkByTheirMoverInputAndAnimator) {
    test::TestWorld w;
    World::Scope scope(&w.world());
    struct Row {
        const char* tmpl;
        const char* controller;
        int ragdollLayer;
    };
    // The two characters use different ragdoll layers, 20 and 21. The layer checks at the end of
    // the loop take the number from the row, so each body is tested against its own ragdoll.
    const Row rows[] = {{"Players/ToddlerPlayer", "ToddlerCharacter", 20}, {"Players/VorlaPlayer", "VorlaCharacter", 21}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.tmpl);
        GameObject* tmpl = Resources::Load(r.tmpl);
        ASSERT_NE(tmpl, nullptr);
        for (const char* type : {"MyThirdPersonCharacter", "MyThirdPersonUserControl", "Animator", "NetworkTransform",
                                 "Rigidbody", "CapsuleCollider"})
            EXPECT_NE(tmpl->GetComponent(type), nullptr) << "lacks " << type;
        auto* mover = tmpl->GetComponent<MyThirdPersonCharacter>();
        auto* input = tmpl->GetComponent<MyThirdPersonUserControl>();
        auto* animator = tmpl->GetComponent<Animator>();
        ASSERT_TRUE(mover && input && animator);
        // The keys follow the player's camera; the hub and the mover drive the same animator.
        EXPECT_EQ(input->m_Cam.get(), tmpl->transform()->Find("3rdPersonCamera2"));
        EXPECT_EQ(tmpl->GetComponent<ItemManagerScript>()->animator.get(), animator);
        const RuntimeAnimatorController* ctrl = animator->runtimeAnimatorController().get();
        ASSERT_NE(ctrl, nullptr);
        EXPECT_EQ(ctrl->name, r.controller);
        // FindState and FindParameter give an index, and a negative one means not found, hence the
        // comparisons with zero. Code that plays these states by name depends on the exact
        // spelling, spaces included.
        EXPECT_GE(ctrl->FindState(0, "Grounded Directional"), 0);
        for (const char* param : {"Forward", "Crouch", "OnGround", "Jump", "JumpLeg"})
            EXPECT_GE(ctrl->FindParameter(param), 0) << "no parameter " << param;
        for (const char* state : {"Airborne", "Falling", "Tased", "Maced", "OnFire"})
            EXPECT_GE(ctrl->FindState(0, state), 0) << "no state " << state;
        // The elder's kick launches the toddler from its animation's event.
        if (std::string(r.controller) == "VorlaCharacter") {
            int kick = ctrl->FindState(0, "KickingAnimation");
            ASSERT_GE(kick, 0);
            // An animation event does not hold the function's name but a number, which is an index
            // into the controller's functions list. The name therefore has to be read through
            // ctrl->functions, here and for the bat events below.
            const auto& events = ctrl->layers[0].states[static_cast<size_t>(kick)].events;
            ASSERT_EQ(events.size(), 1u);
            EXPECT_EQ(ctrl->functions[static_cast<size_t>(events[0].function)], "AddKickingForceToToddler");
            // The bat animation closes her hand on the toddler before it swings.
            int bat = ctrl->FindState(0, "BatGrabAndSwing");
            ASSERT_GE(bat, 0);
            const auto& batEvents = ctrl->layers[0].states[static_cast<size_t>(bat)].events;
            // Both the order of the two events and their times are pinned: the grab has to be
            // first in the list and strictly earlier, so that she is holding the toddler when the
            // swing's force is applied.
            ASSERT_EQ(batEvents.size(), 2u);
            EXPECT_EQ(ctrl->functions[static_cast<size_t>(batEvents[0].function)], "GrabToddlerWithBat");
            EXPECT_EQ(ctrl->functions[static_cast<size_t>(batEvents[1].function)], "AddBatSwingForceToToddler");
            EXPECT_LT(batEvents[0].time, batEvents[1].time);
        }
        // The capsule passes through its own ragdoll, which neither the ground ray nor the headroom cast sees.
        for (Transform* bone : {tmpl->transform()->Find("RagdollRoot/hips"), tmpl->transform()->Find("RagdollRoot/hips/thigh_L/shin")}) {
            ASSERT_NE(bone, nullptr);
            EXPECT_EQ(bone->gameObject()->layer(), r.ragdollLayer);
        }
        // The collision table is asked about the pair of layers: body against its own ragdoll must
        // be ignored, while body against layer 0 must still collide. The second check keeps the
        // first from being met by a body that collides with nothing.
        EXPECT_TRUE(Physics::GetIgnoreLayerCollision(tmpl->layer(), r.ragdollLayer));
        EXPECT_FALSE(Physics::GetIgnoreLayerCollision(tmpl->layer(), 0));
        EXPECT_FALSE(mover->groundCheckLayer.Contains(r.ragdollLayer));
        EXPECT_FALSE(mover->IgnorePuppetLayer.Contains(r.ragdollLayer));
        // The ground mask must include layer 0, which the body collides with, as well as leaving
        // out the ragdoll's layer; an empty mask would satisfy the exclusions above and still find
        // no ground.
        EXPECT_TRUE(mover->groundCheckLayer.Contains(0));
        // Only the owner's copy reads keys and moves.
        auto* net = tmpl->GetComponent<Player_Network>();
        int localOnly = 0;
        // Adds 1 for each entry that is the mover or the input component. The sum must be exactly
        // 2, so a missing entry fails, and so does a component listed twice.
        for (const auto& h : net->componentsToDisable)
            localOnly += h.get() == mover || h.get() == input;
        EXPECT_EQ(localOnly, 2);
    }
}

TEST(ShippedContent, TheMenuAppliesTheStoredVolumesAndFilter) {
    // An empty store function means a player who has saved nothing, so the first case shows the
    // defaults: master 0.5, music 0.15, filter off. The second stores 0.3, 0.7 and 1 and expects
    // the same three values back.
    struct Case {
        std::function<void(PrefsStore&)> store;
        float master, music;
        bool filter;
    };
    const std::vector<Case> cases = {
        {{}, 0.5f, 0.15f, false},
        {[](PrefsStore& s) {
             s.SetFloat("MasterVolume", 0.3f);
             s.SetFloat("BackgroundMusicVolume", 0.7f);
             s.SetInt("LanguageFilter", 1);
         },
         0.3f, 0.7f, true},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        ScenePeer p(0, cases[i].store);
        EXPECT_FLOAT_EQ(AudioListener::volume(), cases[i].master);
        // The two volumes live in different places: the master volume on the global listener, the
        // music volume on the AudioSource next to the NetworkController.
        EXPECT_FLOAT_EQ(NetworkController::instance()->GetComponent<AudioSource>()->volume, cases[i].music);
        EXPECT_EQ(TextManager::LanguageFilter(), cases[i].filter);
        auto* toggle = Obj("NetworkManager/LevelCanvas/EscapeMenu/EscapeMenuHolder/ButtonHolder/LanguageToggle")
                           ->GetComponent<Toggle>();
        // The toggle in the options menu must agree with the filter in force; otherwise the player
        // would see one setting while the other applied.
        EXPECT_EQ(toggle->isOn(), cases[i].filter);
    }
}

TEST(ShippedContent, AnUnlockShowsThePopUpAndTheListenerOutlivesTheMenu) {
    ScenePeer p(0);
    SkinEventListener* listener = SkinEventListener::instance();
    ASSERT_NE(listener, nullptr);
    GameObject* popUp = Obj("SkinEventListener/SkinPopUpCanvas");
    ASSERT_NE(popUp, nullptr);
    EXPECT_FALSE(popUp->activeSelf());
    // The unlock does two things at once: it shows the pop-up, which was hidden a line earlier,
    // and it writes 1 to the store so that the skin stays unlocked in later sessions.
    listener->UnlockVenDollSkin();
    EXPECT_TRUE(popUp->activeSelf());
    EXPECT_EQ(p.w.store().GetInt("VenDollSkin"), 1);
    SceneManager::LoadScene("MatchTestLevel");
    p.w.Step(2);
    // The same pointer as before the scene change: the listener was carried over, neither
    // destroyed with the menu nor replaced by a new one.
    EXPECT_EQ(SkinEventListener::instance(), listener);
}

TEST(ShippedContent, TheSkinAndCreditsButtonsWorkAndSinglePlayerSaysItIsNotThere) {
    ScenePeer p(0);
    // Runs the button's bound calls directly, without pointer input or a layout. The path is
    // looked up again at every click, and the object is expected to exist, as the binding test
    // above has established for these buttons.
    auto click = [](const std::string& path) {
        Obj("LobbyManager/Canvas/LobbyMenuHolder/" + path)->GetComponent<Button>()->onClick.Invoke();
    };
    StartMenuScript* menu = StartMenuScript::instance();
    ASSERT_NE(menu, nullptr);
    click("SkinSelectHolder/ToddlerSkinsButton");
    // The camera index is the number the button passes on: 1 for the toddler skins, 2 for the
    // elder's and 0 for the way back to the lobby.
    EXPECT_EQ(menu->cameraPositionIndex, 1);
    // The starting head is read instead of assumed, so the test checks the movement alone: one
    // step forward has to change the index and one step back has to restore it.
    const int before = menu->headIndex;
    click("SkinSelectHolder/NextSkinButton");
    EXPECT_NE(menu->headIndex, before);
    click("SkinSelectHolder/PreviousSkinButton");
    EXPECT_EQ(menu->headIndex, before);
    click("SkinSelectHolder/VorlaSkinsButton");
    EXPECT_EQ(menu->cameraPositionIndex, 2);
    click("SkinSelectHolder/BackToLobbyButton");
    EXPECT_EQ(menu->cameraPositionIndex, 0);

    click("CreditsButton");
    // The application keeps a list of the addresses it was asked to open. Its size is asserted
    // before element 0 is read, and a size of 1 also shows that one click opens the page once.
    ASSERT_EQ(p.w->app().openedUrls.size(), 1u);
    EXPECT_EQ(p.w->app().openedUrls[0], "https://kettlewisp.example/credits");

    // The build list holds no single-player level: the button shows its note and the lobby stays.
    click("SinglePlayerButton");
    EXPECT_TRUE(Obj("LobbyManager/Canvas/LobbyMenuHolder/SinglePlayerButton/UnavailableText")->activeSelf());
    EXPECT_TRUE(p.w.log().Contains("No single-player level at build index 3"));
    // Three seconds of play give a scene change, had one been started, time to happen. The checks
    // that follow then show that the menu scene and its managers are still there.
    p.w.RunFor(3.0f);
    EXPECT_EQ(SceneManager::GetActiveScene().buildIndex, 0);
    EXPECT_NE(LobbyManager::instance(), nullptr);
    EXPECT_NE(NetworkController::instance(), nullptr);
    EXPECT_FALSE(menu->wasThrown);
}

// A released match on the match test level, host toddler and client elder.
struct Released {
    // The roles are given in peer order: peer 0, the host, is "0" and peer 1, the client, is "1".
    // This is the reverse of the throwables test, which hosts as "1".
    test::OnlineMatch m{{"0", "1"}};
    // Returns false when the match does not start or when a peer is not released within the step
    // limit, so the caller can assert on one value. The match stays open in m afterwards for the
    // caller to go on playing.
    bool Run() {
        m.level = "MatchTestLevel";
        if (!m.Run(2)) return false;
        // The lobby's start moves the chat box to its place in the match, which closes its input.
        for (int i = 0; i < 2; ++i) m.On(i, [] { ChatManager::instance()->MoveToInGamePosition(); });
        // Waits until both peers are released, not just the host: the client learns of the release
        // on its own time. The limit of 800 bounds the wait if that does not happen.
        return m.mp.StepUntil(
            [&] {
                // LevelManager::instance() is tested for null first, because this runs from the
                // first step on, when a peer may not have its level manager yet.
                for (int i = 0; i < 2; ++i)
                    if (!m.On(i, [] { return LevelManager::instance() && LevelManager::instance()->released(); }))
                        return false;
                return true;
            },
            800);
    }
};

TEST(ShippedContent, InAMatchEscapeOpensTheOptionsMenuTheMusicPlaysAndDamageSounds) {
    Released r;
    ASSERT_TRUE(r.Run());
    test::OnlineMatch& m = r.m;
    // Each peer is put through the whole check in turn. It has its own input, sound and registry,
    // so pressing Escape on one must not be counted on to open the menu on the other.
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        m.On(i, [&] {
            AudioSource* music = NetworkController::instance()->GetComponent<AudioSource>();
            ASSERT_NE(music->clip, nullptr);
            EXPECT_EQ(music->clip->name, "Level_Music_Loop");
            EXPECT_TRUE(music->isPlaying());
        });
        // The key is pressed, held for one step and released before the next. The game reads input
        // while stepping, so the step between press and release is what lets it see the key;
        // holding it longer could count as further input.
        m.On(i, [] { World::Current()->System<InputSystem>().PressKey(KeyCode::Escape); });
        m.mp.Step(1);
        m.On(i, [] { World::Current()->System<InputSystem>().ReleaseKey(KeyCode::Escape); });
        m.mp.Step(1);
        m.On(i, [] {
            EXPECT_TRUE(EscapeMenu::isEscapeEnabled());
            EXPECT_TRUE(EscapeMenu::instance()->transform()->Find("EscapeMenuHolder")->gameObject()->activeSelf());
            ItemManagerScript* local = GameManager::FindLocalPlayer();
            ASSERT_NE(local, nullptr);
            auto* audio = local->GetComponent<AudioController>();
            ASSERT_NE(audio, nullptr);
            auto& sounds = World::Current()->System<AudioSystem>();
            // Sounds may already have been recorded since the match began, so the count is
            // compared with its value just before the two calls. Both calls happen without a step
            // between them, and together they may add one record only.
            const size_t before = sounds.records.size();
            audio->PlayTakeDamageAudioClip();
            audio->PlayTakeDamageAudioClip();  // within the 2 s cooldown: no second sound
            ASSERT_EQ(sounds.records.size(), before + 1);
            const std::string clip = sounds.records.back().clip;
            // The choice among the damage clips is left open: the recorded name only has to
            // contain the marker that damage clips share.
            EXPECT_TRUE(clip.find("_Damage_") != std::string::npos) << clip;
        });
    }
}

// The task item templates: each kind with its role's beam, its sound child, its colliders and the children
// its kind works on, and each spawnable through the network manager.
TEST(ShippedContent, TaskItemTemplatesCarryTheirKindBeamSoundAndColliders) {
    // What a kind of task item must look like: kind is the exact class, role the tag on its light
    // beam, tag the tag on the item itself, and children the paths its script works on. The key is
    // the one row whose own tag is not TaskObject.
    struct Row {
        const char* tmpl;
        const char* kind;
        const char* role;
        const char* tag;
        std::vector<std::string> children;
    };
    const std::vector<Row> rows = {
        {"Tasks/PillBottle", "TaskItem", "Vorla", "TaskObject", {"Dementia"}},
        {"Tasks/ReadingGlasses", "TaskItem", "Vorla", "TaskObject", {}},
        {"Tasks/Plant", "PlantTaskItem", "Vorla", "TaskObject", {"ProgressHolder/Bar"}},
        {"Tasks/Candle", "CandleTask", "Vorla", "TaskObject", {"CandleLight"}},
        {"Tasks/Lantern", "LanternTask", "Vorla", "TaskObject", {"PointLight"}},
        {"Tasks/CookingTray", "CookingTrayTask", "Vorla", "TaskObject", {"Cookies/Cookie0"}},
        {"Tasks/Toy", "TaskItem", "Toddler", "TaskObject", {}},
        {"Tasks/Key", "TaskItem", "Toddler", "Key", {}},
        {"Tasks/Coffin", "CoffinTaskObject", "Toddler", "TaskObject", {}},
        {"Tasks/Lever", "LeverTask", "Toddler", "TaskObject", {"Gate", "ProgressHolder/Bar"}},
        {"Tasks/Door", "UnlockDoorTask", "Toddler", "TaskObject", {}},
        {"Tasks/OvenCookies", "TaskOvenDelay", "Vorla", "TaskObject", {}},
    };
    // The main menu is loaded because the NetworkController lives there, and its spawnPrefabs list
    // is needed for the last check of each row.
    ScenePeer p(0);
    NetworkController* network = NetworkController::instance();
    ASSERT_NE(network, nullptr);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.tmpl);
        GameObject* tmpl = Resources::Load(row.tmpl);
        ASSERT_NE(tmpl, nullptr);
        auto* item = dynamic_cast<TaskItem*>(tmpl->GetComponent(row.kind));
        ASSERT_NE(item, nullptr);
        // The cast alone would accept a class derived from the wanted one. Comparing the type name
        // pins the exact class, so a plain TaskItem row does not pass with, say, a CandleTask.
        EXPECT_EQ(item->typeName(), row.kind);
        EXPECT_TRUE(tmpl->CompareTag(row.tag));
        EXPECT_NE(tmpl->GetComponent<NetIdentity>(), nullptr);
        // Either kind of collider will do: the key, for example, is expected to carry a mesh
        // collider in the scene tables, while other items may use a box.
        EXPECT_TRUE(tmpl->GetComponent<BoxCollider>() || tmpl->GetComponent<MeshCollider>());
        Transform* beam = tmpl->transform()->Find("LightBeam");
        ASSERT_NE(beam, nullptr);
        EXPECT_TRUE(beam->gameObject()->CompareTag(row.role));
        Transform* audio = tmpl->transform()->Find("AudioSource");
        ASSERT_NE(audio, nullptr);
        EXPECT_NE(audio->gameObject()->GetComponent<AudioSource>(), nullptr);
        // The door plays its own clips on its own source; every other kind has its task sound.
        if (std::string(row.kind) == "UnlockDoorTask") {
            EXPECT_NE(tmpl->GetComponent<AudioSource>(), nullptr);
            EXPECT_NE(tmpl->GetComponent<UnlockDoorTask>()->openingClip, nullptr);
        } else {
            EXPECT_NE(item->audioClip, nullptr);
        }
        for (const std::string& child : row.children) EXPECT_NE(tmpl->transform()->Find(child), nullptr) << child;
        bool spawnable = false;
        // Looks for this very template in the network manager's list by pointer. The server can
        // spawn an item for the clients only if it is registered there.
        for (const Handle<GameObject>& h : network->spawnPrefabs) spawnable |= h.get() == tmpl;
        EXPECT_TRUE(spawnable);
    }
    // Hold-to-fill kinds take time; the lever's gate is its own child; the coffin chooses named endings.
    EXPECT_GT(Resources::Load("Tasks/Plant")->GetComponent<PlantTaskItem>()->maxPickUpDuration, 0.0f);
    // The gate reference must be set on the template; that the lever has a child called Gate is
    // checked by its row above.
    EXPECT_NE(Resources::Load("Tasks/Lever")->GetComponent<LeverTask>()->gate.get(), nullptr);
    EXPECT_EQ(Resources::Load("Tasks/Coffin")->GetComponent<CoffinTaskObject>()->taskEndings,
              (std::vector<std::string>{"TaskCrossbowEnding", "TaskDemonEnding"}));
}

// The match test level's task lists as the sequencers read them: at least three elder tasks, each with a
// spot for every item it spawns and a sentence in each language, pill spots and pills for every interlude,
// and the toddlers' list with its placed items and both endings.
TEST(ShippedContent, TheMatchTestLevelHoldsBothTaskListsWithTheirSpotsAndPills) {
    ScenePeer p(BuildIndex("MatchTestLevel"));
    // Passing true includes inactive objects. Networked scene objects wait inactive until a server
    // spawns them, and no server runs here.
    auto* elder = p.w.world().FindObjectOfType<VorlaTaskManager>(true);
    auto* toddlers = p.w.world().FindObjectOfType<ToddlerTaskManager>(true);
    ASSERT_NE(elder, nullptr);
    ASSERT_NE(toddlers, nullptr);
    // Collects the tasks under one holder in child order, skipping children that are not tasks.
    // The order matters: a toddler task's position in this list is compared with its items'
    // taskIndex further down. A missing holder gives an empty list and no crash.
    auto tasksOf = [](Component* manager, const char* holder) {
        std::vector<PickUpItemsTask*> out;
        if (Transform* list = manager->transform()->Find(holder))
            for (Transform* child : list->children())
                if (auto* task = child->GetComponent<PickUpItemsTask>()) out.push_back(task);
        return out;
    };
    std::vector<PickUpItemsTask*> elderTasks = tasksOf(elder, "VorlaTaskObjects");
    ASSERT_GE(elderTasks.size(), 3u);
    for (PickUpItemsTask* task : elderTasks) {
        SCOPED_TRACE(task->gameObject()->name());
        EXPECT_TRUE(task->IsVorlaTask());
        EXPECT_GT(task->amountOfItemsToCollect, 0);
        Transform* spots = task->transform()->Find("SpawnLocations");
        ASSERT_NE(spots, nullptr);
        // There must be at least as many spots as items to collect, so that each spawned item can
        // have a spot of its own; spare spots are allowed.
        EXPECT_GE(spots->childCount(), task->amountOfItemsToCollect);
        for (Transform* spot : spots->children()) EXPECT_GT(spot->childCount(), 0) << "a spot without its marker";
        ASSERT_FALSE(task->spawnabletaskObjects.empty());
        for (const Handle<GameObject>& h : task->spawnabletaskObjects) {
            ASSERT_TRUE(h);
            TaskItem* item = h->GetComponent<TaskItem>();
            ASSERT_NE(item, nullptr);
            EXPECT_TRUE(item->IsVorlaTaskObject());
        }
        for (int language : {0, 1, 2}) {
            // The sentence depends on the stored language, so the preference is set before each
            // call. Getting back something other than the raw taskInfo field shows that a text was
            // found for that language.
            PlayerPrefs::SetInt("language", language);
            EXPECT_NE(task->GetTaskInfo(), task->taskInfo) << "language " << language;
        }
    }
    Transform* pillSpots = elder->transform()->Find("DementiaSpawnLocations");
    ASSERT_NE(pillSpots, nullptr);
    EXPECT_GE(pillSpots->childCount(), elder->dementiaSpawnAmount);
    ASSERT_TRUE(elder->DementiaMedicationTemplate);
    EXPECT_NE(elder->DementiaMedicationTemplate->transform()->Find("Dementia"), nullptr);
    int placedPills = 0;
    // A pill is recognised by its child named Dementia. This counts the ones that already lie in
    // the level, which add to those the manager will spawn.
    for (TaskItem* item : p.w.world().FindObjectsOfType<TaskItem>(true))
        if (item->transform()->Find("Dementia")) ++placedPills;
    // Spawned and placed pills together must cover the number of elder tasks. With three tasks,
    // for instance, two spawned pills and one lying in the level are enough.
    EXPECT_GE(elder->dementiaSpawnAmount + placedPills, static_cast<int>(elderTasks.size()));
    EXPECT_FALSE(elder->skipDementia);

    std::vector<PickUpItemsTask*> toddlerTasks = tasksOf(toddlers, "ToddlerTaskObjects");
    std::vector<std::string> names;
    for (PickUpItemsTask* task : toddlerTasks) names.push_back(task->gameObject()->name());
    EXPECT_NE(std::find(names.begin(), names.end(), "TaskCrossbowEnding"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "TaskDemonEnding"), names.end());
    for (size_t k = 0; k < toddlerTasks.size(); ++k) {
        PickUpItemsTask* task = toddlerTasks[k];
        SCOPED_TRACE(names[k]);
        EXPECT_FALSE(task->IsVorlaTask());
        // A placed-item task lists its own items, which carry its index; a spawning task has its spots.
        if (task->GetComponent<PickUpToddlerTask>()) {
            EXPECT_GE(static_cast<int>(task->spawnabletaskObjects.size()), task->amountOfItemsToCollect);
            for (const Handle<GameObject>& h : task->spawnabletaskObjects) {
                ASSERT_TRUE(h);
                TaskItem* item = h->GetComponent<TaskItem>();
                ASSERT_NE(item, nullptr);
                EXPECT_FALSE(item->IsVorlaTaskObject());
                // The item's taskIndex must equal the task's place k in the list, since that
                // number is how a picked-up item says which task it belongs to. Reordering the
                // tasks in the scene without renumbering the items breaks this.
                EXPECT_EQ(item->taskIndex, static_cast<int32_t>(k));
            }
        } else {
            Transform* spots = task->transform()->Find("SpawnLocations");
            ASSERT_NE(spots, nullptr);
            EXPECT_GE(spots->childCount(), task->amountOfItemsToCollect);
        }
    }
}

}  // namespace
TEST(ShippedContent, PlayerTemplatesCarryTheirAttacks) {
    test::TestWorld w;
    World::Scope scope(&w.world());
    struct Row {
        const char* tmpl;
        const char* path;
        const char* type;  // nullptr: the child alone
    };
    // A null type asks for the child object alone, as for the camera positions, which are bare
    // transforms. In the other rows the component is looked up by name.
    const Row rows[] = {
        {"Players/VorlaPlayer", ".", "VorlaKickingScript"},
        {"Players/VorlaPlayer", ".", "VorlaSprintScript"},
        {"Players/VorlaPlayer", "Canvas/KickText", "Text"},
        {"Players/VorlaPlayer", "Canvas/NotEnoughEnergyText", "Text"},
        {"Players/VorlaPlayer", "KickingCameraPosition", nullptr},
        {"Players/ToddlerPlayer", ".", "ToddlerPunchScript"},
        {"Players/ToddlerPlayer", "Canvas/PunchText", "Text"},
        {"Players/ToddlerPlayer", "KickingCameraPosition", nullptr},
    };
    // The return value is not needed here, as TemplatePart records its own failures along with the
    // row's names.
    for (const Row& r : rows) TemplatePart(r.tmpl, r.path, r.type);
    // The references the attacks use resolve, and the prompts start hidden.
    GameObject* vorla = Resources::Load("Players/VorlaPlayer");
    auto* kick = vorla->GetComponent<VorlaKickingScript>();
    ASSERT_NE(kick, nullptr);
    // Fatal checks, because the two text references are followed on the next lines; the kick
    // cannot show its prompts without them.
    ASSERT_NE(kick->canKickPopUpText.get(), nullptr);
    ASSERT_NE(kick->notEnoughEnergyText.get(), nullptr);
    EXPECT_FALSE(kick->canKickPopUpText->gameObject()->activeSelf());
    EXPECT_FALSE(kick->notEnoughEnergyText->gameObject()->activeSelf());
    EXPECT_NE(kick->vorlasHandTr.get(), nullptr);
    EXPECT_NE(kick->batSwingAudioClip, nullptr);
    // The tuning values are compared exactly. Changing the balance in the template means changing
    // these numbers too, so that it does not happen unnoticed.
    EXPECT_EQ(kick->kickingRange, 4.0f);
    EXPECT_EQ(kick->kickingCoolDown, 7.0f);
    EXPECT_EQ(vorla->GetComponent<VorlaSprintScript>()->sprintCD, 5.0f);
    auto* punch = Resources::Load("Players/ToddlerPlayer")->GetComponent<ToddlerPunchScript>();
    ASSERT_NE(punch, nullptr);
    ASSERT_NE(punch->interactText.get(), nullptr);
    EXPECT_FALSE(punch->interactText->activeSelf());
    EXPECT_NE(punch->toddlerPunchingAudioClip, nullptr);
    EXPECT_EQ(punch->punchingDuration, 3.0f);
    EXPECT_EQ(punch->punchingCoolDown, 10.0f);
    EXPECT_EQ(punch->knockOutTime, 4.0f);
    EXPECT_GT(punch->punchingRange, 0.0f);
}

// Each door template, placed alone and unlocked, counts the locks its lock holder shows when locked, opens
// and closes through its animator's "Open", and stores items only when it has a storage trigger.
// Whether a ray across the middle of the leaf's solid box where it stood shut meets that box.
bool LeafInItsPlace(DoorScript* door, Vector3 middle, Vector3 across) {
    // The ray starts one length of across before the middle and runs 2 units, ending as far behind
    // it. With the middle at z 0 and across along z it covers -1 to 1. All hits are examined, so a
    // frame standing in front does not hide the leaf, and triggers are left out so that a storage
    // area does not count.
    for (const RaycastHit& hit :
         Physics::RaycastAll(middle - across, across, 2.0f, Physics::kAllLayers, QueryTriggerInteraction::Ignore))
        if (hit.collider && hit.collider->transform() == door->leaf.get()) return true;
    return false;
}

// Every door template counts its locks, opens and closes through its animator, and its leaf swings out
// of the place it shut (the storage trigger of a cupboard staying where it is) and back again.
TEST(ShippedContent, DoorTemplatesCountTheirLocksOpenThroughTheirAnimatorAndSwingTheirLeaf) {
    // The expected number of locks, whether the door has a storage trigger and whether a player
    // can hide inside. The last has a default, so only the closet, the locker and the coffin name
    // it.
    struct DoorTemplate {
        std::string tmpl;
        int locks;
        bool storage;
        bool hidesAPlayer = false;
    };
    const std::vector<DoorTemplate> doors = {
        {"Doors/RoomDoor", 1, false},          {"Doors/Cupboard", 1, true},        {"Doors/Freezer", 2, true},
        {"Doors/Oven", 1, true},               {"Doors/BreakableRoomDoor", 0, false}, {"Doors/MyDoor", 1, false},
        {"Doors/DoubleCupboard", 1, true},     {"Spawns/Closet", 0, false, true},   {"Spawns/Locker", 0, false, true},
        {"Spawns/Coffin", 0, false, true},     {"Spawns/ToddlersCloset", 0, false}, {"Spawns/SecretBookcase", 1, false},
    };
    // The elder, the larger player, as spheres of her capsule's radius up its height.
    const float elderRadius = 0.3f, elderHeight = 1.8f;
    for (const DoorTemplate& d : doors) {
        SCOPED_TRACE(d.tmpl);
        // Every door gets a world to itself, so the rays and overlap tests below can meet nothing
        // but that door.
        test::TestWorld w;
        World::Scope scope(&w.world());
        GameObject* tmpl = Resources::Load(d.tmpl);
        ASSERT_NE(tmpl, nullptr);
        GameObject* go = Instantiate(tmpl);
        w.Step(2);
        auto* door = go->GetComponent<DoorScript>();
        ASSERT_NE(door, nullptr);
        EXPECT_TRUE(go->CompareTag("Door"));
        EXPECT_EQ(door->amountOfLocks, d.locks);
        bool trigger = false;
        for (BoxCollider* box : go->GetComponents<BoxCollider>()) trigger |= box->isTrigger();
        // The flag and the trigger are only useful together: for a storage door both must be
        // there, and for the others at least one must be missing.
        EXPECT_EQ(trigger && door->storesItems, d.storage);
        ASSERT_NE(door->leaf.get(), nullptr);
        EXPECT_TRUE(door->leaf->gameObject()->CompareTag("Door"));
        // The leaf may carry several boxes. The solid one is what blocks the way, so the trigger
        // boxes are skipped and the last solid box found is used for the measurements.
        BoxCollider* leafBox = nullptr;
        for (BoxCollider* box : door->leaf->gameObject()->GetComponents<BoxCollider>())
            if (!box->isTrigger()) leafBox = box;
        ASSERT_NE(leafBox, nullptr);
        // The middle and the direction are fixed in world space while the door is shut. They must
        // not be worked out again later: the leaf would carry them along as it turns, and it would
        // always seem to be in its place.
        Vector3 middle = door->leaf->TransformPoint(leafBox->center());
        Vector3 across = door->leaf->forward();
        // The world positions of the root's trigger boxes before the door moves, kept for
        // comparison once it is open.
        std::vector<Vector3> triggers;
        for (BoxCollider* box : go->GetComponents<BoxCollider>())
            if (box->isTrigger()) triggers.push_back(box->transform()->TransformPoint(box->center()));
        EXPECT_TRUE(LeafInItsPlace(door, middle, across));
        // A hiding place holds a player standing in it behind its shut door without touching it.
        if (d.hidesAPlayer) {
            // Spheres of radius 0.3 are tested from 0.3 m upwards in steps of 0.3 m, so neighbours
            // overlap and leave no gap in the height. Anything whose root is the door itself
            // counts as a touch, be it body, leaf or shelf.
            for (float y = elderRadius; y <= elderHeight - elderRadius; y += elderRadius)
                for (Collider* c : Physics::OverlapSphere(go->transform()->position() + Vector3(0, y, 0), elderRadius))
                    EXPECT_NE(c->transform()->root(), go->transform()) << "at " << y << " m: " << c->gameObject()->name();
        }
        // A locked one opens with its last lock; the elder's use takes one without a key.
        if (door->isLocked) {
            // One use per lock: the freezer, with two, has to be used twice before it is unlocked,
            // and the last use also opens it, as the IsOpen check after the branches shows.
            for (int k = 0; k < d.locks; ++k) {
                // The time since the last use is moved past the cool-down by hand. Without this
                // the uses follow each other without a step between them, and the cool-down would
                // stand in the way.
                door->doorCD = door->useCooldown + 1;
                door->CheckDoor(1, "");
            }
            EXPECT_FALSE(door->isLocked);
        } else {
            door->doorCD = door->useCooldown + 1;
            EXPECT_TRUE(door->CheckDoor(0, ""));
        }
        EXPECT_TRUE(door->IsOpen());
        // The door is logically open at once, but the leaf takes time to turn; 50 steps let the
        // swing finish before its place and angle are measured.
        w.Step(50);
        EXPECT_FALSE(LeafInItsPlace(door, middle, across));
        // DeltaAngle brings the difference into the range from -180 to 180, so an angle read as
        // 270 becomes -90. With the sign removed, a leaf may open to either side as long as it
        // turns by 90 degrees.
        EXPECT_NEAR(std::fabs(Mathf::DeltaAngle(0.0f, door->leaf->localEulerAngles().y)), 90.0f, 0.01f);
        size_t k = 0;
        for (BoxCollider* box : go->GetComponents<BoxCollider>())
            if (box->isTrigger() && d.storage) {
                // k advances through the positions saved earlier. That works because GetComponents
                // is asked the same question both times, so the trigger boxes come in the same
                // order. The storage area must stay put while the leaf swings away.
                EXPECT_LT((box->transform()->TransformPoint(box->center()) - triggers[k++]).magnitude(), 1e-4f);
            }
        door->doorCD = door->useCooldown + 1;
        // The same call that opened the door shuts it again, since using an open door closes it.
        // The cool-down was moved on once more just before.
        EXPECT_TRUE(door->CheckDoor(0, ""));
        EXPECT_FALSE(door->IsOpen());
        w.Step(50);
        EXPECT_TRUE(LeafInItsPlace(door, middle, across));
        EXPECT_EQ(Errors(w.log()), "");
        // Goes further than the error check above: a warning also fails, which catches a template
        // that works but complains about its set-up.
        for (const LogLine& l : w.log().lines()) EXPECT_NE(l.level, LogLevel::Warning) << l.text;
    }
    // A swing that cannot be run (no speed, or a figure that is no number) leaves the leaf shut in place
    // and says so.
    for (float speed : {0.0f, -90.0f, NAN}) {
        test::TestWorld w;
        World::Scope scope(&w.world());
        GameObject* go = Instantiate(Resources::Load("Doors/RoomDoor"));
        auto* door = go->GetComponent<DoorScript>();
        // The speed is changed after the copy is made but before the first step, so the door sees
        // the bad value when it starts up. The three values stand for no movement, movement the
        // wrong way and a value that fails every comparison.
        door->swingSpeed = speed;
        w.Step(2);
        EXPECT_TRUE(w.log().Contains("has an unusable swing")) << speed;
        door->doorCD = door->useCooldown + 1;
        EXPECT_TRUE(door->CheckDoor(0, ""));
        w.Step(50);
        // The door still counts as open: a swing that cannot run takes away the movement, not the
        // state that the rest of the game asks about.
        EXPECT_TRUE(door->IsOpen());
        EXPECT_EQ(go->transform()->rotation(), Quaternion::identity()) << speed;
    }
}

TEST(ShippedContent, WeaponTemplatesCarryTheirAmmunitionSoundsAndBolt) {
    // hasParticle is compared for equality, so the crossbow must not have a ParticleSystem child,
    // just as the spray and the taser must have one.
    struct Row {
        std::string tmpl, type;
        float maxAmmo;
        bool hasParticle;
    };
    const std::vector<Row> rows = {
        {"Items/PepperSpray", "ShootableObject", 3.0f, true},
        {"Items/Taser", "Taser", 3.0f, true},
        {"Items/Crossbow", "Crossbow", 1.0f, false},
    };
    test::TestWorld w;
    World::Scope scope(&w.world());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.tmpl);
        GameObject* tmpl = Resources::Load(row.tmpl);
        ASSERT_NE(tmpl, nullptr);
        // All three weapons are checked through their common base ShootableObject, which holds the
        // ammunition, the effect time and the firing sound.
        auto* weapon = dynamic_cast<ShootableObject*>(tmpl->GetComponent(row.type));
        ASSERT_NE(weapon, nullptr);
        EXPECT_EQ(weapon->maxAmmo, row.maxAmmo);
        EXPECT_GT(weapon->effectDuration, 0.0f);
        EXPECT_NE(weapon->audioClip, nullptr);
        EXPECT_EQ(tmpl->transform()->Find("ParticleSystem") != nullptr, row.hasParticle);
        EXPECT_NE(tmpl->transform()->Find("LightBeam"), nullptr);
        // The cast succeeds for the crossbow alone, so the reload sound, the firing point and the
        // bolt are checked for that row and skipped for the others.
        if (auto* crossbow = dynamic_cast<Crossbow*>(weapon)) {
            EXPECT_NE(crossbow->reloadClip, nullptr);
            EXPECT_NE(crossbow->fireTransform.get(), nullptr);
            GameObject* bolt = crossbow->bolt.get();
            ASSERT_NE(bolt, nullptr);
            auto* stick = bolt->GetComponent<BoltStickScript>();
            ASSERT_NE(stick, nullptr);
            EXPECT_GT(stick->damage, 0.0f);
            // The bolt has a clip list for each kind of surface it can strike, and each must hold
            // something to play.
            for (const auto* clips : {&stick->fleshImpact, &stick->woodImpact, &stick->dirtImpact, &stick->rockImpact})
                EXPECT_FALSE(clips->empty());
            EXPECT_NE(bolt->GetComponent<Rigidbody>(), nullptr);
            EXPECT_EQ(bolt->GetComponent("NetIdentity"), nullptr) << "a bolt is every peer's own object";
        }
    }
    EXPECT_EQ(Errors(w.log()), "");
}

// The level monsters' templates: an ordinary online body driven by its monster component through the
// input component and mover, the path agent and seeker, an animator whose events call the kick (and the
// officer's shot and steps), a ray origin, hips to watch, and a ragdoll on the layer no ray of theirs hits.
// The officer is spawnable (the third level's server spawns it); the demon stands in its level scene.
TEST(ShippedContent, TheLevelMonstersWalkOnTheirPathAgentWithTheirRaysAndRagdoll) {
    // monster names the concrete class, which must derive from LevelMonster; spawnable tells
    // whether the template belongs in the network manager's list.
    struct Row {
        const char* tmpl;
        const char* monster;
        bool spawnable;
    };
    const Row rows[] = {{"Monsters/PoliceOfficer", "PoliceAI", true}, {"Monsters/Demon", "DemonAI", false}};
    ScenePeer p(0);
    // Tells whether a template is in the network manager's spawn list, by pointer. It gives false
    // if there is no NetworkController, which is why the test opens the main menu first.
    auto spawnable = [](GameObject* tmpl) {
        NetworkController* network = NetworkController::instance();
        return network && std::any_of(network->spawnPrefabs.begin(), network->spawnPrefabs.end(),
                                      [&](const Handle<GameObject>& h) { return h.get() == tmpl; });
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.tmpl);
        GameObject* tmpl = Resources::Load(row.tmpl);
        ASSERT_NE(tmpl, nullptr) << "no template";
        EXPECT_TRUE(tmpl->CompareTag("Untagged"));
        auto* monster = dynamic_cast<LevelMonster*>(tmpl->GetComponent(row.monster));
        ASSERT_NE(monster, nullptr);
        for (const char* part : {"NetIdentity", "NetworkTransform", "Rigidbody", "CapsuleCollider", "Animator",
                                 "MyThirdPersonCharacter", "MyThirdPersonUserControl", "AudioSource", "AudioController",
                                 "PathAgent", "PathSeeker"})
            EXPECT_NE(tmpl->GetComponent(part), nullptr) << part;
        ASSERT_NE(monster->rayOrigin.get(), nullptr);
        // The ray origin must sit under the monster's own root, so that it moves along with the
        // body; a reference to some other object would not be caught by the null check.
        EXPECT_TRUE(monster->rayOrigin->IsChildOf(tmpl->transform()));
        ASSERT_NE(monster->PM.get(), nullptr);
        // The officer and the demon keep their attack mask in fields of different names, so it is
        // copied into one variable here and both can share the checks after the branches.
        LayerMask mask;
        if (auto* police = dynamic_cast<PoliceAI*>(monster)) {
            mask = police->policeLayerMask;
            EXPECT_NE(police->gunShotAudioClip, nullptr);
            EXPECT_NE(police->hipMuscle.get(), nullptr);
            EXPECT_NE(police->hipMuscleTarget.get(), nullptr);
            EXPECT_GT(police->bulletDamage, 0.0f);
        } else if (auto* demon = dynamic_cast<DemonAI*>(monster)) {
            mask = demon->demonAttackingLayerMask;
            EXPECT_FALSE(demon->attackAudioCLips.empty());
            EXPECT_FALSE(demon->audioCLips.empty());
            EXPECT_GT(demon->damage, 0.0f);
            EXPECT_GT(demon->maxBiteCD, 0.0f);
        }
        // Its rays pass its own ragdoll and hit the players' bodies.
        for (const Handle<RagdollMuscle>& h : monster->PM->muscles) {
            // Every muscle must exist before its layer is asked for. A layer inside the mask would
            // let the monster's own limbs stop the ray that starts at its body.
            ASSERT_NE(h.get(), nullptr);
            EXPECT_FALSE(mask.Contains(h->gameObject()->layer())) << h->gameObject()->name();
        }
        EXPECT_TRUE(mask.Contains(8));
        // Compared for equality: the officer has to be in the list and the demon must not be.
        EXPECT_EQ(spawnable(tmpl), row.spawnable);
    }
    GameObject* gate = Resources::Load("Tasks/Gate");
    ASSERT_NE(gate, nullptr);
    auto* task = gate->GetComponent<GateTask>();
    ASSERT_NE(task, nullptr);
    EXPECT_NE(task->boxCollider.get(), nullptr);
    EXPECT_NE(task->openingClip, nullptr);
    EXPECT_NE(gate->GetComponent<Animator>(), nullptr);
    EXPECT_TRUE(gate->transform()->Find("LightBeam")->gameObject()->CompareTag("Toddler"));
    EXPECT_EQ(Errors(p.w.log()), "");
}

// The elder's two grabs with what they hold and tear, the toddler's tearable parts and wounds (hidden until a
// tear shows them), the back stab, the insanity lights, the harpoon gun and its grass in the match test
// level, and the crossbow sample's own scene.
TEST(ShippedContent, TheGrabsTheirTearablePartsTheHarpoonAndTheCrossbowSampleAreInPlace) {
    test::TestWorld w;
    World::Scope scope(&w.world());
    // active is the state the part has in the template. Rows with false are prompts and wounds
    // that have to stay hidden until the game shows them.
    struct Row {
        const char* tmpl;
        const char* path;
        const char* type;  // nullptr: the child alone
        bool active;
    };
    const Row rows[] = {
        {"Players/VorlaPlayer", ".", "GrabToddlerScript", true},
        {"Players/VorlaPlayer", ".", "SteroidGrabScript", true},
        {"Players/VorlaPlayer", "Canvas/GrabbingText", "Text", false},
        {"Players/VorlaPlayer", "VorlaSkinnedMeshRenderer/Eyes", "SkinnedMeshRenderer", true},
        {"Players/ToddlerPlayer", ".", "StabbingScript", true},
        {"Players/ToddlerPlayer", "Canvas/GrabbingText", "Text", false},
        {"Players/ToddlerPlayer", "Canvas/StabbingText", "Text", false},
        {"Players/ToddlerPlayer", "KickingCameraPosition", nullptr, true},
        {"Players/ToddlerPlayer", "NewToddlerSkinMesh/LeftArm", "SkinnedMeshRenderer", true},
        {"Players/ToddlerPlayer", "NewToddlerSkinMesh/LeftHand", "SkinnedMeshRenderer", true},
        {"Players/ToddlerPlayer", "NewToddlerSkinMesh/Shoulder", "SkinnedMeshRenderer", true},
        {"Players/ToddlerPlayer", "NewToddlerSkinMesh/Head", "SkinnedMeshRenderer", true},
        {"Players/ToddlerPlayer", "NewToddlerSkinMesh/SkinRoot/spine/chest1/NeckWound", nullptr, false},
        {"Players/ToddlerPlayer", "NewToddlerSkinMesh/SkinRoot/spine/chest1/shoulder_L/ShoulderWound", nullptr, false},
        {"Players/ToddlerPlayer", "NewToddlerSkinMesh/SkinRoot/spine/chest1/shoulder_L/upper_arm_L/ArmWound", nullptr, false},
        {"Items/ToddlerArm", "LeftArm", nullptr, true},
        {"Items/ToddlerShoulder", "Shoulder", nullptr, true},
        {"Items/HarpoonGun", "HarpoonBolt", "HarpoonBolt", true},
    };
    for (const Row& r : rows) {
        // TemplatePart has already recorded a failure when it gives null, so the active state is
        // checked only when there is an object to ask.
        if (GameObject* part = TemplatePart(r.tmpl, r.path, r.type)) {
            EXPECT_EQ(part->activeSelf(), r.active) << r.tmpl << " " << r.path;
        }
    }
    GameObject* vorla = Resources::Load("Players/VorlaPlayer");
    auto* grab = vorla->GetComponent<GrabToddlerScript>();
    ASSERT_NE(grab, nullptr);
    EXPECT_FALSE(grab->isEnabled) << "the level script switches it on";
    // The three pieces that can come off a toddler. Each reference must be set, since a tear has
    // to make a separate object out of it.
    for (Handle<GameObject> piece : {grab->toddlersArmTemplate, grab->toddlersShoulderTemplate, grab->toddlersHeadTemplate})
        EXPECT_NE(piece.get(), nullptr);
    EXPECT_NE(grab->vorlasHandTr.get(), nullptr);
    EXPECT_NE(grab->vorlasHead.get(), nullptr);
    EXPECT_NE(grab->grabText.get(), nullptr);
    EXPECT_NE(grab->creepyBackgroundMusic, nullptr);
    EXPECT_NE(grab->boneSnappingClip, nullptr);
    EXPECT_NE(grab->insanityEyeMat, nullptr);
    EXPECT_EQ(grab->grabCoolDown, 15.0f);
    auto* roids = vorla->GetComponent<SteroidGrabScript>();
    ASSERT_NE(roids, nullptr);
    EXPECT_FALSE(roids->isEnabled);
    ASSERT_NE(roids->steroidAnimController, nullptr);
    // The steroid grab brings its own animator controller. Its name matters, because the event
    // table below loads the controller of that name and checks the grab state in it.
    EXPECT_EQ(roids->steroidAnimController->name, "VorlaSteroidCharacter");
    EXPECT_NE(roids->toddlersHeadTemplate.get(), nullptr);
    EXPECT_NE(roids->vorlasRightHandTr.get(), nullptr);
    EXPECT_EQ(roids->grabCoolDown, 6.0f);
    EXPECT_EQ(roids->roidsHealth, 200.0f);
    // The grab animations carry their events, the level-3 one with the head twitch beside it.
    struct Events {
        const char* controller;
        const char* state;
        std::vector<std::string> functions;
    };
    // The functions are listed in the order the animation calls them. Both controllers have a
    // GrabToddler event, but what follows differs: the first goes on to crack, chomp and release,
    // the second tears in half.
    const Events events[] = {
        {"VorlaCharacter", "GrabToddlerAnimation", {"GrabToddler", "NeckCrack", "PlayChompingAudio", "ReleaseToddler"}},
        {"VorlaSteroidCharacter", "SteroidGrabAnimation", {"GrabToddler", "RipInHalf"}},
    };
    for (const Events& e : events) {
        SCOPED_TRACE(e.controller);
        AnimatorControllerRef c = AnimatorControllers::Load(e.controller);
        ASSERT_NE(c, nullptr);
        EXPECT_GE(c->FindParameter("GrabToddler"), 0);
        // Gathers the event functions of the named state over the layers, turning each event's
        // number into a name through the controller's functions list. Comparing the whole vector
        // checks the names, their order and that there are no extra ones. An absent state leaves
        // it empty and fails.
        std::vector<std::string> found;
        for (const auto& layer : c->layers)
            for (const auto& state : layer.states)
                if (state.name == e.state)
                    for (const auto& ev : state.events) found.push_back(c->functions[static_cast<size_t>(ev.function)]);
        EXPECT_EQ(found, e.functions);
    }
    AnimatorControllerRef level3 = AnimatorControllers::Load("VorlaCharacter");
    // headTwitchLayer is used as an index into the layers, so there must be more layers than its
    // value before the state is looked for on it.
    ASSERT_GT(static_cast<int>(level3->layers.size()), grab->headTwitchLayer);
    EXPECT_GE(level3->FindState(grab->headTwitchLayer, "Head Twitch"), 0);

    // The match test level: the lights the insanity ramp dims, the harpoon gun and the grass it aims at.
    ASSERT_TRUE(w.scenes().LoadSceneNow("MatchTestLevel"));
    w.Step(2);
    int directional = 0, points = 0;
    for (Light* light : FindObjectsOfType<Light>()) {
        // Lights are told apart by object name, and each comparison adds 0 or 1. Exactly one
        // directional light is allowed, while there may be more than two point lights.
        directional += light->gameObject()->name() == "Directional Light";
        points += light->gameObject()->name() == "Point Light";
    }
    EXPECT_EQ(directional, 1);
    EXPECT_GE(points, 2);
    // Networked scene objects wait inactive for the server's spawn.
    EXPECT_FALSE(FindObjectsOfType<HarpoonGun>(true).empty());
    EXPECT_FALSE(GameObject::FindGameObjectsWithTag("Grass").empty());
    // The crossbow sample's scene.
    ASSERT_TRUE(w.scenes().LoadSceneNow("FirstPersonCrossbow"));
    w.Step(2);
    auto bows = FindObjectsOfType<CrossbowShoot>();
    // Must be exactly one, and is checked before bows[0] is used below.
    ASSERT_EQ(bows.size(), 1u);
    EXPECT_NE(bows[0]->projectile.get(), nullptr);
    EXPECT_NE(bows[0]->crossbow.get(), nullptr);
    // The log has been filling since the test began, so this covers the templates and both scenes
    // loaded here.
    EXPECT_EQ(Errors(w.log()), "");
}

}  // namespace kw

namespace kw {
namespace {

TEST(ShippedContent, ThePopulationFireAndDollTemplatesCarryTheirParts) {
    // The first string is the template; in the Part, scene is left empty and an empty path means
    // the template's root. A template can appear several times, once per child to be checked.
    const std::vector<std::pair<std::string, Part>> parts = {
        {"Items/Fire", {"", "", {"NetIdentity", "FireConsequence", "SphereCollider"}}},
        {"Items/FireExtinguisher", {"", "", {"NetIdentity", "FireExtinguisher", "Rigidbody", "AudioSource"}}},
        {"Items/FireExtinguisher", {"", "Fire_Extinguisher_Particle_Effect", {"ParticleSystem", "FireExtinguisherCollision"}}},
        {"Items/HauntedDoll", {"", "", {"NetIdentity", "HauntedDollScript", "RandomItemGenerator", "BoxCollider"}}},
        {"Items/HauntedDoll", {"", "WorldSpaceCanvas/DisplayText", {"Text"}}},
        {"Items/HauntedDoll", {"", "RandomItemHolder/CrossbowDisplay", {}}},
        {"Items/HauntedDoll", {"", "LerpToPos", {}}},
        {"Items/HauntedDoll", {"", "LerpToTarget", {}}},
        {"Items/HauntedDoll", {"", "ItemHolderStartPosition", {}}},
        {"Doors/MyDoor", {"", "", {"NetIdentity", "DoorScript", "Animator"}}},
        {"Spawns/Chest", {"", "", {"NetIdentity", "BoxCollider"}}},
        {"Spawns/BigChest", {"", "", {"NetIdentity", "BoxCollider"}}},
        {"Spawns/DoorKey", {"", "", {"NetIdentity", "TaskItem", "MeshCollider"}}},
        {"Spawns/TikiTorch", {"", "Tiki", {}}},
        {"Spawns/Rock", {"", "", {"NetIdentity", "ThrowableObject", "Rigidbody"}}},
        {"Spawns/Chair", {"", "", {"NetIdentity", "BigThrowableObject"}}},
        {"Spawns/GlassCup", {"", "", {"NetIdentity", "ThrowableObject"}}},
        {"Players/VorlaPlayer", {"", "FireDetector", {"FireDetector", "CapsuleCollider", "AudioSource"}}},
    };
    test::TestWorld w;
    for (const auto& [path, part] : parts) {
        SCOPED_TRACE(path + " " + part.path);
        GameObject* t = Resources::Load(path);
        ASSERT_NE(t, nullptr);
        Transform* at = part.path.empty() ? t->transform() : t->transform()->Find(part.path);
        ASSERT_NE(at, nullptr);
        for (const std::string& type : part.components) EXPECT_NE(at->gameObject()->GetComponent(type), nullptr) << type;
    }
    // The spray collides with what is put out: the fire's layer, its trigger included.
    GameObject* fire = Resources::Load("Items/Fire");
    // The number ties this to the spray: the fire has to lie on layer 19, and the mask of the
    // extinguisher's particles must contain 19. Moving one without the other would leave fires
    // that cannot be put out.
    EXPECT_EQ(fire->layer(), 19);
    EXPECT_EQ(fire->tag(), "Fire");
    auto* spray = Resources::Load("Items/FireExtinguisher")->transform()->Find("Fire_Extinguisher_Particle_Effect")->gameObject()->GetComponent<ParticleSystem>();
    // All three settings are needed at once: collision switched on, triggers included and the
    // fire's layer in the mask. The combined check fails if one is missing.
    EXPECT_TRUE(spray->collisionEnabled && spray->collidesWithTriggers && spray->collidesWith.Contains(19));
    EXPECT_EQ(Resources::Load("Items/HauntedDoll")->tag(), "HauntedDoll");
    EXPECT_EQ(Errors(w.log()), "");
}

}  // namespace

namespace {

// The five online level scenes (written by scripts/make_levels.py): the objects their scripts and the
// match rely on, spawn groups whose locations each carry their marker, task lists with enough spots,
// flammable furniture, and a navigation mesh on which the elder's start reaches every part of every floor
// (upstairs and downstairs by the stairs) but the rooms behind a task door or a closed gate.
TEST(ShippedContent, TheLevelScenesAreHousesWithTheirNamedObjects) {
    const std::vector<Part> parts = {
        {"Level1", "LevelManager", {"NetIdentity", "Level1Script"}},
        {"Level1", "LevelManager/Canvas/OptionalTask", {"Text"}},
        {"Level1", "House/Garage/Floor", {"BoxCollider"}},
        {"Level1", "House/Stairs/HallStairs", {"BoxCollider"}},
        {"Level1", "SecretRoomDoor", {"UnlockDoorTask", "NetIdentity"}},
        {"Level1", "SpawnManager/SecretDoorBookCaseSpawnLocations/SecretBookcase", {}},
        {"Level2", "LevelManager", {"NetIdentity", "Level2Script"}},
        {"Level2", "House/Basement/Floor", {"BoxCollider"}},
        {"Level2", "House/Stairs/BasementStairs", {"BoxCollider"}},
        {"Level2", "BoilerRoomDoor", {"DoorScript"}},
        {"Level3", "LevelManager", {"NetIdentity", "Level3Script"}},
        {"Level3", "LevelManager/Canvas/PoliceEta", {"Text"}},
        {"Level3", "LevelManager/Canvas/Timer", {"Text"}},
        {"Level3", "LevelManager/Canvas/BleedOutTimer", {"Text"}},
        {"Level3", "LevelManager/Canvas/BleedOutText", {"Text"}},
        {"Level3", "LevelManager/Canvas/PressCToCrouchText", {"Text"}},
        {"Level3", "LevelManager/PoliceSpawnPoints/PoliceSpawn1", {}},
        {"Level3", "LevelManager/PoliceSpawnPoints/PoliceSpawn2", {}},
        {"Level3", "Gate", {"NetIdentity", "GateTask", "Animator", "AudioSource", "Rigidbody"}},
        {"Level3", "Gate/Blocker", {"BoxCollider"}},
        {"Level3", "Gate/LightBeam", {}},
        {"Level3", "Phone", {"TaskItem"}},
        {"Level3", "FrontDoor", {"BreakableDoor"}},
        {"Level3", "House/Street/Floor", {"BoxCollider"}},
        {"Level3", "FireManager", {"FireManager"}},
        {"Level4", "LevelManager", {"NetIdentity", "Level4Script"}},
        {"Level4", "LevelManager/Canvas/OvenPanel/OvenTimer", {"Text"}},
        {"Level4", "Pedestal", {"BoxCollider"}},
        {"Level4", "CryptGate/LeftDoor", {"BoxCollider"}},
        {"Level4", "CryptGate/RightDoor", {"BoxCollider"}},
        {"Level4", "VerticalGate", {"Animator", "AudioSource"}},
        {"Level4", "Demon", {"DemonAI", "PathAgent", "NetIdentity"}},
        {"Level4", "House/DemonPen/Floor", {"BoxCollider"}},
        {"Level4", "BedroomDoor", {"BreakableDoor"}},
        {"Level4", "PantryDoor", {"BreakableDoor"}},
        {"Level4", "FireManager", {"FireManager"}},
        {"Level1", "FireManager", {"FireManager"}},
        {"Level2", "FireManager", {"FireManager"}},
        {"Level5", "FireManager", {"FireManager"}},
        {"Level4", "VorlaTaskManager/VorlaTaskObjects/TaskTakeOutTheCookies/SpawnLocations", {}},
        {"Level4", "CryptDoor", {"UnlockDoorTask"}},
        {"Level4", "SpawnManager/HalloweenSpawner/HauntedDollsSpawnLocations/DollLocation1/Marker", {}},
        {"Level4", "SpawnManager/CoffinSpawnLocations/CoffinLocation1/Marker", {}},
        {"Level5", "LevelManager", {"NetIdentity", "Level5Script"}},
        {"Level5", "VorlaTaskManager/VorlaTaskObjects/TaskTakeTheRoids", {"PickUpItemsTask"}},
        {"Level5", "House/Gym/Floor", {"BoxCollider"}},
    };
    // In every level.
    const std::vector<Part> shared = {
        {"", "GameManager", {"GameManager"}},
        {"", "VorlaTaskManager", {"NetIdentity", "VorlaTaskManager"}},
        {"", "ToddlerTaskManager", {"NetIdentity", "ToddlerTaskManager"}},
        {"", "StartPositions/ToddlerStart1", {"NetworkStartPosition"}},
        {"", "StartPositions/VorlaStart1", {"NetworkStartPosition"}},
        {"", "Lights", {"SceneRenderSettings"}},
        {"", "Lights/KitchenLight", {"Light"}},
        {"", "Flammables", {}},
        {"", "KitchenDoor", {"DoorScript", "Animator"}},
        {"", "Window1", {"Window"}},
        {"", "Cupboard1", {"DoorScript"}},
        {"", "Freezer1", {"DoorScript"}},
        {"", "Oven1", {"DoorScript"}},
        {"", "HealthPickup1", {"Consumable"}},
        {"", "SpawnManager/KitchenSpawner/FreezerDoorSpawnLocations/Top", {}},
        {"", "SpawnManager/KitchenSpawner/OvenDoorSpawnLocations/Top", {}},
        {"", "SpawnManager/BreakablesSpawner/PlateSpawnLocations", {}},
        {"", "SpawnManager/ToddlersDoor", {}},
    };
    // Holder paths below SpawnManager that every level must have. Most are direct children, while
    // the kitchen and breakables groups sit one level deeper under their own spawner.
    const std::vector<std::string> groups = {
        "CabinetSpawnLocations", "ChairSpawnLocations", "OfficeChairSpawnLocations", "LampSpawnLocations",
        "SingleCouchSpawnLocations", "TVSpawnLocations", "SpeakerSpawnLocations", "BuffedItemsSpawnLocations",
        "ChestSpawnLocations", "BigChestSpawnLocations", "ClosetSpawnLocations", "LockerSpawnLocations",
        "VorlasItemsSpawnLocations", "KeySpawnLocations", "HealthSpawnLocations", "TikiSpawnLocations",
        "FireExtinguisherSpawnLocations", "RocksSpawnLocations", "KitchenSpawner/CupboardDoorSpawnLocations",
        "KitchenSpawner/KitchenSpawnPoints", "KitchenSpawner/SingleCupboardsSpawnLocations",
        "KitchenSpawner/DoubleCupboardsSpawnLocations", "BreakablesSpawner/BeerBottlesSpawnLocations",
        "BreakablesSpawner/GlassCupSpawnLocations", "BreakablesSpawner/VaseSpawnLocations",
        "BreakablesSpawner/PlateSpawnLocations"};
    for (int n = 1; n <= 5; ++n) {
        std::string level = "Level" + std::to_string(n);
        SCOPED_TRACE(level);
        // One peer per level, with the scene loaded alone and no server running, so this looks at
        // the scene as it is stored. The test with a full match follows further down.
        ScenePeer p(BuildIndex(level));
        ASSERT_EQ(SceneManager::GetActiveScene().name, level);
        EXPECT_EQ(Errors(p.w.log()), "");
        // The two tables are visited through pointers to avoid copying them. Rows for other levels
        // are skipped, and rows with an empty scene apply to each of the five.
        for (const std::vector<Part>* list : {&parts, &shared})
            for (const Part& part : *list) {
                if (!part.scene.empty() && part.scene != level) continue;
                GameObject* go = Obj(part.path);
                ASSERT_NE(go, nullptr) << part.path;
                for (const std::string& type : part.components)
                    EXPECT_NE(go->GetComponent(type), nullptr) << part.path << " lacks " << type;
            }
        for (const std::string& group : groups) {
            GameObject* holder = Obj("SpawnManager/" + group);
            ASSERT_NE(holder, nullptr) << group;
            // A holder without locations would spawn nothing and cause no error of its own, so
            // emptiness is checked here. Each location's first child must be the Marker, by
            // position as well as by name.
            EXPECT_GT(holder->transform()->childCount(), 0) << group;
            for (Transform* location : holder->transform()->children())
                EXPECT_TRUE(location->childCount() > 0 && location->GetChild(0)->name() == "Marker")
                    << group << "/" << location->name();
        }
        // Each task has the spots for its items; the interlude has its pill spots; each toddler task names
        // items that lie in the level.
        auto* elder = p.w.world().FindObjectOfType<VorlaTaskManager>(true);
        // The spots for the pills have to be at least as many as the pills the manager spawns.
        Transform* pills = elder->transform()->Find("DementiaSpawnLocations");
        ASSERT_NE(pills, nullptr);
        EXPECT_GE(pills->childCount(), elder->dementiaSpawnAmount);
        for (PickUpItemsTask* task : p.w.world().FindObjectsOfType<PickUpItemsTask>(true)) {
            SCOPED_TRACE(task->gameObject()->name());
            EXPECT_GT(task->amountOfItemsToCollect, 0);
            // The presence of SpawnLocations decides which kind of task this is. A spawning task
            // may have spare spots, but a task with placed items must list exactly as many as it
            // asks for: one fewer could not be finished.
            if (Transform* spots = task->transform()->Find("SpawnLocations")) {
                EXPECT_GE(spots->childCount(), task->amountOfItemsToCollect);
                for (const Handle<GameObject>& t : task->spawnabletaskObjects) EXPECT_NE(t.get(), nullptr);
            } else {
                EXPECT_EQ(static_cast<int>(task->spawnabletaskObjects.size()), task->amountOfItemsToCollect);
                for (const Handle<GameObject>& item : task->spawnabletaskObjects) {
                    ASSERT_NE(item.get(), nullptr);
                    EXPECT_NE(item->GetComponent<TaskItem>(), nullptr) << item->name();
                }
            }
        }
        // Fire spreads to untagged objects with no children on the flammable layer.
        GameObject* flammables = Obj("Flammables");
        // The count is checked along with the pieces themselves, because a loop over an empty
        // holder would approve it.
        EXPECT_GE(flammables->transform()->childCount(), 4);
        for (Transform* piece : flammables->transform()->children()) {
            EXPECT_EQ(piece->gameObject()->layer(), 12) << piece->name();
            EXPECT_EQ(piece->childCount(), 0) << piece->name();
            EXPECT_TRUE(piece->gameObject()->CompareTag("Untagged")) << piece->name();
            EXPECT_NE(piece->GetComponent<Collider>(), nullptr) << piece->name();
        }
        // The mesh: from the first start of each side to the other's and to the middle of every room.
        NavMeshSystem& nav = p.w.world().System<NavMeshSystem>();
        // The mesh is built from the loaded scene here and has to exist before mesh() is asked for
        // it. It is rebuilt for each level, since every level has its own peer.
        ASSERT_TRUE(nav.BuildFromScene());
        const NavMesh* mesh = nav.mesh();
        Vector3 toddler = Obj("StartPositions/ToddlerStart1")->transform()->position();
        Vector3 vorla = Obj("StartPositions/VorlaStart1")->transform()->position();
        NavPath path;
        // Two separate questions: whether FindPath gives a path at all, and whether that path is
        // complete. A path can be found and still stop short of its goal.
        ASSERT_TRUE(mesh->FindPath(toddler, vorla, path));
        EXPECT_TRUE(path.complete);
        // The secret room and the crypt lie behind a task door or a closed gate.
        for (Transform* room : Obj("House")->transform()->children()) {
            const std::string& name = room->name();
            // Walls and Stairs are holders for parts of the house and not rooms to walk to. The
            // other two are the closed-off rooms.
            if (name == "Walls" || name == "Stairs" || name == "SecretRoom" || name == "Crypt") continue;
            for (Transform* floor : room->children()) {
                SCOPED_TRACE(name + "/" + floor->name());
                NavPath to;
                // The target is lifted 0.1 m above the position of the floor object, so the query
                // starts from just over it. The search always begins at the elder's start, so each
                // room is tested for her reach.
                ASSERT_TRUE(mesh->FindPath(vorla, floor->position() + Vector3(0, 0.1f, 0), to));
                // back() on an empty vector is undefined, so a path without corners reports the
                // origin. The end point appears in the failure message and shows where the way is
                // blocked.
                Vector3 end = to.corners.empty() ? Vector3() : to.corners.back();
                EXPECT_TRUE(to.complete) << "the path ends at " << end.x << ", " << end.y << ", " << end.z;
            }
        }
    }
}

// Each doll model: its animator has every state its sound script listens for, its source waits for the
// script, and the script has a clip for each of its steps.
TEST(ShippedContent, DollModelsCarryTheirSoundParts) {
    // The expected script class, its number of clips and the animator states it listens for. The
    // baby doll is the one model that sits in a child of its template; the others are templates
    // themselves.
    struct Model {
        std::string tmpl;
        std::string child;  // the model within the template, or "" for the template itself
        std::string script;
        size_t clips;
        std::vector<std::string> states;
    };
    const std::vector<Model> models = {
        {"Items/HauntedDoll", "HauntedBabyDoll", "HauntedBabyDoll", 2, {"Bug", "HeadBug"}},
        {"Items/DollModels/HauntedDemonicDoll", "", "HauntedDemonicDoll", 5,
         {"Look right", "Return", "Subtle Laugh", "Look left", "Return from look left", "Seek", "Creepy Movement"}},
        {"Items/DollModels/HauntedHalloweenDoll", "", "HauntedHalloweenDoll", 3,
         {"Left Turn - laugh 0", "CL", "CL1", "CL2", "CL3", "Right Turn - laugh"}},
        {"Items/DollModels/HauntedJackInTheBoxDoll", "", "HauntedJackInTheBoxDoll", 5,
         {"Box Handle", "Char - Seek", "Char / Box - End"}},
        {"Items/DollModels/HauntedLaughingDoll", "", "HauntedLaughingDoll", 4, {"Swinging", "Swinging 0", "Swinging 1"}},
        {"Items/DollModels/HauntedMonkeyDoll", "", "HauntedMonkeyDoll", 3, {"Breath"}},
        {"Items/DollModels/HauntedVentriloquistDoll", "", "HauntedVentriloquistDoll", 4,
         {"Creepiness#1 PART 1", "Creepiness2", "STAND UP", "Creepiness#3"}},
    };
    for (const Model& m : models) {
        SCOPED_TRACE(m.tmpl);
        test::TestWorld w;
        World::Scope scope(&w.world());
        GameObject* tmpl = Resources::Load(m.tmpl);
        ASSERT_NE(tmpl, nullptr);
        Transform* model = m.child.empty() ? tmpl->transform() : tmpl->transform()->Find(m.child);
        ASSERT_NE(model, nullptr);
        // The scripts are seven different classes; the cast to HauntedDollSound gives access to
        // the sounds list they share.
        auto* script = dynamic_cast<HauntedDollSound*>(model->gameObject()->GetComponent(m.script));
        ASSERT_NE(script, nullptr);
        // The count must match exactly, since the script has a clip for each of its steps. A null
        // entry would also be a silent step, hence the loop on the next line.
        EXPECT_EQ(script->sounds.size(), m.clips);
        for (AudioClip* clip : script->sounds) EXPECT_NE(clip, nullptr);
        auto* source = model->GetComponent<AudioSource>();
        ASSERT_NE(source, nullptr);
        // With playOnAwake set, the source would sound as soon as the doll appears, before its
        // script has chosen a clip.
        EXPECT_FALSE(source->playOnAwake);
        auto* animator = model->GetComponent<Animator>();
        ASSERT_NE(animator, nullptr);
        // States are asked for by the hash of their name on layer 0, so a change of case or a
        // missing space counts as a missing state.
        for (const std::string& state : m.states)
            EXPECT_TRUE(animator->HasState(0, Animator::StringToHash(state))) << state;
    }
}

}  // namespace
}  // namespace kw

namespace kw {
namespace {

// The spawned door standing at `location` on the current peer, or null.
DoorScript* DoorAt(GameObject* location) {
    // Callers pass the result of a look-up straight in, so a location that was not found gives no
    // door and no crash.
    if (!location) return nullptr;
    // Searches the registry's door table and not the scene, so a door has to be both standing
    // there and registered on this peer. It matches by position within 1 cm, because a spawned
    // door is named after its key and says nothing about its location.
    for (const auto& e : GameManager::doorList())
        if (e.value && (e.value->transform()->position() - location->transform()->position()).magnitude() < 0.01f)
            return dynamic_cast<DoorScript*>(e.value.get());
    return nullptr;
}

// What a ray at waist height through `through` (a point in the frame of the door's location, at floor
// level) meets first of the door's own parts, coming straight from 1.5 m before the location: "leaf",
// "body" or "".
std::string FirstPartHit(DoorScript* door, Transform* location, Vector3 through) {
    // The start lies 1 m up and 1.5 m in front of the location, shifted sideways by through. With
    // through at x 0.5 it is (0.5, 1, 1.5) in the location's frame, and the 3 m ray ends the same
    // distance behind it.
    Vector3 from = location->TransformPoint(through + Vector3(0, 1.0f, 1.5f));
    std::string out;
    float nearest = INFINITY;
    for (const RaycastHit& hit : Physics::RaycastAll(from, -location->forward(), 3.0f, Physics::kAllLayers,
                                                     QueryTriggerInteraction::Ignore)) {
        GameObject* go = hit.collider ? hit.collider->gameObject() : nullptr;
        // Hits on anything outside this door, such as walls or a player, are passed over, so they
        // cannot hide the door's parts. Keeping the nearest distance so far makes the result
        // independent of the order in which the hits come.
        if (!go || go->transform()->root() != door->transform() || hit.distance >= nearest) continue;
        nearest = hit.distance;
        out = go->transform() == door->leaf.get() ? "leaf" : "body";
    }
    // Still empty when the ray went its full length without meeting a part of the door, which is
    // how an open passage shows itself.
    return out;
}

// Every shipped level filled by its server: each group of furniture made from its template at each of its
// locations (the toddlers' closet and the secret bookcase at their holder's first child), nothing left
// without a template, and every peer holding the same doors. In the first level a toddler opens a closet:
// its door swings out of the way on every peer, so the way in is free while the body stays; the secret
// bookcase comes locked and its lock takes the toddler's key.
TEST(ShippedContent, EveryLevelFillsItsFurnitureFromTheirTemplatesAndAClosetOpens) {
    // One kind of furniture: its holder under SpawnManager, the name its template has in the spawn
    // log, and whether only the holder's first child is used. The last two kinds occur once per
    // level at most.
    struct Group {
        const char* holder;
        const char* tmpl;
        bool firstChildOnly;
    };
    const std::vector<Group> furniture = {{"ClosetSpawnLocations", "Closet", false},
                                          {"LockerSpawnLocations", "Locker", false},
                                          {"CoffinSpawnLocations", "StandingCoffin", false},
                                          {"ToddlersDoor", "ToddlersCloset", true},
                                          {"SecretDoorBookCaseSpawnLocations", "SecretBookcase", true}};
    constexpr int kHost = 0, kToddler = 1;
    for (int n = 1; n <= 5; ++n) {
        std::string level = "Level" + std::to_string(n);
        SCOPED_TRACE(level);
        // A new match for each level, with the elder as the host on peer 0 and the toddler as the
        // client on peer 1.
        test::OnlineMatch m({"1", "0"});
        m.level = level;
        ASSERT_TRUE(m.Run(2));
        m.mp.Step(10);
        EXPECT_EQ(m.log(kHost).Count("SpawnManager: no template"), 0);
        // The server reports the filled level exactly once; a second line would mean that the
        // furniture was spawned twice.
        EXPECT_EQ(m.log(kHost).Count("SpawnManager: the level holds"), 1);
        // The templates are told apart on the network and the doors keep their registry keys.
        for (int i = 0; i < m.peers(); ++i)
            for (const LogLine& l : m.log(i).lines())
                for (const char* from : {"RegisterTemplate", "SpawnManager", "GameManager", "DoorScript"})
                    EXPECT_FALSE(l.level >= LogLevel::Warning && l.text.rfind(from, 0) == 0) << "peer " << i << ": " << l.text;
        // Counts the furniture groups that have locations in this level. A level need not hold all
        // five kinds, but the check after the loop asks for at least three.
        int kinds = 0;
        for (const Group& g : furniture) {
            SCOPED_TRACE(g.holder);
            // The locations are collected on the host. A group marked firstChildOnly stops after
            // its first child, and a holder the level lacks gives an empty list, which then
            // expects zero spawn lines.
            std::vector<GameObject*> locations = m.On(kHost, [&] {
                std::vector<GameObject*> out;
                if (GameObject* holder = Obj(std::string("SpawnManager/") + g.holder))
                    for (Transform* t : holder->transform()->children())
                        if (out.empty() || !g.firstChildOnly) out.push_back(t->gameObject());
                return out;
            });
            kinds += !locations.empty();
            EXPECT_EQ(m.log(kHost).Count(std::string("SpawnManager: spawned ") + g.tmpl + " at"), static_cast<int>(locations.size()));
            for (int i = 0; i < m.peers(); ++i)
                for (size_t k = 0; k < locations.size(); ++k)
                    m.On(i, [&] {
                        // The pointers in locations belong to the host's world, so another peer
                        // finds its own copy of the location by name. Only the name is taken from
                        // the host's object.
                        GameObject* at = Obj(std::string("SpawnManager/") + g.holder + "/" + locations[k]->name());
                        EXPECT_NE(DoorAt(at), nullptr) << "peer " << i << " location " << k;
                    });
        }
        EXPECT_GE(kinds, 3);
        // The remaining part plays through one closet and one bookcase, which is done in the first
        // level alone; the others end after the furniture check.
        if (n != 1) continue;

        // The toddler steps up to a door, on every peer's copy, with `keys` keys in its pocket.
        std::string toddler = m.On(kToddler, [] { return GameManager::FindLocalPlayer()->gameObject()->name(); });
        // The target point is worked out once from the given door and used on all peers, so the
        // copies agree without waiting for the network. The body's velocity is cleared as well, or
        // the player would drift on from where it was put.
        auto stepUpTo = [&](DoorScript* door, int32_t keys) {
            Vector3 p = door->transform()->TransformPoint(Vector3(0, 0, 1.5f));
            for (int i = 0; i < m.peers(); ++i)
                m.On(i, [&] {
                    ItemManagerScript* player = GameManager::FindPlayerByID(toddler);
                    player->transform()->SetPosition(p);
                    if (Rigidbody* body = player->GetComponent<Rigidbody>()) body->SetVelocity(Vector3());
                    player->SetKeyAmount(keys);
                });
        };
        // Sends the door command from the toddler's own peer, as its player would. Door and player
        // are passed by name, since names are the registry keys and mean the same object on each
        // peer, which pointers do not.
        auto use = [&](DoorScript* door) {
            m.On(kToddler, [&] {
                ItemManagerScript* me = GameManager::FindLocalPlayer();
                me->SendCommand("CmdDoor", door->gameObject()->name(), me->keyAmount, me->gameObject()->name());
            });
        };
        // The first location of a holder, looked up in peer i's own world. The closet and bookcase
        // helpers build on it and find the door registered at that place.
        auto spot = [&](int i, const char* holder) {
            return m.On(i, [&] { return Obj(std::string("SpawnManager/") + holder)->transform()->GetChild(0); });
        };
        auto closet = [&](int i) { return m.On(i, [&] { return DoorAt(spot(i, "ClosetSpawnLocations")->gameObject()); }); };
        for (int i = 0; i < m.peers(); ++i) {
            ASSERT_NE(closet(i), nullptr);
            // A shut door must show its leaf first in the middle of the opening. This also proves
            // that the ray reaches the door, so the different answer after opening has a meaning.
            EXPECT_EQ(m.On(i, [&] { return FirstPartHit(closet(i), spot(i, "ClosetSpawnLocations"), Vector3()); }), "leaf") << "shut, peer " << i;
        }
        stepUpTo(closet(kToddler), 0);
        m.mp.Step(150);  // the door's cool-down since the level started
        use(closet(kToddler));
        // 60 steps leave room for the command to reach the server, for the new state to come back
        // and for the leaf to finish its swing on both peers.
        m.mp.Step(60);
        for (int i = 0; i < m.peers(); ++i)
            m.On(i, [&] {
                DoorScript* door = closet(i);
                EXPECT_TRUE(door->IsOpen()) << "peer " << i;
                EXPECT_NEAR(Mathf::DeltaAngle(0.0f, door->leaf->localEulerAngles().y), door->openAngle, 0.01f) << "peer " << i;
                // The ray now passes through the place of the leaf and meets the closet's fixed
                // part behind it: the way in is clear, and the body has not moved with the door.
                EXPECT_EQ(FirstPartHit(door, spot(i, "ClosetSpawnLocations"), Vector3()), "body") << "open, peer " << i;
            });

        auto bookcase = [&](int i) {
            return m.On(i, [&] { return DoorAt(spot(i, "SecretDoorBookCaseSpawnLocations")->gameObject()); });
        };
        for (int i = 0; i < m.peers(); ++i) {
            ASSERT_NE(bookcase(i), nullptr);
            EXPECT_TRUE(m.On(i, [&] { return bookcase(i)->isLocked && bookcase(i)->amountOfLocks == 1; })) << "peer " << i;
            // The ray is shifted 0.5 m to the side of the location for the bookcase, here and
            // after opening, so both measurements go through the same spot of the hidden way.
            EXPECT_EQ(m.On(i, [&] { return FirstPartHit(bookcase(i), spot(i, "SecretDoorBookCaseSpawnLocations"), Vector3(0.5f, 0, 0)); }),
                      "leaf")
                << "shut, peer " << i;
        }
        stepUpTo(bookcase(kToddler), 0);
        // A few steps let the new position and key count settle before the door is used.
        m.mp.Step(5);
        use(bookcase(kToddler));
        // The attempt without a key must change nothing. The long wait makes sure that a late
        // change would show, and it also puts time between this use and the next one.
        m.mp.Step(150);
        for (int i = 0; i < m.peers(); ++i)
            EXPECT_TRUE(m.On(i, [&] { return bookcase(i)->isLocked && !bookcase(i)->IsOpen(); })) << "without a key, peer " << i;
        // Now with one key, which matches the bookcase's single lock: the next use unlocks and
        // opens it in one go.
        stepUpTo(bookcase(kToddler), 1);
        m.mp.Step(5);
        use(bookcase(kToddler));
        m.mp.Step(60);
        for (int i = 0; i < m.peers(); ++i)
            m.On(i, [&] {
                EXPECT_FALSE(bookcase(i)->isLocked) << "peer " << i;
                EXPECT_TRUE(bookcase(i)->IsOpen()) << "peer " << i;
                // Nothing of the bookcase is hit over the full 3 m, unlike the closet, whose back
                // remains in the ray's way. This is a passage and not a cupboard.
                EXPECT_EQ(FirstPartHit(bookcase(i), spot(i, "SecretDoorBookCaseSpawnLocations"), Vector3(0.5f, 0, 0)), "")
                    << "the hidden way, peer " << i;
            });
        // The key is spent: the count falls from 1 to 0 on both peers, so the lock really took it
        // and did not merely ask whether it was there.
        for (int i = 0; i < m.peers(); ++i) EXPECT_EQ(m.On(i, [&] { return GameManager::FindPlayerByID(toddler)->keyAmount; }), 0) << "peer " << i;
    }
}

// The scene hooks of the third and fourth levels: each task's completion calls its level script on the
// level manager with the events the level's rules take, in order.
TEST(ShippedContent, TheLevelTasksCallTheirLevelScriptsEvents) {
    // One task and the calls bound to its completion, as pairs of method name and argument. An
    // empty list states that the task must have no calls at all, which is checked like any other
    // row.
    struct Hooks {
        std::string scene;
        std::string task;
        std::string type;
        std::vector<std::pair<std::string, Variant>> calls;
    };
    // Nearly all the hooks go through this one method, and the string argument tells the level
    // script what has happened. A misspelt argument would still bind without trouble, so the
    // strings are compared exactly.
    const std::string send = "FindServerToCallLevelSpecificFunction";
    const std::string elder = "VorlaTaskManager/VorlaTaskObjects/", toddler = "ToddlerTaskManager/ToddlerTaskObjects/";
    const std::vector<Hooks> rows = {
        {"Level3", elder + "TaskFindTheGlasses", "Level3Script", {{send, std::string("Vorla")}}},
        {"Level3", elder + "TaskWaterThePlant", "Level3Script", {{send, std::string("Vorla")}}},
        {"Level3", elder + "TaskLightTheCandle", "Level3Script", {}},
        {"Level3", toddler + "TaskCallThePolice", "Level3Script", {{send, std::string("Toddler")}}},
        {"Level3", toddler + "TaskOpenTheGate", "Level3Script", {{send, std::string("Toddler")}}},
        {"Level3", toddler + "TaskFindToys", "Level3Script", {}},
        {"Level4", elder + "TaskBakeTheCookies", "Level4Script", {}},
        {"Level4", elder + "TaskPutTheTrayInTheOven", "Level4Script",
         {{send, std::string("DropCookingTray")}, {send, std::string("PlaceInOven")}}},
        {"Level4", elder + "TaskTakeOutTheCookies", "Level4Script", {{send, std::string("TurnOvenOff")}}},
        {"Level4", elder + "TaskCarryTheCookies", "Level4Script", {{send, std::string("OpenDoors")}}},
        {"Level4", elder + "TaskOfferTheCookies", "Level4Script",
         {{send, std::string("PlaceOnPedestal")}, {send, std::string("JudgeOffering")}}},
        {"Level4", toddler + "TaskFindToys", "Level4Script", {{"SpawnCandyBowl", Variant()}}},
    };
    for (const Hooks& row : rows) {
        SCOPED_TRACE(row.scene + " " + row.task);
        // Each row loads its scene afresh, even when the one before used the same level, so the
        // rows do not depend on each other.
        ScenePeer p(BuildIndex(row.scene));
        GameObject* go = Obj(row.task);
        ASSERT_NE(go, nullptr);
        auto* task = go->GetComponent<PickUpItemsTask>();
        ASSERT_NE(task, nullptr);
        const std::vector<BoundCall>& bound = task->OnTaskCompletedEvent.bound;
        // The size is asserted before the loop, because bound and row.calls are read with the same
        // index. The order counts too: the tray has to be dropped before it is placed in the oven,
        // and the offering set down before it is judged.
        ASSERT_EQ(bound.size(), row.calls.size());
        for (size_t i = 0; i < bound.size(); ++i) {
            ASSERT_NE(bound[i].target.get(), nullptr);
            ASSERT_NE(bound[i].method, nullptr);
            // The receiver has to be the script on the level's own LevelManager. Object and type
            // are both checked, as that object carries other components besides the level script.
            EXPECT_EQ(bound[i].target->gameObject()->name(), "LevelManager");
            EXPECT_EQ(bound[i].target->typeName(), row.type);
            EXPECT_EQ(bound[i].method->name, row.calls[i].first);
            // For SpawnCandyBowl the expected value is an empty Variant, so here, unlike in the
            // menu button test, a call without an argument is compared as well.
            EXPECT_EQ(bound[i].arg, row.calls[i].second);
        }
    }
}

}  // namespace
}  // namespace kw
