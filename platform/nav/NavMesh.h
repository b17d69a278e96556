// A navigation mesh built with Recast from a triangle soup, and the Detour queries path agents use.
// One mesh covers one World's walkable geometry (a single tile: house-sized levels fit easily).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/core/Math.h"

class dtNavMesh;
class dtNavMeshQuery;
class dtQueryFilter;

namespace kw {

struct NavMeshBuildSettings {
    float cellSize = 0.1f;     // horizontal voxel size (m)
    float cellHeight = 0.05f;  // vertical voxel size (m)
    float agentRadius = 0.25f;
    float agentHeight = 1.6f;
    float agentMaxClimb = 0.35f;
    float agentMaxSlope = 45.0f;  // degrees
    float maxEdgeLength = 12.0f;
    float maxSimplificationError = 1.3f;
    float minRegionSize = 4.0f;     // in cells (squared below)
    float mergeRegionSize = 20.0f;  // in cells (squared below)
};

// A triangle soup in world space; triangle winding is the engine's (clockwise seen from the front face).
struct NavGeometry {
    std::vector<Vector3> vertices;
    std::vector<int> indices;  // three per triangle
    void AddTriangle(Vector3 a, Vector3 b, Vector3 c);
    // A triangle whose front faces `outward` (the winding is fixed up to match).
    void AddTriangleFacing(Vector3 a, Vector3 b, Vector3 c, Vector3 outward);
    // An oriented box given by its centre, rotation and half extents.
    void AddBox(Vector3 center, Quaternion rotation, Vector3 halfExtents);
    size_t triangleCount() const { return indices.size() / 3; }
};

struct NavPath {
    std::vector<Vector3> corners;  // start, turning points, end
    bool complete = false;         // false when the end could not be reached (the path ends nearest to it)
    float Length() const;
};

class NavMesh {
public:
    NavMesh();
    ~NavMesh();
    NavMesh(const NavMesh&) = delete;
    NavMesh& operator=(const NavMesh&) = delete;

    // Builds from geometry; false with `err` set (the previous mesh is kept then).
    bool Build(const NavGeometry& geometry, const NavMeshBuildSettings& settings, std::string& err);
    bool valid() const { return mesh_ != nullptr; }
    // Drops the mesh (queries then find nothing).
    void Clear();
    int polygonCount() const { return polyCount_; }

    // The nearest point on the mesh within `searchExtents` (half sizes) of `p`; false when none.
    bool SamplePosition(Vector3 p, Vector3& onMesh, Vector3 searchExtents = {1.0f, 2.0f, 1.0f}) const;
    // A straight path from start to end over the mesh; false when either end is off the mesh.
    bool FindPath(Vector3 start, Vector3 end, NavPath& out, Vector3 searchExtents = {1.0f, 2.0f, 1.0f}) const;

    // The polygon corridor from start to end (for path following); false when either end is off the mesh.
    bool FindPolygonPath(Vector3 start, Vector3 end, std::vector<unsigned int>& polys, Vector3& startOnMesh,
                         Vector3& endOnMesh, bool& complete, Vector3 searchExtents = {1.0f, 2.0f, 1.0f}) const;

    // For path following: the raw Detour objects (valid while valid()).
    dtNavMesh* detourMesh() const { return mesh_; }
    dtNavMeshQuery* query() const { return query_; }
    const dtQueryFilter* filter() const { return filter_.get(); }
    // Grows every time the mesh is rebuilt; agents holding polygon references compare it.
    int version() const { return version_; }

    static constexpr int kMaxPathPolys = 512;
    static constexpr int kMaxCorners = 256;

private:
    void Release();
    dtNavMesh* mesh_ = nullptr;
    dtNavMeshQuery* query_ = nullptr;
    std::unique_ptr<dtQueryFilter> filter_;
    int polyCount_ = 0;
    int version_ = 0;
};

}  // namespace kw
