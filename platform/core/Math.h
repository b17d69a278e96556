// Vectors, quaternions, colours and scalar helpers with the engine conventions the game code assumes:
// left-handed axes (x right, y up, z forward), angles in degrees, Euler angles applied Z, then X, then Y.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

namespace kw {

namespace Mathf {
inline constexpr float PI = 3.14159265358979f;
inline constexpr float Deg2Rad = PI / 180.0f;
inline constexpr float Rad2Deg = 180.0f / PI;
// The smallest positive float, not a general tolerance: a test for less than this is in effect a
// test for zero.
inline constexpr float Epsilon = 1.401298e-45f;
inline constexpr float Infinity = INFINITY;

// NaN fails both comparisons and is returned unchanged.
inline float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
inline int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
inline float Clamp01(float v) { return Clamp(v, 0.0f, 1.0f); }
inline float Lerp(float a, float b, float t) { return a + (b - a) * Clamp01(t); }
inline float LerpUnclamped(float a, float b, float t) { return a + (b - a) * t; }
// Also works with the ends reversed: from 10 to 0, the value 7.5 gives 0.25. Equal ends give 0
// instead of a division by zero.
inline float InverseLerp(float a, float b, float v) { return a != b ? Clamp01((v - a) / (b - a)) : 0.0f; }
inline float Abs(float v) { return std::fabs(v); }
// The order of arguments matters for NaN: the comparison is false, so the second argument is
// returned. Max behaves the same way.
inline float Min(float a, float b) { return a < b ? a : b; }
inline float Max(float a, float b) { return a > b ? a : b; }
// Sign of 0 is 1, as the engine defines it.
inline float Sign(float v) { return v >= 0.0f ? 1.0f : -1.0f; }
// The tolerance grows with the larger value, about 0.001 at 1000, and the Epsilon term keeps it
// above zero so that two zeros compare as equal.
inline bool Approximately(float a, float b) {
    return std::fabs(b - a) < Max(1e-6f * Max(std::fabs(a), std::fabs(b)), Epsilon * 8.0f);
}
inline float MoveTowards(float current, float target, float maxDelta) {
    // Returning the target itself, not a sum that might miss it by rounding, lets callers test for
    // arrival.
    if (std::fabs(target - current) <= maxDelta) return target;
    return current + Sign(target - current) * maxDelta;
}
// floor rounds downwards, so negatives wrap up from below: Repeat(-30, 360) is 330. The clamp
// catches rounding at both ends, so the result can equal `length`.
inline float Repeat(float t, float length) { return Clamp(t - std::floor(t / length) * length, 0.0f, length); }
inline float PingPong(float t, float length) {
    // One full cycle is there and back, twice the length: for length 3, t = 4 stays 4 and the
    // distance from the peak is 1, giving 2.
    t = Repeat(t, length * 2.0f);
    return length - std::fabs(t - length);
}
// The shortest signed turn: 350 to 10 gives 20, and 10 to 350 gives 340, which becomes -20.
// Exactly half a turn stays +180.
inline float DeltaAngle(float current, float target) {
    float d = Repeat(target - current, 360.0f);
    if (d > 180.0f) d -= 360.0f;
    return d;
}
inline float LerpAngle(float a, float b, float t) { return a + DeltaAngle(a, b) * Clamp01(t); }
inline float SmoothStep(float from, float to, float t) {
    t = Clamp01(t);
    // The cubic has zero slope at both ends, which removes the jerk of a plain lerp: t = 0.25
    // becomes 0.15625.
    t = -2.0f * t * t * t + 3.0f * t * t;
    return to * t + from * (1.0f - t);
}
// `velocity` is both input and output: keep one variable per smoothed value, and pass it again on
// the next step.
float SmoothDamp(float current, float target, float& velocity, float smoothTime, float maxSpeed, float deltaTime);
// Rounding half to even, as the engine's Round and RoundToInt do.
float Round(float v);
// Non-finite input gives 0, and values beyond the int range stop at its ends.
int RoundToInt(float v);
// Rounds towards negative infinity, so -0.5 gives -1 where a bare cast would give 0. The result
// must fit in an int, unlike RoundToInt, which saturates.
inline int FloorToInt(float v) { return static_cast<int>(std::floor(v)); }
inline int CeilToInt(float v) { return static_cast<int>(std::ceil(v)); }
inline bool IsFinite(float v) { return std::isfinite(v); }
}  // namespace Mathf

// Shortest decimal text that reads back as the same float ("0.1", "1E+07", "-3.5").
std::string FloatToText(float v);

// A plain value type that starts at zero; its operators return new values and leave their operands
// alone.
struct Vector2 {
    float x = 0, y = 0;
    constexpr Vector2() = default;
    constexpr Vector2(float x_, float y_) : x(x_), y(y_) {}
    Vector2 operator+(Vector2 o) const { return {x + o.x, y + o.y}; }
    Vector2 operator-(Vector2 o) const { return {x - o.x, y - o.y}; }
    Vector2 operator-() const { return {-x, -y}; }
    Vector2 operator*(float s) const { return {x * s, y * s}; }
    Vector2 operator/(float s) const { return {x / s, y / s}; }
    Vector2& operator+=(Vector2 o) { x += o.x; y += o.y; return *this; }
    Vector2& operator-=(Vector2 o) { x -= o.x; y -= o.y; return *this; }
    Vector2& operator*=(float s) { x *= s; y *= s; return *this; }
    // Compares with a tolerance, so equality does not carry over a chain of close points; that
    // makes it unsuitable for matching hash keys.
    bool operator==(Vector2 o) const;
    bool operator!=(Vector2 o) const { return !(*this == o); }
    float magnitude() const { return std::sqrt(x * x + y * y); }
    float sqrMagnitude() const { return x * x + y * y; }
    // Vectors no longer than 1e-5 give zero, so the result is not guaranteed to have length 1.
    Vector2 normalized() const;
    static float Dot(Vector2 a, Vector2 b) { return a.x * b.x + a.y * b.y; }
    static float Distance(Vector2 a, Vector2 b) { return (a - b).magnitude(); }
    static Vector2 Lerp(Vector2 a, Vector2 b, float t) { t = Mathf::Clamp01(t); return a + (b - a) * t; }
    static constexpr Vector2 zero() { return {0, 0}; }
    static constexpr Vector2 one() { return {1, 1}; }
};
// Lets the scalar stand on the left as well, which a member operator cannot do.
inline Vector2 operator*(float s, Vector2 v) { return v * s; }

struct Vector3 {
    float x = 0, y = 0, z = 0;
    constexpr Vector3() = default;
    constexpr Vector3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
    // Implicit, so a Vector2 can be passed wherever a Vector3 is expected; it lands on the z = 0
    // plane.
    constexpr Vector3(Vector2 v) : x(v.x), y(v.y), z(0) {}
    Vector3 operator+(Vector3 o) const { return {x + o.x, y + o.y, z + o.z}; }
    Vector3 operator-(Vector3 o) const { return {x - o.x, y - o.y, z - o.z}; }
    Vector3 operator-() const { return {-x, -y, -z}; }
    Vector3 operator*(float s) const { return {x * s, y * s, z * s}; }
    Vector3 operator/(float s) const { return {x / s, y / s, z / s}; }
    Vector3& operator+=(Vector3 o) { x += o.x; y += o.y; z += o.z; return *this; }
    Vector3& operator-=(Vector3 o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
    Vector3& operator*=(float s) { x *= s; y *= s; z *= s; return *this; }
    Vector3& operator/=(float s) { x /= s; y /= s; z /= s; return *this; }
    // There is no range check: 0 is x, 1 is y, and any other index refers to z.
    float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
    float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
    // Equality within 1e-5 of distance, as the engine compares vectors.
    bool operator==(Vector3 o) const { return (*this - o).sqrMagnitude() < 9.99999944e-11f; }
    bool operator!=(Vector3 o) const { return !(*this == o); }
    float magnitude() const { return std::sqrt(x * x + y * y + z * z); }
    // Avoids the square root, so prefer it for comparing lengths; the limit then has to be squared
    // too.
    float sqrMagnitude() const { return x * x + y * y + z * z; }
    Vector3 normalized() const { return Normalize(*this); }
    // Changes this vector in place, whereas normalized() and the static overload return a copy.
    void Normalize() { *this = Normalize(*this); }
    bool IsFinite() const { return std::isfinite(x) && std::isfinite(y) && std::isfinite(z); }
    std::string ToString() const;

    static Vector3 Normalize(Vector3 v) {
        float m = v.magnitude();
        // Short vectors become exactly zero instead of amplified rounding noise, and callers such
        // as AngleAxis detect this by testing for a zero length. A NaN length also fails the
        // comparison and gives zero.
        return m > 1e-5f ? v / m : Vector3{};
    }
    static float Dot(Vector3 a, Vector3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
    // Swapping the arguments flips the sign. Cross(right, up) is forward, and Cross(up, forward)
    // is right, which LookRotation uses to build its axes.
    static Vector3 Cross(Vector3 a, Vector3 b) {
        return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    }
    static Vector3 Scale(Vector3 a, Vector3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
    static float Distance(Vector3 a, Vector3 b) { return (a - b).magnitude(); }
    static Vector3 Lerp(Vector3 a, Vector3 b, float t) { return LerpUnclamped(a, b, Mathf::Clamp01(t)); }
    // t outside 0 to 1 continues along the line past the end points.
    static Vector3 LerpUnclamped(Vector3 a, Vector3 b, float t) { return a + (b - a) * t; }
    static Vector3 MoveTowards(Vector3 current, Vector3 target, float maxDistanceDelta);
    static Vector3 ClampMagnitude(Vector3 v, float maxLength);
    static Vector3 Project(Vector3 v, Vector3 onNormal);
    static Vector3 ProjectOnPlane(Vector3 v, Vector3 planeNormal);
    static float Angle(Vector3 from, Vector3 to);
    // The sign depends on the axis: reversing it negates a nonzero triple product and so the
    // angle.
    static float SignedAngle(Vector3 from, Vector3 to, Vector3 axis);
    static Vector3 Min(Vector3 a, Vector3 b) { return {Mathf::Min(a.x, b.x), Mathf::Min(a.y, b.y), Mathf::Min(a.z, b.z)}; }
    static Vector3 Max(Vector3 a, Vector3 b) { return {Mathf::Max(a.x, b.x), Mathf::Max(a.y, b.y), Mathf::Max(a.z, b.z)}; }
    static Vector3 Slerp(Vector3 a, Vector3 b, float t);
    static Vector3 SmoothDamp(Vector3 current, Vector3 target, Vector3& velocity, float smoothTime, float maxSpeed,
                              float deltaTime);

    static constexpr Vector3 zero() { return {0, 0, 0}; }
    static constexpr Vector3 one() { return {1, 1, 1}; }
    static constexpr Vector3 up() { return {0, 1, 0}; }
    static constexpr Vector3 down() { return {0, -1, 0}; }
    static constexpr Vector3 right() { return {1, 0, 0}; }
    static constexpr Vector3 left() { return {-1, 0, 0}; }
    static constexpr Vector3 forward() { return {0, 0, 1}; }
    static constexpr Vector3 back() { return {0, 0, -1}; }
};
inline Vector3 operator*(float s, Vector3 v) { return v * s; }

// Unlike Quaternion, w starts at 0 here.
struct Vector4 {
    float x = 0, y = 0, z = 0, w = 0;
};

// A rotation stored as the axis times the sine of half the angle, with the cosine of that half in
// w. The default value is the identity, and the rotation formulas below assume unit length.
struct Quaternion {
    float x = 0, y = 0, z = 0, w = 1;
    constexpr Quaternion() = default;
    constexpr Quaternion(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}

    // The right operand is applied first: (a * b) * v equals a * (b * v) for unit quaternions.
    // Swapping the operands generally gives a different rotation.
    Quaternion operator*(Quaternion o) const {
        return {w * o.x + x * o.w + y * o.z - z * o.y, w * o.y + y * o.w + z * o.x - x * o.z,
                w * o.z + z * o.w + x * o.y - y * o.x, w * o.w - x * o.x - y * o.y - z * o.z};
    }
    // Expands the quaternion into the nine entries of its rotation matrix, doubling the components
    // once to share the products. This needs a unit quaternion; other lengths would distort the
    // vector.
    Vector3 operator*(Vector3 v) const {
        float x2 = x * 2, y2 = y * 2, z2 = z * 2;
        float xx = x * x2, yy = y * y2, zz = z * z2, xy = x * y2, xz = x * z2, yz = y * z2;
        float wx = w * x2, wy = w * y2, wz = w * z2;
        return {(1 - (yy + zz)) * v.x + (xy - wz) * v.y + (xz + wy) * v.z,
                (xy + wz) * v.x + (1 - (xx + zz)) * v.y + (yz - wx) * v.z,
                (xz - wy) * v.x + (yz + wx) * v.y + (1 - (xx + yy)) * v.z};
    }
    // Same rotation within the engine's tolerance (q and -q are equal).
    bool operator==(Quaternion o) const { return Dot(*this, o) > 0.999999f || Dot(*this, o) < -0.999999f; }
    bool operator!=(Quaternion o) const { return !(*this == o); }
    Vector3 eulerAngles() const;
    Quaternion normalized() const {
        float m = std::sqrt(x * x + y * y + z * z + w * w);
        // A zero or non-finite length has no direction to keep, so the identity is returned and
        // NaN does not spread into later products.
        if (m < Mathf::Epsilon || !std::isfinite(m)) return identity();
        return {x / m, y / m, z / m, w / m};
    }
    bool IsFinite() const { return std::isfinite(x) && std::isfinite(y) && std::isfinite(z) && std::isfinite(w); }

    static constexpr Quaternion identity() { return {0, 0, 0, 1}; }
    static Quaternion Euler(float x, float y, float z);
    static Quaternion Euler(Vector3 e) { return Euler(e.x, e.y, e.z); }
    static Quaternion AngleAxis(float degrees, Vector3 axis);
    static Quaternion LookRotation(Vector3 forward, Vector3 up = Vector3::up());
    static Quaternion FromToRotation(Vector3 from, Vector3 to);
    // Negating the vector part reverses the turn. It is the true inverse only for unit length,
    // since there is no division by the squared length.
    static Quaternion Inverse(Quaternion q) { return {-q.x, -q.y, -q.z, q.w}; }
    // For unit rotations this is the cosine of half the angle between them; a negative value means
    // the two signs differ and the blend would go the long way.
    static float Dot(Quaternion a, Quaternion b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
    static float Angle(Quaternion a, Quaternion b);
    static Quaternion Lerp(Quaternion a, Quaternion b, float t);
    static Quaternion Slerp(Quaternion a, Quaternion b, float t);
    // Here t may leave 0 to 1 to continue the turn past either end; Slerp is the limited form.
    static Quaternion SlerpUnclamped(Quaternion a, Quaternion b, float t);
    static Quaternion RotateTowards(Quaternion from, Quaternion to, float maxDegreesDelta);
};

// Components are not limited to 0 to 1, so sums can exceed white and differences can go negative
// until conversion to Color32 clamps them.
struct Color {
    float r = 0, g = 0, b = 0, a = 1;
    constexpr Color() = default;
    constexpr Color(float r_, float g_, float b_, float a_ = 1.0f) : r(r_), g(g_), b(b_), a(a_) {}
    // Alpha is scaled along with the colour, so halving an opaque colour also makes it half
    // transparent.
    Color operator*(float s) const { return {r * s, g * s, b * s, a * s}; }
    Color operator+(Color o) const { return {r + o.r, g + o.g, b + o.b, a + o.a}; }
    Color operator-(Color o) const { return {r - o.r, g - o.g, b - o.b, a - o.a}; }
    // Exact comparison, unlike the vectors: colours that differ only by rounding are unequal.
    bool operator==(Color o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
    bool operator!=(Color o) const { return !(*this == o); }
    static Color Lerp(Color a, Color b, float t) { t = Mathf::Clamp01(t); return a + (b - a) * t; }
    static constexpr Color white() { return {1, 1, 1, 1}; }
    static constexpr Color black() { return {0, 0, 0, 1}; }
    static constexpr Color red() { return {1, 0, 0, 1}; }
    static constexpr Color green() { return {0, 1, 0, 1}; }
    static constexpr Color blue() { return {0, 0, 1, 1}; }
    static constexpr Color yellow() { return {1, 0.92156863f, 0.015686275f, 1}; }
    static constexpr Color clear() { return {0, 0, 0, 0}; }
    static constexpr Color grey() { return {0.5f, 0.5f, 0.5f, 1}; }
};

// A bit mask of physics layers 0..31.
struct LayerMask {
    // All 32 bits are set in -1, so a default mask contains every layer.
    int32_t value = -1;
    constexpr LayerMask() = default;
    constexpr LayerMask(int32_t v) : value(v) {}
    // Converts implicitly both ways, so masks can be combined with the integer bit operators and
    // stored back.
    constexpr operator int32_t() const { return value; }
    // The range is tested before shifting, because a shift by a negative count or by 32 and more
    // is undefined. A value of 5, binary 101, contains layers 0 and 2.
    constexpr bool Contains(int layer) const { return layer >= 0 && layer < 32 && ((value >> layer) & 1) != 0; }
};


// A half-line from an origin along a unit direction (camera rays, physics queries).
struct Ray {
    Vector3 origin{};
    Vector3 direction{0, 0, 1};
    Ray() = default;
    // Normalising here makes the distance in GetPoint a real length. Assigning `direction`
    // directly bypasses this, and a zero direction stays zero, so GetPoint then returns the
    // origin.
    Ray(Vector3 o, Vector3 d) : origin(o), direction(d.normalized()) {}
    Vector3 GetPoint(float distance) const { return origin + direction * distance; }
};

// An axis-aligned rectangle: x, y of its minimum corner, width and height.
struct Rect {
    // Sizes are stored as given. With a zero or negative width or height, Contains is false for
    // every point, because the maximum edge is not beyond the minimum one.
    float x = 0, y = 0, width = 0, height = 0;
    constexpr Rect() = default;
    constexpr Rect(float x_, float y_, float w, float h) : x(x_), y(y_), width(w), height(h) {}
    float xMin() const { return x; }
    float yMin() const { return y; }
    float xMax() const { return x + width; }
    float yMax() const { return y + height; }
    Vector2 center() const { return {x + width * 0.5f, y + height * 0.5f}; }
    Vector2 size() const { return {width, height}; }
    // Inclusive of the minimum edges, exclusive of the maximum ones.
    bool Contains(Vector2 p) const { return p.x >= x && p.x < x + width && p.y >= y && p.y < y + height; }
    // Compares the stored numbers exactly, without the tolerance the vectors have.
    bool operator==(const Rect& o) const { return x == o.x && y == o.y && width == o.width && height == o.height; }
    bool operator!=(const Rect& o) const { return !(*this == o); }
};

// An 8-bit RGBA colour; converts to and from the float colour by rounding to the nearest step.
struct Color32 {
    // Alpha starts at 255, so a default colour is opaque black, matching Color.
    uint8_t r = 0, g = 0, b = 0, a = 255;
    constexpr Color32() = default;
    constexpr Color32(uint8_t r_, uint8_t g_, uint8_t b_, uint8_t a_) : r(r_), g(g_), b(b_), a(a_) {}
    // Implicit and lossy: values outside 0 to 1 are clamped, and the rest keep only 256 steps.
    Color32(Color c)
        : r(ToByte(c.r)), g(ToByte(c.g)), b(ToByte(c.b)), a(ToByte(c.a)) {}
    // Dividing by 255 maps the top byte to exactly 1, and converting back returns the same byte.
    operator Color() const { return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f}; }
    bool operator==(const Color32& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
    bool operator!=(const Color32& o) const { return !(*this == o); }
    static uint8_t ToByte(float v) {
        if (!(v > 0.0f)) return 0;  // NaN reads as 0
        if (v >= 1.0f) return 255;
        // Adding a half turns the truncating cast into rounding: 0.5 gives 127.5 + 0.5 = 128. The
        // tests above keep the value inside the byte range.
        return static_cast<uint8_t>(v * 255.0f + 0.5f);
    }
};

}  // namespace kw
