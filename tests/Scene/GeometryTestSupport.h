// Records of the geometry tests: meshes from positions and indices (a box among them) or from
// vertices with normals and coordinates, geometry objects holding them in one or more mesh frames,
// a camera looking at a point.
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


// Position, normal and one or two coordinate sets (and a colour) of a test vertex.
struct CTestVertex
{
    D3DXVECTOR3 position;
    D3DXVECTOR3 normal = D3DXVECTOR3(0, 0, 1);
    float s = 0, t = 0;
    float s2 = 0, t2 = 0;
};

// A mesh of the vertices in the format: XYZ | NORMAL | TEX1 unless the test asks for a colour and a
// second coordinate set.
inline ScenePack::Mesh FramedMesh(const std::vector<CTestVertex>& vertices, const std::vector<uint16_t>& indices,
                           bool colourAndTwoSets = false, const std::string& material = "")
{
    ScenePack::Mesh mesh = MeshRecord({}, indices, material);
    const DWORD format = colourAndTwoSets ? D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX2
                                          : D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;
    std::string bytes;
    for (const CTestVertex& v : vertices)
    {
        bytes.append(reinterpret_cast<const char*>(&v.position), 12);
        bytes.append(reinterpret_cast<const char*>(&v.normal), 12);
        if (colourAndTwoSets)
            bytes.append("\xFF\xFF\xFF\xFF", 4);
        bytes.append(reinterpret_cast<const char*>(&v.s), 8);
        if (colourAndTwoSets)
            bytes.append(reinterpret_cast<const char*>(&v.s2), 8);
    }
    mesh.set_vertexformat(int32_t(format));
    mesh.set_numvertices(int32_t(vertices.size()));
    mesh.set_vertices(bytes);
    return mesh;
}

// A cube of half side h around c, twelve triangles.
inline ScenePack::Mesh BoxMesh(const D3DXVECTOR3& c, float h, const std::string& material = "")
{
    std::vector<D3DXVECTOR3> corners;
    for (int i = 0; i < 8; ++i)
        corners.emplace_back(c.x + (i & 1 ? h : -h), c.y + (i & 2 ? h : -h), c.z + (i & 4 ? h : -h));
    const std::vector<uint16_t> indices = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                                           2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
    return MeshRecord(corners, indices, material);
}

// A scene camera at eye looking at target, with a 60-degree perspective.
inline ScenePack::Camera LookingCamera(const std::string& name, const D3DXVECTOR3& eye, const D3DXVECTOR3& target)
{
    return CameraRecord(name, LookAt(eye, target), Perspective(D3DX_PI / 3, 16.0f / 9, 0.1f, 1000));
}
