// Helpers of the scene-feature tests: a tuning value set as the panel sets it, meshes for the
// objects the features take, and the scene fixture on the real device.
#pragma once

#include "../Scene/SceneTestSupport.h"
#include "Scene/GeomObject.h"
#include "Utils/TuningControl.h"

#include <string>
#include <vector>

// Stores the value, then runs every binding of the path with it.
inline void SetTuning(TuningControl& tuning, const std::string& path, float value)
{
    *tuning.GetValuePointer(path, value) = value;
    tuning.Notify(path);
}

// The corners of the test triangle: in the local XY plane, or standing in XZ as billboards are.
inline std::vector<D3DXVECTOR3> TriangleCorners(bool upright)
{
    if (upright)
        return {{-0.5f, 0, 0}, {0.5f, 0, 0}, {0, 0, 0.5f}};
    return {{-0.5f, 0, 0}, {0.5f, 0, 0}, {0, 0.5f, 0}};
}

// A geometry object with one triangle around its origin, placed and registered in the scene.
inline GeomObject* AddTriangleObject(Scene& scene, const std::string& name, const D3DXVECTOR3& at,
                                     const std::string& material = "", bool upright = false)
{
    const std::vector<D3DXVECTOR3> positions = TriangleCorners(upright);
    const uint16_t indices[3] = {0, 1, 2};
    ScenePack::GeomObject record;
    *record.mutable_object() = ObjectRecord(name, TranslationMatrix(at.x, at.y, at.z));
    ScenePack::Mesh* mesh = record.add_meshframe()->add_mesh();
    mesh->set_vertexformat(D3DFVF_XYZ);
    mesh->set_numvertices(3);
    mesh->set_vertices(std::string(reinterpret_cast<const char*>(positions.data()), positions.size() * 12));
    mesh->set_numindices(3);
    mesh->set_indices(std::string(reinterpret_cast<const char*>(indices), sizeof indices));
    if (!material.empty())
        mesh->set_materialname(material);
    auto* object = new GeomObject(record, scene);
    object->m_World = object->m_Local; // placed under the identity, before any scene update
    scene.AddObject(object);
    return object;
}

// A geometry object without meshes, registered in the scene.
inline GeomObject* AddEmptyObject(Scene& scene, const std::string& name)
{
    auto* object = new GeomObject(name);
    scene.AddObject(object);
    return object;
}

class CSceneFeatureTest : public CGraphicsTest
{
protected:
    void SetUp() override
    {
        CGraphicsTest::SetUp();
        m_Scene.reset(new Scene(m_Device.get()));
    }
    void TearDown() override
    {
        m_Scene.reset();
        CGraphicsTest::TearDown();
    }

    std::unique_ptr<Scene> m_Scene;
};
