// The sky pack on a real device: only its "Skybox..." objects are taken over, without depth
// writes, with clamped single-level textures; drawn from a camera it fills the picture behind
// nearer geometry and leaves the projection as it was. A missing pack draws nothing.
#include "../Scene/GeometryTestSupport.h"

#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Skybox.h"
#include "Effects/Material.h"
#include "TempFolder.h"
#include "Utils/DiskStorage.h"
#include "Utils/Storage.h"

#include <algorithm>
#include <fstream>

namespace
{

class CSizeModifier : public Map::CTextureSizeModifier
{
public:
    void Modify(const std::string&, uint32_t& width, uint32_t& height) override
    {
        width /= 2;
        height /= 2;
    }
};

class CSkyboxTest : public CGraphicsTest
{
protected:
    CSkyboxTest() : CGraphicsTest(320, 180) {}
    void SetUp() override
    {
        CGraphicsTest::SetUp();
        Storage::CMainStorage::GetInstance()->AddStorage(&m_Content, false);
    }
    void TearDown() override
    {
        m_Skybox.reset();
        Storage::CMainStorage::GetInstance()->RemoveStorage(&m_Content);
        CGraphicsTest::TearDown();
    }

    // Clears to the colour, draws the sky from a camera at the origin looking along +Z, then
    // what the callback draws; the pixels unlike the clear colour.
    size_t DrawnPixels(Camera& camera, D3DCOLOR clear)
    {
        IDirect3DDevice9* device = m_Device.get();
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, clear, 1.0f, 0);
        m_Manager->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
        m_Manager->SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFF);
        EXPECT_TRUE(SUCCEEDED(device->BeginScene()));
        m_Skybox->Draw(camera, device);
        device->EndScene();
        const CPixels pixels = m_TestDevice.ReadBackBuffer();
        return size_t(std::count_if(pixels.argb.begin(), pixels.argb.end(),
                                    [clear](uint32_t argb) { return (argb & 0xFFFFFF) != (clear & 0xFFFFFF); }));
    }

    Storage::CDiskStorage m_Content{DUSKMERE_CONTENT_DIR};
    std::unique_ptr<CSkybox> m_Skybox{new CSkybox(m_TestDevice.Device())};
    CSizeModifier m_SizeModifier;
};

TEST_F(CSkyboxTest, OnlyTheSkyObjectsAreTakenOverWithoutDepthWritesAndWithClampedFullSizeTextures)
{
    // The shipped sky with one more object that is no sky.
    ScenePack::Scene pack = ContentPack("Skybox.sss");
    ASSERT_LT(0, pack.geomobject_size());
    ScenePack::GeomObject* cloud = pack.add_geomobject();
    *cloud = pack.geomobject(0);
    cloud->mutable_object()->set_name("Cloud");
    CTempFolder folder;
    std::ofstream(folder.File("SkyWithCloud.sss"), std::ios::binary) << pack.SerializeAsString();
    CScopedDiskStorage packs(folder.Path());

    EXPECT_LT(0, m_Skybox->Parse("SkyWithCloud.sss"));
    g_DiffuseMipLevels = 0;
    g_TextureSizeModifier = &m_SizeModifier;
    m_Skybox->Load("SkyWithCloud.sss", nullptr, &m_SizeModifier);
    EXPECT_EQ(0, g_DiffuseMipLevels) << "restored";
    EXPECT_EQ(&m_SizeModifier, g_TextureSizeModifier) << "restored";
    EXPECT_NE(std::string::npos, NewLogText().find("Loading SkyWithCloud.sss\n"));

    Scene& scene = m_Skybox->GetScene();
    const RenderQueue& sky = m_Skybox->GetRenderQueue();
    size_t skyParts = 0, otherObjects = 0;
    for (const auto& [name, object] : scene.GetObjects())
    {
        if (object->GetType() != kGeometryKind)
            continue;
        GeomObject* geometry = static_cast<GeomObject*>(object);
        const bool isSky = name.rfind("Skybox", 0) == 0;
        otherObjects += !isSky;
        for (int32_t part = 0; part < geometry->GetPartCount(); ++part)
        {
            RenderQueueObjectPart* p = geometry->GetPart(part);
            EXPECT_EQ(isSky ? 1 : 0, std::count(sky.begin(), sky.end(), p)) << name;
            EXPECT_EQ(isSky ? 0 : 1, std::count(scene.m_RenderQueue.begin(), scene.m_RenderQueue.end(), p)) << name;
        }
        if (!isSky)
            continue;
        skyParts += geometry->GetPartCount();
        EXPECT_EQ(DWORD(FALSE), geometry->m_ZWrite) << name;
        for (Mesh* mesh : geometry->GetMeshes())
        {
            ASSERT_NE(nullptr, mesh->m_Material) << name;
            DiffuseMap& map = mesh->m_Material->GetDiffuseMap();
            EXPECT_EQ(uint32_t(D3DTADDRESS_CLAMP), map.GetAddressU()) << name;
            EXPECT_EQ(uint32_t(D3DTADDRESS_CLAMP), map.GetAddressV()) << name;
            ASSERT_FALSE(map.GetTextures().empty()) << name;
            IDirect3DTexture9* texture = map.GetTextures()[0];
            EXPECT_EQ(1u, texture->GetLevelCount()) << name;
            D3DSURFACE_DESC desc = {};
            texture->GetLevelDesc(0, &desc);
            EXPECT_LE(512u, desc.Width) << "not halved: " << name;
        }
    }
    EXPECT_EQ(skyParts, sky.size());
    EXPECT_LT(0u, skyParts);
    EXPECT_LT(0u, otherObjects) << "the pack has an object that is not sky";
}

TEST_F(CSkyboxTest, TheSkyFillsThePictureBehindNearerGeometryAndTheProjectionIsRestored)
{
    m_Skybox->Load("Skybox.sss", nullptr, nullptr);
    // Planes far inside the sky: no vertex of the dome lies between them.
    Camera camera("Camera", 0.9f, 320.0f / 180.0f, 0.5f, 2.0f);
    camera.UpdateHierarchy();
    const D3DCOLOR clear = 0xFF102030;
    EXPECT_LT(320u * 180u * 9 / 10, DrawnPixels(camera, clear)) << "the sky covers the picture";
    SaveBackBufferPicture(m_TestDevice.Device(), "skybox.png");
    const D3DMATRIX& projection = m_Manager->GetTransformSlot(D3DTS_PROJECTION);
    EXPECT_EQ(0, memcmp(&projection, &camera.projection, sizeof(D3DMATRIX)));

    // The depth buffer still holds 1: a quad just behind the sky's own depth covers it.
    struct CVertex
    {
        float x, y, z, rhw;
        D3DCOLOR colour;
    };
    const float z = 0.9999995f;
    const CVertex quad[4] = {{0, 0, z, 1, 0xFFFF0000}, {320, 0, z, 1, 0xFFFF0000},
                             {0, 180, z, 1, 0xFFFF0000}, {320, 180, z, 1, 0xFFFF0000}};
    IDirect3DDevice9* device = m_TestDevice.Device();
    ASSERT_TRUE(SUCCEEDED(device->BeginScene()));
    m_Manager->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    m_Manager->SetRenderState(D3DRS_LIGHTING, FALSE);
    m_Manager->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    m_Manager->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    m_Manager->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    m_Manager->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    m_Manager->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    device->SetTexture(0, nullptr);
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(CVertex));
    device->EndScene();
    const CPixels pixels = m_TestDevice.ReadBackBuffer();
    EXPECT_EQ(pixels.argb.size(), size_t(std::count_if(pixels.argb.begin(), pixels.argb.end(), [](uint32_t argb) {
                  return (argb & 0xFFFFFF) == 0xFF0000;
              }))) << "the sky wrote no depth";
}

TEST_F(CSkyboxTest, AMissingPackDrawsNothing)
{
    EXPECT_EQ(0, m_Skybox->Parse("Nowhere.sss"));
    m_Skybox->Load("Nowhere.sss", nullptr, nullptr);
    EXPECT_TRUE(m_Skybox->GetRenderQueue().empty());
    Camera camera("Camera", 0.9f, 320.0f / 180.0f, 0.5f, 2.0f);
    m_Device->Forget();
    EXPECT_EQ(0u, DrawnPixels(camera, 0xFF102030));
    EXPECT_EQ(0u, m_Device->Count("DrawIndexedPrimitive"));
}

} // namespace
