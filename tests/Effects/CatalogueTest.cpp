// The built-in effect catalogue as the resources carry it: every entry's file, name, maps,
// techniques and Lua, every technique compiling on the device, meta effects for the material
// settings they read.
#include "MaterialTestSupport.h"

#include <algorithm>

namespace
{
struct CCatalogueEntry
{
    const char* resource;
    const char* name;
    std::vector<std::string> maps;
    std::vector<std::string> techniques;
    bool meta;
};

const CCatalogueEntry kCatalogue[] = {
    {"ALPHAPROJECTION.XML", "BasicAlphaProjection", {"Alpha", "Projection"}, {"First"}, false},
    {"BUMPENVIRONMENT.XML", "EnvironmentBump", {"Bump", "Environment"}, {"First"}, false},
    {"DIFFUSE.XML", "BasicDiffuse", {"Diffuse"}, {"Simple"}, false},
    {"DIFFUSEALPHA.XML", "BasicDiffuseAlpha", {"Diffuse", "Alpha"}, {"Simple"}, false},
    {"DIFFUSEALPHALIGHT.XML", "BasicDiffuseAlphaLight", {"Diffuse", "Light", "Alpha"}, {"First", "Without lightmap"}, false},
    {"DIFFUSEBUMP.XML", "BasicDiffuseBumpOmni", {"Diffuse", "Bump"}, {"OmniPass", "Diffuse"}, true},
    {"DIFFUSEBUMPLIGHT.XML", "BasicDiffuseBumpLightmapOmni", {"Diffuse", "Bump", "Light"}, {"OmniPass", "DiffuseLightmap"}, true},
    {"DIFFUSEBUMPPROJECTION.XML", "BasicDiffuseBumpProjection", {"Diffuse", "Bump", "Projection"}, {"First"}, false},
    {"DIFFUSEBUMPSPECULAR.XML", "BasicDiffuseBumpSpecularOmni", {"Diffuse", "Bump", "EnvironmentAlpha"}, {"OmniPass", "Diffuse"}, false},
    {"DIFFUSEENVIRONMENT.XML", "BasicDiffuseEnvironment", {"Diffuse", "Environment"}, {"First"}, false},
    {"DIFFUSEENVIRONMENTALPHA.XML", "BasicDiffuseEnvironmentAlpha", {"Diffuse", "Environment", "EnvironmentAlpha"}, {"First", "Second"}, false},
    {"DIFFUSEENVIRONMENTBUMP.XML", "BasicDiffuseEnvironmentBump", {"Bump", "Environment", "Diffuse"}, {"ComplexTechnique"}, true},
    {"DIFFUSEENVIRONMENTBUMPFRENSEL.XML", "BasicDiffuseEnvironmentBumpFrensel", {"Bump", "Environment", "Diffuse"}, {"First"}, true},
    {"DIFFUSEENVIRONMENTSPECULAR.XML", "BasicDiffuseEnvironmentSpecular", {"Diffuse", "Environment", "Specular"}, {"First"}, false},
    {"DIFFUSEENVIRONMENTSPECULARBUMP.XML", "BasicDiffuseEnvironmentSpecularBump", {"Bump", "Environment", "Specular", "Diffuse"}, {"First"}, true},
    {"DIFFUSEENVIRONMENTSPECULARBUMPALPHA.XML", "BasicDiffuseEnvironmentSpecularBumpAlpha", {"Bump", "Environment", "EnvironmentAlpha", "Specular", "Diffuse"}, {"ComplexTechnique"}, false},
    {"DIFFUSEENVIRONMENTSPECULARBUMPALPHAMOD.XML", "BasicDiffuseEnvironmentSpecularBumpAlphaMod", {"Bump", "Environment", "EnvironmentAlpha", "Specular", "Diffuse"}, {"ComplexTechnique"}, false},
    {"DIFFUSELIGHT.XML", "BasicDiffuseLight", {"Diffuse", "Light"}, {"First"}, false},
    {"DIFFUSELIGHTENVIRONMENT.XML", "BasicDiffuseLightEnvironment", {"Diffuse", "Light", "Environment"}, {"First"}, false},
    {"DIFFUSELIGHTENVIRONMENTALPHA.XML", "BasicDiffuseLightEnvironmentAlpha", {"Diffuse", "Environment", "EnvironmentAlpha", "Light"}, {"First", "Second"}, false},
    {"DIFFUSELIGHTENVIRONMENTBUMPFRENSEL.XML", "BasicDiffuseLightEnvironmentBumpFrensel", {"Bump", "Environment", "Diffuse", "Light"}, {"First"}, true},
    {"DIFFUSELIGHTPROJECTION.XML", "BasicDiffuseLightProjection", {"Diffuse", "Light", "Projection"}, {"First", "Second"}, false},
    {"DIFFUSELIGHTSPECULARENVIRONMENTBUMPFRENSEL.XML", "BasicDiffuseLightSpecularEnvironmentBumpFrensel", {"Bump", "Environment", "Diffuse", "Light", "Specular"}, {"Pixel shader 1.4", "Pixel shader 1.1", "Without shaders"}, true},
    {"DIFFUSEPROJECTION.XML", "BasicDiffuseProjection", {"Diffuse", "Projection"}, {"First"}, false},
    {"DIFFUSEPROJECTIONENVIRONMENTALPHA.XML", "BasicDiffuseProjectionEnvironmentAlpha", {"Diffuse", "Environment", "EnvironmentAlpha", "Projection"}, {"First", "Second"}, false},
    {"DIFFUSEREFRACTIONBUMP.XML", "BasicDiffuseRefractionBump", {"Bump", "Projection", "Diffuse", "Environment"}, {"Bump14", "Bump11", "NoBump", "NoCubeTex", "Wrecking"}, false},
    {"DIFFUSESPECBUMP.XML", "BasicDiffuseSpecBump", {"Diffuse", "Bump", "Specular"}, {"Bump14", "Bump11", "NoBump", "NoCubeTex"}, false},
    {"DMMATDIFFMIX_DBLEA.XML", "DM.MatDiffMix_DBLEa", {"Diffuse", "Light", "Bump", "EnvironmentAlpha"}, {"First"}, true},
    {"DMMATDIFFMIX_DD2BLEA.XML", "DM.MatDiffMix_DD2BLEa", {"Diffuse", "Diffuse2", "Light", "Bump", "EnvironmentAlpha"}, {"ComplexTechnique"}, true},
    {"DMMATDIFFMIX_DD2L.XML", "DM.MatDiffMix_DD2L", {"Diffuse", "Diffuse2", "Light"}, {"ComplexTechnique"}, true},
    {"DMMATDIFFMIX_DIFFUSE.XML", "DM.MatDiffMix_Diffuse", {"Diffuse"}, {"First"}, true},
    {"DMMATDIFFMIX_DIFFUSELIGHT.XML", "DM.MatDiffMix_DiffuseLight", {"Diffuse", "Light"}, {"First"}, true},
    {"DMMATDIFFMIX_SUNRAY.XML", "DM.MatDiffMix_SunRay", {"Diffuse"}, {"First"}, true},
    {"DMMULTIMATERIAL_DD2L.XML", "DM.MultiMaterial_DD2L", {"Diffuse", "Diffuse2", "Light"}, {"ComplexTechnique"}, true},
    {"EMPTY.XML", "BasicEmpty", {}, {"Simple"}, false},
    {"ENVIRONMENT.XML", "BasicEnvironment", {"Environment"}, {"First"}, false},
    {"FIREFLIES.XML", "Fireflies", {"Diffuse"}, {"FirefliesTechnique"}, false},
    {"MATDIFFMIX_DIFFUSE.XML", "MatDiffMix_Diffuse", {"Diffuse"}, {"First"}, true},
    {"MATDIFFMIX_DIFFUSEALPHALIGHT.XML", "MatDiffMix_DiffuseAlphaLight", {"Diffuse", "Alpha", "Light"}, {"First"}, true},
    {"MATDIFFMIX_DIFFUSELIGHT.XML", "MatDiffMix_DiffuseLight", {"Diffuse", "Light"}, {"First"}, true},
    {"MATDIFFMIX_TWODIFFUSEALPHALIGHT.XML", "MatDiffMix_TwoDiffuseAlphaLight", {"Diffuse", "Diffuse2", "Alpha", "Light"}, {"First"}, true},
    {"MATDIFFMIX_TWODIFFUSELIGHTNORMALZMASK.XML", "MatDiffMix_TwoDiffuseLightNormalZMask", {"Diffuse", "Diffuse2", "Light"}, {"ComplexTechnique"}, true},
    {"PROJECTION.XML", "BasicProjection", {"Projection"}, {"First"}, false},
    {"VERTEXCOLORLEAVESDL.XML", "VertexColorLeavesDL_MatDiffMix", {"Diffuse", "Light"}, {"Leaves"}, true},
    {"WATERDEPTH.XML", "WaterDepth", {"Depth"}, {"Depth"}, false},
};

std::vector<std::string> TechniqueNames(const Effect& effect)
{
    std::vector<std::string> names;
    for (const Technique& technique : effect.GetTechniques())
        names.push_back(technique.GetName());
    return names;
}

// The settings the catalogue's Lua reads, as a material hands them over.
struct CMetaSettings
{
    int32_t mixType, mixIndex, coordinateSet, specularPower;
};

const CMetaSettings kMetaSettings[] = {
    {1, 0, 0, 8}, {2, 0, 0, 8}, {3, 1, 0, 8}, {4, 0, 0, 8}, {5, 1, 0, 8}, {1, 0, 1, 32}, {3, 0, 1, 2},
};

class CCatalogueTest : public CMaterialTest
{
};
} // namespace

TEST_F(CCatalogueTest, EntriesNamesMapsAndTechniquesInOrder)
{
    Effects().LoadEffectFiles();
    const std::vector<EffectFile>& files = Effects().GetEffectFiles();
    ASSERT_EQ(files.size(), std::size(kCatalogue));
    int metaEffects = 0;
    for (size_t index = 0; index < files.size(); ++index)
    {
        const CCatalogueEntry& entry = kCatalogue[index];
        SCOPED_TRACE(entry.resource);
        EXPECT_EQ(files[index].GetFileName(), entry.resource);
        EXPECT_EQ(files[index].GetName(), entry.name);
        EXPECT_EQ(files[index].GetConditionMaps(), entry.maps);
        const size_t mark = g_MainLog.GetText().size();
        const std::shared_ptr<Effect> effect = const_cast<EffectFile&>(files[index]).GetEffect();
        ASSERT_TRUE(effect);
        EXPECT_EQ(effect->IsMeta(), entry.meta);
        metaEffects += effect->IsMeta() ? 1 : 0;
        if (!entry.meta)
        {
            EXPECT_EQ(TechniqueNames(*effect), entry.techniques);
            // The one texture stage of the empty effect binds the literal 0, which is reported.
            const std::string messages = g_MainLog.GetText().substr(mark);
            if (std::string(entry.resource) == "EMPTY.XML")
                EXPECT_NE(messages.find("Texture value is not a variable(\"0\")"), std::string::npos);
            else
                EXPECT_EQ(messages, "");
            continue;
        }
        for (const CMetaSettings& settings : kMetaSettings)
        {
            SCOPED_TRACE(testing::Message() << "mix " << settings.mixType << " set " << settings.coordinateSet
                                            << " power " << settings.specularPower);
            int32_t mixType = settings.mixType, mixIndex = settings.mixIndex, set = settings.coordinateSet,
                    power = settings.specularPower;
            const std::map<std::string, int32_t*> values = {
                {"MatDiffMixType", &mixType},      {"MatDiffMixIndex", &mixIndex},
                {"DiffuseTexCoordIndex", &set},    {"Diffuse2TexCoordIndex", &set},
                {"BumpTexCoordIndex", &set},       {"LightTexCoordIndex", &set},
                {"AlphaTexCoordIndex", &set},      {"EnvironmentAlphaTexCoordIndex", &set},
                {"SpecularPow", &power}};
            Effect copy;
            copy.Assign(*effect);
            const size_t compileMark = g_MainLog.GetText().size();
            EXPECT_TRUE(copy.GetMetaText().Update(values).empty());
            copy.ParseExpandedText();
            EXPECT_EQ(TechniqueNames(copy), entry.techniques);
            EXPECT_EQ(g_MainLog.GetText().substr(compileMark), "");
        }
    }
    EXPECT_EQ(metaEffects, 20);
}

TEST_F(CCatalogueTest, LookupsOfTheMaterialsAndTheScene)
{
    EXPECT_EQ(Effects().FindEffect({"Bump", "Environment", "Diffuse"}, "Basic.*")->GetName(),
              "BasicDiffuseEnvironmentBump");
    EXPECT_EQ(Effects().FindEffect({"Diffuse", "Light"}, "MatDiffMix.*")->GetName(), "MatDiffMix_DiffuseLight");
    Effects().SetMaterialSetName("DM");
    EXPECT_EQ(Effects().FindEffect({"Diffuse", "Light"}, "MatDiffMix.*")->GetName(), "DM.MatDiffMix_DiffuseLight");
    EXPECT_EQ(Effects().FindEffect({"Diffuse", "Diffuse2", "Light"}, "MultiMaterial.*")->GetName(),
              "DM.MultiMaterial_DD2L");
    EXPECT_EQ(Effects().FindEffect({"Diffuse", "Light"}, "VertexColorLeaves.*")->GetName(),
              "VertexColorLeavesDL_MatDiffMix");
    ASSERT_NE(Effects().GetFirefliesEffect(), nullptr);
    EXPECT_EQ(Effects().GetFirefliesEffect()->GetName(), "Fireflies");

    std::vector<std::string> withoutMaps, withDepth;
    for (const EffectFile& file : Effects().GetEffectFiles())
    {
        if (file.GetConditionMaps().empty())
            withoutMaps.push_back(file.GetName());
        const std::vector<std::string>& maps = file.GetConditionMaps();
        if (std::find(maps.begin(), maps.end(), "Depth") != maps.end())
            withDepth.push_back(file.GetName());
    }
    EXPECT_EQ(withoutMaps, std::vector<std::string>{"BasicEmpty"});
    EXPECT_EQ(withDepth, std::vector<std::string>{"WaterDepth"});
}
