// Material groups by name, the colour-ramp lines and the features' effect-variable writes.
#include "FeaturesTestSupport.h"
#include "FeatureVariables.h"
#include "MaterialGroups.h"

#include "Effects/Material.h"
#include "Engine/Technique.h"

TEST(MaterialGroups, NameTable)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Berry_Berry_01__01", "Berry"}, {"Rock_Granite_Boulder_07", "Rock"}, {"Mushroom_02", "Mushroom"},
        {"BerryRock_01", "Berry"},       {"berry_01", ""},                    {"ROCK", ""},
        {"xRock_01", ""},                {"Bark_Oak", ""},                    {"Rock", "Rock"},
        {"", ""},
    };
    for (const auto& [name, word] : cases)
        EXPECT_EQ(word, MaterialGroupWord(name)) << name;
}

TEST(MaterialGroups, TheScenesMaterialsByWord)
{
    Scene scene;
    EXPECT_TRUE(BuildMaterialGroups(scene).empty()) << "no such material: no group";
    for (const char* name : {"Rock_02", "Berry_01", "Rock_01", "Ground", "rock_03"})
        scene.AddMaterial(new Material(name));
    const MaterialGroups groups = BuildMaterialGroups(scene);
    ASSERT_EQ(2u, groups.size());
    EXPECT_EQ(2u, groups.at("Rock").size());
    EXPECT_EQ(1u, groups.at("Berry").count(scene.FindMaterial("Berry_01")));
    EXPECT_EQ(0u, groups.count("Mushroom"));
}

TEST(ColorRamp, LinesUntilTheFirstRefusedOne)
{
    TuningControl ramp;
    const size_t mark = g_MainLog.GetText().size();
    EXPECT_FALSE(ReadColorRampLines(ramp, {"MultiMaterials.Ground_01.ColorRamp.Min 0.2500000000", "",
                                           "this is not a line", "MultiMaterials.Ground_01.ColorRamp.Max 0.5"}));
    EXPECT_EQ(0.25f, *ramp.GetValuePointer("MultiMaterials.Ground_01.ColorRamp.Min", 0));
    EXPECT_FALSE(ramp.Exists("MultiMaterials.Ground_01.ColorRamp.Max")) << "the reading ended";
    EXPECT_NE(std::string::npos, g_MainLog.GetText().find("this is not a line", mark));
    EXPECT_TRUE(ReadColorRampLines(ramp, {}));
}

TEST(FeatureVariables, AMissingVariableIsLoggedOncePerMaterial)
{
    Technique technique;
    technique.SetEffectName("DM.MatDiffMix_SunRay");
    technique.RegisterVariable("opacity", 0);
    const size_t mark = g_MainLog.GetText().size();
    SetFeatureVector(technique, "Ray_bb_Ray_01", "opacity", 0.25f, 0, 0, 0);
    EXPECT_EQ(D3DXVECTOR4(0.25f, 0, 0, 0), technique.GetVariable("opacity")->GetVector());
    EXPECT_EQ(TVVector, technique.GetVariable("opacity")->GetKind()) << "an undefined variable becomes a vector";
    for (int frame = 0; frame < 3; ++frame)
    {
        SetFeatureVector(technique, "Fern_Leaf", "waveDirx", 1, 2, 3, 4);
        SetFeatureVector(technique, "Fern_Stem", "waveDirx", 1, 2, 3, 4);
    }
    const std::string log = g_MainLog.GetText().substr(mark);
    const std::string line = "Error: Can't find variable \"waveDirx\" in effect \"DM.MatDiffMix_SunRay\"\n";
    size_t count = 0;
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
        ++count;
    EXPECT_EQ(2u, count) << "once for each of the two materials:\n" << log;
}
