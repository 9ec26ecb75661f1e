// The built-in effect catalogue as the resources carry it: every entry's file, name, maps,
// techniques and Lua, every technique compiling on the device, meta effects for the material
// settings they read.
#include "MaterialTestSupport.h"

#include <algorithm>
#include <cmath>

namespace
{
// Pins the built-in effects to one table and then draws them, judging the result by the pixel in
// the middle of the frame. The first fixture compares kCatalogue with the loaded files row by row;
// the drawing fixture turns each row into a material with maps of known colour, forces the wanted
// effect and technique, and draws a quad. Meta effects have no usable techniques until material
// settings are filled into their text, so they are parsed once per set of settings. The group
// sheen, the shared environment cube and the fireflies have tests of their own, the last against a
// noise function computed here in double precision.
struct CCatalogueEntry
{
    const char* resource;
    const char* name;
    std::vector<std::string> maps;
    std::vector<std::string> techniques;
    bool meta;
};

// Rows follow the order of the file names, and the test below compares by index, so a new effect
// belongs at its sorted place. The maps and techniques of a row are compared in order too. A new
// meta effect also changes the total checked at the end of that test.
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

// Keeps the order of the effect, which matters because the first valid technique is the one that
// draws.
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
    // One coordinateSet feeds all six texture-coordinate settings of the effects, so a case moves
    // every map to the same set.
    int32_t mixType, mixIndex, coordinateSet, specularPower;
};

// The first five rows go through the mix types 1 to 5 with everything else nearly constant; the
// last two vary the coordinate set and the specular power.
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
    // The loop indexes the table by file, so a different count has to stop the test before it
    // reads past the end.
    ASSERT_EQ(files.size(), std::size(kCatalogue));
    int metaEffects = 0;
    for (size_t index = 0; index < files.size(); ++index)
    {
        const CCatalogueEntry& entry = kCatalogue[index];
        SCOPED_TRACE(entry.resource);
        EXPECT_EQ(files[index].GetFileName(), entry.resource);
        EXPECT_EQ(files[index].GetName(), entry.name);
        EXPECT_EQ(files[index].GetConditionMaps(), entry.maps);
        // Taken before the effect is first asked for, so that whatever loading this one entry
        // reports lands behind the mark.
        const size_t mark = g_MainLog.GetText().size();
        // GetEffect is not const while the list is handed out const, hence the cast.
        const std::shared_ptr<Effect> effect = const_cast<EffectFile&>(files[index]).GetEffect();
        ASSERT_TRUE(effect);
        EXPECT_EQ(effect->IsMeta(), entry.meta);
        metaEffects += effect->IsMeta() ? 1 : 0;
        if (!entry.meta)
        {
            // Only an ordinary effect can be compared at this point; for a meta effect the
            // techniques come out of the expanded text further down.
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
            // The map below holds non-const pointers, so the constant row is copied into locals
            // that live until the update is done.
            int32_t mixType = settings.mixType, mixIndex = settings.mixIndex, set = settings.coordinateSet,
                    power = settings.specularPower;
            const std::map<std::string, int32_t*> values = {
                {"MatDiffMixType", &mixType},      {"MatDiffMixIndex", &mixIndex},
                {"DiffuseTexCoordIndex", &set},    {"Diffuse2TexCoordIndex", &set},
                {"BumpTexCoordIndex", &set},       {"LightTexCoordIndex", &set},
                {"AlphaTexCoordIndex", &set},      {"EnvironmentAlphaTexCoordIndex", &set},
                {"SpecularPow", &power}};
            // Each round expands a copy, so the next settings start again from the unexpanded text
            // of the source.
            Effect copy;
            copy.Assign(*effect);
            const size_t compileMark = g_MainLog.GetText().size();
            // The update has to come before the parse, which reads the text the update has filled
            // in.
            EXPECT_TRUE(copy.GetMetaText().Update(values).empty());
            copy.ParseExpandedText();
            EXPECT_EQ(TechniqueNames(copy), entry.techniques);
            // Nothing new in the log means that the expanded text was parsed and compiled without
            // a complaint.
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
    // The same maps and the same pattern now lead to the variant with the set's prefix. The
    // pattern itself carries no prefix; the lookup adds that part.
    Effects().SetMaterialSetName("DM");
    EXPECT_EQ(Effects().FindEffect({"Diffuse", "Light"}, "MatDiffMix.*")->GetName(), "DM.MatDiffMix_DiffuseLight");
    EXPECT_EQ(Effects().FindEffect({"Diffuse", "Diffuse2", "Light"}, "MultiMaterial.*")->GetName(),
              "DM.MultiMaterial_DD2L");
    // The set is still DM here, but the leaves effect has no DM variant, so the lookup must fall
    // back to the plain name.
    EXPECT_EQ(Effects().FindEffect({"Diffuse", "Light"}, "VertexColorLeaves.*")->GetName(),
              "VertexColorLeavesDL_MatDiffMix");
    ASSERT_NE(Effects().GetFirefliesEffect(), nullptr);
    EXPECT_EQ(Effects().GetFirefliesEffect()->GetName(), "Fireflies");

    // Whole lists are collected so that a second effect without maps, or a second one with a depth
    // map, shows up as a failure.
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

namespace
{
// Faces +X, -X, +Y, -Y, +Z, -Z of the environment cube; the quad faces the viewer, so its
// reflection looks back along -Z.
const D3DCOLOR kFaceColours[6] = {0xFFFF00FF, 0xFF00FFFF, 0xFFFFFF00, 0xFF808000, 0xFF008080, 0xFF0000FF};

class CCatalogueDrawTest : public CMaterialTest
{
protected:
    void SetUp() override
    {
        // The base goes first because the device used below comes from it.
        CMaterialTest::SetUp();
        AddImage("red.png", 0xFFFF0000);
        AddImage("green.png", 0xFF00FF00);
        // 0x40 is 64 of 255, about 0.25, and the sheen test relies on this value lying below its
        // threshold of 0.3.
        AddImage("grey.png", 0xFF404040);
        // 0x80, 0x80, 0xFF decodes to a normal pointing straight out of the surface, so the bump
        // map does not tilt the lighting.
        AddImage("flat.png", 0xFF8080FF);
        AddImage("white.png", 0xFFFFFFFF);
        for (int face = 0; face < 6; ++face)
            AddImage("face" + std::to_string(face) + ".png", kFaceColours[face]);
        // The managed pool keeps the texture through the device reset that one of the tests
        // performs; in the default pool it would block the reset.
        D3DXCreateTexture(m_TestDevice.Device(), 1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &m_Blue);
        D3DLOCKED_RECT texel;
        m_Blue->LockRect(0, &texel, nullptr, 0);
        *static_cast<uint32_t*>(texel.pBits) = 0xFF4040FF;
        m_Blue->UnlockRect(0);
    }

    void TearDown() override
    {
        // A device holds a reference to a bound texture, so the stage is cleared before the
        // texture is released and the base takes the device down.
        m_Device->SetTexture(0, nullptr);
        m_Blue.Reset();
        CMaterialTest::TearDown();
    }

    // A material with one map of known colour per condition map, choosing exactly this effect;
    // projection and specular maps, which packs never load, are given their texture directly.
    std::unique_ptr<Material> MaterialFor(const CCatalogueEntry& entry)
    {
        std::vector<CMapRecord> maps;
        // The material's record does not always use the condition's name: EnvironmentAlpha is
        // requested as EnvAlpha. Projection and Specular match no branch and are dealt with after
        // the material is made.
        for (const std::string& map : entry.maps)
        {
            if (map == "Diffuse")
                maps.push_back({"Diffuse", {"red.png"}});
            else if (map == "Diffuse2")
                maps.push_back({"Diffuse2", {"green.png"}});
            else if (map == "Light")
                maps.push_back({"Light", {"grey.png"}, 1});
            else if (map == "Bump")
                maps.push_back({"Bump", {"flat.png"}});
            else if (map == "Alpha")
                maps.push_back({"Alpha", {"white.png"}});
            else if (map == "EnvironmentAlpha")
                maps.push_back({"EnvAlpha", {"white.png"}});
            else if (map == "Environment")
                maps.push_back({"Environment", {"face0.png", "face1.png", "face2.png", "face3.png", "face4.png",
                                                "face5.png"}});
        }
        const std::string name = entry.name;
        // Only the mix effects are given a mix mode; the others get an empty settings text.
        const bool mix = name.find("MatDiffMix") != std::string::npos;
        std::unique_ptr<Material> material =
            Make(Record(name, maps, mix ? R"({"diffuseMixMode": "MULTIPLY"})" : ""));
        MaterialEffect& binding = material->GetMaterialEffect();
        for (const std::string& map : entry.maps)
        {
            // -1 marks the maps that already came in through the record, which the next check
            // skips.
            const int32_t slot = map == "Projection" ? MaterialEffect::kProjectionSlot
                                 : map == "Specular" ? MaterialEffect::kSpecularSlot
                                                     : -1;
            if (slot < 0)
                continue;
            binding.AddMapTexture(slot, m_Blue.Get());
        }
        // Maps alone do not settle the choice: BasicDiffuseLight, MatDiffMix_DiffuseLight and its
        // DM variant all want Diffuse and Light. The pattern has to be in place before GetEffect
        // is first called, as that call makes the choice.
        binding.SetEffectPattern(PatternFor(name));
        return material;
    }

    // The effect-name pattern that chooses exactly the named effect.
    static std::string PatternFor(const std::string& name)
    {
        // The pattern is a regular expression, in which a bare dot matches any character. Escaped,
        // the dot in DM.MatDiffMix_Diffuse stands for itself.
        std::string pattern;
        for (char c : name)
            pattern += c == '.' ? std::string("\\.") : std::string(1, c);
        return pattern;
    }

    // The material drawing technique k of its effect: the ones before it are dropped, so the
    // selection takes it as the first valid one.
    static void SelectTechnique(Material& material, size_t k)
    {
        // Called for its side effect: the material picks its effect here, and only then is there a
        // technique list to cut.
        material.GetEffect();
        std::vector<Technique>& techniques = material.GetMaterialEffect().GetEffect().GetTechniques();
        // The minimum keeps the erased range inside the vector should k exceed the number of
        // techniques.
        techniques.erase(techniques.begin(), techniques.begin() + std::min(k, techniques.size()));
        // Erasing moves the remaining techniques forward, so the choice made by the earlier call
        // no longer points at the right one and has to be made again.
        material.GetMaterialEffect().SelectTechnique();
    }

    // The values a scene object writes into its effect.
    static void SetSceneVariables(Technique& technique)
    {
        // Color serves as the sign of the fireflies' whole group of variables, which are then set
        // together.
        if (technique.IsVariableUsed("Color"))
        {
            technique.SetVectorVariable("Color", 1, 1, 0.5f, 1);
            // Amplitude 0 and bias 1 hold the blink's alpha at 1, and the zero Strength below
            // stops the drift, so the sprite stands still in the centre at full strength.
            technique.SetVectorVariable("BlinkParams", 0, 1, 0, 0);
            technique.SetVectorVariable("FireflyParams", 0.3f, 1, 0, 0);
            technique.SetVectorVariable("Strength", 0, 0, 0, 0);
        }
        if (technique.IsVariableUsed("opacity"))
            technique.SetVectorVariable("opacity", 1, 1, 1, 1);
    }

    ComPtr<IDirect3DTexture9> m_Blue;
};

struct CTile
{
    std::string label;
    CPixels pixels;
};

void SaveContactSheet(const std::vector<CTile>& tiles, IDirect3DDevice9* device, const char* fileName)
{
    // Without this environment variable no picture is written, and the tests pass just the same.
    const char* folder = getenv("DUSKMERE_TEST_OUTPUT");
    if (!folder || tiles.empty())
        return;
    // The row count rounds up: 41 tiles need (41 + 9) / 10 = 5 rows.
    const UINT tile = 64, columns = 10, rows = UINT(tiles.size() + columns - 1) / columns;
    ComPtr<IDirect3DSurface9> sheet;
    // A surface in the scratch pool can be locked whatever the device supports, and the sheet is
    // only written to a file, never drawn.
    if (FAILED(device->CreateOffscreenPlainSurface(tile * columns, tile * rows, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH,
                                                  &sheet, nullptr)))
        return;
    D3DLOCKED_RECT locked;
    sheet->LockRect(&locked, nullptr, 0);
    for (size_t index = 0; index < tiles.size(); ++index)
    {
        const CPixels& pixels = tiles[index].pixels;
        // Tiles fill the sheet row by row: index 23 is column 3 of row 2, so it starts at 192,
        // 128.
        const UINT left = UINT(index % columns) * tile, top = UINT(index / columns) * tile;
        for (UINT y = 0; y < tile; ++y)
            for (UINT x = 0; x < tile; ++x)
            {
                // The tile's border stays dark so that neighbours read apart.
                const bool border = x == 0 || y == 0;
                // Each tile pixel takes the nearest source pixel without filtering; in a frame 256
                // wide that is every fourth one.
                const uint32_t colour = border ? 0xFF000000 : pixels.At(x * pixels.width / tile, y * pixels.height / tile);
                // The row is found in bytes by the pitch, which may be larger than the visible
                // width, and only then is the column counted in 32-bit pixels.
                reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + (top + y) * locked.Pitch)[left + x] =
                    colour;
            }
    }
    sheet->UnlockRect();
    // Fails when the folder already exists, which does no harm, so the result is not looked at.
    CreateDirectoryA(folder, nullptr);
    D3DXSaveSurfaceToFileA((std::string(folder) + "/" + fileName).c_str(), D3DXIFF_PNG, sheet.Get(), nullptr, nullptr);
}

bool Has(const CCatalogueEntry& entry, const char* map)
{
    return std::find(entry.maps.begin(), entry.maps.end(), map) != entry.maps.end();
}
} // namespace

TEST_F(CCatalogueDrawTest, EveryTechniqueDrawsWhatItsEffectIsFor)
{
    std::vector<CTile> tiles;
    std::vector<uint32_t> centres;
    // Runs twice over the same materials: the first pass keeps the centre pixels, the second
    // compares with them after a device reset.
    const auto drawAll = [&](bool keep)
    {
        // Starts at 0 in each pass and grows once per drawn technique, so both passes give the
        // same technique the same index.
        size_t tileIndex = 0;
        for (const CCatalogueEntry& entry : kCatalogue)
        {
            // No material has a depth map: the scene's water draws this effect itself. The
            // fireflies have a test of their own.
            if (std::string(entry.name) == "WaterDepth" || std::string(entry.name) == "Fireflies")
                continue;
            for (size_t k = 0; k < entry.techniques.size(); ++k)
            {
                SCOPED_TRACE(testing::Message() << entry.resource << " " << entry.techniques[k]);
                // SelectTechnique cuts the technique list of its material, so each technique gets
                // a new one.
                std::unique_ptr<Material> material = MaterialFor(entry);
                SelectTechnique(*material, k);
                Technique* technique = material->GetEffect();
                // A failed assertion leaves only this lambda, not the test. The second pass can
                // therefore meet fewer stored centres than it draws, which is why the index is
                // checked before the comparison.
                ASSERT_NE(technique, nullptr);
                // Had the device rejected technique k, the selection would have moved on to a
                // later one, and the name gives that away.
                EXPECT_EQ(technique->GetName(), entry.techniques[k]);
                SetSceneVariables(*technique);
                const std::string name = entry.name;
                // These effects work with the colours of the vertices, so their quad needs the
                // layout that carries them.
                const bool coloured =
                    name.find("Leaves") != std::string::npos || name.find("MultiMaterial") != std::string::npos;
                const CQuadLayout layout = coloured ? CQuadLayout::kColoured : CQuadLayout::kMesh;
                const CPixels pixels = DrawQuad(*material, layout);
                const uint32_t centre = pixels.RgbAt(128, 128);
                // The clear colour is stripped of its alpha to match RgbAt; a centre still equal
                // to it means that nothing was drawn there.
                EXPECT_NE(centre, kClearColour & 0xFFFFFF) << NewLogText();
                // These maps bring in colours of their own that may outweigh the red of the
                // diffuse map, so such effects are only required to draw something.
                const bool reflects = Has(entry, "Environment") || Has(entry, "Specular") || Has(entry, "Projection");
                if (Has(entry, "Diffuse2") && !reflects)
                {
                    // Red and green mixed.
                    EXPECT_GT(Red(centre) + Green(centre), 60) << std::hex << centre;
                    // How the two diffuse maps share the pixel depends on the mix, so the sum is
                    // tested: red and green together must stand clear of blue, which neither map
                    // contains.
                    EXPECT_GT(Red(centre) + Green(centre), Blue(centre) + 60) << std::hex << centre;
                }
                else if (Has(entry, "Diffuse") && !reflects)
                {
                    EXPECT_GT(Red(centre), 60) << std::hex << centre;
                    // The margin of 30 lets lighting and light map darken the red without letting
                    // a grey or white result pass.
                    EXPECT_GT(Red(centre), Green(centre) + 30) << std::hex << centre;
                    EXPECT_GT(Red(centre), Blue(centre) + 30) << std::hex << centre;
                }
                if (keep)
                {
                    tiles.push_back({entry.name, pixels});
                    centres.push_back(centre);
                }
                else if (tileIndex < centres.size())
                {
                    EXPECT_EQ(centre, centres[tileIndex]) << "after the device reset";
                }
                ++tileIndex;
            }
        }
    };
    drawAll(true);
    SaveContactSheet(tiles, m_TestDevice.Device(), "material-catalogue.png");
    ASSERT_TRUE(m_Manager->ResetDevice(m_TestDevice.PresentParameters()));
    // A reset returns the device's states and transforms to their defaults, so the scene has to be
    // set up again before the second pass.
    PrepareScene();
    drawAll(false);
}

// The material groups' sheen on the scene's light-mapped mix: untuned (every tuned variable 0, as
// in a material no group tuning reaches) it draws exactly as the plain mix of the same maps; tuned,
// it brightens where the light map is brighter than the threshold and nowhere else.
TEST_F(CCatalogueDrawTest, TheGroupSheenAddsNothingUntunedAndLightsOnlyTheSunlitShare)
{
    // The first component of shaping is the threshold of 0.3. The grey light map at 0.25 stays
    // below it and the white one at 1 lies above, so one tuning shows both outcomes.
    const D3DXVECTOR4 untuned(0, 0, 0, 0), sheen(6, 1, 0, 0), shaping(0.3f, 0.5f, 0, 0);
    const auto centre = [&](const char* effect, const char* light, const D3DXVECTOR4& tuning, const D3DXVECTOR4& shape)
    {
        std::unique_ptr<Material> material = Make(
            Record("Berry", {{"Diffuse", {"red.png"}}, {"Light", {light}, 1}}, R"({"diffuseMixMode": "MULTIPLY"})"));
        material->GetMaterialEffect().SetEffectPattern(PatternFor(effect));
        // The effect is chosen by this call, so its name can be checked only afterwards.
        Technique* technique = material->GetEffect();
        EXPECT_EQ(effect, material->GetMaterialEffect().GetEffect().GetName());
        // The plain mix has no Sheen variable and skips this block, which lets the same lambda
        // draw both effects whatever tuning is passed.
        if (technique && technique->IsVariableUsed("Sheen"))
        {
            technique->SetVectorVariable("Sheen", tuning.x, tuning.y, tuning.z, tuning.w);
            technique->SetVectorVariable("LightmapShaping", shape.x, shape.y, shape.z, shape.w);
        }
        return DrawQuad(*material).RgbAt(128, 128);
    };
    for (const char* light : {"grey.png", "white.png"})
    {
        SCOPED_TRACE(light);
        const uint32_t plain = centre("MatDiffMix_DiffuseLight", light, untuned, untuned);
        // Equality has to be exact: an untuned sheen may not change even the last bit of the
        // pixel.
        EXPECT_EQ(plain, centre("DM.MatDiffMix_DiffuseLight", light, untuned, untuned)) << std::hex << plain;
        const uint32_t tuned = centre("DM.MatDiffMix_DiffuseLight", light, sheen, shaping);
        if (std::string(light) == "grey.png")
        {
            EXPECT_EQ(plain, tuned) << "a light map of 0.25 lies below the threshold 0.3";
        }
        else
        {
            // Fully sunlit: a quarter of the white light map added on top of the red.
            EXPECT_NEAR(Green(plain) + 64, Green(tuned), 2) << std::hex << plain << " " << tuned;
            // Green and blue carry the proof because the red map leaves them room, while red could
            // run into its limit of 255. A quarter of 255 is about 64, and the tolerance of 2
            // covers rounding.
            EXPECT_NEAR(Blue(plain) + 64, Blue(tuned), 2) << std::hex << plain << " " << tuned;
        }
    }
}

// A copy shares its source's environment cube, also once the source is gone, and reflects it as
// the source did; the last of them lets the cube go.
TEST_F(CCatalogueDrawTest, ACopyReflectsTheCubeOfItsSource)
{
    const CCatalogueEntry& mirror = *std::find_if(std::begin(kCatalogue), std::end(kCatalogue), [](const CCatalogueEntry& e)
                                                  { return std::string(e.name) == "BasicEnvironment"; });
    std::unique_ptr<Material> source = MaterialFor(mirror);
    // The cast to a reference throws when the slot holds another kind of map, so a wrong type ends
    // the test instead of yielding a null.
    const auto environment = [](Material& material) -> EnvironmentMap&
    {
        return dynamic_cast<EnvironmentMap&>(
            material.GetMaterialEffect().GetMap(MaterialEffect::kEnvironmentSlot));
    };
    // Kept only to compare addresses later; it takes no share in owning the cube.
    IDirect3DCubeTexture9* cube = environment(*source).GetCubeTexture();
    ASSERT_NE(cube, nullptr);
    // Copied into a string of its own, because the map it comes from is destroyed before the name
    // is used again.
    const std::string cubeName = environment(*source).GetName();
    const uint32_t reflected = DrawQuad(*source).RgbAt(128, 128);

    std::unique_ptr<Material> copy(Material::ConstructCopy(*source, "Mirror_copy"));
    // The source goes before any check on the copy, so a cube that only the source kept alive
    // would be gone by now.
    source.reset();
    EXPECT_EQ(environment(*copy).GetCubeTexture(), cube);
    // The reflection vector is generated by the device and not read from a texture coordinate set
    // of the mesh; without this mode the copy would sample the cube in the wrong places.
    EXPECT_EQ(environment(*copy).GetTexCoordIndex(), DWORD(D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR));
    EXPECT_TRUE(g_CubeTextureRegistry.Has(cubeName)) << "held by the copy";
    EXPECT_EQ(DrawQuad(*copy).RgbAt(128, 128), reflected) << std::hex << reflected;
    copy.reset();
    // With its last user gone the entry has to vanish, so the registry itself may not keep a cube
    // alive.
    EXPECT_FALSE(g_CubeTextureRegistry.Has(cubeName));
}

namespace
{
// The 2D simplex noise the fireflies' vertex shader evaluates (mod-289 permutation polynomial,
// 41 gradients on a line mapped to a diamond, scaled by 130), in double precision.
double ReferenceNoise(double x, double y)
{
    // Brings a value into the range from 0 up to 289, negative ones included: 290 becomes 1 and -1
    // becomes 288.
    const auto mod289 = [](double v) { return v - std::floor(v / 289.0) * 289.0; };
    // Scrambles a lattice number by a polynomial: 3 gives (3 * 34 + 1) * 3 = 309, which wraps to
    // 20.
    const auto permute = [&](double v) { return mod289((v * 34.0 + 1.0) * v); };
    // Skewing turns the grid of triangles into one of squares, so that floor finds the cell; the
    // second constant undoes it to get the distance from the cell's first corner.
    const double skew = (x + y) * 0.366025403784439;
    const double i = std::floor(x + skew), j = std::floor(y + skew);
    const double unskew = (i + j) * 0.211324865405187;
    const double x0 = x - i + unskew, y0 = y - j + unskew;
    // Decides in which of the cell's two triangles the point lies and so which middle corner
    // counts. On the diagonal the two are equal, but there the middle corner is at least the
    // square root of 0.5 away and contributes nothing, so the tie does not matter.
    const double right = x0 >= y0 ? 1 : 0;
    // Each row holds a corner: its step from the cell's origin in i and j, then the vector from
    // that corner to the point.
    const double offsets[3][4] = {{0, 0, x0, y0},
                                  {right, 1 - right, x0 + 0.211324865405187 - right, y0 + 0.211324865405187 - (1 - right)},
                                  {1, 1, x0 - 0.577350269189626, y0 - 0.577350269189626}};
    double sum = 0;
    for (const double* o : offsets)
    {
        // The row number is hashed first and its result added to the column, so corners that
        // merely swap i and j still get different gradients.
        const double p = permute(permute(mod289(j) + o[1]) + mod289(i) + o[0]);
        const double g = 2 * (p / 41 - std::floor(p / 41)) - 1;
        // Places the gradient on a diamond. For p = 10, g is about -0.512, h is 0.012 and a0 is
        // 0.488; the absolute values of a0 and h add up to 0.5.
        const double h = std::fabs(g) - 0.5, a0 = g - std::floor(g + 0.5);
        // Clamped at 0, because the fourth power would otherwise turn the negative value of a
        // distant corner into a contribution.
        const double falloff = std::max(0.5 - (o[2] * o[2] + o[3] * o[3]), 0.0);
        // The factor with the two long constants approximates the division by the gradient's
        // length, avoiding a square root.
        sum += std::pow(falloff, 4) * (1.79284291400159 - 0.85373472095314 * (a0 * a0 + h * h)) * (a0 * o[2] + h * o[3]);
    }
    return 130 * sum;
}

double DiagonalReferenceNoise(double s)
{
    return ReferenceNoise(s, s);
}

// Where a firefly at p drifts to and how strongly it shows, as the effect's vertex shader does it.
struct CFireflyState
{
    // The alpha is left as computed and may lie outside 0 to 1; the user of the state clamps it.
    double x, y, z, alpha;
};

CFireflyState ReferenceFirefly(double px, double py, double pz, double time, const float params[4],
                               const float strength[2], const float blink[4])
{
    // The drift runs on scaled time, while the blink below takes the raw time with a speed of its
    // own.
    const double t = time * params[1];
    double p[3] = {px, py, pz};
    const double first[3] = {-0.91, 2.32, 7.28};
    // Each axis reads only its own coordinate, so updating in place is harmless here.
    for (int axis = 0; axis < 3; ++axis)
        p[axis] += DiagonalReferenceNoise(t + p[axis] * params[2] + first[axis]) * strength[0];
    // The second drift crosses the axes, x following y, y following z and z following x. All three
    // inputs are therefore taken before the loop changes p; reading p directly would mix old and
    // new positions.
    const double q[3] = {p[0] * params[3], p[1] * params[3], p[2] * params[3]};
    const double second[3] = {q[1] - 10.83, q[2] - 38.29, q[0] + 5.89};
    for (int axis = 0; axis < 3; ++axis)
        p[axis] += DiagonalReferenceNoise(t + second[axis]) * strength[1];
    // The blink is evaluated at the place the firefly has drifted to, so this line has to come
    // last.
    const double alpha = ReferenceNoise(p[0] * blink[2] + time * blink[3], p[1] * blink[2] + time * blink[3]) * blink[0] + blink[1];
    return {p[0], p[1], p[2], alpha};
}
} // namespace

TEST_F(CCatalogueDrawTest, FirefliesAddTheirColour)
{
    const CCatalogueEntry* fireflies = nullptr;
    for (const CCatalogueEntry& entry : kCatalogue)
        if (std::string(entry.name) == "Fireflies")
            fireflies = &entry;
    ASSERT_NE(fireflies, nullptr);
    std::unique_ptr<Material> material = MaterialFor(*fireflies);
    Technique* technique = material->GetEffect();
    ASSERT_NE(technique, nullptr);
    SetSceneVariables(*technique);
    const uint32_t centre = DrawQuad(*material, CQuadLayout::kParticle).RgbAt(128, 128);
    EXPECT_GT(Red(centre), Red(kClearColour) + 100) << std::hex << centre;
    // The blending adds to the frame, so blue can grow or stay but never fall below the clear
    // colour.
    EXPECT_GE(Blue(centre), Blue(kClearColour)) << "added, not replaced";
}

// A firefly at the origin of clip space (identity transforms), drawn at several times: its quad
// lies where the noise moved it and adds the red of its sprite with the blink's alpha.
TEST_F(CCatalogueDrawTest, FirefliesDriftAndBlinkByTheirNoise)
{
    const CCatalogueEntry& fireflies = *std::find_if(std::begin(kCatalogue), std::end(kCatalogue), [](const CCatalogueEntry& e)
                                                     { return std::string(e.name) == "Fireflies"; });
    std::unique_ptr<Material> material = MaterialFor(fireflies);
    Technique* technique = material->GetEffect();
    ASSERT_NE(technique, nullptr);
    const float params[4] = {0.1f, 0.5f, 0.6f, 0.75f}; // size, speed, scale 1, scale 2
    // The two strengths sum to 0.35 and the size is 0.1, which keeps the quad inside the frame; a
    // clipped quad would shift the centre measured below.
    const float strength[2] = {0.25f, 0.1f};
    const float blink[4] = {0.5f, 0.5f, 2, 0.3f}; // amplitude, bias, coordinate scale, speed
    technique->SetVectorVariable("FireflyParams", params[0], params[1], params[2], params[3]);
    technique->SetVectorVariable("Strength", strength[0], strength[1], 0, 0);
    technique->SetVectorVariable("Color", 1, 1, 1, 1);
    technique->SetVectorVariable("BlinkParams", blink[0], blink[1], blink[2], blink[3]);
    CLocalTimer& clock = material->GetMaterialEffect().GetClock(); // the source of the material's Time
    // With speed 0 the clock stays at the time set for each frame, so the drawing and the
    // reference use the same moment.
    clock.SetSpeed(0);
    for (const float time : {0.0f, 3.5f, 11.25f, 40.0f})
    {
        SCOPED_TRACE(time);
        clock.SetTime(time);
        // The depth of 0.5 is part of the input: the second drift moves y by a noise taken from z.
        const CFireflyState expected = ReferenceFirefly(0, 0, 0.5, time, params, strength, blink);
        const CPixels pixels = DrawQuad(*material, CQuadLayout::kParticle);
        // Adds up the centres of the pixels that are clearly redder than the background. The
        // sprite is symmetric, so their average is where the firefly stands.
        double sumX = 0, sumY = 0, lit = 0;
        for (UINT y = 0; y < pixels.height; ++y)
            for (UINT x = 0; x < pixels.width; ++x)
                if (Red(pixels.At(x, y)) > Red(kClearColour) + 8)
                    sumX += x + 0.5, sumY += y + 0.5, ++lit;
        // Also guards the divisions below against a count of zero.
        ASSERT_GT(lit, 0) << "the firefly shows";
        EXPECT_NEAR(sumX / lit, (expected.x + 1) / 2 * pixels.width, 1.0);
        // Clip space has y pointing up and pixels count down, so the sign turns: a y of 0.5 lies a
        // quarter of the way from the top.
        EXPECT_NEAR(sumY / lit, (1 - expected.y) / 2 * pixels.height, 1.0);
        // The sprite's red is weighted by alpha and added to the background: an alpha of 0.5 adds
        // 127.5. The frame cannot exceed 255, hence the limit in the comparison.
        const double red = Red(kClearColour) + 255 * std::clamp(expected.alpha, 0.0, 1.0);
        const uint32_t middle = pixels.At(UINT(sumX / lit), UINT(sumY / lit));
        EXPECT_NEAR(Red(middle), std::min(red, 255.0), 3) << std::hex << middle;
        EXPECT_EQ(Blue(middle), Blue(kClearColour)) << "the sprite is red: blue only from the frame";
    }
}
