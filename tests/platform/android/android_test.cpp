#include <gtest/gtest.h>

#include "platform/android/AdSdk.h"
#include "platform/android/Analytics.h"
#include "platform/android/JavaBridge.h"
#include "tests/harness/TestWorld.h"

using namespace kw;

namespace {

// Stands where the game's callback receiver stands: records the Java side's messages with their frame.
class Receiver : public Behaviour {
    KW_COMPONENT(Receiver, Behaviour)
    std::vector<std::string> got;
    // Produces entries such as OnTestCall(a)@2: method, argument, and the frame in which the
    // message was delivered.
    void Note(const std::string& m, const std::string& a) {
        got.push_back(m + "(" + a + ")@" + std::to_string(world()->clock().frameCount));
    }
    void OnReward(std::string a) { Note("OnReward", a); }
    void OnFailure(std::string a) { Note("OnFailure", a); }
    void OnRewardCall(std::string a) { Note("OnRewardCall", a); }
    void OnTestCall(std::string a) { Note("OnTestCall", a); }
};
// Messages find their method by these strings. A method left out here would be reported as
// missing, as NoSuchMethod is below.
void Receiver::Reflect(TypeBuilder<Receiver>& t) {
    t.Method("OnReward", &Receiver::OnReward);
    t.Method("OnFailure", &Receiver::OnFailure);
    t.Method("OnRewardCall", &Receiver::OnRewardCall);
    t.Method("OnTestCall", &Receiver::OnTestCall);
}

class AndroidTest : public ::testing::Test {
protected:
    // Receiver exists only in this test, so its type has to be put in the registry before the
    // world can add it to an object.
    test::TestWorld w{test::MakeRegistry<Receiver>()};
    JavaBridge& bridge() { return w->System<JavaBridge>(); }
    Receiver* MakeReceiver(const std::string& name = "AndroidCustomAPI") { return w.Add<Receiver>(w.Create(name)); }
};

TEST_F(AndroidTest, UnknownJavaClassFailsWithAnErrorTextAndCallsAreRefused) {
    AndroidJavaObject bad("com.example.Missing");
    EXPECT_FALSE(bad.ok());
    EXPECT_EQ(bad.error(), "java.lang.ClassNotFoundException: com.example.Missing");
    EXPECT_FALSE(bad.CallStatic("showVideoAd", {"x"}));
    EXPECT_TRUE(w.log().Contains("ClassNotFoundException"));

    AndroidJavaObject sdk(AdSdkStandIn::kDefaultClassName);
    ASSERT_TRUE(sdk.ok()) << sdk.error();
    EXPECT_TRUE(sdk.CallStatic("showFullVideoAd", {"加载关卡等待全屏视频1"}));
    EXPECT_FALSE(sdk.CallStatic("noSuchMethod", {}));
    EXPECT_FALSE(sdk.CallStatic("showVideoAd", {}));  // wrong argument count
    EXPECT_TRUE(w.log().Contains("NoSuchMethodError"));

    // Every call that reaches the Java side is recorded with its class and string arguments, failed ones
    // included; a call on an object that was never made stops before it.
    const auto& calls = bridge().calls();
    // The five are the two constructions, then showFullVideoAd, noSuchMethod and showVideoAd
    // without arguments. The call on the failed object is missing, which puts showFullVideoAd at
    // index 2.
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[0].method, "<init>");
    EXPECT_EQ(calls[2].method, "showFullVideoAd");
    EXPECT_EQ(calls[2].args, std::vector<std::string>{"加载关卡等待全屏视频1"});
    EXPECT_EQ(calls[2].className, AdSdkStandIn::kDefaultClassName);
}

TEST_F(AndroidTest, MessagesAreQueuedAndDeliveredBetweenFramesToTheActiveObject) {
    Receiver* r = MakeReceiver();
    GameObject* hidden = w.Create("Hidden");
    auto* hr = w.Add<Receiver>(hidden);
    hidden->SetActive(false);
    // Moves to frame 1, so that messages sent now and delivered with the next step carry frame 2.
    w.Step();  // frame 1
    bridge().SendMessage("AndroidCustomAPI", "OnTestCall", "a");
    bridge().SendMessage("AndroidCustomAPI", "OnFailure", "b");
    bridge().SendMessage("Hidden", "OnTestCall", "c");
    bridge().SendMessage("AndroidCustomAPI", "NoSuchMethod", "d");
    EXPECT_TRUE(r->got.empty());
    // All four are accepted into the queue; a hidden target or an unknown method is found out only
    // at delivery.
    EXPECT_EQ(bridge().pendingMessages(), 4u);
    w.Step();  // frame 2
    EXPECT_EQ(r->got, (std::vector<std::string>{"OnTestCall(a)@2", "OnFailure(b)@2"}));
    EXPECT_TRUE(hr->got.empty());
    EXPECT_TRUE(w.log().Contains("no active object 'Hidden'"));
    EXPECT_TRUE(w.log().Contains("has no method NoSuchMethod"));
    // Messages that could not be delivered are dropped with a log line and not kept for another
    // try.
    EXPECT_EQ(bridge().pendingMessages(), 0u);

    // A disabled receiver on an active object still gets its message (calls by name reach it).
    r->SetEnabled(false);
    bridge().SendMessage("AndroidCustomAPI", "OnTestCall", "e");
    w.Step();
    EXPECT_EQ(r->got.back(), "OnTestCall(e)@3");
}

TEST_F(AndroidTest, RewardedRequestsAreAnsweredByScriptedOutcomes) {
    Receiver* r = MakeReceiver();
    AdSdkStandIn& ads = AndroidAds::standIn(w.world());
    ads.delay = 0.1f;  // five frames
    // Used up in request order: the first placement is watched (OnReward), the second skipped
    // (OnRewardCall), the third failed (OnFailure), and the fourth gets no message at all.
    ads.script = {AdOutcome::Watched, AdOutcome::Skipped, AdOutcome::Failed, AdOutcome::Silent};
    AndroidJavaObject sdk(AdSdkStandIn::kDefaultClassName);
    const char* flags[] = {"激励//广告插入点5玩家重生", "激励//广告插入点6试玩重开", "激励//广告插入点001玩偶",
                           "激励//观看教程回顾", "激励//广告插入点2选择地图2"};
    for (const char* f : flags) ASSERT_TRUE(sdk.CallStatic("showVideoAd", {f}));
    ASSERT_TRUE(sdk.CallStatic("showFullVideoAd", {"重开全屏视频"}));
    // Stops short of the five-frame delay, so nothing may have arrived yet; two more steps bring
    // all the answers, stamped frame 6.
    w.Step(4);
    EXPECT_TRUE(r->got.empty());
    w.Step(2);
    // The fifth request found the script empty and took the default: watched.
    EXPECT_EQ(r->got, (std::vector<std::string>{"OnReward(激励//广告插入点5玩家重生)@6", "OnRewardCall(skipped)@6",
                                                "OnFailure(激励//广告插入点001玩偶)@6",
                                                "OnReward(激励//广告插入点2选择地图2)@6"}));
    // Five rewarded requests and one full-screen request, kept in call order, so index 3 is the
    // silent one and index 5 the full-screen one.
    ASSERT_EQ(ads.requests.size(), 6u);
    EXPECT_EQ(ads.requests[3].outcome, AdOutcome::Silent);
    EXPECT_EQ(ads.Count(AdRequest::Kind::Rewarded), 5);
    EXPECT_EQ(ads.Count(AdRequest::Kind::FullScreen), 1);
    EXPECT_EQ(ads.requests[5].placement, "重开全屏视频");
    w.Step(50);
    EXPECT_EQ(r->got.size(), 4u);  // a full-screen video is not answered

    // Answers come on real time, so they arrive while the game stands still.
    w->clock().timeScale = 0;
    ASSERT_TRUE(sdk.CallStatic("showLog"));
    ASSERT_TRUE(sdk.CallStatic("showVideoAd", {"x"}));
    w.Step(6);
    // Four answers were there before, so the new ones are at 4 and 5. Cutting the text after the @
    // leaves the frame number out of the comparison.
    EXPECT_EQ(r->got[4].substr(0, 20), "OnTestCall(showLog)@");
    EXPECT_EQ(r->got[5].substr(0, 12), "OnReward(x)@");
}

TEST_F(AndroidTest, AnalyticsKeepsAnOrderedRecordAndRefusesBadStarts) {
    EXPECT_FALSE(Analytics::Event("StoryMode"));  // not started yet: dropped
    EXPECT_FALSE(Analytics::Start("5f2e1c0a9b8d7e6f5a4b3c2", "Channel"));    // 23 digits
    EXPECT_FALSE(Analytics::Start("5F2E1C0A9B8D7E6F5A4B3C2D", "Channel"));   // upper case
    EXPECT_FALSE(Analytics::Start("5f2e1c0a9b8d7e6f5a4b3c2d", ""));
    // None of the three refused starts may leave the SDK half started.
    EXPECT_FALSE(Analytics::sdk().started());
    ASSERT_TRUE(Analytics::Start("5f2e1c0a9b8d7e6f5a4b3c2d", "huawei"));
    Analytics::SetLogEnabled(true);
    EXPECT_TRUE(Analytics::Event("StoryMode"));
    EXPECT_TRUE(Analytics::Event("StoryLevel1"));
    EXPECT_FALSE(Analytics::Event(""));
    ASSERT_TRUE(Analytics::Start("5f2e1c0a9b8d7e6f5a4b3c2d", "huawei"));  // starting again is fine
    EXPECT_TRUE(Analytics::Event("Respawn"));

    // Holds accepted events only, and the second start did not clear the earlier ones.
    EXPECT_EQ(Analytics::sdk().events(), (std::vector<std::string>{"StoryMode", "StoryLevel1", "Respawn"}));
    const auto& rec = Analytics::sdk().record();
    // Start, log switch, two events, the second start, one event. The event before the start, the
    // refused starts and the empty name leave no entry, so the second start is at index 4.
    ASSERT_EQ(rec.size(), 6u);
    EXPECT_EQ(rec[0].kind, AnalyticsEntry::Kind::Start);
    EXPECT_EQ(rec[0].channel, "huawei");
    EXPECT_EQ(rec[1].kind, AnalyticsEntry::Kind::LogSwitch);
    EXPECT_TRUE(rec[1].logOn);
    EXPECT_EQ(rec[4].kind, AnalyticsEntry::Kind::Start);
    EXPECT_TRUE(w.log().Contains("Analytics event: StoryMode"));
}

}  // namespace
