// Material groups by name and the colour-ramp lines.
#include "FeaturesTestSupport.h"
#include "MaterialGroups.h"

#include "Effects/Material.h"

// Checks how materials are grouped by the word their name begins with, and how colour-ramp lines
// are read into a tuning control up to the first refused one.
TEST(MaterialGroups, NameTable)
{
    // The word must open the name in exactly this case, but needs no separator after it:
    // BerryRock_01 belongs to Berry, while xRock_01 and ROCK belong to none.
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
    // A word without a material gets no entry at all, not an empty group.
    EXPECT_EQ(0u, groups.count("Mushroom"));
}

TEST(ColorRamp, LinesUntilTheFirstRefusedOne)
{
    TuningControl ramp;
    const size_t mark = g_MainLog.GetText().size();
    // The blank second line is passed over; the third is refused and makes the call return false.
    EXPECT_FALSE(ReadColorRampLines(ramp, {"MultiMaterials.Ground_01.ColorRamp.Min 0.2500000000", "",
                                           "this is not a line", "MultiMaterials.Ground_01.ColorRamp.Max 0.5"}));
    EXPECT_EQ(0.25f, *ramp.GetValuePointer("MultiMaterials.Ground_01.ColorRamp.Min", 0));
    // Exists is asked because GetValuePointer would create the missing value.
    EXPECT_FALSE(ramp.Exists("MultiMaterials.Ground_01.ColorRamp.Max")) << "the reading ended";
    EXPECT_NE(std::string::npos, g_MainLog.GetText().find("this is not a line", mark));
    EXPECT_TRUE(ReadColorRampLines(ramp, {}));
}
