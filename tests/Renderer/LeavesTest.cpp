// Waving-leaves objects on the real device: taking objects over (and the failures), the objects
// deleted with their leaves, the groups
// loaded with the delivered tuning, one change reaching every fern, the wind scale, fog
// overrides and the farthest-first order.
#include "FeaturesTestSupport.h"
#include "LeavesGroups.h"
#include "LeavesManager.h"

#include "Scene/Camera.h"
#include "Scene/Mesh.h"

#include <algorithm>
#include <cstring>

namespace
{
// Follows scene objects as the leaves manager takes them over, tunes them and draws them.
// AddObject removes an object from the scene's registry and render queue and wraps it in a leaves
// object that from then on owns it; LoadLeavesGroups does this for the names matching a group and
// binds them to shared tuning. Tests that need the original object must fetch its pointer
// beforehand, because the scene no longer finds it afterwards. The manager works on the fixture's
// scene, so it is destroyed before the scene is torn down.
class CLeavesTest : public CSceneFeatureTest
{
protected:
    void SetUp() override
    {
        CSceneFeatureTest::SetUp();
        m_Manager.reset(new LeavesManager(*m_Scene));
        // The ferns stand at x = 10, 20, 30 and 40, which the depth order relies on later.
        // FernEmpty matches the fern pattern but has no mesh, so taking it over must fail.
        for (int i = 1; i <= 4; ++i)
            AddTriangleObject(*m_Scene, "Fern_0" + std::to_string(i), D3DXVECTOR3(float(i * 10), 0, 0));
        AddTriangleObject(*m_Scene, "Rock_01", D3DXVECTOR3(0, 5, 0));
        AddEmptyObject(*m_Scene, "FernEmpty");
        m_LogMark = g_MainLog.GetText().size();
    }
    void TearDown() override
    {
        m_Manager.reset();
        CSceneFeatureTest::TearDown();
    }
    std::string NewLog() const { return g_MainLog.GetText().substr(m_LogMark); }
    bool InSceneQueue(const GeomObject* object) const
    {
        // The queue holds parts and not objects, so the object's first part is looked up by
        // address. The cast is needed to call GetPart from a const object and changes nothing
        // here.
        return std::any_of(m_Scene->m_RenderQueue.begin(), m_Scene->m_RenderQueue.end(),
                           [&](RenderQueueObjectPart* part) { return part == const_cast<GeomObject*>(object)->GetPart(0); });
    }

    TuningControl m_Tuning;
    std::unique_ptr<LeavesManager> m_Manager;
    size_t m_LogMark = 0;
};
} // namespace

TEST_F(CLeavesTest, TakingObjectsOverAndItsFailures)
{
    GeomObject* fern = static_cast<GeomObject*>(m_Scene->FindObject("Fern_01", kGeometryKind));
    ASSERT_TRUE(InSceneQueue(fern));
    Leaves* leaves = m_Manager->AddObject("Fern_01");
    ASSERT_NE(nullptr, leaves);
    EXPECT_EQ(fern, leaves->Object());
    EXPECT_EQ("Fern_01", leaves->Name());
    EXPECT_EQ(nullptr, m_Scene->FindObject("Fern_01", kAnyKind)) << "out of the registry";
    EXPECT_FALSE(InSceneQueue(fern)) << "and out of the scene's queue";
    EXPECT_EQ(200000, leaves->m_Priority);

    EXPECT_EQ(nullptr, m_Manager->AddObject("Fern_01")) << "taken already";
    EXPECT_EQ(nullptr, m_Manager->AddObject("FernEmpty"));
    EXPECT_EQ(nullptr, m_Manager->AddObject("Nobody"));
    // The three failed calls leave no entry behind.
    EXPECT_EQ(1u, m_Manager->Objects().size());
    std::string errors;
    const std::string log = NewLog();
    // Gathers each error from its first word to its line end, so that other messages between them
    // do not matter. FernEmpty gives two: one from the initialization and one from the call that
    // asked for it.
    for (size_t at = log.find("Error while"); at != std::string::npos; at = log.find("Error while", at + 1))
        errors += log.substr(at, log.find('\n', at) - at + 1);
    EXPECT_EQ("Error while adding leaves. No object with name \"Fern_01\"\n"
              "Error while initializing leaves. Leaves object contain 0 meshes. \n"
              "Error while adding leaves. Failed to init leaves based on object \"FernEmpty\"\n"
              "Error while adding leaves. No object with name \"Nobody\"\n",
              errors);
}

// Out of the registry the scene no longer deletes an object: its leaves object does, unlinked
// from its parent first.
TEST_F(CLeavesTest, ATakenObjectGoesWithItsLeaves)
{
    GeomObject* fern = static_cast<GeomObject*>(m_Scene->FindObject("Fern_01", kGeometryKind));
    // The parent is remembered now because the fern must not be read once the manager is gone.
    Object* parent = fern->m_Parent;
    ASSERT_NE(nullptr, parent);
    Mesh* mesh = fern->GetMeshes().front();
    // The extra reference also keeps the mesh alive, so its count can still be read after the
    // object has been deleted. It is given back at the end of the test.
    mesh->AddRef(); // kept to see the object let go of it
    const int32_t references = mesh->GetReferenceCount();
    ASSERT_NE(nullptr, m_Manager->AddObject("Fern_01"));
    m_Manager.reset();
    EXPECT_EQ(references - 1, mesh->GetReferenceCount()) << "the object is deleted with its meshes' references";
    // The deleted fern's pointer is merely compared as an address here. Finding it among the
    // children would mean that the parent still points to freed memory.
    EXPECT_EQ(parent->m_Children.end(), std::find(parent->m_Children.begin(), parent->m_Children.end(), fern));
    mesh->Release();
}

TEST_F(CLeavesTest, TheGroupTakesEveryFernWithTheDeliveredTuning)
{
    ASSERT_TRUE(m_Tuning.LoadControlFile());
    LoadLeavesGroups({"[Fern]", "", "Fern.*"}, *m_Scene, m_Tuning, *m_Manager);
    ASSERT_EQ(4u, m_Manager->Objects().size()) << "FernEmpty fails, the rock is not listed";
    EXPECT_EQ(nullptr, m_Scene->FindObject("Fern_03", kAnyKind));
    EXPECT_NE(nullptr, m_Scene->FindObject("FernEmpty", kAnyKind));
    for (const auto& leaves : m_Manager->Objects())
    {
        EXPECT_FALSE(InSceneQueue(leaves->Object()));
        // Value and applied are checked separately: the override must hold FALSE and must also be
        // in force.
        EXPECT_EQ(DWORD(FALSE), leaves->Object()->m_AlphaBlend.value);
        EXPECT_TRUE(leaves->Object()->m_AlphaBlend.applied);
        EXPECT_EQ(D3DXVECTOR4(0, 0, 0, 0.01f), leaves->m_WaveDistortX);
        EXPECT_EQ(D3DXVECTOR4(0, 0, 0, 0.5f), leaves->m_WaveDirX);
        EXPECT_EQ(D3DXVECTOR4(0, 0, 0, 0.5f), leaves->m_WaveSpeed);
        EXPECT_EQ(1.0f, leaves->m_WaveFrequency);
        EXPECT_EQ(0.2f, leaves->WindScale()) << "minimum = maximum, change frequency 0";
    }
    const std::string log = NewLog();
    EXPECT_NE(std::string::npos, log.find("\tAdding group Fern\n")) << log;
    EXPECT_NE(std::string::npos, log.find("\tDone. 5 objects added.\n")) << "the failed one counted";

    // One value set under the group's name has to reach all four ferns. The minimum, which was
    // equal to the maximum, must stay at 0.2.
    SetTuning(m_Tuning, "Leaves.Fern.Wind.MaxScale", 0.7f);
    SetTuning(m_Tuning, "Leaves.Fern.Wind.ChangeFrequency", 0.37f);
    for (const auto& leaves : m_Manager->Objects())
    {
        EXPECT_EQ(0.7f, leaves->m_WindMaxScale);
        EXPECT_EQ(0.2f, leaves->m_WindMinScale);
        EXPECT_EQ(0.37f, leaves->m_WindChangeFrequency);
    }
}

TEST_F(CLeavesTest, FogOverridesAndTheFarthestFirst)
{
    // The ferns are added out of order, so neither the order of adding nor its reverse could pass
    // for the sorted result.
    for (const char* name : {"Fern_02", "Fern_04", "Fern_01", "Fern_03"})
        ASSERT_NE(nullptr, m_Manager->AddObject(name));
    m_Manager->SetFog(D3DCOLOR_XRGB(10, 20, 30), 3, 0.25f, 5, 50);
    for (const auto& leaves : m_Manager->Objects())
    {
        const GeomObject& object = *leaves->Object();
        EXPECT_TRUE(object.m_FogEnable.applied);
        EXPECT_EQ(DWORD(TRUE), object.m_FogEnable.value);
        EXPECT_EQ(D3DCOLOR_XRGB(10, 20, 30), object.m_FogColour.value);
        float density;
        // The render state is a DWORD that carries the bits of a float, so the bits are copied
        // back; a numeric conversion would give a huge number instead of 0.25.
        std::memcpy(&density, &object.m_FogDensity.value, sizeof density);
        EXPECT_EQ(0.25f, density);
    }
    // All zeros switch the fog off by overriding it with FALSE.
    m_Manager->SetFog(0, 0, 0, 0, 0);
    EXPECT_EQ(DWORD(FALSE), m_Manager->Objects()[0]->Object()->m_FogEnable.value);

    m_Device->BeginScene();
    m_Manager->Draw(); // no current camera: nothing drawn, nothing sorted
    EXPECT_EQ("Fern_02", m_Manager->Objects()[0]->Name());
    auto* camera = new Camera("Camera", 1, 1, 0.1f, 100);
    camera->m_World._41 = 100;
    m_Scene->AddObject(camera);
    m_Scene->m_CurrentCamera = camera;
    m_Manager->Draw();
    m_Device->EndScene();
    std::vector<std::string> order;
    for (const auto& leaves : m_Manager->Objects())
        order.push_back(leaves->Name());
    EXPECT_EQ((std::vector<std::string>{"Fern_01", "Fern_02", "Fern_03", "Fern_04"}), order)
        << "the camera at x = 100: Fern_01 (x = 10) is farthest";
    // Fern_01 is 90 units from the camera, 10 - 100 = -90, and the depth is stored as a negative
    // number.
    EXPECT_FLOAT_EQ(-90, m_Manager->Objects()[0]->m_Depth);
}
