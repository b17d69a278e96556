// Joints hold bodies together, can be made and destroyed at run time, limit limbs and break.
#include <gtest/gtest.h>

#include "tests/platform/physics/PhysicsProbes.h"

using namespace kw;
using namespace kw::test;

namespace {

struct Joints : ::testing::Test {
    TestWorld w{MakeRegistry<ContactProbe>()};
    GameObject* Body(const std::string& name, Vector3 pos, bool kinematic = false) {
        GameObject* g = Box(w, name, pos, {0.4f, 0.4f, 0.4f});
        w.Add<Rigidbody>(g)->SetIsKinematic(kinematic);
        return g;
    }
};

}  // namespace

TEST_F(Joints, AFixedJointHoldsTwoBodiesInTheirRelativePose) {
    GameObject* anchor = Body("Anchor", {0, 5, 0}, true);
    GameObject* load = Body("Load", {1, 5, 0});
    FixedJoint* j = w.Add<FixedJoint>(load);
    j->SetConnectedBody(anchor->GetComponent<Rigidbody>());
    w.RunFor(2.0f);
    EXPECT_NEAR(load->transform()->position().x, 1.0f, 0.02f);
    EXPECT_NEAR(load->transform()->position().y, 5.0f, 0.05f);
    EXPECT_GT(j->currentForce().magnitude(), 1.0f);  // it carries the load's weight
    // The anchor moves and the load follows.
    anchor->transform()->SetPosition({0, 6, 0});
    w.RunFor(0.5f);
    EXPECT_NEAR(load->transform()->position().y, 6.0f, 0.05f);
    // Kinematic changes of either body keep the joint and its pose.
    load->GetComponent<Rigidbody>()->SetIsKinematic(true);
    w.Step();
    load->GetComponent<Rigidbody>()->SetIsKinematic(false);
    w.RunFor(0.5f);
    EXPECT_NEAR(load->transform()->position().x, 1.0f, 0.05f);
    EXPECT_NEAR(load->transform()->position().y, 6.0f, 0.05f);
    EXPECT_EQ(Phys(w).jointCount(), 1u);
    // Destroyed, the load falls.
    w->Destroy(j);
    w.RunFor(0.5f);
    EXPECT_LT(load->transform()->position().y, 5.0f);
    EXPECT_EQ(Phys(w).jointCount(), 0u);
}

TEST_F(Joints, WithoutAConnectedBodyAJointHoldsToTheWorld) {
    GameObject* lamp = Body("Lamp", {2, 4, 0});
    ConfigurableJoint* j = w.Add<ConfigurableJoint>(lamp);
    j->SetAnchor({0, 0.5f, 0});  // a hook 0.5 above the lamp, free to turn
    j->SetXMotion(ConfigurableJointMotion::Locked);
    j->SetYMotion(ConfigurableJointMotion::Locked);
    j->SetZMotion(ConfigurableJointMotion::Locked);
    lamp->GetComponent<Rigidbody>()->AddForce({3, 0, 0}, ForceMode::VelocityChange);
    w.RunFor(2.0f);
    Vector3 p = lamp->transform()->position();
    EXPECT_NEAR((p - Vector3{2, 4.5f, 0}).magnitude(), 0.5f, 0.03f);  // swings on the hook
    EXPECT_NEAR(j->connectedAnchor().y, 4.5f, 1e-4f);                 // the hook in world space
}

TEST_F(Joints, AConfigurableJointMadeAtRunTimeLocksWhatItLocks) {
    GameObject* hand = Body("Hand", {0, 3, 0}, true);
    GameObject* part = Body("Part", {0.5f, 3, 0});
    w.Step();
    // Locked linear motions with free angular ones: the part swings about the anchor but keeps its distance.
    ConfigurableJoint* j = w.Add<ConfigurableJoint>(part);
    j->SetConnectedBody(hand->GetComponent<Rigidbody>());
    j->SetAnchor({-0.5f, 0, 0});
    j->SetXMotion(ConfigurableJointMotion::Locked);
    j->SetYMotion(ConfigurableJointMotion::Locked);
    j->SetZMotion(ConfigurableJointMotion::Locked);
    w.RunFor(2.0f);
    Vector3 p = part->transform()->position();
    EXPECT_NEAR((p - Vector3{0, 3, 0}).magnitude(), 0.5f, 0.03f);
    EXPECT_LT(p.y, 2.8f);  // it swung down
    // Locking the angular motions too holds the relative pose the joint was made at: it swings back up.
    j->SetAngularXMotion(ConfigurableJointMotion::Locked);
    j->SetAngularYMotion(ConfigurableJointMotion::Locked);
    j->SetAngularZMotion(ConfigurableJointMotion::Locked);
    w.RunFor(1.0f);
    EXPECT_LT(Quaternion::Angle(Quaternion::identity(), part->transform()->rotation()), 3.0f);
    EXPECT_NEAR(part->transform()->position().y, 3.0f, 0.05f);
    // The two joined bodies do not collide unless asked to.
    EXPECT_FALSE(j->enableCollision());
    w->DestroyImmediate(j);
    w.RunFor(1.0f);
    EXPECT_LT(part->transform()->position().y, 0.0f);
}

TEST_F(Joints, CharacterJointLimitsTheSwingOfALimb) {
    GameObject* torso = Body("Torso", {0, 3, 0}, true);
    GameObject* arm = Body("Arm", {0.6f, 3, 0});  // held out sideways; gravity swings it down
    CharacterJoint* j = w.Add<CharacterJoint>(arm);
    j->SetConnectedBody(torso->GetComponent<Rigidbody>());
    j->SetAnchor({-0.6f, 0, 0});
    j->SetAxis({1, 0, 0});
    j->SetSwingAxis({0, 1, 0});
    j->SetLowTwistLimit({-10});
    j->SetHighTwistLimit({10});
    j->SetSwing1Limit({20});
    j->SetSwing2Limit({30});
    w.RunFor(2.0f);
    Vector3 d = arm->transform()->position() - Vector3{0, 3, 0};
    float drop = std::atan2(-d.y, d.x) * Mathf::Rad2Deg;
    EXPECT_NEAR(d.magnitude(), 0.6f, 0.03f);
    EXPECT_GT(drop, 20.0f);  // it swung down to its limit and no further
    EXPECT_LT(drop, 40.0f);
}

TEST_F(Joints, AJointBreaksAboveItsBreakForce) {
    GameObject* anchor = Body("Anchor", {0, 5, 0}, true);
    GameObject* load = Body("Load", {1, 5, 0});
    load->GetComponent<Rigidbody>()->SetMass(10.0f);
    FixedJoint* j = w.Add<FixedJoint>(load);
    j->SetConnectedBody(anchor->GetComponent<Rigidbody>());
    j->SetBreakForce(20.0f);  // weaker than the load's weight of about 98 N
    Handle<FixedJoint> hj = j;
    w.RunFor(0.5f);
    EXPECT_FALSE(hj);
    EXPECT_LT(load->transform()->position().y, 4.5f);
}
