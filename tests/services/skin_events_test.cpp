/*
 * Checks how skins are unlocked and announced by SkinEventListener. Event unlocks are called
 * directly, while the ninja skin depends on a kill report, whose item and killer are looked up in
 * the online or the single-player registries that the helpers below fill. A successful unlock sets
 * a key in the prefs store and shows a pop-up, which waits five seconds, fades for five and hides.
 * The timing tests add up simulated time across their RunFor calls.
 */
#include <gtest/gtest.h>

#include "online/ItemManagerScript.h"
#include "items/Items.h"
#include "items/KnifeScript.h"
#include "online/GameManager.h"
#include "platform/render/Renderer.h"
#include "platform/scene/SceneLoader.h"
#include "platform/ui/UI.h"
#include "online/SkinEventListener.h"
#include "game/SPGameManager.h"
#include "game/IHoldable.h"
#include "platform/net/NetworkBehaviour.h"
#include "tests/harness/TestWorld.h"
#include "tests/services/HostPlayer.h"

using namespace kw;

namespace {

// A held item as the registry sees it.
class StarItem : public Behaviour, public IHoldable {
    KW_COMPONENT(StarItem, Behaviour)
    Transform* Tr() override { return transform(); }
};
void StarItem::Reflect(TypeBuilder<StarItem>&) {}

// For the worlds that use MakeOnlineKill, which registers a StarItem component. The single-player
// list takes plain game objects and needs no extra type.
std::unique_ptr<TypeRegistry> Types() { return test::MakeRegistry<StarItem>(); }

// The listener is the root object and the canvas a child of it, so hiding the pop-up leaves the
// listener running.
struct PopUp {
    GameObject* listener;
    GameObject* canvas;
    Text* text;
    Image* background;
    // Looks only at whether the canvas is active; a pop-up that has almost faded out still counts
    // as shown.
    bool shown() const { return canvas->activeSelf(); }
};

PopUp MakeListener(test::TestWorld& w) {
    GameObject* go = w->Instantiate(Resources::Load("UI/SkinPopUpCanvas"));
    Transform* canvas = go->transform()->Find("SkinPopUpCanvas");
    return {go, canvas->gameObject(), canvas->Find("Text")->gameObject()->GetComponent<Text>(),
            canvas->Find("BackgroundImage")->gameObject()->GetComponent<Image>()};
}

// A throwing star registered online under "Item 3", and a killer and a local player.
void MakeOnlineKill(test::TestWorld& w, const char* material, bool killerRegistered, bool localPlayer) {
    // Items and players are registered with bare ids but reported with a prefix: "3" is found as
    // "Item 3" and "5" as "Player 5".
    w.Add<GameManager>(w.Create("GameManager"));
    GameObject* star = w.Create("Star");
    w.Add<KnifeScript>(star);
    // The material's name is what marks the item as a throwing star; the knife script alone is not
    // enough.
    w.Add<MeshRenderer>(star)->SetSharedMaterial(std::make_shared<Material>(material));
    GameManager::RegisterItem("3", w.Add<StarItem>(star));
    if (killerRegistered) {
        GameObject* killer = w.Create("Killer");
        killer->SetTag("Toddler");
        w.Add<NetIdentity>(killer);
        auto* ims = w.Add<ItemManagerScript>(killer);
        if (localPlayer) {
            // ASSERT_TRUE needs a function returning void, and a failure leaves only this helper,
            // not the calling test.
            ASSERT_TRUE(test::MakeHostPlayer(w, killer));
            ASSERT_TRUE(ims->isLocalPlayer());
        }
        GameManager::RegisterPlayer("5", ims);
    }
}

void MakeSoloKill(test::TestWorld& w, const char* material, const char* killerTag, bool killerHasController) {
    w.Add<SPGameManager>(w.Create("SPGameManager"));
    GameObject* star = w.Create("Item 1");
    w.Add<SPKnifeScript>(star);
    w.Add<MeshRenderer>(star)->SetSharedMaterial(std::make_shared<Material>(material));
    // Unlike the online registry, these lists hold the full names, "Item 1" and "Player 0".
    SPGameManager::itemsList().emplace_back("Item 1", star);
    GameObject* toddler = w.Create("Player 0");
    toddler->SetTag(killerTag);
    if (killerHasController) w.Add<SPIMS>(toddler);
    SPGameManager::playersList().emplace_back("Player 0", toddler);
}

}  // namespace

TEST(SkinEventListener, EventUnlocksStoreOnceAndShowTheirText) {
    struct Case {
        void (*unlock)();
        const char* key;
        const char* text;
    } cases[] = {
        {&SkinEventListener::UnlockVenDollSkin, "VenDollSkin", "Ventriloquist doll skin Unlocked!"},
        {&SkinEventListener::UnlockCreepyDollSkin, "BabyDollSkin", "Creepy doll skin Unlocked!"},
        {&SkinEventListener::UnlockPumkinHeadSkin, "PumpkinHead", "Pumpkin head skin Unlocked!"},
    };
    for (const Case& c : cases) {
        // Here -1 means the key is absent. Absent and 0 both lead to a stored 1, a pop-up and one
        // save; an existing 1 leads to no pop-up, no text and no save.
        for (int before : {-1, 0, 1}) {
            test::TestWorld w;
            PopUp p = MakeListener(w);
            if (before >= 0) w.store().SetInt(c.key, before);
            int saves = w.store().saveCount;
            c.unlock();
            bool fresh = before != 1;  // a stored 0 still lets the event unlock it
            EXPECT_EQ(w.store().GetInt(c.key), 1) << c.key;
            EXPECT_EQ(p.shown(), fresh) << c.key << " " << before;
            EXPECT_EQ(p.text->text, fresh ? c.text : "") << c.key;
            EXPECT_EQ(w.store().saveCount, saves + (fresh ? 1 : 0)) << c.key;
        }
    }
}

TEST(SkinEventListener, PopUpStaysFiveSecondsFadesFiveAndHides) {
    test::TestWorld w;
    PopUp p = MakeListener(w);
    w.Step();
    SkinEventListener::UnlockVenDollSkin();
    // Stops just short of the five-second delay, when fading must not have begun.
    w.RunFor(4.9f);
    EXPECT_TRUE(p.shown());
    EXPECT_FLOAT_EQ(p.text->GetAlpha(), 1.0f);  // the first pop-up starts at the laid-out alpha
    w.RunFor(2.6f);  // 7.5 s: fading towards 0 over 3 s, restarted every frame
    EXPECT_TRUE(p.shown());
    // The bound is loose because a fade restarted every frame does not follow a straight line to
    // 0.
    EXPECT_LT(p.text->GetAlpha(), 0.95f);
    EXPECT_LT(p.background->GetAlpha(), 0.95f);
    w.RunFor(2.6f);  // 10.1 s
    EXPECT_FALSE(p.shown());
    // Hiding sets the alpha to 0.84 for the next pop-up, so only the first one starts from the
    // laid-out 1.
    EXPECT_FLOAT_EQ(p.text->GetAlpha(), 0.84f);
    EXPECT_FLOAT_EQ(p.background->GetAlpha(), 0.84f);
}

TEST(SkinEventListener, ASecondUnlockWithinFiveSecondsRestartsTheDelay) {
    test::TestWorld w;
    PopUp p = MakeListener(w);
    w.Step();
    SkinEventListener::UnlockVenDollSkin();
    w.RunFor(3.0f);
    SkinEventListener::UnlockPumkinHeadSkin();
    EXPECT_EQ(p.text->text, "Pumpkin head skin Unlocked!");
    // Had the first delay kept running, fading would have begun at 5 s and the alpha would be
    // below 1 by now. The restarted delay ends at 3 + 5 = 8 s and the fade at 13 s, just before
    // the last check.
    w.RunFor(4.9f);  // 7.9 s after the first, 4.9 after the second
    EXPECT_FLOAT_EQ(p.text->GetAlpha(), 1.0f);
    w.RunFor(5.3f);  // 13.2 s
    EXPECT_FALSE(p.shown());
}

TEST(SkinEventListener, ASecondUnlockDuringTheFadeIsHiddenWhenTheRunningFadeEnds) {
    test::TestWorld w;
    PopUp p = MakeListener(w);
    w.Step();
    SkinEventListener::UnlockVenDollSkin();
    // At 7 s the first fade, running from 5 to 10 s, is already under way and is not cancelled by
    // a new unlock.
    w.RunFor(7.0f);
    SkinEventListener::UnlockCreepyDollSkin();
    EXPECT_TRUE(p.shown());
    EXPECT_EQ(p.text->text, "Creepy doll skin Unlocked!");
    w.RunFor(3.2f);  // 10.2 s: the first fade ends and hides the canvas
    EXPECT_FALSE(p.shown());
    // The second unlock waits until 12 s and fades until 17 s, so 20.2 s is past its end. The
    // canvas must not reappear, and the alpha is reset once more.
    w.RunFor(10.0f);  // the second fade runs on the hidden canvas
    EXPECT_FALSE(p.shown());
    EXPECT_FLOAT_EQ(p.text->GetAlpha(), 0.84f);
}

TEST(SkinEventListener, AnUnlockWithoutAListenerIsStoredAndLogged) {
    test::TestWorld w;
    // The unlock is a static call and works without an instance: the key is stored and only the
    // pop-up is missing.
    SkinEventListener::UnlockPumkinHeadSkin();
    EXPECT_EQ(w.store().GetInt("PumpkinHead"), 1);
    EXPECT_TRUE(w.log().Contains("No skin event listener"));
}

TEST(SkinEventListener, OneListenerKeptAcrossLoadsHidingItsPopUp) {
    test::TestWorld w;
    PopUp p = MakeListener(w);
    Handle<GameObject> second(w->Instantiate(Resources::Load("UI/SkinPopUpCanvas")));
    w.Step();
    EXPECT_FALSE(second);
    // Unlocked right before the load, so the canvas is showing when the scene changes and has to
    // be hidden by it.
    SkinEventListener::UnlockVenDollSkin();
    ASSERT_TRUE(w.LoadSceneJson("Next", R"({"name": "Next", "objects": [{"name": "Floor"}]})"));
    w.Step();
    Handle<GameObject> kept(p.listener);
    ASSERT_TRUE(kept);
    EXPECT_FALSE(p.shown());
    EXPECT_EQ(SkinEventListener::instance()->gameObject(), p.listener);
}

// Each failing row spoils one part of the first one: the material, the item id, the killer id, the
// local player, or both ids at once for a death by fire.
TEST(SkinEventListener, NinjaSkinOnlineNeedsAThrowingStarARegisteredKillerAndALocalPlayer) {
    struct Case {
        const char* what;
        const char* material;
        bool killer, local;
        const char* item;
        const char* killerID;
        bool unlocked;
    } cases[] = {
        {"throwing star 7", "Shuriken7", true, true, "Item 3", "Player 5", true},
        {"throwing star 8", "Shuriken8", true, true, "Item 3", "Player 5", true},
        {"another knife", "Kitchen knife", true, true, "Item 3", "Player 5", false},
        {"unknown item", "Shuriken7", true, true, "Item 9", "Player 5", false},
        {"unknown killer", "Shuriken7", true, true, "Item 3", "Player 6", false},
        {"no local player", "Shuriken7", true, false, "Item 3", "Player 5", false},
        {"fire (empty ids)", "Shuriken7", true, true, "", "", false},
    };
    for (const Case& c : cases) {
        test::TestWorld w(Types());
        PopUp p = MakeListener(w);
        MakeOnlineKill(w, c.material, c.killer, c.local);
        SkinEventListener::ListenForDeadVorla(c.item, c.killerID);
        // Tests for the key's presence, not its value, because a refused unlock must write
        // nothing, not even a 0.
        EXPECT_EQ(w.store().HasKey("NinjaSkin"), c.unlocked) << c.what;
        EXPECT_EQ(p.shown(), c.unlocked) << c.what;
        if (c.unlocked) {
            EXPECT_EQ(p.text->text, "Ninja skin Unlocked!");
        }
    }
}

// In single player the second argument is the killer's tag, not an id: "Toddler" finds "Player 0",
// while "Vorla" matches nobody. The character found must also carry an SPIMS component.
TEST(SkinEventListener, NinjaSkinSinglePlayerReadsTheKillerAsARoleTag) {
    struct Case {
        const char* what;
        const char* material;
        const char* tag;
        bool controller;
        const char* killerArg;
        bool unlocked;
    } cases[] = {
        {"thrown by the toddler", "Shuriken8", "Toddler", true, "Toddler", true},
        {"no character of that tag", "Shuriken8", "Toddler", true, "Vorla", false},
        {"character without a controller", "Shuriken8", "Toddler", false, "Toddler", false},
        {"not a throwing star", "Plate", "Toddler", true, "Toddler", false},
    };
    for (const Case& c : cases) {
        test::TestWorld w;
        MakeListener(w);
        MakeSoloKill(w, c.material, c.tag, c.controller);
        SkinEventListener::ListenForDeadVorla("Item 1", c.killerArg);
        EXPECT_EQ(w.store().GetInt("NinjaSkin"), c.unlocked ? 1 : 0) << c.what;
    }
}

TEST(SkinEventListener, AStoredZeroKeepsTheNinjaSkinLockedForGood) {
    test::TestWorld w(Types());
    MakeListener(w);
    MakeOnlineKill(w, "Shuriken7", true, true);
    // This set-up would otherwise unlock the skin, as in the first row of the online table. For
    // event skins a stored 0 still allows the unlock; here it blocks it.
    w.store().SetInt("NinjaSkin", 0);
    SkinEventListener::ListenForDeadVorla("Item 3", "Player 5");
    EXPECT_EQ(w.store().GetInt("NinjaSkin"), 0);
}

TEST(SkinEventListener, NeitherRegistryMeansSinglePlayerWithALogLine) {
    test::TestWorld w;
    EXPECT_TRUE(SkinEventListener::IsSinglePlayer());
    EXPECT_TRUE(w.log().Contains("Not in SP or MP?"));
    // An online game manager alone is enough to turn the answer to multiplayer; no player has to
    // be registered.
    w.Add<GameManager>(w.Create("GameManager"));
    EXPECT_FALSE(SkinEventListener::IsSinglePlayer());
}
