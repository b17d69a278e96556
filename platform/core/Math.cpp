/*
 * Implements the longer scalar, vector and quaternion routines on plain values; the only state
 * carried between calls is the velocity that smoothing updates through a reference. Degenerate
 * input is mostly caught early and given a defined result, such as a zero vector or the identity
 * rotation. The rotation builders normalise their directions first and then test for zero length.
 * Interpolation between rotations goes through one unclamped slerp, which stepping by a maximum
 * angle also uses.
 */
#include "platform/core/Math.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

namespace kw {

float Mathf::Round(float v) {
    if (!std::isfinite(v)) return v;
    double r = std::floor(static_cast<double>(v));
    double diff = static_cast<double>(v) - r;
    // Works on the distance above the floor, so negatives need no special case: 2.5 has floor 2,
    // which is even, and stays 2; 3.5 goes to 4; -2.5 has floor -3, which is odd, and goes to -2.
    if (diff > 0.5 || (diff == 0.5 && std::fmod(r, 2.0) != 0.0)) r += 1.0;
    return static_cast<float>(r);
}

int Mathf::RoundToInt(float v) {
    if (!std::isfinite(v)) return 0;
    float r = Round(v);
    // Saturates before the cast, because converting a float outside the int range is undefined.
    // The constant itself becomes 2147483648 as a float, so values below it still fit.
    if (r >= 2147483647.0f) return 2147483647;
    if (r <= -2147483648.0f) return -2147483647 - 1;
    return static_cast<int>(r);
}

float Mathf::SmoothDamp(float current, float target, float& velocity, float smoothTime, float maxSpeed,
                        float deltaTime) {
    // The lower bound keeps the division on the next line finite when the caller passes zero.
    smoothTime = Max(0.0001f, smoothTime);
    float omega = 2.0f / smoothTime;
    float x = omega * deltaTime;
    float e = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
    float change = current - target;
    float original = target;
    float maxChange = maxSpeed * smoothTime;
    // Limiting the distance limits the speed. The working target is then moved to match, which is
    // why the real one is kept in `original` for the overshoot test.
    change = Clamp(change, -maxChange, maxChange);
    target = current - change;
    float temp = (velocity + omega * change) * deltaTime;
    velocity = (velocity - omega * temp) * e;
    float output = target + (change + temp) * e;
    // Both sides agree when the step has passed the target: going from 0 to 10 with an output of
    // 10.2 gives true and true, so the result is put on 10.
    if ((original - current > 0.0f) == (output > original)) {
        output = original;
        velocity = (output - original) / deltaTime;
    }
    return output;
}

std::string FloatToText(float v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
    if (v == 0.0f) return std::signbit(v) ? "-0" : "0";
    char buf[64];
    // Without a precision argument, to_chars gives the fewest digits that read back as the same
    // float; the code below only rearranges those digits.
    auto res = std::to_chars(buf, buf + sizeof(buf), v, std::chars_format::scientific);
    std::string sci(buf, res.ptr);
    // sci is "[-]d[.ddd]e[+-]XX": split into sign, digits and exponent.
    bool negative = sci[0] == '-';
    size_t start = negative ? 1 : 0;
    size_t ePos = sci.find('e');
    std::string digits;
    for (size_t i = start; i < ePos; ++i)
        if (sci[i] != '.') digits += sci[i];
    int exp = std::atoi(sci.c_str() + ePos + 1);
    std::string out;
    if (negative) out.push_back('-');
    // Very large and very small values keep an exponent of at least two digits: 1.5e20 becomes
    // "1.5E+20" and 1e-6 becomes "1E-06", while 1e-5 is still written as "0.00001".
    if (exp >= 15 || exp < -5) {
        out.push_back(digits[0]);
        if (digits.size() > 1) {
            out.push_back('.');
            out.append(digits, 1, std::string::npos);
        }
        out.append(exp < 0 ? "E-" : "E+");
        int a = std::abs(exp);
        if (a < 10) out.push_back('0');
        out.append(std::to_string(a));
        return out;
    }
    if (exp < 0) {
        out.append("0.");
        out.append(static_cast<size_t>(-exp - 1), '0');
        out.append(digits);
    } else if (static_cast<size_t>(exp) + 1 >= digits.size()) {
        // No fraction is left, so zeros fill up to the units place: digits "15" with exponent 3
        // need 4 places and become "1500".
        out.append(digits);
        out.append(static_cast<size_t>(exp) + 1 - digits.size(), '0');
    } else {
        // The point goes after exp + 1 digits: "12345" with exponent 3 becomes "1234.5".
        out.append(digits, 0, static_cast<size_t>(exp) + 1);
        out.push_back('.');
        out.append(digits, static_cast<size_t>(exp) + 1, std::string::npos);
    }
    return out;
}

// The limit is on the squared distance, so vectors closer than about 1e-5 are equal. A NaN
// component makes the comparison false.
bool Vector2::operator==(Vector2 o) const { return (*this - o).sqrMagnitude() < 9.99999944e-11f; }

Vector2 Vector2::normalized() const {
    float m = magnitude();
    return m > 1e-5f ? *this / m : Vector2{};
}

std::string Vector3::ToString() const {
    char buf[96];
    std::snprintf(buf, sizeof(buf), "(%.2f, %.2f, %.2f)", x, y, z);
    return buf;
}

Vector3 Vector3::MoveTowards(Vector3 current, Vector3 target, float maxDistanceDelta) {
    Vector3 d = target - current;
    float dist = d.magnitude();
    // The zero test matters when the step is negative, since the first test then fails and the
    // division below would be by zero.
    if (dist <= maxDistanceDelta || dist == 0.0f) return target;
    return current + d / dist * maxDistanceDelta;
}

Vector3 Vector3::ClampMagnitude(Vector3 v, float maxLength) {
    float sq = v.sqrMagnitude();
    if (sq > maxLength * maxLength) return v / std::sqrt(sq) * maxLength;
    return v;
}

Vector3 Vector3::Project(Vector3 v, Vector3 onNormal) {
    float sq = Dot(onNormal, onNormal);
    if (sq < Mathf::Epsilon) return {};
    // Dividing by the squared length means the normal need not be a unit vector: (3, 4, 0) on (2,
    // 0, 0) gives 6 / 4 = 1.5, hence (3, 0, 0).
    return onNormal * (Dot(v, onNormal) / sq);
}

// A zero normal projects to zero, so the vector comes back unchanged.
Vector3 Vector3::ProjectOnPlane(Vector3 v, Vector3 planeNormal) { return v - Project(v, planeNormal); }

float Vector3::Angle(Vector3 from, Vector3 to) {
    float denom = std::sqrt(from.sqrMagnitude() * to.sqrMagnitude());
    if (denom < 1e-15f) return 0.0f;
    // Rounding can push the cosine slightly past 1, where acos would return NaN.
    float dot = Mathf::Clamp(Dot(from, to) / denom, -1.0f, 1.0f);
    return std::acos(dot) * Mathf::Rad2Deg;
}

float Vector3::SignedAngle(Vector3 from, Vector3 to, Vector3 axis) {
    float a = Angle(from, to);
    // The sign tells on which side of the axis the turn runs: from forward to right about up is
    // +90. A zero product counts as positive.
    float s = Mathf::Sign(Dot(axis, Cross(from, to)));
    return a * s;
}

// Turns the direction and blends the length separately: halfway from (2, 0, 0) to (0, 4, 0) lies
// at 45 degrees with length 3.
Vector3 Vector3::Slerp(Vector3 a, Vector3 b, float t) {
    t = Mathf::Clamp01(t);
    float ma = a.magnitude(), mb = b.magnitude();
    if (ma < 1e-6f || mb < 1e-6f) return Lerp(a, b, t);
    Vector3 na = a / ma, nb = b / mb;
    float dot = Mathf::Clamp(Dot(na, nb), -1.0f, 1.0f);
    float theta = std::acos(dot) * t;
    // The part of nb perpendicular to na, which spans the plane of the turn. It vanishes for equal
    // or opposite directions, where no plane is defined, and the straight blend takes over.
    Vector3 rel = Normalize(nb - na * dot);
    if (rel.sqrMagnitude() < 1e-12f) return Lerp(a, b, t);
    Vector3 dir = na * std::cos(theta) + rel * std::sin(theta);
    return dir * Mathf::LerpUnclamped(ma, mb, t);
}

Vector3 Vector3::SmoothDamp(Vector3 current, Vector3 target, Vector3& velocity, float smoothTime, float maxSpeed,
                            float deltaTime) {
    // Each axis is damped on its own, so maxSpeed limits the components and not the length of the
    // combined movement.
    return {Mathf::SmoothDamp(current.x, target.x, velocity.x, smoothTime, maxSpeed, deltaTime),
            Mathf::SmoothDamp(current.y, target.y, velocity.y, smoothTime, maxSpeed, deltaTime),
            Mathf::SmoothDamp(current.z, target.z, velocity.z, smoothTime, maxSpeed, deltaTime)};
}

Quaternion Quaternion::Euler(float ex, float ey, float ez) {
    float hx = ex * Mathf::Deg2Rad * 0.5f, hy = ey * Mathf::Deg2Rad * 0.5f, hz = ez * Mathf::Deg2Rad * 0.5f;
    float sx = std::sin(hx), cx = std::cos(hx), sy = std::sin(hy), cy = std::cos(hy), sz = std::sin(hz),
          cz = std::cos(hz);
    // q = qy * qx * qz: Z is applied first, then X, then Y.
    return {cy * sx * cz + sy * cx * sz, sy * cx * cz - cy * sx * sz, cy * cx * sz - sy * sx * cz,
            cy * cx * cz + sy * sx * sz};
}

static float WrapDegrees(float d) {
    d = std::fmod(d, 360.0f);
    // fmod keeps the sign of its input, so -90 becomes 270 here. A tiny negative can round to
    // exactly 360 in this addition, and the next test turns that into 0.
    if (d < 0) d += 360.0f;
    if (d >= 360.0f) d -= 360.0f;
    return d;
}

Vector3 Quaternion::eulerAngles() const {
    Quaternion q = normalized();
    float sinX = 2.0f * (q.w * q.x - q.y * q.z);
    float ex, ey, ez;
    // With X at plus or minus 90 degrees, Y and Z turn about the same line and only their
    // combination can be recovered. Y takes all of it: Euler(90, 30, 10) reads back as (90, 20,
    // 0).
    if (sinX >= 0.99999f || sinX <= -0.99999f) {
        ex = (sinX > 0 ? 90.0f : -90.0f);
        ey = 2.0f * std::atan2(q.y, q.w) * Mathf::Rad2Deg;
        ez = 0.0f;
    } else {
        ex = std::asin(sinX) * Mathf::Rad2Deg;
        ey = std::atan2(2.0f * (q.x * q.z + q.w * q.y), 1.0f - 2.0f * (q.x * q.x + q.y * q.y)) * Mathf::Rad2Deg;
        ez = std::atan2(2.0f * (q.x * q.y + q.w * q.z), 1.0f - 2.0f * (q.x * q.x + q.z * q.z)) * Mathf::Rad2Deg;
    }
    return {WrapDegrees(ex), WrapDegrees(ey), WrapDegrees(ez)};
}

Quaternion Quaternion::AngleAxis(float degrees, Vector3 axis) {
    Vector3 n = Vector3::Normalize(axis);
    if (n.sqrMagnitude() == 0.0f) return identity();
    float h = degrees * Mathf::Deg2Rad * 0.5f;
    float s = std::sin(h);
    return {n.x * s, n.y * s, n.z * s, std::cos(h)};
}

// Takes three perpendicular unit axes as the columns of a rotation matrix.
static Quaternion FromBasis(Vector3 r, Vector3 u, Vector3 f) {
    float m00 = r.x, m01 = u.x, m02 = f.x;
    float m10 = r.y, m11 = u.y, m12 = f.y;
    float m20 = r.z, m21 = u.z, m22 = f.z;
    float trace = m00 + m11 + m22;
    Quaternion q;
    // Each branch divides by a component known to be large enough. A half turn about Y has trace
    // -1, which would make the first divisor zero; m11 is largest there, so s is 4 and the result
    // is (0, 1, 0, 0).
    if (trace > 0) {
        float s = std::sqrt(trace + 1.0f) * 2.0f;
        q = {(m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s, 0.25f * s};
    } else if (m00 > m11 && m00 > m22) {
        float s = std::sqrt(1.0f + m00 - m11 - m22) * 2.0f;
        q = {0.25f * s, (m01 + m10) / s, (m02 + m20) / s, (m21 - m12) / s};
    } else if (m11 > m22) {
        float s = std::sqrt(1.0f + m11 - m00 - m22) * 2.0f;
        q = {(m01 + m10) / s, 0.25f * s, (m12 + m21) / s, (m02 - m20) / s};
    } else {
        float s = std::sqrt(1.0f + m22 - m00 - m11) * 2.0f;
        q = {(m02 + m20) / s, (m12 + m21) / s, 0.25f * s, (m10 - m01) / s};
    }
    return q.normalized();
}

Quaternion Quaternion::LookRotation(Vector3 forward, Vector3 up) {
    Vector3 f = Vector3::Normalize(forward);
    // Normalising an infinite vector yields NaN, which the length test alone would let through.
    if (f.sqrMagnitude() == 0.0f || !f.IsFinite()) return identity();
    Vector3 r = Vector3::Cross(up, f);
    if (r.sqrMagnitude() < 1e-10f) {
        // Up is parallel to forward: rotate from the forward axis directly.
        return FromToRotation(Vector3::forward(), f);
    }
    r = Vector3::Normalize(r);
    // Up is only a hint: it is rebuilt here at right angles to the other two axes, while forward
    // is kept exactly.
    Vector3 u = Vector3::Cross(f, r);
    return FromBasis(r, u, f);
}

Quaternion Quaternion::FromToRotation(Vector3 from, Vector3 to) {
    Vector3 a = Vector3::Normalize(from), b = Vector3::Normalize(to);
    if (a.sqrMagnitude() == 0.0f || b.sqrMagnitude() == 0.0f) return identity();
    float d = Vector3::Dot(a, b);
    if (d > 0.999999f) return identity();
    // Opposite directions have a zero cross product, so a perpendicular axis is chosen for the
    // half turn. Crossing with right fails when `a` lies along right, and up then replaces it.
    if (d < -0.999999f) {
        Vector3 axis = Vector3::Cross(Vector3::right(), a);
        if (axis.sqrMagnitude() < 1e-6f) axis = Vector3::Cross(Vector3::up(), a);
        return AngleAxis(180.0f, axis);
    }
    Vector3 c = Vector3::Cross(a, b);
    // Adding 1 to the cosine halves the angle once the result is normalised: for right to up the
    // sum is (0, 0, 1, 1), a 90 degree turn about Z.
    return Quaternion{c.x, c.y, c.z, 1.0f + d}.normalized();
}

float Quaternion::Angle(Quaternion a, Quaternion b) {
    // q and -q are the same rotation, so the sign is dropped and the result stays within 0 to 180.
    // Angles below roughly 0.16 degrees are reported as exactly 0.
    float d = std::fabs(Dot(a, b));
    if (d > 0.999999f) return 0.0f;
    return std::acos(Mathf::Min(d, 1.0f)) * 2.0f * Mathf::Rad2Deg;
}

Quaternion Quaternion::Lerp(Quaternion a, Quaternion b, float t) {
    t = Mathf::Clamp01(t);
    // Flipping one sign leaves the rotation as it is but makes the blend take the shorter way
    // round.
    if (Dot(a, b) < 0) b = {-b.x, -b.y, -b.z, -b.w};
    return Quaternion{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t}
        .normalized();
}

Quaternion Quaternion::Slerp(Quaternion a, Quaternion b, float t) { return SlerpUnclamped(a, b, Mathf::Clamp01(t)); }

Quaternion Quaternion::SlerpUnclamped(Quaternion a, Quaternion b, float t) {
    float d = Dot(a, b);
    if (d < 0) {
        b = {-b.x, -b.y, -b.z, -b.w};
        d = -d;
    }
    // For nearly equal rotations sin(theta) approaches zero and the weights below would lose
    // precision, so a normalised straight blend is used.
    if (d > 0.9995f) {
        return Quaternion{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t,
                          a.w + (b.w - a.w) * t}
            .normalized();
    }
    float theta = std::acos(d);
    float s = std::sin(theta);
    float wa = std::sin((1 - t) * theta) / s, wb = std::sin(t * theta) / s;
    return Quaternion{a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb}
        .normalized();
}

Quaternion Quaternion::RotateTowards(Quaternion from, Quaternion to, float maxDegreesDelta) {
    float angle = Angle(from, to);
    // Avoids dividing by zero below, and lands exactly on `to` when the rest is too small to
    // measure.
    if (angle == 0.0f) return to;
    // With 90 degrees to go and a step of 30, t is 1/3. The upper limit of 1 prevents overshoot.
    return SlerpUnclamped(from, to, Mathf::Min(1.0f, maxDegreesDelta / angle));
}

}  // namespace kw
