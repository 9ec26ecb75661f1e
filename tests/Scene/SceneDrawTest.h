// Fixtures of the tests that draw scenes on the real device behind the recording one: a scene
// over the content folder's packs, and one the test fills with objects and draws frame by frame.
#pragma once

#include "GeometryTestSupport.h"
#include "ScenePackFiles.h"
#include "TempFolder.h"

#include "Scene/GeomObject.h"
#include "Scene/Scene.h"
#include "Utils/DiskStorage.h"
#include "Utils/Storage.h"

#include <memory>
#include <string>
#include <vector>

class CGeometryTest : public CGraphicsTest
{
protected:
    CGeometryTest() : CGraphicsTest(320, 180) {}
    void SetUp() override
    {
        CGraphicsTest::SetUp();
        Storage::CMainStorage::GetInstance()->AddStorage(&m_Content, true);
        m_Scene.reset(new Scene(m_Device.get()));
    }
    void TearDown() override
    {
        m_Scene.reset();
        Storage::CMainStorage::GetInstance()->RemoveStorage(&m_Content);
        CGraphicsTest::TearDown();
    }

    // Loads a pack written by the test, through a folder of its own.
    void LoadPack(const ScenePack::Scene& pack, Scene::CLoadingProgressHandler* progress = nullptr)
    {
        CTempFolder folder;
        ASSERT_TRUE(folder.Write("Written.sss", pack.SerializeAsString()));
        CScopedDiskStorage storage(folder.Path());
        m_Scene->LoadSceneFile("Written.sss", progress);
    }

    Storage::CDiskStorage m_Content{DUSKMERE_CONTENT_DIR};
    std::unique_ptr<Scene> m_Scene;
};

// Meshes that name no material draw with one of a plain technique.
class CSceneDrawTest : public CGeometryTest
{
protected:
    void SetUp() override
    {
        CGeometryTest::SetUp();
        AddMaterialWithTechnique(*m_Scene, kDrawn);
    }
    GeomObject* Add(const std::string& name, std::vector<ScenePack::Mesh> meshes,
                    const D3DXMATRIX& placement = IdentityMatrix())
    {
        for (ScenePack::Mesh& mesh : meshes)
            if (!mesh.has_materialname())
                mesh.set_materialname(kDrawn);
        auto* object = new GeomObject(ObjectWith(name, meshes, 1, placement), *m_Scene);
        m_Scene->AddObject(object);
        return object;
    }
    unsigned DrawsOfOneFrame()
    {
        m_Device->Forget();
        m_Device->BeginScene();
        m_Scene->Update();
        m_Device->EndScene();
        return m_Device->Count("DrawIndexedPrimitive");
    }

    static constexpr const char* kDrawn = "Drawn";
};
