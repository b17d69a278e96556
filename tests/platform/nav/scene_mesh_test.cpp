#include <gtest/gtest.h>

#include "platform/nav/NavMeshSystem.h"
#include "platform/nav/PathAgent.h"
#include "tests/harness/TestWorld.h"

namespace kw {
namespace {

// Two rooms split by a wall at x = 5 with a doorway at z = 2..3, in which a closed door stands; a trigger
// volume and a loose crate stand in the second room. Only the floor and the walls make the mesh.
const char* kScene = R"({"objects": [
  {"name": "Floor", "position": [5, -0.1, 2.5], "components": [{"type": "BoxCollider", "fields": {"size": [11, 0.2, 6]}}]},
  {"name": "WallA", "position": [5, 1.25, 1], "components": [{"type": "BoxCollider", "fields": {"size": [0.2, 2.5, 2]}}]},
  {"name": "WallB", "position": [5, 1.25, 4], "components": [{"type": "BoxCollider", "fields": {"size": [0.2, 2.5, 2]}}]},
  {"name": "Door", "tag": "Door", "position": [5, 1.25, 2.5], "children": [
     {"name": "Panel", "components": [{"type": "BoxCollider", "fields": {"size": [0.1, 2.5, 1]}}]}]},
  {"name": "Sensor", "position": [7.5, 1, 2.5], "components": [{"type": "BoxCollider", "fields": {"size": [1, 2, 6], "isTrigger": true}}]},
  {"name": "Crate", "position": [8, 0.5, 4], "components": [{"type": "BoxCollider"}, {"type": "Rigidbody"}]},
  {"name": "Walker", "position": [1, 0, 1], "components": [{"type": "PathAgent", "fields": {"destination": [9, 0, 1], "repathRate": 0}}]}
]})";

TEST(SceneMesh, BuiltFromStaticCollidersWithTheDoorwayOpen) {
    test::TestWorld w;
    ASSERT_TRUE(w.LoadSceneJson("House", kScene)) << (w.log().lines().empty() ? "" : w.log().lines().back().text);
    NavMeshSystem& nav = w->System<NavMeshSystem>();
    // Floor and two walls: three boxes of twelve triangles.
    EXPECT_EQ(nav.CollectSceneGeometry().triangleCount(), 36u);
    auto* agent = w->Find("Walker")->GetComponent<PathAgent>();
    agent->SearchPath();
    ASSERT_TRUE(agent->hasPath());
    EXPECT_TRUE(agent->pathComplete());
    bool viaDoor = false;
    for (Vector3 c : agent->corners()) viaDoor |= c.x > 4.4f && c.x < 5.6f && c.z > 1.9f && c.z < 3.1f;
    EXPECT_TRUE(viaDoor);
    EXPECT_EQ(nav.buildCount(), 1);
    // A new scene load rebuilds on the next query.
    ASSERT_TRUE(w.LoadSceneJson("House", kScene));
    w->Find("Walker")->GetComponent<PathAgent>()->SearchPath();
    EXPECT_EQ(nav.buildCount(), 2);
}

TEST(SceneMesh, SceneWithoutGeometryLeavesAgentsWithoutAPath) {
    test::TestWorld w;
    ASSERT_TRUE(w.LoadSceneJson("Empty", R"({"objects": [{"name": "Walker", "components": [
        {"type": "PathAgent", "fields": {"destination": [3, 0, 0]}}]}]})"));
    auto* agent = w->Find("Walker")->GetComponent<PathAgent>();
    agent->SearchPath();
    EXPECT_FALSE(agent->hasPath());
    EXPECT_EQ(agent->remainingDistance(), Mathf::Infinity);
    EXPECT_TRUE(w.log().Contains("no static colliders"));
}

}  // namespace
}  // namespace kw
