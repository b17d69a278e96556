/*
 * Turns colliders into plain shape records and answers geometric questions about them: nearest
 * point, containment, triangles, bounds, volume and ray hits. Describe comes first; it bakes the
 * object's scale into half extents, radii or vertices and leaves a frame of position and rotation
 * only, so the other functions work at true size. ClosestPoint and Contains move a world point
 * into that frame and hand it to the Local versions. A record borrows the mesh's triangle list,
 * and a cached hull if given one, so it must not outlive them.
 */
#include "platform/physics/Geometry.h"

#include <LinearMath/btConvexHullComputer.h>

#include <algorithm>
#include <cmath>

namespace kw::physics_detail {

namespace {

float MaxAbs3(Vector3 s) { return std::max(std::fabs(s.x), std::max(std::fabs(s.y), std::fabs(s.z))); }

// Values other than 0 and 1 give z, so the caller has to keep the axis in range.
Vector3 AxisVec(int axis) { return axis == 0 ? Vector3{1, 0, 0} : (axis == 1 ? Vector3{0, 1, 0} : Vector3{0, 0, 1}); }

// Projects p on the line and clamps the result to the segment. From (0, -1, 0) to (0, 1, 0) with p
// = (3, 0.5, 0), t is 3 / 4 and the answer is (0, 0.5, 0). A segment of no length, as in a capsule
// that has shrunk to a ball, returns a and avoids the division by zero.
Vector3 ClosestOnSegment(Vector3 p, Vector3 a, Vector3 b) {
    Vector3 ab = b - a;
    float len2 = ab.sqrMagnitude();
    if (len2 <= 0) return a;
    float t = Mathf::Clamp01(Vector3::Dot(p - a, ab) / len2);
    return a + ab * t;
}

}  // namespace

// A mirrored object has a negative scale, which would turn radii and half extents negative. Mesh
// vertices use the signed scale instead, so a mirrored mesh stays mirrored.
Vector3 AbsScale(const Transform* t) {
    Vector3 s = t->lossyScale();
    return {std::fabs(s.x), std::fabs(s.y), std::fabs(s.z)};
}

// The centre goes through the object's whole transform, but the frame keeps only the rotation;
// sizes must therefore be scaled separately, as Describe does. A mesh has no centre of its own, so
// its frame sits at the object's origin.
Frame ColliderFrame(const Collider* c) {
    const Transform* t = c->transform();
    Vector3 center{};
    switch (c->kind()) {
        case Collider::Kind::Box: center = static_cast<const BoxCollider*>(c)->center(); break;
        case Collider::Kind::Sphere: center = static_cast<const SphereCollider*>(c)->center(); break;
        case Collider::Kind::Capsule: center = static_cast<const CapsuleCollider*>(c)->center(); break;
        case Collider::Kind::Mesh: break;
    }
    return {t->TransformPoint(center), t->rotation()};
}

// Builds the hull's vertices, its faces as triangles, and one outward plane per face, where a
// point x is behind the plane when n.x <= offset. Points that span no volume come back early
// without valid being set, so callers must check it.
Hull ComputeHull(const std::vector<Vector3>& points) {
    Hull h;
    if (points.size() < 4) return h;
    btConvexHullComputer hc;
    std::vector<float> coords;
    coords.reserve(points.size() * 3);
    for (const Vector3& v : points) {
        coords.push_back(v.x);
        coords.push_back(v.y);
        coords.push_back(v.z);
    }
    // The coordinates were packed as three floats per point, which is what the stride says. The
    // two zeros switch off Bullet's shrinking, so the faces stay on the outermost points.
    hc.compute(coords.data(), 3 * sizeof(float), static_cast<int>(points.size()), 0, 0);
    if (hc.vertices.size() < 4 || hc.faces.size() < 4) return h;
    for (int i = 0; i < hc.vertices.size(); ++i)
        h.vertices.push_back({float(hc.vertices[i].x()), float(hc.vertices[i].y()), float(hc.vertices[i].z())});
    // The average of the hull's vertices lies inside the hull, which gives a fixed point for
    // telling the inner side of a face from the outer.
    Vector3 centroid{};
    for (const Vector3& v : h.vertices) centroid += v;
    centroid /= static_cast<float>(h.vertices.size());
    for (int f = 0; f < hc.faces.size(); ++f) {
        const btConvexHullComputer::Edge* start = &hc.edges[hc.faces[f]];
        std::vector<int> loop;
        const btConvexHullComputer::Edge* e = start;
        // Follows the edges round one face, collecting corners. The cap of 1024 ends the walk if
        // the edges never lead back to the start.
        do {
            loop.push_back(e->getSourceVertex());
            e = e->getNextEdgeOfFace();
        } while (e != start && loop.size() < 1024);
        if (loop.size() < 3) continue;
        Vector3 a = h.vertices[loop[0]];
        Vector3 n{};
        // Cuts the face into a fan from its first corner: corners 0, 1, 2, 3 give triangles 0-1-2
        // and 0-2-3. The cross products are summed before normalising, so large triangles weigh
        // more and a thin sliver cannot spoil the normal.
        for (size_t i = 1; i + 1 < loop.size(); ++i) {
            h.triangles.push_back(loop[0]);
            h.triangles.push_back(loop[i]);
            h.triangles.push_back(loop[i + 1]);
            n += Vector3::Cross(h.vertices[loop[i]] - a, h.vertices[loop[i + 1]] - a);
        }
        n = n.normalized();
        // A normalised vector has length 1 unless the face had no usable area, so 0.5 parts the
        // two cases. Such a face gives no plane, though its triangles are already stored.
        if (n.sqrMagnitude() < 0.5f) continue;
        // The centroid must end up behind the plane. Only the normal is turned; the triangles keep
        // the winding of the edge loop.
        if (Vector3::Dot(n, centroid - a) > 0) n = -n;  // outward
        h.planeNormals.push_back(n);
        h.planeOffsets.push_back(Vector3::Dot(n, a));
    }
    // Fewer than four planes cannot close off a volume, and the inside test needs a closed one.
    h.valid = h.planeNormals.size() >= 4;
    return h;
}

// Returns false with the reason in err, if given, for a shape that cannot be used; g may then be
// half filled and must not be read. A cachedHull saves computing the hull again, but is used as it
// is, so it must come from the same vertices at the same scale.
bool Describe(const Collider* c, ShapeGeom& g, std::string* err, const Hull* cachedHull) {
    auto fail = [&](const std::string& m) {
        if (err) *err = m;
        return false;
    };
    const Transform* t = c->transform();
    Vector3 s = AbsScale(t);
    g.kind = c->kind();
    g.frame = ColliderFrame(c);
    if (!g.frame.p.IsFinite() || !g.frame.q.IsFinite()) return fail("non-finite position or rotation");
    if (!s.IsFinite()) return fail("non-finite scale");
    switch (g.kind) {
        case Collider::Kind::Box: {
            Vector3 size = static_cast<const BoxCollider*>(c)->size();
            g.half = Vector3::Scale(size, s) * 0.5f;
            // Written as "not greater than zero" so that NaN fails too. A positive size still ends
            // here when the object's scale is zero on an axis.
            if (!(g.half.x > 0 && g.half.y > 0 && g.half.z > 0) || !g.half.IsFinite())
                return fail("box size must be positive, got " + Vector3::Scale(size, s).ToString());
            return true;
        }
        case Collider::Kind::Sphere: {
            // A ball cannot be stretched, so the largest scale is used for all directions.
            g.radius = static_cast<const SphereCollider*>(c)->radius() * MaxAbs3(s);
            if (!(g.radius > 0) || !std::isfinite(g.radius)) return fail("sphere radius must be positive");
            return true;
        }
        case Collider::Kind::Capsule: {
            const auto* cap = static_cast<const CapsuleCollider*>(c);
            g.axis = cap->direction();
            // The height follows the scale along the capsule, the radius the larger of the other
            // two. With direction 1, radius 0.5, height 2 and scale (1, 3, 2): along is 3 and
            // across 2, so the radius is 1, the height 6 and halfSegment 3 - 1 = 2.
            float along = s[g.axis];
            float across = std::max(s[(g.axis + 1) % 3], s[(g.axis + 2) % 3]);
            g.radius = cap->radius() * across;
            float height = cap->height() * along;
            if (!(g.radius > 0) || !std::isfinite(g.radius) || !(height > 0) || !std::isfinite(height))
                return fail("capsule radius and height must be positive");
            // halfSegment runs from the centre to the middle of a cap. A height below the diameter
            // gives zero here, which makes the capsule a ball.
            g.halfSegment = std::max(0.0f, height * 0.5f - g.radius);
            return true;
        }
        case Collider::Kind::Mesh: {
            const auto* mc = static_cast<const MeshCollider*>(c);
            const MeshData& m = mc->sharedMesh();
            if (m.empty()) return fail("mesh collider has no mesh");
            if (std::string bad = m.Validate(); !bad.empty()) return fail(bad);
            g.convex = mc->convex();
            g.vertices.resize(m.vertices.size());
            // The vertices are copied because they are scaled; the triangle list needs no change
            // and is only pointed to, so the collider's mesh must stay as it is while g is in use.
            for (size_t i = 0; i < m.vertices.size(); ++i) g.vertices[i] = Vector3::Scale(m.vertices[i], t->lossyScale());
            g.triangles = &m.triangles;
            // A non-convex mesh given a cached hull gets g.hull as well, but g.convex stays false,
            // so the nearest-point, containment and triangle functions go on using the real
            // surface. Only a convex mesh fails for an invalid hull.
            if (g.convex || cachedHull) {
                if (cachedHull) g.hull = cachedHull;
                else {
                    g.ownHull = ComputeHull(g.vertices);
                    // Here the pointer leads into g itself and lasts no longer than g does.
                    g.hull = &g.ownHull;
                }
                if (g.convex && !g.hull->valid) return fail("convex mesh has no volume");
            } else if (m.triangles.empty()) {
                return fail("mesh collider has no triangles");
            }
            return true;
        }
    }
    return fail("unknown collider kind");
}

// Finds which part of the triangle is nearest by testing corners, edges and last the inside, using
// dot products alone. The order matters: each edge test counts on the corners before it having
// been ruled out.
Vector3 ClosestPointOnTriangle(Vector3 p, Vector3 a, Vector3 b, Vector3 c) {
    Vector3 ab = b - a, ac = c - a, ap = p - a;
    float d1 = Vector3::Dot(ab, ap), d2 = Vector3::Dot(ac, ap);
    if (d1 <= 0 && d2 <= 0) return a;
    Vector3 bp = p - b;
    float d3 = Vector3::Dot(ab, bp), d4 = Vector3::Dot(ac, bp);
    if (d3 >= 0 && d4 <= d3) return b;
    float vc = d1 * d4 - d3 * d2;
    // p lies beyond edge ab. With a = (0,0,0), b = (4,0,0), c = (0,4,0) and p = (1,-2,0), d1 is 4,
    // d3 is -12 and vc is -128, so the fraction is 4 / 16 and the answer (1, 0, 0).
    if (vc <= 0 && d1 >= 0 && d3 <= 0) return a + ab * (d1 / (d1 - d3));
    Vector3 cp = p - c;
    float d5 = Vector3::Dot(ab, cp), d6 = Vector3::Dot(ac, cp);
    if (d6 >= 0 && d5 <= d6) return c;
    float vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) return a + ac * (d2 / (d2 - d6));
    float va = d3 * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
    // p projects inside the triangle, and the three values become weights that add up to 1. In the
    // same triangle p = (1,1,5) gives va 128, vb 64 and vc 64, so both edges count a quarter: (1,
    // 1, 0).
    float denom = 1.0f / (va + vb + vc);
    return a + ab * (vb * denom) + ac * (vc * denom);
}

// A point inside is returned as it came in, not moved into the frame and back, so it picks up no
// rounding error.
Vector3 ClosestPoint(const ShapeGeom& g, Vector3 wp, bool* inside) {
    bool in = false;
    Vector3 local = ClosestPointLocal(g, g.frame.InvApply(wp), &in);
    if (inside) *inside = in;
    return in ? wp : g.frame.Apply(local);
}

// Takes p in the shape's own frame. A point inside or on a solid shape is its own nearest point;
// `inside` may be null.
Vector3 ClosestPointLocal(const ShapeGeom& g, Vector3 p, bool* inside) {
    Vector3 local = p;
    bool in = false;
    switch (g.kind) {
        case Collider::Kind::Box: {
            local = {Mathf::Clamp(p.x, -g.half.x, g.half.x), Mathf::Clamp(p.y, -g.half.y, g.half.y),
                     Mathf::Clamp(p.z, -g.half.z, g.half.z)};
            in = std::fabs(p.x) <= g.half.x && std::fabs(p.y) <= g.half.y && std::fabs(p.z) <= g.half.z;
            break;
        }
        case Collider::Kind::Sphere: {
            float d = p.magnitude();
            in = d <= g.radius;
            // Outside, d is greater than the radius and so cannot be zero in the division. Radius
            // 1 and p = (0, 0, 4) give (0, 0, 1).
            local = in ? p : p * (g.radius / d);
            break;
        }
        case Collider::Kind::Capsule: {
            Vector3 ax = AxisVec(g.axis) * g.halfSegment;
            // A capsule is all points within the radius of its middle segment, so once the nearest
            // point s on it is known the rest is the sphere case around s.
            Vector3 s = ClosestOnSegment(p, -ax, ax);
            Vector3 d = p - s;
            float m = d.magnitude();
            in = m <= g.radius;
            local = in ? p : s + d * (g.radius / m);
            break;
        }
        case Collider::Kind::Mesh: {
            const std::vector<Vector3>* verts = &g.vertices;
            const std::vector<int>* tris = g.triangles;
            if (g.convex && g.hull) {
                in = true;
                // Inside a convex hull means behind every plane, so one plane with p in front
                // settles it. An empty plane list would make every point count as inside; Describe
                // prevents that by refusing a convex mesh without a valid hull.
                for (size_t i = 0; i < g.hull->planeNormals.size(); ++i)
                    if (Vector3::Dot(g.hull->planeNormals[i], p) > g.hull->planeOffsets[i]) { in = false; break; }
                verts = &g.hull->vertices;
                tris = &g.hull->triangles;
            }
            // Leaves the switch, not a loop, and so skips the triangle search. A non-convex mesh
            // never gets here with `in` set and always searches its surface.
            if (in) break;
            float best = INFINITY;
            Vector3 bestP = p;
            // Looks at every triangle, so the cost grows with the mesh. Squared distances are
            // enough for comparing. With no triangles bestP stays p.
            for (size_t i = 0; tris && i + 2 < tris->size(); i += 3) {
                Vector3 q = ClosestPointOnTriangle(p, (*verts)[(*tris)[i]], (*verts)[(*tris)[i + 1]], (*verts)[(*tris)[i + 2]]);
                float d = (q - p).sqrMagnitude();
                if (d < best) { best = d; bestP = q; }
            }
            local = bestP;
            break;
        }
    }
    if (inside) *inside = in;
    return in ? p : local;
}

bool ContainsLocal(const ShapeGeom& g, Vector3 p) {
    if (g.kind == Collider::Kind::Mesh && !g.convex) return false;  // a surface holds no volume
    bool in = false;
    ClosestPointLocal(g, p, &in);
    return in;
}

bool Contains(const ShapeGeom& g, Vector3 p) { return ContainsLocal(g, g.frame.InvApply(p)); }

// Appends to both lists, so several shapes can share them. Indices are shifted by the vertices
// already there: with 24 present, the first new corner is number 24.
void ShapeTriangles(const ShapeGeom& g, std::vector<Vector3>& verts, std::vector<int>& idx) {
    int base = static_cast<int>(verts.size());
    auto add = [&](Vector3 local) { verts.push_back(g.frame.Apply(local)); };
    switch (g.kind) {
        case Collider::Kind::Box: {
            // The bits of i choose the signs: bit 0 for x, bit 1 for y, bit 2 for z, so corner 5
            // is (+x, -y, +z). kFaces refers to this numbering, so the two must change together.
            for (int i = 0; i < 8; ++i)
                add({(i & 1) ? g.half.x : -g.half.x, (i & 2) ? g.half.y : -g.half.y, (i & 4) ? g.half.z : -g.half.z});
            static constexpr int kFaces[36] = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                                               2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
            for (int i : kFaces) idx.push_back(base + i);
            break;
        }
        case Collider::Kind::Sphere:
        case Collider::Kind::Capsule: {
            // A coarse latitude-longitude tessellation, stretched along the capsule axis.
            constexpr int kRings = 6, kSegs = 8;
            // A sphere takes the capsule's path about the y axis, which needs its halfSegment to
            // be zero.
            int ax = g.kind == Collider::Kind::Capsule ? g.axis : 1;
            Vector3 u = AxisVec(ax), v = AxisVec((ax + 1) % 3), w = AxisVec((ax + 2) % 3);
            for (int r = 0; r <= kRings; ++r) {
                float phi = Mathf::PI * r / kRings;
                float y = std::cos(phi) * g.radius, rad = std::sin(phi) * g.radius;
                // Rings 0 to 3 move up with one cap and 4 to 6 down with the other, so the band
                // between rings 3 and 4 covers the straight part.
                float shift = (r <= kRings / 2 ? g.halfSegment : -g.halfSegment);
                for (int s = 0; s < kSegs; ++s) {
                    float th = 2 * Mathf::PI * s / kSegs;
                    add(u * (y + shift) + v * (std::cos(th) * rad) + w * (std::sin(th) * rad));
                }
            }
            for (int r = 0; r < kRings; ++r)
                for (int s = 0; s < kSegs; ++s) {
                    // The remainder joins the last segment to the first: after s = 7 comes 0. c
                    // and d are the same two places one ring further on.
                    int a = base + r * kSegs + s, b = base + r * kSegs + (s + 1) % kSegs;
                    int c = a + kSegs, d = b + kSegs;
                    idx.insert(idx.end(), {a, c, b, b, c, d});
                }
            break;
        }
        case Collider::Kind::Mesh: {
            const std::vector<Vector3>& vs = (g.convex && g.hull) ? g.hull->vertices : g.vertices;
            const std::vector<int>* ts = (g.convex && g.hull) ? &g.hull->triangles : g.triangles;
            for (const Vector3& x : vs) add(x);
            if (ts)
                for (int i : *ts) idx.push_back(base + i);
            break;
        }
    }
}

// Gives the world-aligned box of the turned shape. It starts inside out, from plus to minus
// infinity, so that the first point sets both ends.
Bounds ShapeBounds(const ShapeGeom& g) {
    Vector3 lo{INFINITY, INFINITY, INFINITY}, hi{-INFINITY, -INFINITY, -INFINITY};
    auto grow = [&](Vector3 w) {
        lo = Vector3::Min(lo, w);
        hi = Vector3::Max(hi, w);
    };
    switch (g.kind) {
        case Collider::Kind::Box:
            for (int i = 0; i < 8; ++i)
                grow(g.frame.Apply({(i & 1) ? g.half.x : -g.half.x, (i & 2) ? g.half.y : -g.half.y,
                                    (i & 4) ? g.half.z : -g.half.z}));
            break;
        case Collider::Kind::Sphere:
            grow(g.frame.p - Vector3::one() * g.radius);
            grow(g.frame.p + Vector3::one() * g.radius);
            break;
        case Collider::Kind::Capsule: {
            // The capsule is the hull of its two end balls, so the box round both balls holds the
            // straight part as well.
            Vector3 ax = g.frame.q * (AxisVec(g.axis) * g.halfSegment);
            for (Vector3 e : {g.frame.p + ax, g.frame.p - ax}) {
                grow(e - Vector3::one() * g.radius);
                grow(e + Vector3::one() * g.radius);
            }
            break;
        }
        case Collider::Kind::Mesh:
            // The full vertex list also serves a convex mesh, since the hull reaches exactly as
            // far as the outermost vertices.
            for (const Vector3& v : g.vertices) grow(g.frame.Apply(v));
            break;
    }
    Bounds b;
    // Still inside out means no point was added; the result is then a box of no size at the
    // frame's position.
    if (lo.x <= hi.x) b.SetMinMax(lo, hi);
    else b = Bounds(g.frame.p, Vector3{});
    return b;
}

float ShapeVolume(const ShapeGeom& g) {
    switch (g.kind) {
        case Collider::Kind::Box: return 8 * g.half.x * g.half.y * g.half.z;
        case Collider::Kind::Sphere: return 4.18879f * g.radius * g.radius * g.radius;
        case Collider::Kind::Capsule:
            // The two caps together make one ball, and the straight part is a cylinder 2 *
            // halfSegment long.
            return 4.18879f * g.radius * g.radius * g.radius + Mathf::PI * g.radius * g.radius * 2 * g.halfSegment;
        case Collider::Kind::Mesh: {
            // A mesh is given the volume of its world box, a rough value that changes as it turns:
            // a unit cube turned 45 degrees about y counts as about 2. The lower bound keeps a
            // flat mesh from having none.
            Bounds b = ShapeBounds(g);
            Vector3 s = b.size();
            return std::max(1e-6f, s.x * s.y * s.z);
        }
    }
    return 1;
}

// o and d are in the shape's frame and t is measured along d. The ball and capsule formulas leave
// out the length of d, so it must be 1. t and normal are written only on a hit.
bool RayLocal(const ShapeGeom& g, Vector3 o, Vector3 d, float maxT, float& t, Vector3& normal) {
    switch (g.kind) {
        case Collider::Kind::Box: {
            // tmin is the latest entry into the three pairs of faces and tmax the earliest exit;
            // the ray misses once entry comes after exit. With half size 1, a ray from (-3, 0, 0)
            // along +x enters at 2, leaves at 4 and gets the normal (-1, 0, 0).
            float tmin = 0, tmax = maxT;
            int axis = -1;
            for (int i = 0; i < 3; ++i) {
                float h = g.half[i];
                // A ray parallel to this pair of faces never crosses them, so it must start
                // between them; dividing by d[i] would blow up.
                if (std::fabs(d[i]) < 1e-12f) {
                    if (o[i] < -h || o[i] > h) return false;
                    continue;
                }
                float inv = 1.0f / d[i];
                float t0 = (-h - o[i]) * inv, t1 = (h - o[i]) * inv;
                if (t0 > t1) std::swap(t0, t1);
                if (t0 > tmin) {
                    tmin = t0;
                    axis = i;
                }
                tmax = std::min(tmax, t1);
                if (tmin > tmax) return false;
            }
            // No face was entered after the start, so the ray begins inside the box, and that is
            // not a hit.
            if (axis < 0) return false;
            t = tmin;
            normal = {};
            normal[axis] = d[axis] > 0 ? -1.0f : 1.0f;
            return true;
        }
        case Collider::Kind::Sphere:
        case Collider::Kind::Capsule: {
            float r = g.radius;
            Vector3 ax = AxisVec(g.kind == Collider::Kind::Capsule ? g.axis : 1) * g.halfSegment;
            Vector3 pa = -ax, pb = ax;
            // Solves for the nearer crossing with a ball at c. From (0, 0, -5) along +z with
            // radius 1, b is -5, cc is 24 and h is 1, so the hit is at 4. A negative result means
            // the ball is behind the start or around it.
            auto sphere = [&](Vector3 c, float& out) {
                Vector3 oc = o - c;
                float b = Vector3::Dot(oc, d), cc = oc.sqrMagnitude() - r * r;
                float h = b * b - cc;
                if (h < 0) return false;
                out = -b - std::sqrt(h);
                return out >= 0;
            };
            float hit = -1;
            if (g.halfSegment <= 0) {
                if (!sphere({}, hit)) return false;
            } else {
                Vector3 ba = pb - pa, oa = o - pa;
                float baba = Vector3::Dot(ba, ba), bard = Vector3::Dot(ba, d), baoa = Vector3::Dot(ba, oa);
                float rdoa = Vector3::Dot(d, oa), oaoa = Vector3::Dot(oa, oa);
                // The quadratic for an endless cylinder round the segment, multiplied through by
                // baba to avoid a division. No crossing with it means no hit at all, as the caps
                // lie within the cylinder too.
                float a = baba - bard * bard, b = baba * rdoa - baoa * bard, c = baba * oaoa - baoa * baoa - r * r * baba;
                float h = b * b - a * c;
                if (h < 0) return false;
                // When a is almost zero the ray runs along the axis and cannot cross the side, so
                // -1 sends it on to the caps.
                float tc = a > 1e-12f ? (-b - std::sqrt(h)) / a : -1.0f;
                // The place along the axis, scaled by baba, so values between 0 and baba lie on
                // the straight part. Anything else is left to the two end balls, of which the
                // nearer hit wins.
                float y = baoa + tc * bard;
                if (a > 1e-12f && y > 0 && y < baba && tc >= 0) {
                    hit = tc;
                } else {
                    float t0 = 0.0f, t1 = 0.0f;
                    bool h0 = sphere(pa, t0), h1 = sphere(pb, t1);
                    if (!h0 && !h1) return false;
                    hit = h0 && h1 ? std::min(t0, t1) : (h0 ? t0 : t1);
                }
            }
            if (hit < 0 || hit > maxT) return false;
            t = hit;
            Vector3 p = o + d * t;
            // The normal points from the nearest place on the middle segment to the hit, which is
            // right for side, caps and ball alike.
            Vector3 s = ClosestOnSegment(p, pa, pb);
            normal = (p - s).normalized();
            return true;
        }
        // Triangles are not tested here, so false for a mesh does not say that the ray misses it.
        case Collider::Kind::Mesh: return false;
    }
    return false;
}

}  // namespace kw::physics_detail
