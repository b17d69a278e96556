/*
 * Plans and follows paths on navigation meshes built from generated house geometry. Build makes
 * the mesh for the layout and MakeAgent places an agent; a test then sets a destination or a
 * target, calls SearchPath and can read the result without a step in between. Stepping the world
 * repeats the search and, where canMove is set, moves the agent. The expected distances come from
 * two 5 m rooms joined by one doorway. The last two tests use NavMesh directly, without a world.
 */
#include <gtest/gtest.h>

#include "platform/nav/HouseGeometry.h"
#include "platform/nav/NavMeshSystem.h"
#include "platform/nav/PathAgent.h"
#include "tests/harness/TestWorld.h"

namespace kw {
namespace {

// Two 5 m rooms side by side along x; the wall between them at x = 5 has a 1 m doorway at z = 2.5.
struct TwoRooms : ::testing::Test {
    test::TestWorld w;
    HouseLayout layout;
    PathAgent* agent = nullptr;

    // Call this before an agent searches. ASSERT_TRUE returns from this helper alone, so after a
    // failure the test body still runs on.
    void Build(bool doorway = true) {
        layout.doorways = doorway;
        ASSERT_TRUE(w->System<NavMeshSystem>().BuildFromGeometry(MakeHouseGeometry(layout)));
    }
    PathAgent* MakeAgent(Vector3 at) {
        GameObject* go = w.Create("walker");
        go->transform()->SetPosition(at);
        agent = w.Add<PathAgent>(go);
        return agent;
    }
};

TEST_F(TwoRooms, PlansThroughTheDoorway) {
    Build();
    MakeAgent({1, 0, 1});
    agent->destination = {9, 0, 1};
    agent->SearchPath();
    ASSERT_TRUE(agent->hasPath());
    EXPECT_FALSE(agent->pathPending());
    EXPECT_TRUE(agent->pathComplete());
    // The straight line is blocked by the wall: the path bends through the doorway.
    bool viaDoor = false;
    for (Vector3 c : agent->corners())
        if (c.x > 4.4f && c.x < 5.6f && c.z > 1.9f && c.z < 3.1f) viaDoor = true;
    EXPECT_TRUE(viaDoor);
    // Through the doorway's centre (5, 2.5) the path is 2 * sqrt(4^2 + 1.5^2) = 8.54 m; cutting
    // close to the edge at z = 2 gives 8.25 m.
    EXPECT_GT(agent->remainingDistance(), 8.2f);
    EXPECT_LT(agent->remainingDistance(), 9.5f);
    // First heading: towards the doorway (right and forward), horizontal and of unit length.
    Vector3 d = agent->desiredDirection();
    EXPECT_GT(d.x, 0.5f);
    EXPECT_GT(d.z, 0.1f);
    EXPECT_FLOAT_EQ(d.y, 0.0f);
    EXPECT_NEAR(d.magnitude(), 1.0f, 1e-4f);
}

TEST_F(TwoRooms, ReportsRemainingDistanceAndSteeringWhileFollowing) {
    Build();
    MakeAgent({1, 0, 1});
    agent->destination = {9, 0, 1};
    agent->canMove = true;
    agent->maxSpeed = 2.0f;
    agent->SearchPath();
    float last = agent->remainingDistance();
    bool headedBack = false;  // past the doorway the heading turns towards -z
    int frames = 0;
    // 400 steps are 8 s, about twice the expected time, so an agent that gets stuck fails the test
    // instead of hanging it.
    while (!agent->reachedEndOfPath() && frames < 400) {
        w.Step();
        ++frames;
        float now = agent->remainingDistance();
        EXPECT_LE(now, last + 1e-3f) << "frame " << frames;
        last = now;
        if (agent->transform()->position().x > 5.5f && agent->desiredDirection().z < -0.1f) headedBack = true;
    }
    EXPECT_TRUE(agent->reachedEndOfPath());
    EXPECT_TRUE(headedBack);
    EXPECT_EQ(agent->desiredDirection(), Vector3::zero());
    EXPECT_LT(Vector3::Distance(agent->transform()->position(), {9, 0, 1}), 0.3f);
    // About 8.5 m at 2 m/s (one 0.02 s step per frame).
    EXPECT_NEAR(frames * 0.02f, 4.25f, 0.5f);
}

TEST_F(TwoRooms, NoPathStateAndAgentDoesNotMoveUnlessTold) {
    Build();
    MakeAgent({1, 0, 1});
    // No path reads as infinitely far, so it cannot be taken for having arrived.
    EXPECT_EQ(agent->remainingDistance(), Mathf::Infinity);
    EXPECT_EQ(agent->desiredDirection(), Vector3::zero());
    agent->destination = {9, 0, 1};
    agent->SearchPath();
    w.Step(50);
    EXPECT_EQ(agent->transform()->position(), Vector3(1, 0, 1));
    EXPECT_GT(agent->remainingDistance(), 8.0f);
}

TEST_F(TwoRooms, ClosedWallGivesAnIncompletePathToTheNearestPoint) {
    Build(false);
    MakeAgent({1, 0, 1});
    agent->destination = {9, 0, 1};
    agent->SearchPath();
    ASSERT_TRUE(agent->hasPath());
    EXPECT_FALSE(agent->pathComplete());
    // hasPath and pathComplete differ here: the path exists but ends on the near side of the wall.
    EXPECT_LT(agent->corners().back().x, 5.0f);
}

TEST_F(TwoRooms, TargetDrivesDestinationAndRepathRate) {
    Build();
    MakeAgent({1, 0, 1});
    GameObject* goal = w.Create("goal");
    goal->transform()->SetPosition({9, 0, 4});
    agent->target = goal->transform();
    agent->repathRate = 0.2f;
    agent->SearchPath();
    EXPECT_EQ(agent->destination, Vector3(9, 0, 4));
    float before = agent->remainingDistance();
    // The goal moves back into the first room; the next automatic search (within 0.2 s) follows it.
    goal->transform()->SetPosition({2, 0, 4});
    // Longer than one 0.2 s period, so an automatic search falls inside. The way to (2, 0, 4) is
    // then sqrt(1^2 + 3^2) = 3.16 m.
    w.RunFor(0.3f);
    EXPECT_EQ(agent->destination, Vector3(2, 0, 4));
    EXPECT_LT(agent->remainingDistance(), 3.5f);
    EXPECT_GT(before, 8.0f);
}

TEST_F(TwoRooms, DisabledSeekerHoldsRequestsUntilEnabled) {
    Build();
    MakeAgent({1, 0, 1});
    auto* seeker = w.Add<PathSeeker>(agent->gameObject());
    seeker->SetEnabled(false);
    agent->destination = {9, 0, 1};
    // The request is kept rather than lost, and enabling the seeker runs it at once, without a
    // step.
    agent->SearchPath();
    EXPECT_TRUE(agent->pathPending());
    EXPECT_EQ(agent->remainingDistance(), Mathf::Infinity);
    seeker->SetEnabled(true);
    EXPECT_FALSE(agent->pathPending());
    EXPECT_TRUE(agent->hasPath());
}

TEST_F(TwoRooms, BadDestinationsAreRefusedWithALogLine) {
    Build();
    MakeAgent({1, 0, 1});
    agent->destination = {9, 0, 1};
    agent->SearchPath();
    float good = agent->remainingDistance();
    const Vector3 bad[] = {{NAN, 0, 0}, {0, INFINITY, 0}, {NAN, NAN, NAN}};
    for (Vector3 b : bad) {
        w.log().Clear();
        agent->destination = b;
        agent->SearchPath();
        EXPECT_TRUE(w.log().Contains("destination is not finite")) << b.ToString();
        // A refused destination leaves the earlier path in use.
        EXPECT_FLOAT_EQ(agent->remainingDistance(), good);
    }
    // Automatic searches report it once, not at every repath.
    w.log().Clear();
    w.RunFor(2.0f);
    EXPECT_EQ(w.log().Count("destination is not finite"), 1);
}

TEST(NavMesh, RefusesBadGeometry) {
    NavMesh mesh;
    NavMeshBuildSettings s;
    std::string err;
    NavGeometry empty;
    EXPECT_FALSE(mesh.Build(empty, s, err));
    NavGeometry nan;
    nan.AddTriangle({0, 0, 0}, {NAN, 0, 1}, {1, 0, 0});
    EXPECT_FALSE(mesh.Build(nan, s, err));
    EXPECT_FALSE(mesh.valid());
    NavPath path;
    // A failed build leaves the mesh invalid, and a query on it reports failure.
    EXPECT_FALSE(mesh.FindPath({0, 0, 0}, {1, 0, 1}, path));
}

TEST(NavMesh, HouseOfRoomsConnectsEveryRoom) {
    HouseLayout l;
    l.roomsX = 4;
    l.roomsZ = 3;
    NavMesh mesh;
    std::string err;
    ASSERT_TRUE(mesh.Build(MakeHouseGeometry(l), NavMeshBuildSettings{}, err)) << err;
    NavPath path;
    // Indices start at 0, so (3, 2) is the far corner of the 4 by 3 house.
    ASSERT_TRUE(mesh.FindPath(HouseRoomCenter(l, 0, 0), HouseRoomCenter(l, 3, 2), path));
    EXPECT_TRUE(path.complete);
    // Between the straight line and the room-by-room detour through the centred doorways.
    EXPECT_GT(path.Length(), 18.0f);
    // The centres are 15 m apart in x and 10 m in z: straight that is 18.03 m, and along the axes
    // 25 m.
    EXPECT_LT(path.Length(), 25.0f);
}

}  // namespace
}  // namespace kw
