/*
 * Drives an AudioController through footsteps, damage sounds, the creepy step and the shooting
 * animation event, and judges most results by the records the audio system keeps. A case builds
 * its own TestWorld, puts a tagged ground under a wired character where the sound depends on the
 * surface, calls the controller directly and reads the newest one-shot. Ground is created before
 * the character, or followed by a Step, so the world has run once before a footstep looks for it.
 * The shooting case reads the animator's flag and a counting weapon instead of sounds.
 */
#include <gtest/gtest.h>

#include "online/ItemManagerScript.h"
#include "items/Items.h"
#include "platform/anim/Animator.h"
#include "platform/anim/AnimatorController.h"
#include "platform/audio/Audio.h"
#include "platform/input/Input.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Physics.h"
#include "online/AudioController.h"
#include "tests/harness/TestWorld.h"

using namespace kw;

namespace {

// A held weapon that notes the shooting animation's hand-over.
class ProbeGun : public ShootableObject {
    // Takes the place of a real weapon in the hand, so the test sees the call itself and not what
    // a weapon would do with it.
    KW_COMPONENT(ProbeGun, ShootableObject)
    int checks = 0;
    void CheckIfAudioIsPlaying() override { ++checks; }
};
// No fields are reflected, because the probe is only added from code and no scene here sets its
// values.
void ProbeGun::Reflect(TypeBuilder<ProbeGun>&) {}

// Gives each world a registry of its own, since ownership passes with the unique_ptr; call it anew
// for every world.
std::unique_ptr<TypeRegistry> Types() { return test::MakeRegistry<ProbeGun>(); }

// Plain pointers to the components of one object. They belong to the world that made them, so use
// them only while that world lives.
struct Character {
    AudioController* audio;
    AudioSource* source;
    ItemManagerScript* ims;
    Animator* animator;
};

// Create can return null, and then the same name is looked up with Load. The cases ask for the
// same clip names again and again, so both routes have to end in a clip.
AudioClip* Clip(const std::string& name) {
    AudioClip* c = AudioClip::Create(name, 0.3f);
    return c ? c : AudioClips::Load(name);
}

// Sets every field before the closing Step, so the components meet their first frame fully wired.
// The default position is one unit above the origin of the slab that Ground makes.
Character MakeCharacter(test::TestWorld& w, Vector3 at = {0, 1, 0}) {
    GameObject* go = w.Create("Vorla");
    go->transform()->SetPosition(at);
    Character c;
    c.source = w.Add<AudioSource>(go);
    // Keeps the source from starting by itself, so the recorded sounds are the controller's.
    c.source->playOnAwake = false;
    c.ims = w.Add<ItemManagerScript>(go);
    std::string err;
    // The tests need only the two parameters, Insanity and IsShooting; the single Idle state gives
    // the layer something to rest in.
    auto controller = RuntimeAnimatorController::Parse(
        "Elder", "inline", nlohmann::json::parse(R"({"parameters": [{"name": "Insanity", "type": "float"},
          {"name": "IsShooting", "type": "bool"}],
          "layers": [{"name": "Base Layer", "defaultState": "Idle", "states": [{"name": "Idle", "length": 1}]}]})"),
        nullptr, err);
    c.animator = w.Add<Animator>(go);
    c.animator->SetRuntimeAnimatorController(controller);
    c.ims->animator = c.animator;
    c.audio = w.Add<AudioController>(go);
    c.audio->audioSource = c.source;
    // One clip per surface fixes the expected name however the controller picks. The damage list
    // has two, so its test accepts either.
    c.audio->woodSteps = {Clip("Wood A")};
    c.audio->grassSteps = {Clip("Grass A")};
    c.audio->concreteSteps = {Clip("Concrete A")};
    c.audio->carpetSteps = {Clip("Carpet A")};
    c.audio->metalSteps = {Clip("Metal A")};
    c.audio->damageClips = {Clip("Hurt A"), Clip("Hurt B")};
    w.Step();
    return c;
}

// Makes a slab 4 units square and 0.2 thick with its origin at height 0. The tag is what the
// footstep tests vary.
GameObject* Ground(test::TestWorld& w, const std::string& tag, float x = 0) {
    GameObject* g = w.Create("Ground " + tag);
    g->SetTag(tag);
    g->transform()->SetPosition({x, 0, 0});
    w.Add<BoxCollider>(g)->SetSize({4, 0.2f, 4});
    return g;
}

// Searches from the newest record back and skips other kinds; null means no one-shot was recorded.
// The pointer leads into the record list itself, so fetch it again after a Clear or another sound.
const AudioRecord* LastOneShot(test::TestWorld& w) {
    const auto& rs = w->System<AudioSystem>().records;
    for (auto it = rs.rbegin(); it != rs.rend(); ++it)
        if (it->kind == AudioRecord::Kind::OneShot) return &*it;
    return nullptr;
}

}  // namespace

// Tags match whatever their case: "cOnCrEtE" plays Concrete A. Concrete and metal sound at half
// volume, the others at full, and an unlisted tag such as Tiles plays nothing.
TEST(AudioController, FootstepClipAndVolumeByGroundTag) {
    struct Case {
        const char* tag;
        const char* clip;  // nullptr: no sound
        float volume;
    } cases[] = {
        {"Wood", "Wood A", 1.0f},      {"wood", "Wood A", 1.0f},          {"GRASS", "Grass A", 1.0f},
        {"Carpet", "Carpet A", 1.0f},  {"Concrete", "Concrete A", 0.5f},  {"cOnCrEtE", "Concrete A", 0.5f},
        {"METAL", "Metal A", 0.5f},    {"Tiles", nullptr, 1.0f},
    };
    // A new world for each row keeps an earlier row's record or remembered ground from answering
    // for this one.
    for (const Case& c : cases) {
        test::TestWorld w(Types());
        Ground(w, c.tag);
        Character ch = MakeCharacter(w);
        ch.audio->Step();
        const AudioRecord* r = LastOneShot(w);
        if (!c.clip) {
            EXPECT_EQ(r, nullptr) << c.tag;
            continue;
        }
        ASSERT_NE(r, nullptr) << c.tag;
        EXPECT_EQ(r->clip, c.clip) << c.tag;
        EXPECT_FLOAT_EQ(r->volume, c.volume) << c.tag;
    }
}

// The three phases build on each other: no ground yet, metal found and then removed, wood added
// last. Their order matters because the controller carries the last surface over from one footstep
// to the next.
TEST(AudioController, AMissedRayRepeatsTheLastGroundAndNoGroundMeansSilence) {
    test::TestWorld w(Types());
    Character ch = MakeCharacter(w);
    ch.audio->Step();
    EXPECT_EQ(LastOneShot(w), nullptr);  // no surface ever hit
    GameObject* metal = Ground(w, "Metal");
    w.Step();
    ch.audio->Step();
    ASSERT_NE(LastOneShot(w), nullptr);
    Destroy(metal);
    w.Step();
    // Without this, the Metal A record of the previous footstep would satisfy the checks below
    // even if the missed ray played nothing.
    w->System<AudioSystem>().Clear();
    ch.audio->Step();
    ASSERT_NE(LastOneShot(w), nullptr);
    EXPECT_EQ(LastOneShot(w)->clip, "Metal A");
    EXPECT_FLOAT_EQ(LastOneShot(w)->volume, 0.5f);
    Ground(w, "Wood");
    w.Step();
    ch.audio->Step();
    EXPECT_EQ(LastOneShot(w)->clip, "Wood A");
    EXPECT_FLOAT_EQ(LastOneShot(w)->volume, 1.0f);  // full volume again after concrete or metal
}

// Calls fall at 0, 1 and 2.5 seconds. The dropped call at 1 second must not restart the wait, or
// the last one would come only 1.5 seconds later and be dropped too.
TEST(AudioController, DamageSoundAtMostOncePerTwoSeconds) {
    test::TestWorld w(Types());
    Character ch = MakeCharacter(w);
    auto damageSounds = [&] { return w->System<AudioSystem>().Count(AudioRecord::Kind::OneShot); };
    ch.audio->PlayTakeDamageAudioClip();
    EXPECT_EQ(damageSounds(), 1);
    w.RunFor(1.0f);
    ch.audio->PlayTakeDamageAudioClip();  // dropped, not queued
    EXPECT_EQ(damageSounds(), 1);
    w.RunFor(1.5f);
    ch.audio->PlayTakeDamageAudioClip();  // 2.5 s after the first
    EXPECT_EQ(damageSounds(), 2);
    EXPECT_FLOAT_EQ(LastOneShot(w)->volume, 1.0f);
    std::string clip = LastOneShot(w)->clip;
    EXPECT_TRUE(clip == "Hurt A" || clip == "Hurt B");
}

// The insanity threshold includes 1: 0.99 stays silent and 1.0 plays, but only for a moving
// character.
TEST(AudioController, CreepyStepNeedsInsanityAndMovement) {
    struct Case {
        float insanity;
        bool moving;
        bool plays;
    } cases[] = {{0.0f, true, false}, {0.99f, true, false}, {1.0f, false, false}, {1.0f, true, true}, {2.0f, true, true}};
    for (const Case& c : cases) {
        test::TestWorld w(Types());
        Ground(w, "Carpet");
        Character ch = MakeCharacter(w);
        ch.animator->SetFloat("Insanity", c.insanity);
        if (c.moving) {
            // Movement is made through the input system, with five steps for the key press to take
            // effect before the call.
            w->System<InputSystem>().PressKey(KeyCode::W);
            w.Step(5);
        }
        ch.audio->CreepyStep();
        EXPECT_EQ(LastOneShot(w) != nullptr, c.plays) << c.insanity << " " << c.moving;
    }
}

// An empty hand leaves IsShooting alone, an item that cannot shoot clears it, and a weapon gets
// exactly one call.
TEST(AudioController, ShootingEventHandsOverToTheHeldWeapon) {
    test::TestWorld w(Types());
    Character ch = MakeCharacter(w);
    GameObject* hand = w.Create("hand_R", ch.ims->gameObject());
    ch.ims->throwingHand = hand->transform();
    ch.animator->SetBool("IsShooting", true);
    ch.audio->AnimationShootingEvent();  // empty hand: nothing
    EXPECT_TRUE(ch.animator->GetBool("IsShooting"));
    GameObject* plate = w.Create("Plate", hand);
    ch.audio->AnimationShootingEvent();  // not a shootable item
    EXPECT_FALSE(ch.animator->GetBool("IsShooting"));
    // The plate must be gone before the gun arrives, so that the gun is the only thing in the
    // hand.
    Destroy(plate);
    w.Step();
    auto* gun = w.Add<ProbeGun>(w.Create("Taser", hand));
    ch.audio->AnimationShootingEvent();
    EXPECT_EQ(gun->checks, 1);
}

// The mask 256 is 1 << 8, so it admits layer 8 alone. The rug lies at 0.6, between the character
// and the floor, and would answer first if the mask were ignored.
TEST(AudioController, ClipsAndGroundMaskComeFromTheSceneFile) {
    test::TestWorld w(Types());
    ASSERT_TRUE(w.LoadSceneJson("Steps", R"({"name": "Steps", "objects": [
        {"name": "Floor", "tag": "Wood", "layer": 8, "components": [{"type": "BoxCollider", "fields": {}}]},
        {"name": "Rug", "tag": "Carpet", "layer": 9, "position": [0, 0.6, 0], "components": [{"type": "BoxCollider"}]},
        {"name": "Vorla", "position": [0, 1.2, 0], "components": [
            {"type": "AudioSource", "fields": {"playOnAwake": false}},
            {"type": "AudioController", "fields": {"audioSource": "Vorla", "hitLayer": 256,
                "woodSteps": ["Step_Wood_01", "Step_Wood_02"], "carpetSteps": ["Step_Carpet_01"],
                "damageClips": ["Vorla_Damage_01"], "fireSoundClip": "Fire_Ignite"}}]}]})"))
        << (w.log().lines().empty() ? "" : w.log().lines().back().text);
    w.Step();
    auto* audio = w->Find("Vorla")->GetComponent<AudioController>();
    ASSERT_NE(audio->fireSoundClip, nullptr);
    audio->Step();  // the rug is on layer 9, outside the mask: the floor's wood answers
    ASSERT_NE(LastOneShot(w), nullptr);
    // rfind with start 0 tests for a prefix, since either of the two wood clips may be chosen.
    EXPECT_EQ(LastOneShot(w)->clip.rfind("Step_Wood_", 0), 0u);
}
