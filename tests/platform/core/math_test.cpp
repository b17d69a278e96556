/*
 * Fixes the conventions of the math types that other code depends on: rotation order and
 * handedness, results for degenerate input, rounding, number text and random ranges. The tests
 * need no world; they compare results with hand-worked values or with a second route to the same
 * answer.
 */
#include <gtest/gtest.h>

#include "tests/harness/TestWorld.h"

using namespace kw;

TEST(Math, EulerAppliesZThenXThenY) {
    // Z first then X then Y: q = Ry * Rx * Rz.
    Quaternion q = Quaternion::Euler(30, 40, 50);
    // The rightmost factor acts on a vector first, so this product turns about z, then x, then y.
    Quaternion manual = Quaternion::AngleAxis(40, Vector3::up()) * Quaternion::AngleAxis(30, Vector3::right()) *
                        Quaternion::AngleAxis(50, Vector3::forward());
    EXPECT_TRUE(q == manual);
    // Left-handed: +90 about y turns forward (+z) into right (+x).
    EXPECT_EQ(Quaternion::Euler(0, 90, 0) * Vector3::forward(), Vector3::right());
    EXPECT_EQ(Quaternion::Euler(90, 0, 0) * Vector3::forward(), Vector3::down());
}

TEST(Math, EulerAnglesRoundTrip) {
    const Vector3 cases[] = {{0, 0, 0}, {10, 20, 30}, {350, 0, 0}, {0, 270, 0}, {45, 180, 90}, {80, 10, 300}};
    for (Vector3 e : cases) {
        Quaternion q = Quaternion::Euler(e);
        // Compares rotations and not angles, because different angle triples can describe the same
        // rotation.
        EXPECT_TRUE(Quaternion::Euler(q.eulerAngles()) == q) << e.ToString() << " -> " << q.eulerAngles().ToString();
    }
    Vector3 e = Quaternion::Euler(10, 20, 30).eulerAngles();
    EXPECT_NEAR(e.x, 10, 1e-3);
    EXPECT_NEAR(e.y, 20, 1e-3);
    EXPECT_NEAR(e.z, 30, 1e-3);
}

TEST(Math, LookRotationLerpSlerpAndZeroInputs) {
    Quaternion q = Quaternion::LookRotation({1, 0, 0});
    EXPECT_EQ(q * Vector3::forward(), Vector3::right());
    // A zero direction has no rotation to find, so identity is returned.
    EXPECT_TRUE(Quaternion::LookRotation(Vector3::zero()) == Quaternion::identity());
    // Looking straight up leaves the roll open, so the test asks only for finite numbers.
    EXPECT_TRUE(Quaternion::LookRotation(Vector3::up()).IsFinite());
    Quaternion half = Quaternion::Slerp(Quaternion::identity(), Quaternion::Euler(0, 90, 0), 0.5f);
    EXPECT_NEAR(half.eulerAngles().y, 45.0f, 1e-3);
    EXPECT_NEAR(Quaternion::Angle(Quaternion::identity(), Quaternion::Euler(0, 90, 0)), 90.0f, 1e-3);
    EXPECT_EQ(Vector3::Normalize(Vector3::zero()), Vector3::zero());
    // The factor is clamped to 1, so 2 gives the end point 10 and not 20.
    EXPECT_EQ(Vector3::Lerp({0, 0, 0}, {10, 0, 0}, 2.0f), (Vector3{10, 0, 0}));
    EXPECT_FLOAT_EQ(Vector3::Angle({1, 0, 0}, {0, 0, 1}), 90.0f);
}

TEST(Math, RoundingIsHalfToEven) {
    // Ties go to the even neighbour: 0.5 gives 0, while 1.5 and 2.5 both give 2. Values off the
    // tie round to the nearest.
    const std::pair<float, int> cases[] = {{0.5f, 0}, {1.5f, 2}, {2.5f, 2}, {-0.5f, 0}, {-1.5f, -2}, {2.4f, 2}, {2.6f, 3}, {-2.6f, -3}};
    for (auto [in, out] : cases) EXPECT_EQ(Mathf::RoundToInt(in), out) << in;
    EXPECT_EQ(Mathf::RoundToInt(NAN), 0);
    EXPECT_FLOAT_EQ(Mathf::Round(3.5f), 4.0f);
}

TEST(Math, FloatTextIsTheShortestRoundTrip) {
    // Covers both sides of the switch to exponents: 1e7 is written out and 1e15 is not; 0.0001 is,
    // 1e-6 is not.
    const std::pair<float, const char*> cases[] = {{0.1f, "0.1"}, {100.0f, "100"}, {-3.5f, "-3.5"}, {1e7f, "10000000"},
                                                   {1e15f, "1E+15"}, {0.0001f, "0.0001"}, {1e-6f, "1E-06"},
                                                   {0.0f, "0"}, {123.456f, "123.456"}, {1.0f / 3.0f, "0.33333334"}};
    for (auto [in, out] : cases) EXPECT_EQ(FloatToText(in), out) << in;
    for (float v : {0.3f, 12345.678f, 3.14159265f, 1e-10f, 3.4028235e38f})
        EXPECT_EQ(std::stof(FloatToText(v)), v);
}

TEST(Math, RandomRangesAndSeeding) {
    RandomSource a(42), b(42), c(43);
    bool sawTop = false, sawBottom = false;
    for (int i = 0; i < 2000; ++i) {
        int v = a.Range(0, 3);
        ASSERT_GE(v, 0);
        ASSERT_LT(v, 3);  // the top is excluded for integers
        EXPECT_EQ(v, b.Range(0, 3));
        float f = a.Range(1.0f, 2.0f);
        // The result is dropped; the draw keeps b in step with a for the next comparison.
        b.Range(1.0f, 2.0f);
        ASSERT_GE(f, 1.0f);
        ASSERT_LE(f, 2.0f);
        sawBottom |= v == 0;
        sawTop |= v == 2;
    }
    EXPECT_TRUE(sawBottom && sawTop);
    // An empty or reversed range returns its first argument.
    EXPECT_EQ(a.Range(5, 5), 5);
    EXPECT_EQ(a.Range(5, 2), 5);
    // A fresh source, since a has already advanced; both sides then compare their first draw.
    RandomSource d(42);
    EXPECT_NE(d.NextU32(), c.NextU32());
}
