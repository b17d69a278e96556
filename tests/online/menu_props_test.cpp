// The props the menu throws at the elder: the first hit on her sprays blood, plays one impact sound and
// sticks a knife into the limb it hit; later hits do nothing.
#include <gtest/gtest.h>

#include "frontend/SceneManagerScript.h"
#include "platform/audio/Audio.h"
#include "platform/fx/ParticleSystem.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Rigidbody.h"
#include "tests/harness/TestWorld.h"

namespace kw {
namespace {

// Builds small physics scenes in which a prop flies along +z into a box, then checks the prop's
// audio flag, blood particles, parent and sound records. MakeProp assembles and launches each
// prop, and the returned pointers let a test read its state after stepping the world.
struct Prop {
    GameObject* go;
    StartMenuAudioController* ctl;
    ParticleSystem* blood;
};

Prop MakeProp(test::TestWorld& w, const std::string& name, bool knife, Vector3 at) {
    GameObject* go = w.Create(name);
    go->transform()->SetPosition(at);
    w.Add<BoxCollider>(go)->SetSize({0.2f, 0.2f, 0.2f});
    auto* rb = w.Add<Rigidbody>(go);
    rb->SetUseGravity(false);
    w.Add<AudioSource>(go);
    GameObject* spray = w.Create("BloodSpray", go);
    // The spray stays inactive while its particle system is added and set up, so playOnAwake is
    // already false when the object is activated. Otherwise particles could appear before any hit
    // and spoil the counts.
    spray->SetActive(false);
    auto* ps = w.Add<ParticleSystem>(spray);
    ps->playOnAwake = false;
    ps->loop = false;
    spray->SetActive(true);
    if (knife) w.Create("Knife", go);
    auto* ctl = w.Add<StartMenuAudioController>(go);
    ctl->impactClips = {AudioClips::Load("TestStep")};
    rb->SetVelocity({0, 0, 8});
    return {go, ctl, ps};
}

TEST(MenuProps, FirstHitOnTheElderBleedsSoundsOnceAndSticksAKnife) {
    test::TestWorld w;
    GameObject* limb = w.Create("forearm_L");
    limb->SetTag("Vorla");
    limb->transform()->SetPosition({0, 0, 2});
    // The limb's near face is at z = 1.9 and the prop's front starts at 0.1, so at 8 units per
    // second contact comes after about 0.225 s.
    w.Add<BoxCollider>(limb)->SetSize({1, 1, 0.2f});
    w.Add<Rigidbody>(limb)->SetIsKinematic(true);
    Prop knife = MakeProp(w, "KnifeProp", true, {0, 0, 0});
    Prop plate = MakeProp(w, "Plate", false, {3, 0, 0});
    // MakeProp launches every prop, so the plate is stopped here to serve as the one that hits
    // nothing.
    plate.go->GetComponent<Rigidbody>()->SetVelocity({0, 0, 0});
    w.Step(30);
    ASSERT_TRUE(knife.ctl->hasPlayedAudio);
    EXPECT_EQ(knife.blood->particleCount(), 5);
    EXPECT_EQ(w->System<AudioSystem>().Count(AudioRecord::Kind::OneShot, "TestStep"), 1);
    EXPECT_EQ(knife.go->transform()->parent(), limb->transform());
    EXPECT_TRUE(knife.go->GetComponent<Rigidbody>()->isKinematic());
    EXPECT_FALSE(knife.go->GetComponent<BoxCollider>()->enabled());
    EXPECT_FALSE(plate.ctl->hasPlayedAudio);
    // Stepping on after the hit shows that the count stays at one.
    w.Step(30);
    EXPECT_EQ(w->System<AudioSystem>().Count(AudioRecord::Kind::OneShot, "TestStep"), 1);
}

TEST(MenuProps, HitsOnAnythingButTheElderDoNothing) {
    test::TestWorld w;
    GameObject* wall = w.Create("Wall");
    wall->transform()->SetPosition({0, 0, 2});
    // Same place and size as the limb above, but without the "Vorla" tag.
    w.Add<BoxCollider>(wall)->SetSize({1, 1, 0.2f});
    Prop p = MakeProp(w, "KnifeProp", true, {0, 0, 0});
    w.Step(30);
    EXPECT_FALSE(p.ctl->hasPlayedAudio);
    EXPECT_EQ(p.blood->particleCount(), 0);
    EXPECT_EQ(p.go->transform()->parent(), nullptr);
}

}  // namespace
}  // namespace kw
