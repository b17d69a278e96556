/*
 * Checks how skin sets dress a character: which body parts stay active, their layer and materials,
 * when a delayed equip lands, and which skin an index picks. Most tests build a root with a mesh
 * holder, instantiate a skin set under it, choose a skin by child name, let simulated time run and
 * read the holder's parts back. The character has to exist before the set, because the set's
 * active default skin equips itself as soon as it is created.
 */
#include <gtest/gtest.h>

#include <set>

#include "frontend/StartMenuScript.h"
#include "online/MatchFlow.h"
#include "platform/render/Renderer.h"
#include "platform/scene/SceneLoader.h"
#include "online/SkinScript.h"
#include "tests/harness/TestWorld.h"

using namespace kw;

namespace {

const std::vector<std::string> kVorlaParts = {"Head", "Eyes", "female_elegantsuit01Mesh", "vorla01Mesh", "Neck",
                                              "shoes01Mesh", "PumpkinHead", "Hat"};
const std::vector<std::string> kToddlerParts = {"Head", "Eyes", "Shirt", "Pants", "LeftArm", "LeftHand", "RightHand",
                                                "shoes02Mesh", "Shoulder", "LeftAnkle", "RightAnkle", "NinjaSkin",
                                                "VenDollSkin", "BabyDollSkin", "HauntedMonkeyDollSkin", "Cap"};

// A character root with its mesh holder: body-part meshes plus two skeleton roots without a mesh.
struct Character {
    GameObject* root;
    Transform* holder;
};

Character MakeCharacter(test::TestWorld& w, bool vorla, const std::string& rootName = "Player 1") {
    GameObject* root = w.Create(rootName);
    root->SetTag(vorla ? "Vorla" : "Toddler");
    GameObject* holder = w.Create(vorla ? "VorlaSkinnedMeshRenderer" : "NewToddlerSkinMesh", root);
    for (const std::string& part : vorla ? kVorlaParts : kToddlerParts) w.Add<SkinnedMeshRenderer>(w.Create(part, holder));
    // Layer 3 marks the two skeleton roots, so the visibility test can tell that an equip left
    // them where they were.
    w.Create("Root", holder)->SetLayer(3);
    w.Create("Hips", holder)->SetLayer(3);
    return {root, holder->transform()};
}

// Hangs the set beside the mesh holder, not inside it, so Shown never counts a skin object as a
// body part.
GameObject* AddSkinSet(test::TestWorld& w, Character& c, const char* set) {
    GameObject* t = Resources::Load(set);
    EXPECT_NE(t, nullptr) << set;
    return w->Instantiate(t, c.root->transform());
}

// Reads each direct child's own active flag, so an inactive ancestor changes nothing. Sibling
// order drops out because names are compared as sets.
std::set<std::string> Shown(const Character& c) {
    std::set<std::string> out;
    for (Transform* child : c.holder->children())
        if (child->gameObject()->activeSelf()) out.insert(child->gameObject()->name());
    return out;
}

SkinScript* Skin(GameObject* set, const std::string& name) {
    Transform* t = set->transform()->Find(name);
    return t ? t->gameObject()->GetComponent<SkinScript>() : nullptr;
}

// Takes both routes to a worn skin: switching the object on, then the delayed ActivateSkin.
// Running 0.32 s goes just past the 0.3 s delay, so the delayed equip has landed on return. A
// failed ASSERT leaves only this helper; the calling test goes on.
void Equip(test::TestWorld& w, GameObject* set, const std::string& name) {
    SkinScript* s = Skin(set, name);
    ASSERT_NE(s, nullptr) << name;
    s->gameObject()->SetActive(true);  // equips at once
    s->ActivateSkin();
    w.RunFor(0.32f);
}

}  // namespace

// Pins the order of the children as well as their names, because a stored index selects by
// position: toddler index 4 has to be NinjaSkin.
TEST(SkinTemplates, EverySkinIsThereWithItsHint) {
    test::TestWorld w;
    struct Case {
        const char* set;
        const char* tag;
        std::vector<std::string> skins;
    } cases[] = {
        {"SkinPrefabs/ToddlerHeadSkins", "Toddler",
         {"DefaultSkin", "HockeyMaskPrefab", "TavrinelMask", "Morvask", "NinjaSkin", "VenDollSkin", "BabyDollSkin",
          "HauntedMonkeyDollSkin"}},
        {"SkinPrefabs/VorlaHeadSkins", "Vorla", {"DefaultSkin", "HockeyMaskPrefab", "TavrinelMask", "Morvask", "PumpkinHead"}},
    };
    for (const Case& c : cases) {
        GameObject* t = Resources::Load(c.set);
        ASSERT_NE(t, nullptr) << c.set;
        EXPECT_EQ(t->tag(), c.tag);
        ASSERT_EQ(t->transform()->childCount(), static_cast<int>(c.skins.size())) << c.set;
        for (size_t i = 0; i < c.skins.size(); ++i) {
            GameObject* child = t->transform()->GetChild(static_cast<int>(i))->gameObject();
            EXPECT_EQ(child->name(), c.skins[i]);
            auto* s = child->GetComponent<SkinScript>();
            ASSERT_NE(s, nullptr) << c.skins[i];
            EXPECT_FALSE(s->howToUnlockString.empty()) << c.skins[i];
            bool vorla = std::string(c.tag) == "Vorla";
            EXPECT_NE(vorla ? s->vorlaskinMat : s->toddlerSkinMat, nullptr) << c.skins[i];
            EXPECT_NE(vorla ? s->vorlaEyeMat : s->ToddlerEyeMat, nullptr) << c.skins[i];
        }
    }
}

TEST(SkinScript, VisiblePartsByRoleAndSkin) {
    // This is kVorlaParts less PumpkinHead and Hat, plus the two skeleton roots: 8 - 2 + 2 = 8
    // names. The roots count because Shown goes by the active flag, not by having a mesh.
    const std::set<std::string> vorlaDefault = {"Eyes", "Head", "female_elegantsuit01Mesh", "vorla01Mesh", "Neck", "shoes01Mesh", "Root", "Hips"};
    const std::set<std::string> toddlerDefault = {"Eyes", "Head", "Shirt", "Pants", "LeftArm", "LeftHand", "RightHand",
                                                  "shoes02Mesh", "Shoulder", "LeftAnkle", "RightAnkle", "Root", "Hips"};
    auto without = [](std::set<std::string> s, const std::string& x) { s.erase(x); return s; };
    // Masks keep the default look or lose only Eyes, NinjaSkin keeps head, eyes and hands, and a
    // doll skin leaves just its own mesh and the roots. The PumpkinHead row expects the part of
    // that name to stay hidden.
    struct Case {
        bool vorla;
        const char* skin;
        std::set<std::string> shown;
    } cases[] = {
        {true, "DefaultSkin", vorlaDefault},
        {true, "HockeyMaskPrefab", vorlaDefault},
        {true, "TavrinelMask", without(vorlaDefault, "Eyes")},
        {true, "PumpkinHead", without(vorlaDefault, "Eyes")},
        {false, "DefaultSkin", toddlerDefault},
        {false, "Morvask", toddlerDefault},
        {false, "NinjaSkin", {"Eyes", "Head", "LeftHand", "RightHand", "NinjaSkin", "Root", "Hips"}},
        {false, "VenDollSkin", {"VenDollSkin", "Root", "Hips"}},
        {false, "BabyDollSkin", {"BabyDollSkin", "Root", "Hips"}},
        {false, "HauntedMonkeyDollSkin", {"HauntedMonkeyDollSkin", "Root", "Hips"}},
    };
    for (const Case& c : cases) {
        test::TestWorld w;
        Character ch = MakeCharacter(w, c.vorla);
        GameObject* set = AddSkinSet(w, ch, c.vorla ? "SkinPrefabs/VorlaHeadSkins" : "SkinPrefabs/ToddlerHeadSkins");
        Equip(w, set, c.skin);
        EXPECT_EQ(Shown(ch), c.shown) << c.skin;
        // Every touched part sits on the body-part layer; the skeleton roots are left alone.
        for (Transform* child : ch.holder->children()) {
            // Unlike Shown, this loop includes inactive children, so hidden parts must have been
            // moved to the body-part layer too.
            bool skeleton = child->gameObject()->name() == "Root" || child->gameObject()->name() == "Hips";
            EXPECT_EQ(child->gameObject()->layer(), skeleton ? 3 : SkinScript::kBodyPartLayer) << child->gameObject()->name();
        }
        // Head and eye materials come from the skin.
        SkinScript* s = Skin(set, c.skin);
        auto* head = ch.holder->Find("Head")->gameObject()->GetComponent<SkinnedMeshRenderer>();
        // Eyes is inactive under TavrinelMask, and so is Head under the doll skins, so Find has to
        // return inactive children and the equip has to set materials on hidden parts as well.
        auto* eyes = ch.holder->Find("Eyes")->gameObject()->GetComponent<SkinnedMeshRenderer>();
        EXPECT_EQ(head->sharedMaterial(), c.vorla ? s->vorlaskinMat : s->toddlerSkinMat) << c.skin;
        EXPECT_EQ(eyes->sharedMaterial(), c.vorla ? s->vorlaEyeMat : s->ToddlerEyeMat) << c.skin;
    }
}

// NinjaSkin takes Shirt away and the next mask must bring it back. If an equip built on the
// previous look, parts would stay lost from skin to skin.
TEST(SkinScript, EveryEquipRestoresTheDefaultsFirst) {
    test::TestWorld w;
    Character ch = MakeCharacter(w, false);
    GameObject* set = AddSkinSet(w, ch, "SkinPrefabs/ToddlerHeadSkins");
    Equip(w, set, "NinjaSkin");
    EXPECT_FALSE(Shown(ch).count("Shirt"));
    Equip(w, set, "HockeyMaskPrefab");
    EXPECT_TRUE(Shown(ch).count("Shirt"));
    EXPECT_FALSE(Shown(ch).count("NinjaSkin"));
}

// The pumpkin object is never switched on here, so the immediate equip that SetActive brings can't
// mask the timing of the delayed one.
TEST(SkinScript, ActivateSkinEquipsAfterThreeTenthsAndADoubleCallMovesItLater) {
    test::TestWorld w;
    Character ch = MakeCharacter(w, true);
    GameObject* set = AddSkinSet(w, ch, "SkinPrefabs/VorlaHeadSkins");
    SkinScript* pumpkin = Skin(set, "PumpkinHead");
    auto* head = ch.holder->Find("Head")->gameObject()->GetComponent<SkinnedMeshRenderer>();
    ASSERT_NE(head->sharedMaterial(), pumpkin->vorlaskinMat);  // the active default skin equipped itself
    pumpkin->ActivateSkin();
    w.RunFor(0.2f);
    // Moves the due time from 0.3 s to 0.5 s: at 0.4 s the old material must still be on, which
    // fails if the first call's timer survived, and at 0.52 s the new one must be.
    pumpkin->ActivateSkin();
    w.RunFor(0.2f);  // 0.4 s after the first call, 0.2 s after the second
    EXPECT_NE(head->sharedMaterial(), pumpkin->vorlaskinMat);
    w.RunFor(0.12f);
    EXPECT_EQ(head->sharedMaterial(), pumpkin->vorlaskinMat);
}

// Unlocked means the integer 1 stored under the skin object's name; a missing key, 0, 2 and the
// string "1" all count as locked.
TEST(SkinScript, UnlockStateAndRole) {
    test::TestWorld w;
    Character ch = MakeCharacter(w, true);
    GameObject* set = AddSkinSet(w, ch, "SkinPrefabs/VorlaHeadSkins");
    SkinScript* mask = Skin(set, "TavrinelMask");
    struct Case {
        const char* what;
        void (*store)(PrefsStore&);
        bool unlocked;
    } cases[] = {
        {"absent", [](PrefsStore&) {}, false},
        {"0", [](PrefsStore& s) { s.SetInt("TavrinelMask", 0); }, false},
        {"1", [](PrefsStore& s) { s.SetInt("TavrinelMask", 1); }, true},
        {"2", [](PrefsStore& s) { s.SetInt("TavrinelMask", 2); }, false},
        {"a string", [](PrefsStore& s) { s.SetString("TavrinelMask", "1"); }, false},
    };
    for (const Case& c : cases) {
        w.store().DeleteAll();
        c.store(w.store());
        EXPECT_EQ(mask->HasPlayerUnlockedThisSkin(), c.unlocked) << c.what;
    }
    EXPECT_TRUE(mask->IsVorlaSkin());
    // The role is read from the set's tag at the time of the call: the character's root is still
    // tagged Vorla, yet the answer turns false.
    set->SetTag("Untagged");
    EXPECT_FALSE(mask->IsVorlaSkin());
    EXPECT_TRUE(w.log().Contains("ether tagged as Vorla or as Toddler"));
}

// Both halves share one log, so the half that expects no message has to come first.
TEST(SkinScript, NoHolderLeavesTheLookAndAMissingMenuHolderResetsTheLobby) {
    test::TestWorld w;
    // A character without a mesh holder: nothing to equip, nothing logged.
    GameObject* bare = w.Create("Bare");
    bare->SetTag("Toddler");
    w->Instantiate(Resources::Load("SkinPrefabs/ToddlerHeadSkins"), bare->transform());
    EXPECT_FALSE(w.log().Contains("meshHolder is null"));

    // In the menu, the meshes are found under the skin's root but the menu has no characters: the lobby
    // is asked for its debounced reset.
    auto* lobby = w.Add<LobbyManager>(w.Create("LobbyManager"));
    // Lobby and menu must be in place before the set is added, because the default skin's own
    // equip during AddSkinSet is what triggers the reset.
    w.Add<StartMenuScript>(w.Create("Menu"));
    Character ch = MakeCharacter(w, true, "Vorla On Stage");
    AddSkinSet(w, ch, "SkinPrefabs/VorlaHeadSkins");
    EXPECT_TRUE(w.log().Contains("meshHolder is null"));
    // No time has run since, so the reset is checked as scheduled, not as done.
    EXPECT_TRUE(lobby->IsInvoking("ResetMainMenuOnce"));
}

// The root is named StartVorla and left untagged, so the set's skin has to dress it without help
// from a root tag.
TEST(SkinScript, InTheMenuTheMenuCharactersAreDressed) {
    test::TestWorld w;
    w.Add<StartMenuScript>(w.Create("MenuController"));
    GameObject* stage = w.Create("StartVorla");
    GameObject* holder = w.Create("VorlaSkinnedMeshRenderer", stage);
    for (const std::string& part : kVorlaParts) w.Add<SkinnedMeshRenderer>(w.Create(part, holder));
    GameObject* set = w->Instantiate(Resources::Load("SkinPrefabs/VorlaHeadSkins"), stage->transform());
    Equip(w, set, "PumpkinHead");
    EXPECT_FALSE(holder->transform()->Find("Eyes")->gameObject()->activeSelf());
    EXPECT_TRUE(holder->transform()->Find("Neck")->gameObject()->activeSelf());
}

// The toddler set holds eight skins, so 7 is the last valid index and 8 the first outside. Values
// out of range on either side give DefaultSkin and a warning.
TEST(SkinScript, ChosenSkinByStoredIndexFallsBackToTheFirst) {
    test::TestWorld w;
    Character ch = MakeCharacter(w, false);
    GameObject* set = AddSkinSet(w, ch, "SkinPrefabs/ToddlerHeadSkins");
    struct Case {
        int index;
        const char* skin;
        bool warned;
    } cases[] = {{0, "DefaultSkin", false}, {4, "NinjaSkin", false}, {7, "HauntedMonkeyDollSkin", false},
                 {8, "DefaultSkin", true}, {-1, "DefaultSkin", true}, {1000, "DefaultSkin", true}};
    for (const Case& c : cases) {
        w.log().Clear();
        SkinScript* s = SkinScript::FromSet(set->transform(), c.index);
        ASSERT_NE(s, nullptr) << c.index;
        EXPECT_EQ(s->gameObject()->name(), c.skin) << c.index;
        EXPECT_EQ(w.log().Contains("is outside"), c.warned) << c.index;
    }
    // The fallback needs a set to take its first skin from; with none, the result is null.
    EXPECT_EQ(SkinScript::FromSet(nullptr, 0), nullptr);
}
