/*
 * Drives audio sources in a small test world and checks two results: the state a source reports
 * (isPlaying, time) and the list of records the audio system keeps for play, stop, pause and
 * one-shot calls. The fixture builds the world, and a helper puts a source with a chosen clip on a
 * new object. Tests then step the world in frames of 0.02 s, so clip lengths turn into frame
 * counts: a 0.4 s clip at pitch 1 lasts 20 frames. Refused calls are checked through the world's
 * log.
 */
#include <gtest/gtest.h>

#include "platform/audio/Audio.h"
#include "tests/harness/TestWorld.h"

using namespace kw;
using Kind = AudioRecord::Kind;

namespace {

// Holds lists of clips, as footstep players do.
class StepSounds : public Behaviour {
    KW_COMPONENT(StepSounds, Behaviour)
public:
    // Holds the same shared clip objects that AudioClips::Load returns, so tests can compare
    // elements by pointer.
    std::vector<AudioClip*> woodSteps;
    AudioClip* fireSoundClip = nullptr;
};
// These strings are the keys used in the scene JSON of ScenesNameClips, and a load error there
// names "woodSteps" too, so a renamed string must be changed in both places.
void StepSounds::Reflect(TypeBuilder<StepSounds>& t) {
    t.Field("woodSteps", &StepSounds::woodSteps);
    t.Field("fireSoundClip", &StepSounds::fireSoundClip);
}

class AudioTest : public ::testing::Test {
protected:
    // Must stay declared before audio, which is initialised from it; members are built in
    // declaration order.
    test::TestWorld w{test::MakeRegistry<StepSounds>()};
    AudioSystem& audio = w->System<AudioSystem>();

    // Add has already run Awake and OnEnable by the time the fields are set here. With playOnAwake
    // left false, the records a test sees come from its own calls. The object name "Speaker" is
    // what those records carry.
    AudioSource* Source(AudioClip* clip, bool playOnAwake = false) {
        GameObject* go = w.Create("Speaker");
        AudioSource* s = w.Add<AudioSource>(go);
        s->playOnAwake = playOnAwake;
        s->clip = clip;
        return s;
    }
    // Seconds of unscaled time since the world started.
    double Now() { return w->clock().unscaledTime; }
};

}  // namespace

TEST_F(AudioTest, ClipsComeFromTheManifest) {
    AudioClip* step = AudioClips::Load("TestStep");
    ASSERT_TRUE(step);
    EXPECT_EQ(step->name, "TestStep");
    EXPECT_FLOAT_EQ(step->length, 0.4f);
    EXPECT_EQ(AudioClips::Load("TestStep"), step) << "one clip object per name";
    EXPECT_TRUE(AudioClips::Load("TestMusic Loop"));
    // An unknown name gives null and a log line, not a placeholder clip.
    EXPECT_FALSE(AudioClips::Load("NoSuchClip"));
    EXPECT_TRUE(w.log().Contains("unknown audio clip 'NoSuchClip'"));
    EXPECT_TRUE(AudioClip::Create("Generated", 2.0f));
    // Create refuses a name that is already taken, here by a manifest clip, which keeps one clip
    // object per name.
    EXPECT_FALSE(AudioClip::Create("TestStep", 1.0f));
    EXPECT_TRUE(w.log().Contains("a clip named 'TestStep' already exists"));
}

TEST_F(AudioTest, ScenesNameClips) {
    ASSERT_TRUE(w.LoadSceneJson("S", R"({"objects": [{"name": "Radio", "components": [{"type": "AudioSource",
        "fields": {"clip": "TestDamage", "volume": 0.5, "loop": true}}]}]})"));
    AudioSource* s = w->Find("Radio")->GetComponent<AudioSource>();
    ASSERT_TRUE(s->clip);
    EXPECT_EQ(s->clip->name, "TestDamage");
    // An assertion rather than an expectation, because the next lines index records[0].
    ASSERT_EQ(audio.records.size(), 1u) << "play on awake";
    EXPECT_EQ(audio.records[0].kind, Kind::Play);
    EXPECT_EQ(audio.records[0].volume, 0.5f);
    EXPECT_TRUE(audio.records[0].loop);
    EXPECT_FALSE(w.LoadSceneJson("T", R"({"objects": [{"name": "Bad", "components": [{"type": "AudioSource",
        "fields": {"clip": "Missing Clip"}}]}]})"));
    EXPECT_TRUE(w.log().Contains("unknown audio clip 'Missing Clip'"));
    // A clip name that cannot be resolved fails the load, and the object that used it is not left
    // behind in the world.
    EXPECT_FALSE(w->Find("Bad"));

    ASSERT_TRUE(w.LoadSceneJson("U", R"({"objects": [{"name": "Feet", "components": [{"type": "StepSounds",
        "fields": {"woodSteps": ["TestStep", "TestDoor-Open"], "fireSoundClip": null}}]}]})"));
    StepSounds* steps = w->Find("Feet")->GetComponent<StepSounds>();
    ASSERT_EQ(steps->woodSteps.size(), 2u);
    EXPECT_EQ(steps->woodSteps[1], AudioClips::Load("TestDoor-Open"));
    EXPECT_EQ(steps->fireSoundClip, nullptr);
    // One bad name inside a list is enough to fail the load; the log names the field so the
    // scene's author can find it.
    EXPECT_FALSE(w.LoadSceneJson("V", R"({"objects": [{"name": "Feet2", "components": [{"type": "StepSounds",
        "fields": {"woodSteps": ["TestStep", "Nope"]}}]}]})"));
    EXPECT_TRUE(w.log().Contains("woodSteps"));
}

TEST_F(AudioTest, PlayLastsTheClipLengthOverThePitch) {
    AudioClip* clip = AudioClip::Create("Half", 0.5f);
    struct Case {
        float pitch;
        bool loop;
        int framesPlaying;  // frames of 0.02 s for which isPlaying holds after the call
    };
    // Frames are length / |pitch| / 0.02, rounded up. At pitch 2, 0.5 / 2 = 0.25 s is 12.5 frames,
    // so the clip still plays until frame 13; at 0.5 it takes 1 s, or 50 frames. Pitch -1 lasts as
    // long as pitch 1. The looping case has no end, so its 1000 is just the cap of the loop below.
    const Case cases[] = {{1, false, 25}, {2, false, 13}, {0.5f, false, 50}, {-1, false, 25}, {1, true, 1000}};
    for (const Case& c : cases) {
        SCOPED_TRACE("pitch " + std::to_string(c.pitch) + (c.loop ? " loop" : ""));
        AudioSource* s = Source(clip);
        s->pitch = c.pitch;
        s->loop = c.loop;
        s->Play();
        EXPECT_TRUE(s->isPlaying());
        int frames = 0;
        // The cap ends the looping case, which would otherwise keep this loop running forever.
        while (frames < 1000 && s->isPlaying()) {
            w.Step();
            ++frames;
        }
        EXPECT_EQ(frames, c.framesPlaying);
        if (!c.loop) {
            EXPECT_EQ(s->time(), 0.0f) << "a finished clip is back at 0";
        }
    }
}

TEST_F(AudioTest, TimeRunsWithPitchAndWrapsWhenLooping) {
    AudioSource* s = Source(AudioClips::Load("TestStep"));  // 0.4 s
    s->loop = true;
    s->pitch = 2;
    s->Play();
    w.Step(15);  // 0.3 s at pitch 2: 0.6 s of clip, wrapped to 0.2
    EXPECT_NEAR(s->time(), 0.2f, 1e-4f);
    s->Pause();
    EXPECT_FALSE(s->isPlaying());
    // A full second passes while paused, far longer than the clip, and must not move the position.
    w.Step(50);
    EXPECT_NEAR(s->time(), 0.2f, 1e-4f);
    s->UnPause();
    EXPECT_TRUE(s->isPlaying());
    // 0.1 s at pitch 2 adds 0.2 s of clip to the 0.2 s held over the pause, so playback resumes
    // from where it stopped.
    w.Step(5);
    EXPECT_NEAR(s->time(), 0.4f, 1e-4f);
    EXPECT_EQ(audio.Count(Kind::Pause), 1);
    EXPECT_EQ(audio.Count(Kind::UnPause), 1);
}

TEST_F(AudioTest, DelayedPlayStartsLater) {
    AudioSource* s = Source(AudioClips::Load("TestStep"));
    // Moves the clock off zero first, so the record's time shows that the delay counts from the
    // call and not from the start of the world.
    w.Step(5);
    const double called = Now();
    s->PlayDelayed(0.5f);
    ASSERT_EQ(audio.records.size(), 1u);
    // The record is written at once but carries the time at which the sound is due, 0.1 + 0.5 =
    // 0.6 s.
    EXPECT_NEAR(audio.records[0].time, called + 0.5, 1e-6);
    EXPECT_TRUE(s->isPlaying()) << "a waiting play counts as playing";
    // 20 frames are 0.4 s, still short of the 0.5 s delay.
    w.Step(20);
    EXPECT_EQ(s->time(), 0.0f) << "still waiting";
    w.Step(10);  // 0.1 s into the clip
    EXPECT_NEAR(s->time(), 0.1f, 1e-4f);
    // 44 frames since the call are 0.88 s, one frame short of the end at 0.9 s.
    w.Step(14);
    EXPECT_TRUE(s->isPlaying());
    w.Step(1);  // 0.5 s delay + 0.4 s clip
    EXPECT_FALSE(s->isPlaying());
}

TEST_F(AudioTest, OneShotsAreRecordedWithTheirVolume) {
    AudioSource* s = Source(AudioClips::Load("TestMusic Loop"));
    s->volume = 0.5f;
    AudioClip* step = AudioClips::Load("TestStep");
    s->PlayOneShot(step, 0.5f);
    s->PlayOneShot(step);
    ASSERT_EQ(audio.Count(Kind::OneShot, "TestStep"), 2);
    // A one-shot's volume is the source's volume times the argument: 0.5 * 0.5 = 0.25. Without an
    // argument the scale is 1, which leaves 0.5.
    EXPECT_FLOAT_EQ(audio.records[0].volume, 0.25f);
    EXPECT_FLOAT_EQ(audio.records[1].volume, 0.5f);
    EXPECT_EQ(audio.records[0].object, "Speaker");
    EXPECT_EQ(s->clip->name, "TestMusic Loop") << "a one-shot leaves the source's clip alone";
    EXPECT_TRUE(s->isPlaying()) << "while the one-shot sounds";
    // The source's own clip was not started, so its position stays at 0 even though isPlaying
    // holds.
    EXPECT_EQ(s->time(), 0.0f);
    // 20 frames cover the 0.4 s of TestStep, after which nothing keeps the source playing.
    w.Step(20);
    EXPECT_FALSE(s->isPlaying());
    EXPECT_EQ(audio.Count(Kind::Play), 0);
}

TEST_F(AudioTest, StopAndRefusals) {
    AudioSource* s = Source(AudioClips::Load("TestDamage"));
    s->Stop();
    EXPECT_EQ(audio.records.size(), 0u) << "stopping a silent source records nothing";
    s->Play();
    // Stops after 0.2 s, while the clip is still sounding; a source that had already finished
    // would record no Stop.
    w.Step(10);
    s->Stop();
    EXPECT_FALSE(s->isPlaying());
    ASSERT_EQ(audio.records.size(), 2u);
    EXPECT_EQ(audio.records[1].kind, Kind::Stop);
    EXPECT_EQ(audio.records[1].clip, "TestDamage");
    EXPECT_NEAR(audio.records[1].time, 0.2, 1e-6);

    AudioSource* empty = Source(nullptr);
    empty->Play();
    empty->PlayOneShot(nullptr);
    // Play and PlayOneShot refuse a missing clip with different messages, so this one is counted
    // once.
    EXPECT_EQ(w.log().Count("no clip to play"), 1);
    EXPECT_TRUE(w.log().Contains("PlayOneShot without a clip"));
    s->SetEnabled(false);
    s->Play();
    EXPECT_TRUE(w.log().Contains("cannot play while disabled"));
    // Still the Play and Stop from above: refused calls are logged but add no record.
    EXPECT_EQ(audio.records.size(), 2u);
    EXPECT_FALSE(empty->isPlaying());
}

TEST_F(AudioTest, ListenerVolumeIsPerWorld) {
    AudioListener::SetVolume(0.3f);
    EXPECT_FLOAT_EQ(AudioListener::volume(), 0.3f);
    Source(AudioClips::Load("TestStep"))->Play();
    // The listener volume is stored beside the source's own volume in the record, not multiplied
    // into it.
    EXPECT_FLOAT_EQ(audio.records.back().listenerVolume, 0.3f);
    AudioListener::SetVolume(4.0f);
    // Values above 1 are clamped, so 4 reads back as 1.
    EXPECT_FLOAT_EQ(AudioListener::volume(), 1.0f);
    test::TestWorld other;
    World::Scope scope(&other.world());
    EXPECT_FLOAT_EQ(AudioListener::volume(), 1.0f);
}
