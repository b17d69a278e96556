// Reading mesh data from scene files: inline {"vertices": [[x, y, z], ...], "triangles": [i, ...]} or the
// name of an asset in assets/meshes/NAME.json holding the same object.
#pragma once

#include "platform/core/TypeBuilder.h"
#include "platform/physics/PhysicsTypes.h"

namespace kw {

bool ParseMeshJson(MeshData& mesh, const Json& j, std::string& err);
// Loads assets/meshes/NAME.json below the World's asset folder.
bool LoadMeshAsset(MeshData& mesh, World& world, const std::string& name, std::string& err);

template <>
struct FieldCodec<MeshData> {
    static bool Read(MeshData& v, const Json& j, FieldContext& ctx, std::string& err) {
        if (j.is_null()) { v = MeshData{}; return true; }
        if (j.is_string()) {
            if (!ctx.world()) { err = "no world to load mesh '" + j.get<std::string>() + "' from"; return false; }
            return LoadMeshAsset(v, *ctx.world(), j.get<std::string>(), err);
        }
        return ParseMeshJson(v, j, err);
    }
};

}  // namespace kw
