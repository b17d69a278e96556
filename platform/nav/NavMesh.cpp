/*
 * Builds a navigation mesh from triangles with Recast and answers nearest-point and path queries
 * on it with Detour. NavGeometry collects the triangles; Build checks them, turns them into
 * voxels, then regions, then polygons, and packs these into a single tile. The new mesh and query
 * replace the old ones after the last step that can fail, so a failed build leaves the previous
 * mesh in use. FindPath and FindPolygonPath share FindPolys, which snaps both ends to the mesh and
 * finds the polygons between them. version_ rises whenever the mesh is replaced or cleared, so
 * results derived from it can be told to be stale.
 */
#include "platform/nav/NavMesh.h"

#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <DetourNavMeshQuery.h>
#include <Recast.h>

#include <algorithm>
#include <cmath>

namespace kw {

namespace {

// Build sets this bit on walkable polygons and the query filter asks for it; if the two differed,
// queries would find no polygon.
constexpr unsigned short kWalkFlag = 1;

// Owns the intermediate Recast objects so that each early return in Build frees them. Recast's
// free functions accept null, so stages not yet reached do no harm.
struct RecastScratch {
    rcHeightfield* solid = nullptr;
    rcCompactHeightfield* chf = nullptr;
    rcContourSet* cset = nullptr;
    rcPolyMesh* pmesh = nullptr;
    rcPolyMeshDetail* dmesh = nullptr;
    ~RecastScratch() {
        rcFreeHeightField(solid);
        rcFreeCompactHeightfield(chf);
        rcFreeContourSet(cset);
        rcFreePolyMesh(pmesh);
        rcFreePolyMeshDetail(dmesh);
    }
};

void ToDt(Vector3 v, float* out) {
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}
Vector3 FromDt(const float* v) { return {v[0], v[1], v[2]}; }

}  // namespace

// Vertices are not shared between triangles; each call adds three of its own and indexes them.
void NavGeometry::AddTriangle(Vector3 a, Vector3 b, Vector3 c) {
    int base = static_cast<int>(vertices.size());
    vertices.push_back(a);
    vertices.push_back(b);
    vertices.push_back(c);
    indices.push_back(base);
    indices.push_back(base + 1);
    indices.push_back(base + 2);
}

// The winding matters because Recast takes a triangle's normal from it, and a floor facing down is
// not walkable. With a at the origin, b = (1,0,0), c = (0,0,1) and outward up, the cross product
// is (0,-1,0), so b and c are swapped.
void NavGeometry::AddTriangleFacing(Vector3 a, Vector3 b, Vector3 c, Vector3 outward) {
    // The cross product of the two edges from `a` points out of the front face in the engine's winding.
    if (Vector3::Dot(Vector3::Cross(b - a, c - a), outward) < 0.0f) std::swap(b, c);
    AddTriangle(a, b, c);
}

// `h` holds half extents, so a box of height 2 has h.y = 1. The result is 12 triangles, two for
// each face.
void NavGeometry::AddBox(Vector3 center, Quaternion rotation, Vector3 h) {
    Vector3 ax = rotation * Vector3(h.x, 0, 0);
    Vector3 ay = rotation * Vector3(0, h.y, 0);
    Vector3 az = rotation * Vector3(0, 0, h.z);
    // Each face: its centre offset and the two in-plane half axes.
    const Vector3 faces[6][3] = {{ax, ay, az}, {-ax, ay, az}, {ay, ax, az}, {-ay, ax, az}, {az, ax, ay}, {-az, ax, ay}};
    for (const auto& f : faces) {
        Vector3 c = center + f[0];
        // The corners run round the face, and both triangles share the diagonal p00 to p11. The
        // centre offset f[0] also serves as the outward direction.
        Vector3 p00 = c - f[1] - f[2], p10 = c + f[1] - f[2], p11 = c + f[1] + f[2], p01 = c - f[1] + f[2];
        AddTriangleFacing(p00, p10, p11, f[0]);
        AddTriangleFacing(p00, p11, p01, f[0]);
    }
}

// Fewer than two corners give 0.
float NavPath::Length() const {
    float d = 0;
    for (size_t i = 1; i < corners.size(); ++i) d += Vector3::Distance(corners[i - 1], corners[i]);
    return d;
}

NavMesh::NavMesh() : filter_(std::make_unique<dtQueryFilter>()) {
    filter_->setIncludeFlags(kWalkFlag);
    filter_->setExcludeFlags(0);
}

NavMesh::~NavMesh() { Release(); }

// The query holds a pointer to the mesh, so it goes first. Detour accepts null here. version_ is
// left to the callers, so that Build and Clear each raise it once.
void NavMesh::Release() {
    dtFreeNavMeshQuery(query_);
    dtFreeNavMesh(mesh_);
    query_ = nullptr;
    mesh_ = nullptr;
    polyCount_ = 0;
}

// Clearing an empty mesh keeps the version, since nothing derived from it has changed.
void NavMesh::Clear() {
    if (!mesh_) return;
    Release();
    ++version_;
}

// On failure err holds the reason and no member has changed.
bool NavMesh::Build(const NavGeometry& g, const NavMeshBuildSettings& s, std::string& err) {
    if (g.triangleCount() == 0) {
        err = "no geometry";
        return false;
    }
    // Written as negated comparisons so that NaN is refused too. A radius of 0 is allowed.
    if (!(s.cellSize > 0) || !(s.cellHeight > 0) || !(s.agentHeight > 0) || !(s.agentRadius >= 0)) {
        err = "cell sizes and agent height must be positive";
        return false;
    }
    std::vector<float> verts;
    verts.reserve(g.vertices.size() * 3);
    for (const Vector3& v : g.vertices) {
        if (!v.IsFinite()) {
            err = "geometry holds a non-finite vertex";
            return false;
        }
        verts.push_back(v.x);
        verts.push_back(v.y);
        verts.push_back(v.z);
    }
    const int nv = static_cast<int>(g.vertices.size());
    const int nt = static_cast<int>(g.triangleCount());
    // Recast reads vertices through these indices unchecked, so a bad one would read outside the
    // array.
    for (int i : g.indices) {
        if (i < 0 || i >= nv) {
            err = "triangle index out of range";
            return false;
        }
    }

    rcConfig cfg{};
    cfg.cs = s.cellSize;
    cfg.ch = s.cellHeight;
    cfg.walkableSlopeAngle = s.agentMaxSlope;
    // Recast counts in cells. Height and radius round up and climb rounds down, so rounding does
    // not let the agent through tighter gaps or up higher steps. With a cell height of 0.3, a
    // height of 2 becomes 7 cells and a climb of 0.5 becomes 1.
    cfg.walkableHeight = static_cast<int>(std::ceil(s.agentHeight / cfg.ch));
    cfg.walkableClimb = static_cast<int>(std::floor(s.agentMaxClimb / cfg.ch));
    cfg.walkableRadius = static_cast<int>(std::ceil(s.agentRadius / cfg.cs));
    cfg.maxEdgeLen = static_cast<int>(s.maxEdgeLength / cfg.cs);
    cfg.maxSimplificationError = s.maxSimplificationError;
    // The settings give the side of a square in cells and Recast wants its area, so 8 becomes 64.
    cfg.minRegionArea = static_cast<int>(s.minRegionSize * s.minRegionSize);
    cfg.mergeRegionArea = static_cast<int>(s.mergeRegionSize * s.mergeRegionSize);
    // Detour polygons hold at most six vertices.
    cfg.maxVertsPerPoly = 6;
    cfg.detailSampleDist = cfg.cs * 6.0f;
    cfg.detailSampleMaxError = cfg.ch * 1.0f;
    rcCalcBounds(verts.data(), nv, cfg.bmin, cfg.bmax);
    rcCalcGridSize(cfg.bmin, cfg.bmax, cfg.cs, &cfg.width, &cfg.height);
    // Bounds the memory and time of a build. A cell size of 0.1 allows about 400 by 400 units.
    // Geometry without extent along x or z gives a grid side of 0 and is refused as well.
    if (cfg.width <= 0 || cfg.height <= 0 || static_cast<long>(cfg.width) * cfg.height > 4000L * 4000L) {
        err = "geometry bounds give a grid of " + std::to_string(cfg.width) + "x" + std::to_string(cfg.height) +
              " cells";
        return false;
    }

    rcContext ctx(false);
    RecastScratch r;
    r.solid = rcAllocHeightfield();
    if (!r.solid || !rcCreateHeightfield(&ctx, *r.solid, cfg.width, cfg.height, cfg.bmin, cfg.bmax, cfg.cs, cfg.ch)) {
        err = "heightfield allocation failed";
        return false;
    }
    // Starts as unwalkable; the marking call changes just the triangles within the slope limit.
    // Steep ones are still rasterised and act as obstacles.
    std::vector<unsigned char> areas(static_cast<size_t>(nt), 0);
    rcMarkWalkableTriangles(&ctx, cfg.walkableSlopeAngle, verts.data(), nv, g.indices.data(), nt, areas.data());
    if (!rcRasterizeTriangles(&ctx, verts.data(), nv, g.indices.data(), areas.data(), nt, *r.solid, cfg.walkableClimb)) {
        err = "rasterisation failed";
        return false;
    }
    // This filter makes low obstacles walkable if the agent can step onto them. It runs before the
    // next two, which remove ledges and places with too little headroom, so that it does not undo
    // their work.
    rcFilterLowHangingWalkableObstacles(&ctx, cfg.walkableClimb, *r.solid);
    rcFilterLedgeSpans(&ctx, cfg.walkableHeight, cfg.walkableClimb, *r.solid);
    rcFilterWalkableLowHeightSpans(&ctx, cfg.walkableHeight, *r.solid);

    r.chf = rcAllocCompactHeightfield();
    if (!r.chf || !rcBuildCompactHeightfield(&ctx, cfg.walkableHeight, cfg.walkableClimb, *r.solid, *r.chf)) {
        err = "compact heightfield failed";
        return false;
    }
    // Eroding by the agent radius keeps the agent's centre away from walls, so paths may follow
    // polygon edges. The region step needs the distance field built just before it.
    if (!rcErodeWalkableArea(&ctx, cfg.walkableRadius, *r.chf) || !rcBuildDistanceField(&ctx, *r.chf) ||
        !rcBuildRegions(&ctx, *r.chf, 0, cfg.minRegionArea, cfg.mergeRegionArea)) {
        err = "region building failed";
        return false;
    }
    r.cset = rcAllocContourSet();
    if (!r.cset || !rcBuildContours(&ctx, *r.chf, cfg.maxSimplificationError, cfg.maxEdgeLen, *r.cset)) {
        err = "contour building failed";
        return false;
    }
    r.pmesh = rcAllocPolyMesh();
    if (!r.pmesh || !rcBuildPolyMesh(&ctx, *r.cset, cfg.maxVertsPerPoly, *r.pmesh)) {
        err = "polygon mesh building failed";
        return false;
    }
    r.dmesh = rcAllocPolyMeshDetail();
    if (!r.dmesh ||
        !rcBuildPolyMeshDetail(&ctx, *r.pmesh, *r.chf, cfg.detailSampleDist, cfg.detailSampleMaxError, *r.dmesh)) {
        err = "detail mesh building failed";
        return false;
    }
    // Happens when each surface is too steep, too low or eroded away.
    if (r.pmesh->npolys == 0) {
        err = "no walkable surface";
        return false;
    }
    for (int i = 0; i < r.pmesh->npolys; ++i) r.pmesh->flags[i] = r.pmesh->areas[i] == RC_WALKABLE_AREA ? kWalkFlag : 0;

    dtNavMeshCreateParams p{};
    p.verts = r.pmesh->verts;
    p.vertCount = r.pmesh->nverts;
    p.polys = r.pmesh->polys;
    p.polyAreas = r.pmesh->areas;
    p.polyFlags = r.pmesh->flags;
    p.polyCount = r.pmesh->npolys;
    p.nvp = r.pmesh->nvp;
    p.detailMeshes = r.dmesh->meshes;
    p.detailVerts = r.dmesh->verts;
    p.detailVertsCount = r.dmesh->nverts;
    p.detailTris = r.dmesh->tris;
    p.detailTriCount = r.dmesh->ntris;
    // These sizes are in world units, unlike the cell counts in cfg.
    p.walkableHeight = s.agentHeight;
    p.walkableRadius = s.agentRadius;
    p.walkableClimb = s.agentMaxClimb;
    // Polygon vertices are stored as cell coordinates, so Detour needs the origin and cell sizes
    // to place them in the world.
    rcVcopy(p.bmin, r.pmesh->bmin);
    rcVcopy(p.bmax, r.pmesh->bmax);
    p.cs = cfg.cs;
    p.ch = cfg.ch;
    p.buildBvTree = true;
    unsigned char* data = nullptr;
    int dataSize = 0;
    if (!dtCreateNavMeshData(&p, &data, &dataSize)) {
        err = "navigation mesh data could not be created (too many vertices for one tile?)";
        return false;
    }
    dtNavMesh* mesh = dtAllocNavMesh();
    if (!mesh || dtStatusFailed(mesh->init(data, dataSize, DT_TILE_FREE_DATA))) {
        // The mesh takes over the data when init succeeds. After a failed init it must be freed
        // here; further down, freeing the mesh frees the data as well.
        dtFree(data);
        dtFreeNavMesh(mesh);
        err = "navigation mesh init failed";
        return false;
    }
    dtNavMeshQuery* query = dtAllocNavMeshQuery();
    // The number is the most nodes one search may use; a search that runs out returns the best
    // path found so far.
    if (!query || dtStatusFailed(query->init(mesh, 4096))) {
        dtFreeNavMeshQuery(query);
        dtFreeNavMesh(mesh);
        err = "navigation query init failed";
        return false;
    }
    // From here nothing can fail, so the old mesh can go.
    Release();
    mesh_ = mesh;
    query_ = query;
    polyCount_ = r.pmesh->npolys;
    ++version_;
    return true;
}

// `ext` is the half size of the search box around p. On failure onMesh keeps its old value.
bool NavMesh::SamplePosition(Vector3 p, Vector3& onMesh, Vector3 ext) const {
    if (!query_ || !p.IsFinite()) return false;
    float c[3], e[3], nearest[3];
    ToDt(p, c);
    ToDt(ext, e);
    dtPolyRef ref = 0;
    // Detour reports success with a reference of 0 when the box holds no polygon, so both are
    // tested.
    if (dtStatusFailed(query_->findNearestPoly(c, e, filter_.get(), &ref, nearest)) || ref == 0) return false;
    onMesh = FromDt(nearest);
    return true;
}

namespace {
// The polygon corridor between the polygons nearest to start and end; endOnMesh is the goal, or the point
// of the last polygon nearest to it when the goal cannot be reached.
bool FindPolys(const dtNavMeshQuery* q, const dtQueryFilter* f, Vector3 start, Vector3 end, Vector3 ext,
               dtPolyRef* polys, int& npolys, float* sn, float* endOnMesh, bool& complete) {
    npolys = 0;
    complete = false;
    if (!q || !start.IsFinite() || !end.IsFinite()) return false;
    float s[3], t[3], e[3], tn[3];
    ToDt(start, s);
    ToDt(end, t);
    ToDt(ext, e);
    dtPolyRef sref = 0, tref = 0;
    if (dtStatusFailed(q->findNearestPoly(s, e, f, &sref, sn)) || !sref) return false;
    if (dtStatusFailed(q->findNearestPoly(t, e, f, &tref, tn)) || !tref) return false;
    dtStatus st = q->findPath(sref, tref, sn, tn, f, polys, &npolys, NavMesh::kMaxPathPolys);
    if (dtStatusFailed(st) || npolys == 0) return false;
    rcVcopy(endOnMesh, tn);
    // The search stopped short of the goal's polygon, so the end moves to the point of the last
    // reached polygon nearest to the goal.
    if (polys[npolys - 1] != tref) q->closestPointOnPoly(polys[npolys - 1], tn, endOnMesh, nullptr);
    complete = polys[npolys - 1] == tref && !dtStatusDetail(st, DT_PARTIAL_RESULT);
    return true;
}
}  // namespace

// `out` is emptied and complete set to false before the search; the two points are written on
// success alone.
bool NavMesh::FindPolygonPath(Vector3 start, Vector3 end, std::vector<unsigned int>& out, Vector3& startOnMesh,
                              Vector3& endOnMesh, bool& complete, Vector3 ext) const {
    // The references are handed out as unsigned int, which a Detour build with 64-bit references
    // would cut short.
    static_assert(sizeof(dtPolyRef) == sizeof(unsigned int));
    dtPolyRef polys[kMaxPathPolys];
    int n = 0;
    float sn[3], en[3];
    out.clear();
    if (!FindPolys(query_, filter_.get(), start, end, ext, polys, n, sn, en, complete)) return false;
    out.assign(polys, polys + n);
    startOnMesh = FromDt(sn);
    endOnMesh = FromDt(en);
    return true;
}

bool NavMesh::FindPath(Vector3 start, Vector3 end, NavPath& out, Vector3 ext) const {
    out.corners.clear();
    out.complete = false;
    dtPolyRef polys[kMaxPathPolys];
    int n = 0;
    float sn[3], en[3];
    bool complete = false;
    if (!FindPolys(query_, filter_.get(), start, end, ext, polys, n, sn, en, complete)) return false;
    float corners[kMaxCorners * 3];
    int ncorners = 0;
    // Pulls the polygon corridor tight into straight legs, so corners appear at the start, at the
    // turns and at the end.
    if (dtStatusFailed(query_->findStraightPath(sn, en, polys, n, corners, nullptr, nullptr, &ncorners, kMaxCorners)))
        return false;
    out.corners.resize(static_cast<size_t>(ncorners));
    // Each corner takes three floats, so corner 2 starts at index 6.
    for (int i = 0; i < ncorners; ++i) out.corners[static_cast<size_t>(i)] = FromDt(corners + 3 * i);
    out.complete = complete;
    return true;
}

}  // namespace kw
