// The sky pack on a real device: only its "Skybox..." objects are taken over, without depth
// writes, with clamped single-level textures; drawn from a camera it fills the picture behind
// nearer geometry, shows its image's dusk gradient in the directions the image maps them to and
// leaves the projection as it was. A missing pack draws nothing.
#include "../Scene/EffectCatalogueFolder.h"
#include "../Scene/GeometryTestSupport.h"

#include "Effects/Material.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Skybox.h"
#include "TempFolder.h"
#include "Utils/DiskStorage.h"
#include "Utils/Storage.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <set>

namespace
{

const UINT kWidth = 320, kHeight = 180;

// Turns a camera at the origin 15 degrees up, away from the sun: the horizon crosses the
// picture's lower part.
void LookAboveTheHorizon(Camera& camera)
{
    camera.m_World = LookAt(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, cosf(D3DX_PI / 12), sinf(D3DX_PI / 12)));
    camera.UpdateHierarchy();
}

// The world direction through a pixel's centre; the camera's world matrix rows are right, up
// and backward.
D3DXVECTOR3 DirectionAt(const Camera& camera, UINT x, UINT y)
{
    const float right = ((x + 0.5f) / kWidth * 2 - 1) / camera.projection._11;
    const float up = (1 - (y + 0.5f) / kHeight * 2) / camera.projection._22;
    const D3DXMATRIX& m = camera.m_World;
    D3DXVECTOR3 direction = right * D3DXVECTOR3(m._11, m._12, m._13) + up * D3DXVECTOR3(m._21, m._22, m._23) -
                            D3DXVECTOR3(m._31, m._32, m._33);
    D3DXVec3Normalize(&direction, &direction);
    return direction;
}

// The sky image's texel in a direction: a latitude-longitude map, u the azimuth from +X toward
// +Y, v 0 at the zenith and 1 at the nadir.
uint32_t SkyTexel(const CPixels& image, const D3DXVECTOR3& direction)
{
    const float azimuth = atan2f(direction.y, direction.x);
    const float u = (azimuth < 0 ? azimuth + 2 * D3DX_PI : azimuth) / (2 * D3DX_PI);
    const float v = 0.5f - asinf(direction.z) / D3DX_PI;
    return image.RgbAt(std::min(image.width - 1, UINT(u * image.width)),
                       std::min(image.height - 1, UINT(v * image.height)));
}

int Channel(uint32_t rgb, int shift)
{
    return int((rgb >> shift) & 0xFF);
}

int LargestChannelDifference(uint32_t a, uint32_t b)
{
    int largest = 0;
    for (int shift = 0; shift < 24; shift += 8)
        largest = std::max(largest, std::abs(Channel(a, shift) - Channel(b, shift)));
    return largest;
}

// The mean of one channel over a row of the picture.
double RowMean(const CPixels& pixels, UINT y, int shift)
{
    double sum = 0;
    for (UINT x = 0; x < pixels.width; ++x)
        sum += Channel(pixels.RgbAt(x, y), shift);
    return sum / pixels.width;
}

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
    CSkyboxTest() : CGraphicsTest(kWidth, kHeight) {}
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

    // Clears to the colour and draws the sky from the camera; the pixels unlike the clear colour.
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
                                    [clear](uint32_t argb)
                                    { return (argb & 0xFFFFFF) != (clear & 0xFFFFFF); }));
    }

    CEffectCatalogueFolder m_Catalogue; // the sky draws through its material's technique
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
            EXPECT_EQ(isSky ? 0 : 1, std::count(scene.m_RenderQueue.begin(), scene.m_RenderQueue.end(), p))
                << name;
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
    Camera camera("Camera", 0.9f, float(kWidth) / kHeight, 0.5f, 2.0f);
    LookAboveTheHorizon(camera);
    const D3DCOLOR clear = 0xFF102030;
    EXPECT_EQ(size_t(kWidth * kHeight), DrawnPixels(camera, clear)) << "the sky covers the picture";
    const D3DMATRIX& projection = m_Manager->GetTransformSlot(D3DTS_PROJECTION);
    EXPECT_EQ(0, memcmp(&projection, &camera.projection, sizeof(D3DMATRIX)));

    // The depth buffer still holds 1: a quad just behind the sky's own depth covers it.
    struct CVertex
    {
        float x, y, z, rhw;
        D3DCOLOR colour;
    };
    const float z = 0.9999995f;
    const CVertex quad[4] = {{0, 0, z, 1, 0xFFFF0000},
                             {kWidth, 0, z, 1, 0xFFFF0000},
                             {0, kHeight, z, 1, 0xFFFF0000},
                             {kWidth, kHeight, z, 1, 0xFFFF0000}};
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
    m_Manager->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(CVertex));
    device->EndScene();
    const CPixels pixels = m_TestDevice.ReadBackBuffer();
    EXPECT_EQ(pixels.argb.size(),
              size_t(std::count_if(pixels.argb.begin(), pixels.argb.end(),
                                   [](uint32_t argb) { return (argb & 0xFFFFFF) == 0xFF0000; })))
        << "the sky wrote no depth";
}

// Fog colour under the horizon, warm haze above it and violet to blue higher up, each pixel the
// texel of its direction in the sky image.
TEST_F(CSkyboxTest, ThePictureShowsTheSkyImageInTheDirectionsItMaps)
{
    m_Skybox->Load("Skybox.sss", nullptr, nullptr);
    const RenderQueue& sky = m_Skybox->GetRenderQueue();
    ASSERT_EQ(1u, sky.size());
    GeomObject* dome =
        static_cast<GeomObject*>(m_Skybox->GetScene().FindObject("Skybox_Dome", kGeometryKind));
    ASSERT_NE(nullptr, dome);
    ASSERT_FALSE(dome->GetMeshes().empty());
    Material* material = dome->GetMeshes()[0]->m_Material;
    ASSERT_NE(nullptr, material);
    ASSERT_FALSE(material->GetDiffuseMap().GetTextures().empty());
    const CPixels image =
        ReadTextureLevel(m_TestDevice.Device(), material->GetDiffuseMap().GetTextures()[0], 0);
    ASSERT_LT(0u, image.width);

    Camera camera("Camera", 0.9f, float(kWidth) / kHeight, 0.5f, 2.0f);
    LookAboveTheHorizon(camera);
    DrawnPixels(camera, 0xFF102030);
    SaveBackBufferPicture(m_TestDevice.Device(), "skybox.png");
    const CPixels pixels = m_TestDevice.ReadBackBuffer();

    const std::set<uint32_t> colours(pixels.argb.begin(), pixels.argb.end());
    EXPECT_LT(1000u, colours.size()) << "not one colour";
    const UINT top = 0, bottom = kHeight - 1;
    EXPECT_GT(RowMean(pixels, bottom, 16) - 100, RowMean(pixels, top, 16)) << "red fades upward";
    EXPECT_LT(RowMean(pixels, bottom, 0) + 30, RowMean(pixels, top, 0)) << "blue grows upward";

    // Pixels sample the image between texels: at the clouds' edges a few differ from the nearest one.
    // A sky turned by three degrees already fails both bounds.
    size_t samples = 0, unlike = 0;
    double meanDifference = 0;
    for (UINT y = 0; y < kHeight; y += 6)
        for (UINT x = 0; x < kWidth; x += 8, ++samples)
        {
            const int difference =
                LargestChannelDifference(pixels.RgbAt(x, y), SkyTexel(image, DirectionAt(camera, x, y)));
            unlike += difference > 16;
            meanDifference += difference;
        }
    meanDifference /= double(samples);
    EXPECT_GE(samples / 50, unlike) << "of " << samples << " samples";
    EXPECT_GT(2.5, meanDifference);
    printf(
        "Sky picture: %zu colours, mean red %.0f in the bottom row, %.0f in the top one; %zu of %zu samples "
        "unlike their texel, %.2f mean difference\n",
        colours.size(), RowMean(pixels, bottom, 16), RowMean(pixels, top, 16), unlike, samples,
        meanDifference);
}

TEST_F(CSkyboxTest, AMissingPackDrawsNothing)
{
    EXPECT_EQ(0, m_Skybox->Parse("Nowhere.sss"));
    m_Skybox->Load("Nowhere.sss", nullptr, nullptr);
    EXPECT_TRUE(m_Skybox->GetRenderQueue().empty());
    Camera camera("Camera", 0.9f, float(kWidth) / kHeight, 0.5f, 2.0f);
    m_Device->Forget();
    EXPECT_EQ(0u, DrawnPixels(camera, 0xFF102030));
    EXPECT_EQ(0u, m_Device->Count("DrawIndexedPrimitive"));
}

} // namespace
