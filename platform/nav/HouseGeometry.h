// A house-shaped triangle soup for tests, benchmarks and demos: a grid of square rooms on one floor slab,
// outer walls closed, and a doorway in the middle of every inner wall.
#pragma once

#include "platform/nav/NavMesh.h"

namespace kw {

struct HouseLayout {
    int roomsX = 2;
    int roomsZ = 1;
    float roomSize = 5.0f;
    float wallThickness = 0.2f;
    float wallHeight = 2.5f;
    float doorWidth = 1.0f;
    bool doorways = true;  // false closes every inner wall
};

NavGeometry MakeHouseGeometry(const HouseLayout& layout);
// The centre of room (ix, iz) at floor height.
Vector3 HouseRoomCenter(const HouseLayout& layout, int ix, int iz);

}  // namespace kw
