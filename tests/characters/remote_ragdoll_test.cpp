// A peer simulates its own character's standing ragdoll; another player's copy (the host's too, the
// elder's too) stands on its animated pose and falls by itself once it loses its balance, landing where the
// owner's copy lands.
#include <gtest/gtest.h>

#include <string>

#include "online/GameManager.h"
#include "online/ItemManagerScript.h"
#include "platform/physics/Rigidbody.h"
#include "platform/ragdoll/PuppetBehaviours.h"
#include "platform/ragdoll/RagdollPuppet.h"
#include "tests/online/OnlineMatch.h"

namespace kw {
namespace {

using test::OnlineMatch;

// The elder on the host, a toddler on each of two clients, released in the match test level.
struct RemoteRagdolls : ::testing::Test {
    OnlineMatch m{{"1", "0", "0"}};
    std::string toddler;  // client 1's toddler: its own on peer 1, a remote copy on peer 2

    void SetUp() override {
        m.level = "MatchTestLevel";
        ASSERT_TRUE(m.Run(3));
        ASSERT_TRUE(m.StepUntilReleased());
        toddler = m.LocalPlayer(1)->gameObject()->name();
        // Standing again after the join's unpin.
        ASSERT_TRUE(m.mp.StepUntil([&] { return Puppet(2)->isFollowing(); }, 400));
    }
    RagdollPuppet* Puppet(int peer) { return m.Player(peer, toddler)->PM.get(); }
    PuppetBalanceBehaviour* Balance(int peer) {
        return m.On(peer, [&] { return m.Player(peer, toddler)->Puppet(); });
    }
    int DynamicBodies(int peer) {
        int n = 0;
        for (const auto& h : Puppet(peer)->muscles)
            if (Rigidbody* rb = h.get() ? h->rigidbody() : nullptr; rb && !rb->isKinematic()) ++n;
        return n;
    }
    Vector3 Hips(int peer) { return Puppet(peer)->GetMuscle("hips")->transform()->position(); }
};

TEST_F(RemoteRagdolls, OnlyTheOwnerSimulatesAStandingToddler) {
    m.mp.Step(50);
    int muscles = static_cast<int>(Puppet(1)->muscles.size());
    ASSERT_GT(muscles, 10);
    EXPECT_FALSE(Puppet(1)->isFollowing());
    EXPECT_EQ(DynamicBodies(1), muscles);
    // The server's copy and the other client's: their bones sit on the animated pose.
    for (int peer : {0, 2}) {
        SCOPED_TRACE("peer " + std::to_string(peer));
        EXPECT_TRUE(Puppet(peer)->isFollowing());
        EXPECT_EQ(DynamicBodies(peer), 0);
        for (const auto& h : Puppet(peer)->muscles)
            EXPECT_LT(Vector3::Distance(h->transform()->position(), h->TargetPosition()), 0.01f) << h->name();
    }
    // The elder's copies follow her pose as well, but for as long as she holds a toddler.
    std::string elder = m.LocalPlayer(0)->gameObject()->name();
    EXPECT_FALSE(m.Player(0, elder)->PM->isFollowing());
    for (int peer : {1, 2}) {
        RagdollPuppet* copy = m.Player(peer, elder)->PM.get();
        EXPECT_TRUE(copy->isFollowing()) << "peer " << peer;
        m.On(peer, [&] { copy->BeginHold(); });
        EXPECT_FALSE(copy->isFollowing()) << "peer " << peer;
        m.On(peer, [&] { copy->EndHold(); });
        EXPECT_TRUE(copy->isFollowing()) << "peer " << peer;
    }
}

TEST_F(RemoteRagdolls, AKnockedDownRemoteToddlerFallsAndLiesWhereTheOwnersCopyDoesThenStandsAgain) {
    // Knocked down and pushed on every peer, as a hit from the server reaches them all (the kick's way): the
    // remote copy takes the push in the same step.
    for (int peer = 0; peer < m.peers(); ++peer)
        m.On(peer, [&] {
            Balance(peer)->canGetUp = false;
            Balance(peer)->SetState(PuppetBalanceBehaviour::State::Unpinned);
            Puppet(peer)->GetMuscle("hips")->rigidbody()->SetVelocity({0, 2, 4});
        });
    float standing = Hips(2).y;
    m.mp.Step(100);
    EXPECT_FALSE(Puppet(2)->isFollowing());
    EXPECT_EQ(DynamicBodies(2), static_cast<int>(Puppet(2)->muscles.size()));
    EXPECT_LT(Hips(2).y, standing - 0.5f) << "the remote copy did not fall";
    EXPECT_GT(Hips(2).z, 3.0f) << "the remote copy did not take the push";
    for (int peer : {0, 2}) EXPECT_LT(Vector3::Distance(Hips(peer), Hips(1)), 0.5f) << "peer " << peer;

    for (int peer = 0; peer < m.peers(); ++peer) m.On(peer, [&] { Balance(peer)->canGetUp = true; });
    EXPECT_TRUE(m.mp.StepUntil([&] { return Puppet(2)->isFollowing() && Puppet(0)->isFollowing(); }, 400));
    EXPECT_EQ(DynamicBodies(2), 0);
    EXPECT_EQ(DynamicBodies(0), 0);
    EXPECT_FALSE(Puppet(1)->isFollowing());
}

}  // namespace
}  // namespace kw
