// Records of the geometry tests: meshes from positions and indices, geometry objects holding
// them in one or more mesh frames.
#pragma once

#include "SceneTestSupport.h"

#include <string>
#include <vector>

// A mesh record of triangles over positions (XYZ only unless a format is given).
inline ScenePack::Mesh MeshRecord(const std::vector<D3DXVECTOR3>& positions, const std::vector<uint16_t>& indices,
                                  const std::string& material = "")
{
    ScenePack::Mesh mesh;
    mesh.set_vertexformat(D3DFVF_XYZ);
    mesh.set_numvertices(int32_t(positions.size()));
    mesh.set_vertices(std::string(reinterpret_cast<const char*>(positions.data()), positions.size() * 12));
    mesh.set_numindices(int32_t(indices.size()));
    mesh.set_indices(std::string(reinterpret_cast<const char*>(indices.data()), indices.size() * 2));
    if (!material.empty())
        mesh.set_materialname(material);
    return mesh;
}

inline ScenePack::GeomObject ObjectWith(const std::string& name, const std::vector<ScenePack::Mesh>& meshes,
                                        int frames = 1, const D3DXMATRIX& placement = IdentityMatrix())
{
    ScenePack::GeomObject record;
    *record.mutable_object() = ObjectRecord(name, placement);
    for (int frame = 0; frame < frames; ++frame)
    {
        ScenePack::MeshFrame* meshFrame = record.add_meshframe();
        meshFrame->set_time(frame * 100);
        for (const ScenePack::Mesh& mesh : meshes)
            *meshFrame->add_mesh() = mesh;
    }
    return record;
}

