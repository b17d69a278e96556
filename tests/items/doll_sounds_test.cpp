// The doll models' sound scripts, driven by their shipped animators for a few seconds of fixed steps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "items/HauntedDollSounds.h"
#include "platform/audio/Audio.h"
#include "platform/scene/SceneLoader.h"
#include "tests/harness/TestWorld.h"

namespace kw {
namespace {

// A breath clip: either of the monkey's two, drawn at random.
constexpr int kBreath = -1;

struct DollRow {
    std::string tmpl;   // template to create
    std::string model;  // the model object within it
    float seconds;
    std::vector<int> clips;  // indices into the script's sounds, in the order they start
};

// The clip indices the model's source started, in order, with their start times.
struct Plays {
    std::vector<int> clips;
    std::vector<double> times;
    std::vector<float> volumes;
};

Plays Recorded(World& world, const GameObject* model, const HauntedDollSound& script) {
    Plays p;
    for (const AudioRecord& r : world.System<AudioSystem>().records) {
        if (r.kind != AudioRecord::Kind::Play || r.object != model->name()) continue;
        int index = -2;
        for (size_t i = 0; i < script.sounds.size(); ++i)
            if (script.sounds[i] && script.sounds[i]->name == r.clip) index = static_cast<int>(i);
        p.clips.push_back(index);
        p.times.push_back(r.time);
        p.volumes.push_back(r.volume);
    }
    return p;
}

TEST(HauntedDollSounds, EachModelPlaysItsStepsInOrder) {
    const std::vector<DollRow> rows = {
        // The cry, the giggle 0.6 s later, three head bugs, then nothing until the next "Bug"
        // starts the round again.
        {"Items/HauntedDoll", "HauntedBabyDoll", 7.0f, {0, 1, 0, 0, 0, 0, 1}},
        // Only the first step waits for its state: the round ends long before the model comes back to it.
        {"Items/DollModels/HauntedDemonicDoll", "HauntedDemonicDoll", 14.5f, {0, 1, 2, 0, 1, 3, 4, 0}},
        // Left laugh, chatter through the "CL" states, right laugh.
        {"Items/DollModels/HauntedHalloweenDoll", "HauntedHalloweenDoll", 8.5f, {2, 0, 1, 1, 2, 0}},
        // The crank while the handle turns, the pop, the seek, the end.
        {"Items/DollModels/HauntedJackInTheBoxDoll", "HauntedJackInTheBoxDoll", 6.2f, {0, 0, 0, 1, 2, 3, 4, 1}},
        {"Items/DollModels/HauntedLaughingDoll", "HauntedLaughingDoll", 18.0f, {0, 0, 1, 0, 0, 2, 0, 0, 3, 1, 1, 1}},
        // Cymbals outside the breath, one breath clip per breath.
        {"Items/DollModels/HauntedMonkeyDoll", "HauntedMonkeyDoll", 6.0f, {0, 0, 0, kBreath, 0, 0}},
        // The last two steps answer the transitions into "STAND UP" and "Creepiness#3".
        {"Items/DollModels/HauntedVentriloquistDoll", "HauntedVentriloquistDoll", 9.5f, {0, 1, 2, 3}},
    };
    for (const DollRow& row : rows) {
        SCOPED_TRACE(row.model);
        test::TestWorld w;
        World::Scope scope(&w.world());
        GameObject* tmpl = Resources::Load(row.tmpl);
        ASSERT_NE(tmpl, nullptr);
        GameObject* go = Instantiate(tmpl);
        Transform* model = go->GetComponent<HauntedDollSound>() ? go->transform() : go->transform()->Find(row.model);
        ASSERT_NE(model, nullptr);
        auto* script = model->GetComponent<HauntedDollSound>();
        ASSERT_NE(script, nullptr);
        w.RunFor(row.seconds);
        Plays p = Recorded(w.world(), model->gameObject(), *script);
        std::string played;
        for (size_t i = 0; i < p.clips.size(); ++i)
            played += std::to_string(p.clips[i]) + "@" + std::to_string(p.times[i]) + " ";
        ASSERT_EQ(p.clips.size(), row.clips.size()) << played;
        for (size_t i = 0; i < row.clips.size(); ++i) {
            if (row.clips[i] == kBreath) {
                EXPECT_TRUE(p.clips[i] == 1 || p.clips[i] == 2) << "play " << i << ": " << p.clips[i];
            } else {
                EXPECT_EQ(p.clips[i], row.clips[i]) << "play " << i;
            }
        }
        EXPECT_FALSE(w.log().Contains("ERROR")) << w.log().Count("ERROR");
    }
}

TEST(HauntedDollSounds, BabyWaitsBetweenClipsAndRestartsOnTheNextBug) {
    test::TestWorld w;
    World::Scope scope(&w.world());
    GameObject* doll = Instantiate(Resources::Load("Items/HauntedDoll"));
    Transform* model = doll->transform()->Find("HauntedBabyDoll");
    ASSERT_NE(model, nullptr);
    auto* baby = model->GetComponent<HauntedBabyDoll>();
    w.RunFor(7.0f);
    Plays p = Recorded(w.world(), model->gameObject(), *baby);
    ASSERT_EQ(p.clips.size(), 7u);
    EXPECT_GE(p.times[1] - p.times[0], 0.6);
    // The head bugs start with "HeadBug" and come half a second apart at least.
    EXPECT_GE(p.times[2], 3.0);
    EXPECT_GE(p.times[3] - p.times[2], 0.5);
    EXPECT_GE(p.times[4] - p.times[3], 0.5);
    // After the third the count is reset: the next cry waits for "Bug" again.
    EXPECT_GE(p.times[5], 6.0);
    EXPECT_GE(p.times[6] - p.times[5], 0.6);
    EXPECT_EQ(baby->iterations, 2);
    EXPECT_EQ(baby->headCount, 0);
    for (float v : p.volumes) EXPECT_FLOAT_EQ(v, 0.3f);
}

TEST(HauntedDollSounds, MissingPartsLogAndStayQuiet) {
    struct Case {
        const char* what;
        const char* components;
        const char* log;
    };
    const std::vector<Case> cases = {
        {"too few clips",
         R"([{"type": "Animator", "fields": {"controller": "HauntedLaughingDoll"}}, {"type": "AudioSource"},
             {"type": "HauntedLaughingDoll", "fields": {"sounds": ["Laughing_Doll_Swing_01", "Laughing_Doll_Laugh_01"]}}])",
         "needs 4 sounds and has 2"},
        {"no audio source",
         R"([{"type": "Animator", "fields": {"controller": "HauntedMonkeyDoll"}},
             {"type": "HauntedMonkeyDoll", "fields": {"sounds": ["Monkey_Doll_Cymbals_01", "Monkey_Doll_Breath_01",
                                                                 "Monkey_Doll_Breath_02"]}}])",
         "has no audio source"},
        {"no animator controller",
         R"([{"type": "AudioSource"}, {"type": "HauntedBabyDoll",
              "fields": {"sounds": ["Baby_Doll_Cry_01", "Baby_Doll_Giggle_01"]}}])",
         "has no animator controller"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TestWorld w;
        ASSERT_TRUE(w.LoadSceneJson("S", std::string(R"({"objects": [{"name": "Doll", "components": )") +
                                             c.components + "}]}"));
        w.RunFor(5.0f);
        EXPECT_TRUE(w.log().Contains(c.log));
        EXPECT_EQ(w.log().Count("stays quiet"), 1);
        EXPECT_EQ(w->System<AudioSystem>().Count(AudioRecord::Kind::Play), 0);
    }
}

}  // namespace
}  // namespace kw
