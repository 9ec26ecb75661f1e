// Lights from the packs' records (the forest's sun, the test pack's point and spot lights), the
// light list handing the first eight enabled lights to the real device through the state cache
// (calls counted by the recording device), and the lights' tuning values.
#include "Scene/Light.h"
#include "Scene/Scene.h"
#include "SceneTestSupport.h"
#include "Utils/TuningControl.h"

namespace
{
const ScenePack::Light& PackLight(const std::string& pack, const std::string& name)
{
    static const ScenePack::Light missing;
    for (const ScenePack::Light& light : ContentPack(pack).light())
        if (light.object().name() == name)
            return light;
    ADD_FAILURE() << pack << " has no light " << name;
    return missing;
}

// A value changed as the panel changes it: stored, then its bindings told.
void Set(TuningControl& tuning, const std::string& path, float value)
{
    *tuning.GetValuePointer(path, 0) = value;
    tuning.Notify(path);
}

ScenePack::Light LightRecord(const std::string& name)
{
    ScenePack::Light light = PackLight("Duskmere.SSS", "Sun");
    light.mutable_object()->set_name(name);
    return light;
}

class Lights : public CGraphicsTest
{
protected:
    void SetUp() override
    {
        CGraphicsTest::SetUp();
        // A fresh device has every light off; the process-wide cache must say so too.
        for (CStateManager::CLightSlot& slot : m_Manager->m_LightSlots)
            slot.enabled = 0;
        m_Manager->m_EnabledLightCount = 0;
        m_Scene = std::make_unique<Scene>(m_Device.get());
    }
    void TearDown() override
    {
        m_Scene.reset();
        CGraphicsTest::TearDown();
    }

    Light* Add(const ScenePack::Light& record)
    {
        auto* light = new Light(record);
        m_Scene->AddObject(light);
        return light;
    }

    std::unique_ptr<Scene> m_Scene;
};
} // namespace

TEST_F(Lights, PackFixturesGiveTheirRecords)
{
    const ScenePack::Light& sunRecord = PackLight("Duskmere.SSS", "Sun");
    Light* sun = Add(sunRecord);
    EXPECT_EQ(D3DLIGHT_DIRECTIONAL, sun->m_Light.Type);
    EXPECT_EQ(0.0f, sun->m_Light.Range);
    EXPECT_EQ(0.0f, sun->m_Light.Attenuation0);
    EXPECT_EQ(0.0f, sun->m_ShaderRange);
    EXPECT_EQ(sunRecord.diffuse().g(), sun->m_Light.Diffuse.g);
    EXPECT_EQ(sunRecord.specular().r(), sun->m_Light.Specular.r);

    const ScenePack::Light& pointRecord = PackLight("TestScene.sss", "Lamp Post.01");
    Light* point = Add(pointRecord);
    EXPECT_EQ(D3DLIGHT_POINT, point->m_Light.Type);
    EXPECT_EQ(12.0f, point->m_Light.Range);
    EXPECT_EQ(12.0f, point->m_ShaderRange);
    EXPECT_EQ(1.0f, point->m_Light.Attenuation0);
    EXPECT_EQ(0.05f, point->m_Light.Attenuation1);
    EXPECT_EQ(0.01f, point->m_Light.Attenuation2);
    EXPECT_EQ(0.0f, point->m_Light.Theta);

    const ScenePack::Light& spotRecord = PackLight("TestScene.sss", "Glade_Spot");
    Light* spot = Add(spotRecord);
    EXPECT_EQ(D3DLIGHT_SPOT, spot->m_Light.Type);
    EXPECT_EQ(20.0f, spot->m_Light.Range);
    EXPECT_EQ(0.5f, spot->m_Light.Attenuation0);
    EXPECT_EQ(1.0f, spot->m_Light.Falloff);
    EXPECT_EQ(0.4f, spot->m_Light.Theta);
    EXPECT_EQ(0.9f, spot->m_Light.Phi);

    // Registered: enabled, on the scene's device, in order; placed by the frame's world matrix.
    EXPECT_EQ((std::vector<Light*>{sun, point, spot}), m_Scene->GetLights());
    for (Light* light : m_Scene->GetLights())
    {
        EXPECT_TRUE(light->m_Enabled);
        EXPECT_EQ(m_Device.get(), light->m_Device);
    }
    m_Scene->Update();
    const D3DXMATRIX& world = spot->m_World;
    EXPECT_TRUE(VectorsNear(RowOf(world, 3), D3DXVECTOR3(spot->m_Light.Position)));
    EXPECT_TRUE(VectorsNear(-RowOf(world, 2), D3DXVECTOR3(spot->m_Light.Direction)));
    EXPECT_LT(spot->m_Light.Direction.z, 0.0f); // the fixture shines down
    D3DLIGHT9 onDevice = {};
    m_TestDevice.Device()->GetLight(2, &onDevice);
    EXPECT_EQ(D3DLIGHT_SPOT, onDevice.Type);
    EXPECT_EQ(0, memcmp(&onDevice, &m_Manager->m_LightSlots[2].light, sizeof(onDevice)));
}

TEST_F(Lights, OfTenTheFirstEightReachTheDevice)
{
    std::vector<Light*> lights;
    for (int i = 0; i < 10; ++i)
        lights.push_back(Add(LightRecord("Light_" + std::to_string(i))));
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(i, lights[i]->m_DeviceIndex);
    m_Device->Forget();
    m_Scene->Update();
    EXPECT_EQ(8u, m_Device->Count("SetLight"));
    EXPECT_EQ(8u, m_Device->Count("LightEnable"));
    EXPECT_EQ(1u, m_Device->Count("SetLight", 7));
    EXPECT_EQ(0u, m_Device->Count("SetLight", 8));
    EXPECT_EQ(8u, m_Manager->m_EnabledLightCount);
    EXPECT_EQ(&m_Scene->GetLightList(), m_Manager->m_CurrentLightList);
    EXPECT_EQ(8u, m_Scene->GetLightList().GetActiveLights().size());
    EXPECT_EQ(8, lights[8]->m_DeviceIndex); // kept from the list's numbering
    EXPECT_EQ(9, lights[9]->m_DeviceIndex);

    // Every frame switches the slots off, then on again for the lights of that frame.
    m_Device->Forget();
    m_Scene->Update();
    EXPECT_EQ(16u, m_Device->Count("LightEnable"));
    EXPECT_EQ(8u, m_Device->Count("SetLight"));
    EXPECT_EQ(8u, m_Manager->m_EnabledLightCount);

    // A refused SetLight leaves the slot's record; the light is still active.
    const D3DLIGHT9 before = m_Manager->m_LightSlots[0].light;
    lights[0]->m_Light.Diffuse.r = 0.125f;
    m_Device->FailCalls("SetLight", D3DERR_INVALIDCALL);
    m_Scene->Update();
    m_Device->FailCalls("SetLight", S_OK);
    EXPECT_EQ(before.Diffuse.r, m_Manager->m_LightSlots[0].light.Diffuse.r);
    EXPECT_EQ(8u, m_Scene->GetLightList().GetActiveLights().size());
}

TEST_F(Lights, TuningSwitchesRangesAndColours)
{
    Light* sun = Add(PackLight("Duskmere.SSS", "Sun"));
    Light* lamp = Add(PackLight("TestScene.sss", "Lamp Post.01"));
    Light* twin = Add(LightRecord("Lamp.Post 01")); // differs only in the blank and the dot
    Light* spot = Add(PackLight("TestScene.sss", "Glade_Spot"));
    TuningControl tuning;
    tuning.GetLeaf("Scene.Sun.AttenuationConst")->Value(0).current = 2.5f; // as the control file loaded it
    m_Scene->RegisterLightTuning("Scene.", tuning);

    EXPECT_EQ(2.5f, sun->m_Light.Attenuation0);
    EXPECT_TRUE(tuning.Exists("Scene.Lamp_Post_01.Range"));
    EXPECT_FALSE(tuning.Exists("Scene.Lamp Post.01.Range"));
    EXPECT_EQ(12.0f, *tuning.GetValuePointer("Scene.Lamp_Post_01.Range", 0));
    // Colour: diffuse and specular, alpha 1 from the first call on (the pack's sun has alpha 0).
    EXPECT_EQ(1.0f, sun->m_Light.Diffuse.a);
    EXPECT_EQ(1.0f, sun->m_Light.Specular.a);
    Set(tuning, "Scene.Sun.Color.r", 0.25f);
    EXPECT_EQ(0.25f, sun->m_Light.Diffuse.r);
    EXPECT_EQ(0.25f, sun->m_Light.Specular.r);

    // Range: the shaders' only; the fixed-function range keeps the pack's value. The twin shares.
    Set(tuning, "Scene.Lamp_Post_01.Range", 30.0f);
    EXPECT_EQ(30.0f, lamp->m_ShaderRange);
    EXPECT_EQ(30.0f, twin->m_ShaderRange);
    EXPECT_EQ(12.0f, lamp->m_Light.Range);
    Set(tuning, "Scene.Glade_Spot.ShaderAttenuationSmooth", 0.3f);
    EXPECT_EQ(0.3f, spot->m_ShaderAttenuationSmooth);
    Set(tuning, "Scene.Glade_Spot.AttenuationQuadratic", 0.002f);
    EXPECT_EQ(0.002f, spot->m_Light.Attenuation2);
    EXPECT_EQ(0.5f, spot->m_Light.Attenuation0);

    // Enable: 0.4 switches off, 0.6 on; the list renumbers at the next frame.
    Set(tuning, "Scene.Lamp_Post_01.Enable", 0.4f);
    EXPECT_FALSE(lamp->m_Enabled);
    EXPECT_FALSE(twin->m_Enabled);
    m_Device->Forget();
    m_Scene->Update();
    EXPECT_EQ(2u, m_Device->Count("SetLight"));
    EXPECT_EQ(1, spot->m_DeviceIndex);
    const D3DXMATRIX frozen = lamp->m_World;
    lamp->m_Local = TranslationMatrix(50, 50, 50);
    m_Scene->Update();
    EXPECT_TRUE(MatricesNear(frozen, lamp->m_World)); // a disabled light stands still
    Set(tuning, "Scene.Lamp_Post_01.Enable", 0.6f);
    m_Scene->Update();
    EXPECT_TRUE(lamp->m_Enabled);
    EXPECT_EQ(3, spot->m_DeviceIndex);
    EXPECT_TRUE(VectorsNear(D3DXVECTOR3(50, 50, 50), D3DXVECTOR3(lamp->m_Light.Position)));
}

TEST_F(Lights, ALightUnderATakenNameStaysDisabledAndUnlisted)
{
    Add(LightRecord("Sun"));
    Light* second = Add(LightRecord("Sun"));
    EXPECT_FALSE(second->m_Enabled);
    EXPECT_EQ(1u, m_Scene->GetLights().size());
    EXPECT_EQ(1u, m_Scene->GetLightList().GetLights().size());
}

TEST_F(Lights, EveryExcludedNameIsRead)
{
    ScenePack::Light record = LightRecord("Sun");
    for (int i = 0; i < 70000; ++i)
        record.add_excludedobject("Fern_" + std::to_string(i));
    const Light light(record);
    ASSERT_EQ(70000u, light.m_ExcludedObjects.size());
    EXPECT_EQ("Fern_69999", light.m_ExcludedObjects.back());
}
