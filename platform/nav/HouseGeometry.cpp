#include "platform/nav/HouseGeometry.h"

namespace kw {

namespace {
// A wall segment along x (alongX) or along z from `a` to `b` on the wall line `at`.
void AddWall(NavGeometry& g, const HouseLayout& l, bool alongX, float at, float a, float b) {
    if (b <= a) return;
    float mid = (a + b) * 0.5f, half = (b - a) * 0.5f, t = l.wallThickness * 0.5f, h = l.wallHeight * 0.5f;
    if (alongX) g.AddBox({mid, h, at}, Quaternion::identity(), {half, h, t});
    else g.AddBox({at, h, mid}, Quaternion::identity(), {t, h, half});
}
}  // namespace

Vector3 HouseRoomCenter(const HouseLayout& l, int ix, int iz) {
    return {(ix + 0.5f) * l.roomSize, 0.0f, (iz + 0.5f) * l.roomSize};
}

NavGeometry MakeHouseGeometry(const HouseLayout& l) {
    NavGeometry g;
    float w = l.roomsX * l.roomSize, d = l.roomsZ * l.roomSize;
    g.AddBox({w * 0.5f, -0.1f, d * 0.5f}, Quaternion::identity(), {w * 0.5f + 0.5f, 0.1f, d * 0.5f + 0.5f});
    // Outer walls.
    AddWall(g, l, true, 0.0f, 0.0f, w);
    AddWall(g, l, true, d, 0.0f, w);
    AddWall(g, l, false, 0.0f, 0.0f, d);
    AddWall(g, l, false, w, 0.0f, d);
    // Inner walls, one segment per room side, with a doorway in the middle.
    float gap = l.doorways ? l.doorWidth * 0.5f : 0.0f;
    for (int ix = 1; ix < l.roomsX; ++ix) {
        for (int iz = 0; iz < l.roomsZ; ++iz) {
            float z0 = iz * l.roomSize, z1 = z0 + l.roomSize, zm = (z0 + z1) * 0.5f;
            AddWall(g, l, false, ix * l.roomSize, z0, zm - gap);
            AddWall(g, l, false, ix * l.roomSize, zm + gap, z1);
        }
    }
    for (int iz = 1; iz < l.roomsZ; ++iz) {
        for (int ix = 0; ix < l.roomsX; ++ix) {
            float x0 = ix * l.roomSize, x1 = x0 + l.roomSize, xm = (x0 + x1) * 0.5f;
            AddWall(g, l, true, iz * l.roomSize, x0, xm - gap);
            AddWall(g, l, true, iz * l.roomSize, xm + gap, x1);
        }
    }
    return g;
}

}  // namespace kw
