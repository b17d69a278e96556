// The online menu's controller: the camera poses and their approach, head-skin browsing with wrapping
// and locked skins, and the start effect.
#include <gtest/gtest.h>

#include "frontend/StartMenuScript.h"
#include "platform/prefs/PlayerPrefs.h"
#include "tests/harness/TestWorld.h"

namespace kw {
namespace {

struct Menu {
    Menu() {
        w.scenes().LoadSceneNow("MainMenu");
        w.Step();
        menu = StartMenuScript::instance();
        // A head-skin set of three under the menu toddler: the first and last unlocked.
        GameObject* set = w.Create("ToddlerHeadSkins", GameObject::Find("StartMenu/StartToddler"));
        for (const char* name : {"DefaultSkin", "LockedSkin", "OpenSkin"}) w.Create(name, set)->SetActive(false);
        set->transform()->GetChild(0)->gameObject()->SetActive(true);
        PlayerPrefs::SetInt("DefaultSkin", 1);
        PlayerPrefs::SetInt("OpenSkin", 1);
        skins = set->transform();
    }
    int Shown() {
        for (int i = 0; i < skins->childCount(); ++i)
            if (skins->GetChild(i)->gameObject()->activeSelf()) return i;
        return -1;
    }
    test::TestWorld w;
    World::Scope scope{&w.world()};
    StartMenuScript* menu = nullptr;
    Transform* skins = nullptr;
};

TEST(StartMenu, TheCameraApproachesEachPoseAndAnUnknownPoseKeepsTheTarget) {
    Menu m;
    ASSERT_NE(m.menu, nullptr);
    m.menu->CameraLerpToPostition(1);
    m.w.RunFor(6);
    EXPECT_FALSE(m.menu->canLerp);
    Transform* cam = m.menu->menuCamera.get();
    EXPECT_LT(Vector3::Distance(cam->position(), Vector3(13.94f, 1.9f, 22.62f)), 1e-3f);
    m.menu->CameraLerpToPostition(5);
    EXPECT_TRUE(m.menu->canLerp);
    EXPECT_EQ(m.menu->cameraPositionIndex, 5);
    EXPECT_LT(Vector3::Distance(m.menu->positionToLerpTo, Vector3(13.94f, 1.9f, 22.62f)), 1e-3f);
}

TEST(StartMenu, HeadSkinsWrapAndOnlyUnlockedSkinsAreStored) {
    Menu m;
    m.menu->cameraPositionIndex = 1;
    m.menu->HeadSkin(0);  // from the first back to the last
    EXPECT_EQ(m.Shown(), 2);
    EXPECT_EQ(PlayerPrefs::GetInt("ToddlerHeadSkin", -1), 2);
    m.menu->HeadSkin(1);  // wraps to the first
    EXPECT_EQ(m.Shown(), 0);
    m.menu->HeadSkin(1);  // a locked skin is shown but not stored
    EXPECT_EQ(m.Shown(), 1);
    EXPECT_EQ(PlayerPrefs::GetInt("ToddlerHeadSkin", -1), 0);
}

TEST(StartMenu, TheStartEffectThrowsOnceAndTheGiftSkinsFollowTheSetting) {
    Menu m;
    m.menu->ThrowAtVorla();
    EXPECT_TRUE(m.menu->wasThrown);
    EXPECT_TRUE(m.menu->IsInvoking("InvokeDamageSound"));
    EXPECT_FALSE(PlayerPrefs::HasKey("Morvask"));
    EXPECT_EQ(PlayerPrefs::GetInt("DefaultSkin", 0), 1);
}

}  // namespace
}  // namespace kw
