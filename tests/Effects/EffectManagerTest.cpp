// The effect manager over the test program's effect resources with a disk folder in front:
// lookups by pattern and maps, the fireflies, meta effects and their cache, broken files.
#include "Engine/EffectManager.h"
#include "Graphics/GraphicsTest.h"
#include "TempFolder.h"
#include "Utils/DiskStorage.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace
{

class EffectManagerTest : public CGraphicsTest
{
protected:
    void SetUp() override
    {
        CGraphicsTest::SetUp();
        EffectManager::Release();
        Storage::CMainStorage::GetInstance()->AddStorage(&m_Folder, true);
    }

    void TearDown() override
    {
        EffectManager::Release(); // before the folder's storage goes
        Storage::CMainStorage::GetInstance()->RemoveStorage(&m_Folder);
        CGraphicsTest::TearDown();
    }

    EffectManager& Manager() { return *EffectManager::Instance(Storage::CMainStorage::GetInstance()); }

    static std::string NameOf(const Effect* effect) { return effect ? effect->GetName() : "none"; }

    CTempFolder m_Disk;
    Storage::CDiskStorage m_Folder{m_Disk.Path()};
};

} // namespace

TEST_F(EffectManagerTest, FindEffectByPatternAndMaps)
{
    struct Case
    {
        const char* setName;
        std::vector<std::string> maps;
        const char* pattern;
        const char* found;
    };
    const Case cases[] = {
        {"DM", {"Diffuse", "Light"}, "MatDiffMix.*", "DM.MatDiffMix_DiffuseLight"},
        {"", {"Diffuse", "Light"}, "MatDiffMix.*", "MatDiffMix_DiffuseLight"},
        {"XX", {"Light", "Diffuse"}, "MatDiffMix.*", "MatDiffMix_DiffuseLight"},
        {"", {"Bump", "Environment", "Diffuse"}, "Basic.*", "BasicDiffuseEnvironmentBump"},
        {"", {"Diffuse", "Diffuse"}, "Basic.*", "none"}, // one to one: not "Diffuse", "Bump"
        {"", {"Diffuse"}, "Basic.*", "Basic"},
        {"", {"Diffuse"}, "BasicDiffuse", "none"},
        {"", {"Diffuse", "Alpha"}, "BasicDiffuse", "none"},
        {"", {"Diffuse", "Alpha"}, "BasicDiffuse.*", "BasicDiffuseAlpha"},
        {"", {}, "Basic.*", "BasicEmpty"},
        {"", {"diffuse"}, "Basic", "none"},
        {"", {"Diffuse"}, "basic", "none"},
        {"", {"Diffuse"}, "Basic(", "none"}, // invalid: logged, nothing found
    };
    for (const Case& test : cases)
    {
        EffectManager::Release();
        if (*test.setName)
            Manager().SetMaterialSetName(test.setName);
        EXPECT_EQ(NameOf(Manager().FindEffect(test.maps, test.pattern)), test.found) << test.pattern;
    }
    EXPECT_NE(NewLogText().find("Error: effect pattern \"Basic(\" is not a valid regular expression: "),
              std::string::npos);
}

TEST_F(EffectManagerTest, MaterialSetNameSetTwiceIsLoggedAndReplaced)
{
    Manager().SetMaterialSetName("DM");
    EXPECT_EQ(NewLogText(), "");
    Manager().SetMaterialSetName("XY");
    EXPECT_NE(NewLogText().find("EffectManager::SetMaterialSetName(): Material set name is already set. Loaded "
                                "materials won't be changed.\n"),
              std::string::npos);
    EXPECT_EQ(Manager().GetMaterialSetName(), "XY");
}

TEST_F(EffectManagerTest, FirefliesPreferTheMaterialSetsOwn)
{
    Manager().SetMaterialSetName("DM");
    EXPECT_EQ(NameOf(Manager().GetFirefliesEffect()), "Fireflies");

    EffectManager::Release();
    ASSERT_TRUE(m_Disk.Write("DMFIREFLIES.XML", "<Effect><Name>DM.Fireflies</Name></Effect>"));
    Manager().SetMaterialSetName("DM");
    Effect* fireflies = Manager().GetFirefliesEffect();
    EXPECT_EQ(NameOf(fireflies), "DM.Fireflies");
    EXPECT_EQ(Manager().GetFirefliesEffect(), fireflies); // read once, held by the catalogue
}

TEST_F(EffectManagerTest, PlainEffectsAreReadOnFirstUse)
{
    Effect* effect = Manager().FindEffect({"Diffuse", "Bump"}, "BasicDiffuseBump");
    ASSERT_NE(effect, nullptr);
    EXPECT_FALSE(effect->IsMeta());
    EXPECT_EQ(effect->GetFileName(), "A_DIFFUSEBUMP.XML");
    ASSERT_EQ(effect->GetTechniques().size(), 1u);
    EXPECT_EQ(effect->GetTechniques()[0].GetName(), "Simple");
    EXPECT_EQ(effect->GetTechniques()[0].GetEffectName(), "BasicDiffuseBump");
    EXPECT_EQ(effect->GetConditions().size(), 2u);
}

TEST_F(EffectManagerTest, MetaEffectsCompileAndAreStoredPerValues)
{
    Manager().SetMaterialSetName("DM");
    Effect* definition = Manager().FindEffect({"Diffuse", "Light"}, "MatDiffMix.*");
    ASSERT_NE(definition, nullptr);
    EXPECT_TRUE(definition->IsMeta());
    EXPECT_EQ(definition->GetName(), "DM.MatDiffMix_DiffuseLight");
    EXPECT_TRUE(definition->GetTechniques().empty());
    EXPECT_TRUE(definition->GetConditions().empty()); // written over several lines
    EXPECT_EQ(NewLogText(), ""); // the Lua past the condition is no header error

    int32_t mixType = 3;
    Effect copy(*definition);
    MetaTextContext::Instance().effectName = copy.GetFileName();
    copy.GetMetaText().Update({{"MatDiffMixType", &mixType}});
    copy.ParseExpandedText();
    ASSERT_TRUE(copy.IsCompiled());
    ASSERT_EQ(copy.GetTechniques().size(), 1u);
    EXPECT_EQ(copy.GetTechniques()[0].GetPass(0).GetRenderStates()[0].variable->GetDword(), 2u);
    EXPECT_EQ(copy.GetName(), "DM.MatDiffMix_DiffuseLight");
    EXPECT_EQ(copy.GetConditions().size(), 2u);
    EXPECT_FALSE(definition->IsCompiled());

    const std::map<std::string, int32_t> values = {{"MatDiffMixType", 3}};
    EXPECT_EQ(Manager().FindStoredEffect(copy.GetFileName(), values), nullptr);
    Manager().StoreEffect(copy.GetFileName(), values, copy);
    Effect* stored = Manager().FindStoredEffect(copy.GetFileName(), values);
    ASSERT_NE(stored, nullptr);
    EXPECT_NE(stored, &copy);
    EXPECT_EQ(stored->GetTechniques().size(), 1u);
    EXPECT_EQ(Manager().FindStoredEffect(copy.GetFileName(), {{"MatDiffMixType", 2}}), nullptr);
    EXPECT_EQ(Manager().FindStoredEffect("OTHER.XML", values), nullptr);
}

TEST_F(EffectManagerTest, BrokenFilesAreLoggedWithTheirPlace)
{
    ASSERT_TRUE(m_Disk.Write("BROKENHEADER.XML", "<Effect>\n<Name>Broken</Name>\n<Condition><Texture>Diffuse</Textur>\n"
                                                 "</Condition>\n</Effect>"));
    ASSERT_TRUE(m_Disk.Write("BROKENLATE.XML", "<Effect><Name>Late</Name><Condition><Texture>Light</Texture></Condition>"
                                               "<Technique><Pass><lua>if 1 < 2 then end</lua></Pass></Technique>"));
    ASSERT_TRUE(CreateDirectoryA(m_Disk.File("FOLDER.XML").c_str(), nullptr));
    Manager().LoadEffectFiles();

    const std::string log = NewLogText();
    EXPECT_NE(log.find("Error: effect file FOLDER.XML cannot be read\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Error in effect file BROKENHEADER.XML, line 3: "), std::string::npos) << log;
    EXPECT_EQ(log.find("BROKENLATE.XML"), std::string::npos) << log;
    std::vector<std::string> names;
    for (const EffectFile& file : Manager().GetEffectFiles())
        names.push_back(file.GetFileName());
    EXPECT_EQ(std::count(names.begin(), names.end(), "FOLDER.XML"), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), "BROKENLATE.XML"), 1);
    EXPECT_EQ(NameOf(Manager().FindEffect({"Light"}, "Late")), "Late");
    RemoveDirectoryA(m_Disk.File("FOLDER.XML").c_str());
}
