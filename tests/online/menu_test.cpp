// The online menu's controller: the head-skin sets it makes on the menu characters, the stored choice and
// its settings, browsing with wrapping and locked skins, a lost set, the camera poses and the start effect.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>

#include "frontend/SceneManagerScript.h"
#include "frontend/StartMenuScript.h"
#include "online/LobbyManager.h"
#include "platform/audio/Audio.h"
#include "platform/fx/ParticleSystem.h"
#include "platform/prefs/PlayerPrefs.h"
#include "platform/ragdoll/RagdollPuppet.h"
#include "platform/scene/SceneLoader.h"
#include "platform/ui/Widgets.h"
#include "tests/harness/TestWorld.h"

namespace kw {
namespace {

struct Settings {
    bool youtubeSkins = false;
    bool areSkinsEnable = true;
};

// The menu scene with the controller's two settings, and whatever the store holds before it loads.
struct Menu {
    explicit Menu(Settings settings = {}, const std::function<void()>& store = {}, uint64_t seed = 1)
        : w(test::MakeRegistry<>(), Options(seed)) {
        if (store) store();
        std::string text;
        EXPECT_TRUE(ReadFile(AssetRoot(w.world()) + "/scenes/MainMenu.json", text));
        nlohmann::json scene = nlohmann::json::parse(text);
        for (auto& root : scene["objects"])
            if (root["name"] == "StartMenu")
                for (auto& child : root["children"])
                    if (child["name"] == "StartMenuScript") {
                        auto& f = child["components"][0]["fields"];
                        f["youtubeSkins"] = settings.youtubeSkins;
                        f["areSkinsEnable"] = settings.areSkinsEnable;
                    }
        EXPECT_TRUE(w.LoadSceneJson("MainMenu", scene.dump()));
        w.Step();
        menu = StartMenuScript::instance();
    }
    static test::TestWorldOptions Options(uint64_t seed) {
        test::TestWorldOptions o;
        o.seed = seed;
        return o;
    }
    static std::vector<std::string> Names(Transform* set) {
        std::vector<std::string> out;
        for (Transform* c : set->children()) out.push_back(c->gameObject()->name());
        return out;
    }
    static std::string Shown(Transform* set) {
        std::string out;
        for (Transform* c : set->children())
            if (c->gameObject()->activeSelf()) out += (out.empty() ? "" : ",") + c->gameObject()->name();
        return out;
    }
    test::TestWorld w;
    World::Scope scope{&w.world()};
    StartMenuScript* menu = nullptr;
};

TEST(StartMenu, StartMakesBothSetsOnTheHeadBonesAndDetachesThePuppet) {
    Menu m;
    ASSERT_NE(m.menu, nullptr);
    Transform* toddler = m.menu->ToddlerSkinSet();
    Transform* vorla = m.menu->VorlaSkinSet();
    ASSERT_NE(toddler, nullptr);
    ASSERT_NE(vorla, nullptr);
    EXPECT_EQ(toddler->gameObject()->name(), "ToddlerHeadSkins(Clone)");
    EXPECT_EQ(toddler->parent(), GameObject::Find("StartMenu/StartToddler/Root/hips/spine/neck/head")->transform());
    EXPECT_EQ(vorla->parent(),
              GameObject::Find("StartMenu/StartVorla/VorlaSkinnedMeshRenderer/Root/hips/chest/head")->transform());
    EXPECT_FLOAT_EQ(toddler->localScale().x, 2.127195f);
    EXPECT_FLOAT_EQ(vorla->localScale().y, 10.0001f);
    EXPECT_LT(toddler->localPosition().magnitude(), 1e-6f);
    EXPECT_EQ(m.menu->cameraPositionIndex, 2);
    EXPECT_EQ(Menu::Shown(toddler), "DefaultSkin");
    EXPECT_EQ(Menu::Shown(vorla), "DefaultSkin");
    EXPECT_EQ(PlayerPrefs::GetInt("DefaultSkin", 0), 1);

    // The puppet root now lives at the scene's root, and goes when the controller goes.
    RagdollPuppet* puppet = m.menu->PM.get();
    ASSERT_NE(puppet, nullptr);
    EXPECT_EQ(puppet->transform()->parent(), nullptr);
    EXPECT_EQ(puppet->gameObject()->name(), "RagdollRoot");
    GameObject* camera = m.menu->cam.get();
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(m.menu->cameraTR.get(), camera->transform());
    Handle<GameObject> root = puppet->gameObject();
    Handle<GameObject> cam = camera;
    Destroy(m.menu->gameObject());
    m.w.Step(2);
    EXPECT_FALSE(root);
    EXPECT_FALSE(cam);
    EXPECT_EQ(StartMenuScript::instance(), nullptr);
}

// The settings decide which skins the menu keeps; a stored choice always names a skin of the full set,
// which is what a match shows, however many skins the menu has removed.
TEST(StartMenu, SettingsAndStoredChoicesTable) {
    const std::vector<std::string> youtube = {"HockeyMaskPrefab", "Morvask", "TavrinelMask"};
    struct Case {
        Settings settings;
        int storedToddler;
        int storedVorla;
        const char* shownToddler;
        size_t toddlerSkins;
        int expectStoredToddler;
        bool youtubeKeys;
    } cases[] = {
        // Video-creator skins on: all kept and unlocked.
        {{true, true}, 1, 0, "HockeyMaskPrefab", 8, 1, true},
        // Off: removed and locked again; a choice of a kept skin keeps naming the same skin.
        {{false, true}, 4, 0, "NinjaSkin", 5, 4, false},
        // Off with a removed skin chosen: the first skin is shown and stored.
        {{false, true}, 2, 0, "DefaultSkin", 5, 0, false},
        // A stored index outside the set: the first skin, with a warning.
        {{false, true}, 99, -3, "DefaultSkin", 5, 99, false},
        // Skins switched off: only the default skin is left and both choices are reset.
        {{true, false}, 4, 2, "DefaultSkin", 1, 0, true},
    };
    for (const Case& c : cases) {
        Menu m(c.settings, [&] {
            PlayerPrefs::SetInt("ToddlerHeadSkin", c.storedToddler);
            PlayerPrefs::SetInt("VorlaHeadSkin", c.storedVorla);
            PlayerPrefs::SetInt("Morvask", 1);
        });
        SCOPED_TRACE(testing::Message() << "youtube " << c.settings.youtubeSkins << " skins " << c.settings.areSkinsEnable
                                        << " stored " << c.storedToddler);
        Transform* toddler = m.menu->ToddlerSkinSet();
        ASSERT_NE(toddler, nullptr);
        EXPECT_EQ(Menu::Shown(toddler), c.shownToddler);
        EXPECT_EQ(toddler->childCount(), static_cast<int>(c.toddlerSkins));
        EXPECT_EQ(PlayerPrefs::GetInt("ToddlerHeadSkin", -1), c.expectStoredToddler);
        EXPECT_EQ(PlayerPrefs::GetInt("youtubeSkins", -1), c.settings.youtubeSkins ? 1 : 0);
        for (const std::string& key : youtube) EXPECT_EQ(PlayerPrefs::HasKey(key), c.youtubeKeys) << key;
        int youtubeLeft = 0;
        for (const std::string& name : Menu::Names(toddler))
            youtubeLeft += std::find(youtube.begin(), youtube.end(), name) != youtube.end() ? 1 : 0;
        EXPECT_EQ(youtubeLeft, c.settings.youtubeSkins && c.settings.areSkinsEnable ? 3 : 0);
        Transform* skinsButton = LobbyManager::instance()->transform()->Find("Canvas/LobbyMenuHolder/SkinsButton");
        ASSERT_NE(skinsButton, nullptr);
        EXPECT_EQ(skinsButton->gameObject()->activeSelf(), c.settings.areSkinsEnable);
        EXPECT_EQ(m.w.log().Contains("is not in ToddlerHeadSkins"), c.storedToddler == 99);
        if (!c.settings.areSkinsEnable) {
            EXPECT_EQ(PlayerPrefs::GetInt("VorlaHeadSkin", -1), 0);
        }

        // Browsing on from the shown skin and back stores the same full-set index again.
        m.menu->CameraLerpToPostition(1);
        m.menu->HeadSkin(true);
        m.menu->HeadSkin(false);
        EXPECT_EQ(Menu::Shown(toddler), c.shownToddler);
        if (c.storedToddler != 99) {
            EXPECT_EQ(PlayerPrefs::GetInt("ToddlerHeadSkin", -1), c.expectStoredToddler);
        }
    }
}

TEST(StartMenu, BrowsingWrapsShowsLockedSkinsWithTheirNoteAndStoresOnlyUnlockedOnes) {
    Menu m({false, true}, [] { PlayerPrefs::SetInt("VenDollSkin", 1); });
    // Toddler set here: DefaultSkin, NinjaSkin, VenDollSkin, BabyDollSkin, HauntedMonkeyDollSkin.
    m.menu->CameraLerpToPostition(1);
    Transform* set = m.menu->ToddlerSkinSet();
    GameObject* note = m.menu->toddlerLockedSkinHolder.get();
    Text* noteText = m.menu->toddlerLockedSkinHolderText.get();
    ASSERT_NE(note, nullptr);
    ASSERT_NE(noteText, nullptr);
    EXPECT_FALSE(note->activeSelf());

    m.menu->HeadSkin(false);  // wraps from the first to the last, which is locked
    EXPECT_EQ(Menu::Shown(set), "HauntedMonkeyDollSkin");
    EXPECT_EQ(m.menu->headIndex, 4);
    EXPECT_TRUE(note->activeSelf());
    EXPECT_FALSE(noteText->text.empty());
    EXPECT_EQ(PlayerPrefs::GetInt("ToddlerHeadSkin", -1), 0);

    m.menu->HeadSkin(true);  // wraps to the first
    m.menu->HeadSkin(true);
    m.menu->HeadSkin(true);  // VenDollSkin: unlocked, stored under its full-set index
    EXPECT_EQ(Menu::Shown(set), "VenDollSkin");
    EXPECT_FALSE(note->activeSelf());
    EXPECT_EQ(PlayerPrefs::GetInt("ToddlerHeadSkin", -1), 5);
    // The elder's choice and note are untouched by the toddler's browsing.
    EXPECT_FALSE(m.menu->vorlaLockedSkinHolder->activeSelf());
    EXPECT_EQ(PlayerPrefs::GetInt("VorlaHeadSkin", 0), 0);

    // Back at the elder, the arrows browse her set.
    m.menu->CameraLerpToPostition(2);
    m.menu->HeadSkin(true);
    EXPECT_EQ(Menu::Shown(set), "VenDollSkin");
    EXPECT_NE(Menu::Shown(m.menu->VorlaSkinSet()), "DefaultSkin");
}

TEST(StartMenu, ALostSkinSetResetsTheLobbyAndIsMadeAgain) {
    Menu m;
    auto* lobby = LobbyManager::instance();
    ASSERT_NE(lobby, nullptr);
    m.w->DestroyImmediate(m.menu->ToddlerSkinSet()->gameObject());
    m.menu->CameraLerpToPostition(1);
    EXPECT_TRUE(m.w.log().Contains("Skin holder is null"));
    EXPECT_TRUE(lobby->IsInvoking("ResetMainMenuOnce"));
    ASSERT_NE(m.menu->ToddlerSkinSet(), nullptr);
    EXPECT_NE(m.menu->VorlaSkinSet(), nullptr);
    EXPECT_EQ(m.menu->cameraPositionIndex, 2);
    m.menu->HeadSkin(true);  // nothing lost any more: no second error
    EXPECT_EQ(m.w.log().Count("Skin holder is null"), 1);
}

TEST(StartMenu, TheCameraApproachesEachPoseAndAnUnknownPoseKeepsTheTarget) {
    Menu m;
    m.menu->CameraLerpToPostition(1);
    m.w.RunFor(6);
    EXPECT_FALSE(m.menu->canLerp);
    Transform* cam = m.menu->cameraTR.get();
    EXPECT_LT(Vector3::Distance(cam->position(), Vector3(13.94f, 1.9f, 22.62f)), 1e-3f);
    EXPECT_NEAR(cam->localEulerAngles().y, 90.0f, 1e-3f);
    m.menu->CameraLerpToPostition(5);
    EXPECT_TRUE(m.menu->canLerp);
    EXPECT_EQ(m.menu->cameraPositionIndex, 5);
    EXPECT_LT(Vector3::Distance(m.menu->positionToLerpTo, Vector3(13.94f, 1.9f, 22.62f)), 1e-3f);
}

// Whichever prop and launch point the effect picks, the prop hits the elder: blood, one impact sound,
// a knife sticking in her; she dies and her damage sound plays once, 0.1 s later.
TEST(StartMenu, TheStartEffectHitsAndKillsTheElder) {
    std::set<std::string> thrown;
    for (uint64_t seed = 1; seed <= 10; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        Menu m({}, {}, seed);
        RagdollPuppet* puppet = m.menu->PM.get();
        ASSERT_NE(puppet, nullptr);
        m.menu->ThrowAtVorla();
        EXPECT_TRUE(m.menu->wasThrown);
        EXPECT_EQ(puppet->state(), RagdollPuppet::State::Dead);
        auto props = m.w->FindObjectsOfType<StartMenuAudioController>();
        ASSERT_EQ(props.size(), 1u);
        StartMenuAudioController* prop = props[0];
        thrown.insert(prop->gameObject()->name());
        EXPECT_TRUE(m.w.StepUntil([&] { return prop->hasPlayedAudio; }, 30));
        auto* blood = prop->transform()->Find("BloodSpray")->gameObject()->GetComponent<ParticleSystem>();
        EXPECT_EQ(blood->particleCount(), 5);
        if (prop->transform()->Find("Knife")) {
            ASSERT_NE(prop->transform()->parent(), nullptr);
            EXPECT_TRUE(prop->transform()->parent()->CompareTag("Vorla"));
        }
        m.w.RunFor(0.5f);
        int impacts = 0;
        int damage = 0;
        for (const AudioRecord& r : m.w->System<AudioSystem>().records) {
            if (r.kind != AudioRecord::Kind::OneShot) continue;
            if (r.clip.rfind("Prop_Impact_", 0) == 0) {
                ++impacts;
                EXPECT_FLOAT_EQ(r.volume, 0.4f);
            }
            if (r.clip.rfind("Vorla_Damage_", 0) == 0) ++damage;
        }
        EXPECT_EQ(impacts, 1);
        EXPECT_EQ(damage, 1);
        m.w.RunFor(2.0f);
        EXPECT_TRUE(m.w->FindObjectsOfType<StartMenuAudioController>().empty());
    }
    EXPECT_EQ(thrown.size(), 2u);
}

}  // namespace
}  // namespace kw
