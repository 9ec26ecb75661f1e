// The effect manager over the test program's effect resources with a disk folder in front:
// lookups by pattern and maps, the fireflies, meta effects and their cache, broken files, names
// over the bound.
#include "Effects/EffectManager.h"
#include "Graphics/GraphicsTest.h"
#include "TempFolder.h"
#include "Utils/DiskStorage.h"
#include "Utils/Pattern.h"

#include <d3dx9tex.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>

namespace
{

// Fixture that puts a temporary disk folder in front of the main storage, so a file a test writes
// there can be found by the effect manager beside the test program's own effects. The manager is
// released on both sides of a test, so no effect headers, material set name or stored effects
// carry over from one test to the next.
class EffectManagerTest : public CGraphicsTest
{
protected:
    void SetUp() override
    {
        CGraphicsTest::SetUp();
        // Drops a manager that an earlier test may have left, since it would still answer from the
        // files it had read.
        EffectManager::Release();
        Storage::CMainStorage::GetInstance()->AddStorage(&m_Folder, true);
    }

    void TearDown() override
    {
        EffectManager::Release(); // before the folder's storage goes
        // The storage is registered by address and m_Folder dies with the fixture, so it has to be
        // taken out here or the main storage would keep a dangling pointer.
        Storage::CMainStorage::GetInstance()->RemoveStorage(&m_Folder);
        CGraphicsTest::TearDown();
    }

    // Asks for the instance on each call instead of keeping a reference, because several tests
    // call EffectManager::Release() halfway and go on with a fresh manager.
    EffectManager& Manager() { return *EffectManager::Instance(Storage::CMainStorage::GetInstance()); }

    // For a person to look at, in the test output folder.
    void SaveBackBuffer(const char* fileName) const
    {
        // Without this environment variable the picture is skipped silently; saving it is never
        // part of a test's result.
        const char* folder = getenv("DUSKMERE_TEST_OUTPUT");
        Microsoft::WRL::ComPtr<IDirect3DSurface9> backBuffer;
        if (!folder ||
            FAILED(m_TestDevice.Device()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer)))
            return;
        // The result is ignored because the folder may already exist. Only the last level of the
        // path is created.
        CreateDirectoryA(folder, nullptr);
        D3DXSaveSurfaceToFileA((std::string(folder) + "/" + fileName).c_str(), D3DXIFF_PNG, backBuffer.Get(),
                               nullptr, nullptr);
    }

    // Turns a failed lookup into "none", so tables can expect a miss like any other name and a
    // failure prints names instead of pointers.
    static std::string NameOf(const Effect* effect) { return effect ? effect->GetName() : "none"; }

    // Must be declared before m_Folder, whose initialiser uses its path. Destruction runs the
    // other way round, so the storage goes before the folder it reads.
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
    // The rows fix the matching rules. The order of the maps does not matter, but their number and
    // spelling do. The pattern has to match the whole name with its case: "BasicDiffuse" does not
    // find BasicDiffuseAlpha, while "BasicDiffuse.*" does. A set name prefers the effect with that
    // prefix, and "XX", which has none, falls back to the plain name.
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
        // Each row needs a fresh manager, since a set name left by the row before would change
        // what is found, and setting a second one is logged.
        EffectManager::Release();
        // An empty string means that the setter is not called at all, which covers a manager that
        // was never given a set name.
        if (*test.setName)
            Manager().SetMaterialSetName(test.setName);
        EXPECT_EQ(NameOf(Manager().FindEffect(test.maps, test.pattern)), test.found) << test.pattern;
    }
    // Compares only up to the colon; what follows is the reason, whose wording the test leaves
    // open.
    EXPECT_NE(NewLogText().find("Error: effect pattern \"Basic(\" is not a valid regular expression: "),
              std::string::npos);
}

TEST_F(EffectManagerTest, MaterialSetNameSetTwiceIsLoggedAndReplaced)
{
    Manager().SetMaterialSetName("DM");
    // The first call must be silent, so that the message looked for below can only come from the
    // second.
    EXPECT_EQ(NewLogText(), "");
    Manager().SetMaterialSetName("XY");
    EXPECT_NE(
        NewLogText().find("EffectManager::SetMaterialSetName(): Material set name is already set. Loaded "
                          "materials won't be changed.\n"),
        std::string::npos);
    // The message is a warning and not a refusal: the new name takes effect.
    EXPECT_EQ(Manager().GetMaterialSetName(), "XY");
}

TEST_F(EffectManagerTest, FirefliesPreferTheMaterialSetsOwn)
{
    Manager().SetMaterialSetName("DM");
    // No DM.Fireflies exists yet, so the lookup falls back to the effect without a prefix.
    EXPECT_EQ(NameOf(Manager().GetFirefliesEffect()), "Fireflies");

    // The next manager has to read the folder again to see the file written below; the one
    // released here has already looked up its fireflies.
    EffectManager::Release();
    ASSERT_TRUE(m_Disk.Write("DMFIREFLIES.XML", "<Effect><Name>DM.Fireflies</Name></Effect>"));
    Manager().SetMaterialSetName("DM");
    Effect* fireflies = Manager().GetFirefliesEffect();
    EXPECT_EQ(NameOf(fireflies), "DM.Fireflies");
    EXPECT_EQ(Manager().GetFirefliesEffect(), fireflies); // read once, held by the catalogue
}

TEST_F(EffectManagerTest, PlainEffectsAreReadOnFirstUse)
{
    // Nothing calls LoadEffectFiles() here: the first lookup reads the headers by itself.
    Effect* effect = Manager().FindEffect({"Diffuse", "Bump"}, "BasicDiffuseBump");
    ASSERT_NE(effect, nullptr);
    EXPECT_FALSE(effect->IsMeta());
    // The file name has nothing in common with the effect name, which shows that the lookup goes
    // by the Name element.
    EXPECT_EQ(effect->GetFileName(), "A_DIFFUSEBUMP.XML");
    ASSERT_EQ(effect->GetTechniques().size(), 1u);
    EXPECT_EQ(effect->GetTechniques()[0].GetName(), "Simple");
    EXPECT_EQ(effect->GetTechniques()[0].GetEffectName(), "BasicDiffuseBump");
    EXPECT_EQ(effect->GetConditions().size(), 2u);
}

// Follows a meta effect through its life: the definition is found by its header alone, a copy is
// given values and compiled, and the result is stored under the file name together with those
// values.
TEST_F(EffectManagerTest, MetaEffectsCompileAndAreStoredPerValues)
{
    Manager().SetMaterialSetName("DM");
    Effect* definition = Manager().FindEffect({"Diffuse", "Light"}, "MatDiffMix.*");
    ASSERT_NE(definition, nullptr);
    EXPECT_TRUE(definition->IsMeta());
    EXPECT_EQ(definition->GetName(), "DM.MatDiffMix_DiffuseLight");
    EXPECT_TRUE(definition->GetTechniques().empty());
    EXPECT_TRUE(definition->GetConditions().empty()); // written over several lines
    EXPECT_EQ(NewLogText(), "");                      // the Lua past the condition is no header error

    int32_t mixType = 3;
    // Works on a copy because compiling fills in techniques and conditions for one set of values.
    // The definition has to stay uncompiled for other values, which is checked below.
    Effect copy(*definition);
    // The context is one shared object, so it is given this effect's file name before the text is
    // expanded.
    MetaTextContext::Instance().effectName = copy.GetFileName();
    // The map takes the address of mixType, so the variable has to be alive during the call.
    copy.GetMetaText().Update({{"MatDiffMixType", &mixType}});
    copy.ParseExpandedText();
    ASSERT_TRUE(copy.IsCompiled());
    ASSERT_EQ(copy.GetTechniques().size(), 1u);
    EXPECT_EQ(copy.GetTechniques()[0].GetPass(0).GetRenderStates()[0].literal, 2u);
    EXPECT_EQ(copy.GetName(), "DM.MatDiffMix_DiffuseLight");
    // The full parse finds both conditions, although the header reading found none because they
    // are spread over several lines.
    EXPECT_EQ(copy.GetConditions().size(), 2u);
    EXPECT_FALSE(definition->IsCompiled());

    const std::map<std::string, int32_t> values = {{"MatDiffMixType", 3}};
    // Before anything is stored, a lookup gives null and does not compile on demand; storing is
    // the caller's step.
    EXPECT_EQ(Manager().FindStoredEffect(copy.GetFileName(), values), nullptr);
    Manager().StoreEffect(copy.GetFileName(), values, copy);
    Effect* stored = Manager().FindStoredEffect(copy.GetFileName(), values);
    ASSERT_NE(stored, nullptr);
    // The manager hands out an object of its own, so the result does not depend on the local copy,
    // which ends with this test.
    EXPECT_NE(stored, &copy);
    EXPECT_EQ(stored->GetTechniques().size(), 1u);
    // Both parts of the key count: the same file with the value 2 instead of 3 misses, and so does
    // another file name with the same values.
    EXPECT_EQ(Manager().FindStoredEffect(copy.GetFileName(), {{"MatDiffMixType", 2}}), nullptr);
    EXPECT_EQ(Manager().FindStoredEffect("OTHER.XML", values), nullptr);
}

TEST_F(EffectManagerTest, BrokenFilesAreLoggedWithTheirPlace)
{
    ASSERT_TRUE(m_Disk.Write("BROKENHEADER.XML",
                             "<Effect>\n<Name>Broken</Name>\n<Condition><Texture>Diffuse</Textur>\n"
                             "</Condition>\n</Effect>"));
    // Here the header is complete and the XML breaks only later, at the bare "<" in the Lua and
    // the absent closing tag of Effect. Reading the headers must not complain about it, and the
    // effect must still be found by name.
    ASSERT_TRUE(m_Disk.Write("BROKENLATE.XML",
                             "<Effect><Name>Late</Name><Condition><Texture>Light</Texture></Condition>"
                             "<Technique><Pass><lua>if 1 < 2 then end</lua></Pass></Technique>"));
    // A directory with the name of an effect file appears in the folder's listing but cannot be
    // read as a file.
    ASSERT_TRUE(CreateDirectoryA(m_Disk.File("FOLDER.XML").c_str(), nullptr));
    Manager().LoadEffectFiles();

    const std::string log = NewLogText();
    EXPECT_NE(log.find("Error: effect file FOLDER.XML cannot be read\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Error in effect file BROKENHEADER.XML, line 3: "), std::string::npos) << log;
    EXPECT_EQ(log.find("BROKENLATE.XML"), std::string::npos) << log;
    std::vector<std::string> names;
    for (const EffectFile& file : Manager().GetEffectFiles())
        names.push_back(file.GetFileName());
    // An unreadable entry is left out of the catalogue, whereas a file that is broken past its
    // header stays in, exactly once.
    EXPECT_EQ(std::count(names.begin(), names.end(), "FOLDER.XML"), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), "BROKENLATE.XML"), 1);
    EXPECT_EQ(NameOf(Manager().FindEffect({"Light"}, "Late")), "Late");
    // The directory was made directly and not through m_Disk.Write(), so the test removes it
    // itself.
    RemoveDirectoryA(m_Disk.File("FOLDER.XML").c_str());
}

// A catalogue file naming an effect of thousands of characters stays out; every lookup goes on.
TEST_F(EffectManagerTest, AnEffectNameOverTheBoundLeavesItsFileOut)
{
    // "Basic" is 5 characters long, so the names have 100005, kMaxNameLength + 1 and exactly
    // kMaxNameLength characters: far over the bound, just over it and the longest one accepted.
    const std::string names[] = {"Basic" + std::string(100000, 'x'), "Basic" + std::string(kMaxNameLength - 4, 'x'),
                                 "Basic" + std::string(kMaxNameLength - 5, 'y')};
    const char* files[] = {"LONG.XML", "OVER.XML", "ATBOUND.XML"};
    for (size_t i = 0; i < 3; ++i)
        ASSERT_TRUE(m_Disk.Write(files[i], "<Effect><Name>" + names[i] +
                                               "</Name><Condition><Texture>Unique</Texture></Condition></Effect>"));
    // The time covers reading the headers and two pattern lookups. Matching "Basic.*" against
    // names of unlimited length is what could make a lookup slow or fail.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(NameOf(Manager().FindEffect({"Unique"}, "Basic.*")), names[2]);
    // A lookup that has nothing to do with the long names must still work after they were met.
    EXPECT_EQ(NameOf(Manager().FindEffect({"Diffuse"}, "Basic.*")), "Basic");
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 2.0);

    const std::string log = NewLogText();
    // Stops before ATBOUND.XML, whose name is within the bound and was found above.
    for (size_t i = 0; i < 2; ++i)
    {
        const std::string line = std::string("Error: effect file ") + files[i] + " names an effect of " +
                                 std::to_string(names[i].size()) + " characters, more than " + std::to_string(kMaxNameLength) + ": left out\n";
        EXPECT_NE(log.find(line), std::string::npos) << line;
    }
    for (const EffectFile& file : Manager().GetEffectFiles())
        EXPECT_LE(file.GetName().size(), kMaxNameLength) << file.GetFileName();
}

// Checks the depth limit in two places: the body of a plain effect, which is parsed on first use,
// and the Name block of a meta effect, which is read with its header.
TEST_F(EffectManagerTest, FilesNestedTooDeepAreRefusedByName)
{
    std::string deep;
    for (int i = 0; i < 20000; ++i)
        deep += "<a>";
    // The line break after the condition puts the deep part on the second line, which is the row
    // the message names. The header before it is sound, so the effect can be found.
    ASSERT_TRUE(m_Disk.Write("DEEP.XML", "<Effect><Name>Deep</Name><Condition><Texture>Depth</Texture></Condition>\n"
                                         "<Technique><Name>T</Name><Pass>" +
                                             deep + "</Pass></Technique></Effect>"));
    ASSERT_TRUE(m_Disk.Write("DEEPMETA.XML", "<Effect><Name>Meta" + deep + "</Name>\n<lua>print('')</lua></Effect>"));
    Effect* plain = Manager().FindEffect({"Depth"}, "Deep");
    ASSERT_NE(plain, nullptr);
    // The effect itself is still returned; it just has no techniques, so callers must expect an
    // empty list.
    EXPECT_TRUE(plain->GetTechniques().empty());
    std::shared_ptr<Effect> meta;
    // The refused name leaves this effect nameless, so FindEffect() could not pick it out by name
    // and the test searches by file name.
    for (EffectFile& file : Manager().GetEffectFiles())
    {
        if (file.GetFileName() == "DEEPMETA.XML")
            meta = file.GetEffect();
    }
    ASSERT_NE(meta, nullptr);
    EXPECT_TRUE(meta->IsMeta());
    EXPECT_EQ(meta->GetName(), "");
    // Read after both effects have been fetched, because the messages about DEEP.XML come when its
    // body is loaded and not when its header is read.
    const std::string log = NewLogText();
    EXPECT_NE(log.find("Messages on load effect file DEEP.XML:\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Error: XML at row 2 nests elements deeper than 256 levels\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Error: Name block of meta effect DEEPMETA.XML nests elements deeper than 256 levels\n"),
              std::string::npos)
        << log;
}

namespace
{

// The UTF-8 text in another encoding, the Unicode ones behind their byte-order mark.
std::string Encoded(const std::string& utf8, const std::string& encoding)
{
    // The first call only counts the UTF-16 units and the second fills them in. Passing the length
    // keeps a terminating zero out of the result.
    std::wstring wide(size_t(MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0)), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), wide.data(), int(wide.size()));
    std::vector<uint32_t> units;
    for (size_t i = 0; i < wide.size(); ++i)
    {
        // UTF-32 needs one unit for a character that UTF-16 splits into two surrogates. For D83D
        // DE00 this gives 10000 + (3D << 10) + 200 = 1F600, all in hexadecimal. The UTF-16
        // encodings keep the two halves as they are.
        const bool pair = encoding == "UTF-32" && wide[i] >= 0xD800 && wide[i] < 0xDC00;
        units.push_back(pair ? 0x10000 + ((wide[i] - 0xD800u) << 10) + (wide[i + 1] - 0xDC00u) : wide[i]);
        // Steps over the low half, which has already gone into the combined unit.
        i += pair ? 1 : 0;
    }
    const auto append = [](std::string& bytes, uint32_t unit, size_t size, bool bigEndian)
    {
        // Writes the lowest byte first, or the highest first for big endian: FEFF in two bytes
        // becomes FF FE or FE FF. With a size of 1 only the low byte remains, so Latin-1 text must
        // not go past U+00FF.
        for (size_t i = 0; i < size; ++i)
            bytes += char(unit >> (8 * (bigEndian ? size - 1 - i : i)));
    };
    if (encoding == "UTF-8")
        return utf8;
    const size_t size = encoding == "Latin-1" ? 1 : encoding == "UTF-32" ? 4 : 2;
    const bool bigEndian = encoding == "UTF-16BE";
    std::string bytes;
    // The mark goes through the same function as the text, so its byte order shows how to read
    // what follows.
    if (size > 1)
        append(bytes, 0xFEFF, size, bigEndian);
    for (uint32_t unit : units)
        append(bytes, unit, size, bigEndian);
    return bytes;
}

} // namespace

// The parser reports where a header breaks as an offset into its UTF-8 copy of the file.
TEST_F(EffectManagerTest, HeaderErrorsNameTheirLineInEveryEncoding)
{
    // Encoded() takes these literals as UTF-8, so the compiler has to store them that way. The
    // characters differ in size between encodings: U+00E9 is two bytes in UTF-8 and one in
    // Latin-1, U+6C34 is three bytes in UTF-8 and two in UTF-16. An offset into the UTF-8 copy is
    // therefore not an offset into the file.
    const std::string accents = "Accents \u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9";
    const std::string wide = "Wide \u6C34\u6C34\u6C34\u6C34\u6C34\u6C34 \U0001F600\U0001F600";
    struct
    {
        const char* file;
        const char* encoding;
        std::string name;
    } const cases[] = {
        {"UTF8.XML", "UTF-8", accents},       {"LATIN1.XML", "Latin-1", accents}, {"UTF16LE.XML", "UTF-16LE", wide},
        {"UTF16BE.XML", "UTF-16BE", wide},    {"UTF32LE.XML", "UTF-32", wide},
    };
    // Many short lines behind the error make a wrong offset visible. One that is 40 bytes too far
    // would cross about four of these 9-byte lines and report a later line, where a single long
    // line would hide the mistake.
    std::string comments;
    for (int i = 0; i < 60; ++i)
        comments += "<!-- -->\n";
    for (const auto& c : cases)
    {
        // Latin-1 has no byte-order mark, so its declaration must name the encoding. The UTF-8
        // file needs neither, as that is XML's default, and the others carry a mark.
        const std::string declaration = std::string("<?xml version=\"1.0\"") +
                                        (c.encoding == std::string("Latin-1") ? " encoding=\"ISO-8859-1\"" : "") + "?>\n";
        // Repeated to widen the gap between the offset in the file and the one in the UTF-8 copy.
        const std::string name = c.name + c.name + c.name + c.name;
        ASSERT_TRUE(m_Disk.Write(c.file, Encoded(declaration + "<Effect>\n<Name>" + name + "</Name>\n" +
                                                     "<Condition><Texture>Diffuse</Textur>\n" + comments +
                                                     "</Condition></Effect>\n",
                                                 c.encoding)));
    }
    Manager().LoadEffectFiles();
    const std::string log = NewLogText();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.file);
        EXPECT_NE(log.find(std::string("Error in effect file ") + c.file + ", line 4: "), std::string::npos) << log;
        const auto& files = Manager().GetEffectFiles();
        const auto file = std::find_if(files.begin(), files.end(), [&](const EffectFile& f) { return f.GetFileName() == c.file; });
        ASSERT_NE(file, files.end());
        // The name stands before the error, so it is kept, converted to UTF-8, and the file stays
        // in the catalogue.
        EXPECT_EQ(file->GetName(), c.name + c.name + c.name + c.name);
    }
}

// The folder of extra textures is added in front of the resources while a scene loads and
// removed after it; the storage then closes what it still has open.
TEST_F(EffectManagerTest, EffectsOfAStorageRemovedSinceTheHeadersWereReadAreWhole)
{
    CTempFolder textures;
    Storage::CDiskStorage folder(textures.Path());
    ASSERT_TRUE(textures.Write("PASSING.XML", "<Effect><Name>Passing</Name><Condition><Texture>Depth</Texture>"
                                              "</Condition><Technique><Name>Kept</Name><Pass/></Technique></Effect>"));
    Storage::CMainStorage::GetInstance()->AddStorage(&folder, true);
    // The headers have to be read while the folder is still registered; this is the only moment
    // the manager can see the file.
    Manager().LoadEffectFiles();
    // Removed before the effect is first used, so its techniques can come only from what was taken
    // in with the header.
    Storage::CMainStorage::GetInstance()->RemoveStorage(&folder);
    Effect* effect = Manager().FindEffect({"Depth"}, "Passing");
    ASSERT_NE(effect, nullptr);
    ASSERT_EQ(effect->GetTechniques().size(), 1u) << NewLogText();
    EXPECT_EQ(effect->GetTechniques()[0].GetName(), "Kept");
}

namespace
{

// One triangle drawn by an HLSL, an assembler and a sampling technique of the same effect: each
// moves it by the vertex constant Offset and fills it with the pixel constant Colour or with the
// texture Diffuse.
const char kDrawnEffect[] = R"x(<Effect><Name>Drawn</Name><Condition><Texture>Depth</Texture></Condition>
<Technique><Name>Hlsl</Name><Pass>
  <RenderState State="ZEnable" Value="False"/><RenderState State="CullMode" Value="None"/>
  <VertexShaderConstant Type="Float4" Value="Variable:Offset"/>
  <PixelShaderConstant Type="Float4" Value="Variable:Colour"/>
  <VertexShader Name="Moved"><Declaration><Stream><Register Type="Float3" Number="0" Semantics="Position"/></Stream></Declaration>
    <Code Type="HLSL" Profile="vs_2_0"><![CDATA[
float4 main(float3 position : POSITION) : POSITION { return float4(position + Offset.xyz, 1); }]]></Code></VertexShader>
  <PixelShader><Code Type="HLSL" Profile="ps_2_0"><![CDATA[
float4 main() : COLOR { return Colour; }]]></Code></PixelShader>
</Pass></Technique>
<Technique><Name>Assembler</Name><Pass>
  <RenderState State="ZEnable" Value="False"/><RenderState State="CullMode" Value="None"/>
  <VertexShaderConstant Type="Float4" Value="Variable:Offset"/>
  <PixelShaderConstant Type="Float4" Value="Variable:Colour"/>
  <VertexShader><Declaration><Stream><Register Type="Float3" Number="0" Semantics="Position"/></Stream></Declaration>
    <Code>vs_2_0
dcl_position v0
add oPos, v0, c0
</Code></VertexShader>
  <PixelShader><Code>ps_2_0
mov oC0, c0
</Code></PixelShader>
</Pass></Technique>
<Technique><Name>Sampled</Name><Pass>
  <RenderState State="ZEnable" Value="False"/><RenderState State="CullMode" Value="None"/>
  <Stage><Texture Value="Variable:Diffuse"/></Stage>
  <VertexShaderConstant Type="Float4" Value="Variable:Offset"/>
  <VertexShader Link="Moved"/>
  <PixelShader><Code Type="HLSL" Profile="ps_2_0"><![CDATA[
float4 main() : COLOR { return tex2D(Diffuse, float2(0.5, 0.5)); }]]></Code></PixelShader>
</Pass></Technique></Effect>)x";

} // namespace

// Draws the same triangle by three techniques, once before and once after a device reset, and
// compares whole pictures. At the end it lets go of everything and checks that no reference to the
// device is left behind.
TEST_F(EffectManagerTest, HlslAndAssemblerDrawTheSamePictureAcrossADeviceReset)
{
    IDirect3DDevice9* real = m_TestDevice.Device();
    // Direct3D has no call that only reads a reference count, but Release() returns the new one,
    // so an AddRef() and Release() pair reads it without changing it.
    real->AddRef();
    const ULONG referencesBefore = real->Release();
    ASSERT_TRUE(m_Disk.Write("DRAWN.XML", kDrawnEffect));

    Microsoft::WRL::ComPtr<IDirect3DTexture9> orange;
    // Managed textures survive a device reset, so the test can go on using this one without making
    // it again.
    ASSERT_EQ(D3DXCreateTexture(real, 1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &orange), D3D_OK);
    D3DLOCKED_RECT texel;
    // The single texel gets the colour that the constant Colour gives the other techniques: 1,
    // 0.5, 0, 1 becomes FF, 80, 00 with alpha FF. With one texel the sampling position cannot
    // change the result.
    ASSERT_EQ(orange->LockRect(0, &texel, nullptr, 0), D3D_OK);
    *static_cast<uint32_t*>(texel.pBits) = 0xFFFF8000;
    orange->UnlockRect(0);

    const auto draw = [&](Technique& technique)
    {
        technique.SetVectorVariable("Offset", 0.25f, -0.25f, 0, 0);
        // The Sampled technique has no Colour and takes its fill from the texture instead, so the
        // choice is made by what the technique uses.
        if (technique.IsVariableUsed("Colour"))
            technique.SetVectorVariable("Colour", 1, 0.5f, 0, 1);
        else
            technique.GetVariable("Diffuse")->SetTexture(orange.Get());
        const D3DXVECTOR3 triangle[] = {{-0.5f, -0.5f, 0.5f}, {-0.5f, 0.5f, 0.5f}, {0.5f, -0.5f, 0.5f}};
        // Clearing before each draw keeps an earlier triangle from passing for the current one.
        // The blue of 64 is the 0x40 expected outside the triangle.
        m_Device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 0, 64), 1, 0);
        m_Device->BeginScene();
        technique.ApplyPass(0);
        m_Manager->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, sizeof(D3DXVECTOR3));
        m_Device->EndScene();
        return m_TestDevice.ReadBackBuffer();
    };
    // Counts pixels of exactly the fill colour. The triangle covers about 128 * 128 / 2 = 8192 of
    // them, and the leeway of 200 allows for the slanted edge.
    const auto filled = [](const CPixels& pixels)
    { return std::count(pixels.argb.begin(), pixels.argb.end(), 0xFFFF8000u); };

    Effect* effect = Manager().FindEffect({"Depth"}, "Drawn");
    ASSERT_NE(effect, nullptr);
    ASSERT_EQ(effect->GetTechniques().size(), 3u) << NewLogText();
    // These are copies that hold on to device objects of their own, which is why they are cleared
    // one by one before the references are counted.
    Technique hlsl = effect->GetTechniques()[0];
    Technique assembler = effect->GetTechniques()[1];
    // This technique has no vertex shader code of its own but links to "Moved" from the first one,
    // so it also tests sharing a shader by name.
    Technique sampled = effect->GetTechniques()[2];
    const CPixels before = draw(hlsl);
    // Half of the 128 x 128 pixel square the triangle spans, moved right and down by 32 pixels: its right
    // angle at (96, 224).
    EXPECT_NEAR(double(filled(before)), 128 * 128 / 2, 200);
    // The corners are at (96, 96), (96, 224) and (224, 224), so this point is inside, while (10,
    // 10) shows the background.
    EXPECT_EQ(before.RgbAt(110, 210), 0xFF8000u);
    EXPECT_EQ(before.RgbAt(10, 10), 0x000040u);
    EXPECT_EQ(draw(assembler).argb, before.argb);
    EXPECT_EQ(draw(sampled).argb, before.argb);

    // The same three technique objects are used again after the reset, without being loaded anew,
    // so their shaders and states have to work on the reset device.
    ASSERT_TRUE(m_Manager->ResetDevice(m_TestDevice.PresentParameters()));
    EXPECT_EQ(draw(hlsl).argb, before.argb);
    EXPECT_EQ(draw(assembler).argb, before.argb);
    EXPECT_EQ(draw(sampled).argb, before.argb);
    SaveBackBuffer("effect-triangle.png");

    hlsl.Clear();
    assembler.Clear();
    sampled.Clear();
    // The device holds references to whatever is bound to it, so the texture, shaders and vertex
    // declaration are unbound. Otherwise they would stay alive, and with them their references to
    // the device.
    m_Device->SetTexture(0, nullptr);
    orange.Reset();
    m_Device->SetVertexShader(nullptr);
    m_Device->SetPixelShader(nullptr);
    m_Device->SetVertexDeclaration(nullptr);
    EffectManager::Release();
    real->AddRef();
    // A higher count than at the start means that an effect, a technique or the manager still
    // holds a device object.
    EXPECT_EQ(real->Release(), referencesBefore);
}

TEST(Effect, MetaEffectsTakeNameAndConditionFromOneLineElements)
{
    const std::string text =
        "<Effect>\n<Name>DM.MatDiffMix_Diffuse</Name>\n"
        "<Condition><Texture>Diffuse</Texture><Texture Type=\"Cube\">Environment</Texture></Condition>\n"
        "<Technique><Name>First</Name><Pass><lua>print('')</lua></Pass></Technique>\n"
        "<Condition><Texture>Light</Texture></Condition></Effect>";
    // The log is shared by the whole program, so its length is noted first and only text added
    // after it is searched.
    const size_t mark = g_MainLog.GetText().size();
    Effect meta;
    ASSERT_TRUE(meta.SetSourceText(text.data(), text.size()));
    EXPECT_TRUE(meta.IsMeta());
    EXPECT_EQ(meta.GetName(), "DM.MatDiffMix_Diffuse");
    // The two conditions are the two textures of the first block. Light, in the second block, is
    // reported and ignored.
    ASSERT_EQ(meta.GetConditions().size(), 2u);
    EXPECT_EQ(meta.GetConditions()[1].mapName, "Environment");
    EXPECT_EQ(meta.GetConditions()[1].type, "Cube");
    EXPECT_NE(g_MainLog.GetText().substr(mark).find("Error: second Condition block in meta effect \n"),
              std::string::npos);

    // The name is split over two lines, so it is not taken, though the Lua element still makes
    // this a meta effect.
    const std::string multiLine = "<Effect><Name>\nSplit</Name><lua></lua></Effect>";
    Effect split;
    EXPECT_TRUE(split.SetSourceText(multiLine.data(), multiLine.size()));
    EXPECT_EQ(split.GetName(), "");

    const std::string plainText = "<Effect><Name>Plain</Name></Effect>";
    Effect plain;
    // Set beforehand to show that text without Lua is turned down and leaves the effect as it was;
    // it does not take the name "Plain".
    plain.SetName("Kept");
    EXPECT_FALSE(plain.SetSourceText(plainText.data(), plainText.size()));
    EXPECT_EQ(plain.GetName(), "Kept");
    EXPECT_FALSE(plain.IsMeta());
}

TEST(Effect, OneLineElementsAreFoundInTimeLinearInTheText)
{
    // A few hundred kilobytes of opening tags that no line closes, with the element after them.
    std::string unclosed;
    // Gives 325,000 bytes with 50,000 opening tags. Searching from each of them to the end of the
    // text would look at about 8 billion characters, while stopping at the end of the line keeps
    // the work in proportion to the text.
    for (int i = 0; i < 25000; ++i)
        unclosed += "<Name><Name>\n";
    struct
    {
        const char* what;
        std::string text;
        const char* name;
    } const cases[] = {
        {"an element over two lines, then one on one", "<Name>\nSplit</Name>\n<Name>One</Name>", "One"},
        {"a carriage return ends a line", "<Name>A\r</Name><Name>B</Name>", "B"},
        {"an opening tag whose line does not close it", "<Name>A <Name>\n</Name><Name>C</Name>", "C"},
        {"many unclosed elements", unclosed + "<Name>Last</Name>", "Last"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The Lua element is what makes SetSourceText() treat the text as a meta effect and look
        // for one-line elements at all.
        const std::string text = "<Effect>" + c.text + "<lua>print('')</lua></Effect>";
        // Started after the text has been built, so that the limit measures the reading alone.
        const auto start = std::chrono::steady_clock::now();
        Effect meta;
        ASSERT_TRUE(meta.SetSourceText(text.data(), text.size()));
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(meta.GetName(), c.name);
        EXPECT_LT(took.count(), 0.5) << "seconds for " << text.size() << " bytes";
    }
}
