// Fixtures of the tests that draw scenes on the real device behind the recording one: a scene
// over the content folder's packs, and one the test fills with objects and draws frame by frame.
#pragma once

#include "GeometryTestSupport.h"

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

    Storage::CDiskStorage m_Content{DUSKMERE_CONTENT_DIR};
    std::unique_ptr<Scene> m_Scene;
};

class CSceneDrawTest : public CGeometryTest
{
protected:
    GeomObject* Add(const std::string& name, const std::vector<ScenePack::Mesh>& meshes,
                    const D3DXMATRIX& placement = IdentityMatrix())
    {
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
};
