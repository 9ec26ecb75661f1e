// Texture maps on a real device: every map of the forest pack by the class its type name selects,
// names, address modes and sharing through the scene's texture cache, sizes through the size
// modifier, the diffuse and alpha combination and its failures, environment cubes from a DDS file
// and from faces, frame animation and texture matrices.
#include "GraphicsTest.h"
#include "TextureTestSupport.h"

#include "Graphics/Map.h"
#include "Scene/Camera.h"
#include "Scene/Scene.h"
#include "TempFolder.h"
#include "Utils/DiskStorage.h"
#include "Utils/Storage.h"

#include <memory>

namespace
{
// The folder the forest pack is read from, mounted as a disk storage by the pack test alone; the
// other tests build their images in memory or in a temporary folder.
const char* const kContentFolder = DUSKMERE_CONTENT_DIR;

// Adds to the graphics fixture a scene whose texture cache the maps share, and a set of images
// held in memory. Both are new for each test, so a texture cached by one test cannot satisfy
// another.
class CMapTest : public CGraphicsTest
{
protected:
    // The base comes first because it creates the recording device that the scene is built on.
    void SetUp() override
    {
        CGraphicsTest::SetUp();
        m_Scene.reset(new Scene(m_Device.get()));
    }
    // The test body's locals are already gone here, so a size modifier or camera view the test
    // installed would be left as a dangling pointer if these globals were not cleared. The mip
    // level counts go back to 1, the value the other tests rely on. The scene is destroyed before
    // the base releases the device objects, while its device still exists.
    void TearDown() override
    {
        g_TextureSizeModifier = nullptr;
        g_DiffuseMipLevels = g_LightMipLevels = g_DiffuseAlphaMipLevels = g_AlphaMipLevels = 1;
        g_EnvironmentMapView = nullptr;
        m_Scene.reset();
        CGraphicsTest::TearDown();
    }

    // An image of the test's own, served by the images table under its name.
    void AddImage(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        ScenePack::TextureImage& image = m_Images.emplace_back();
        image.set_name(name);
        image.set_data(std::string(bytes.begin(), bytes.end()));
    }
    // Built anew at each call, so an image added later is missing from a table taken earlier. The
    // table holds pointers into m_Images, and if two images share a name the one added last is
    // found.
    ImageTable Images() const
    {
        ImageTable table;
        for (const ScenePack::TextureImage& image : m_Images)
            table[image.name()] = &image;
        return table;
    }
    // Encodes a square of one colour. It uses the real device rather than the recording one, so
    // making the file adds nothing to the calls that a test counts.
    std::vector<uint8_t> Png(D3DCOLOR colour, UINT side = 16)
    {
        return MakeImageFile(m_TestDevice.Device(), side, side, colour, D3DXIFF_PNG);
    }

    std::unique_ptr<Scene> m_Scene;
    // A deque, because adding at its end leaves the earlier elements where they are; with a
    // vector, a table from Images() could point at moved images after the next AddImage.
    std::deque<ScenePack::TextureImage> m_Images;
};

// Builds a record as the pack would hold it, with the image names in the given order, which
// matters for cube faces and animation frames. The height is taken only together with a width:
// with a width of 0 both fields stay unset.
ScenePack::TextureMap Record(const std::string& type, std::vector<std::string> names, int32_t addressModes = 0,
                             int32_t width = 0, int32_t height = 0)
{
    ScenePack::TextureMap record;
    record.set_typename_(type);
    record.set_addressmodes(addressModes);
    // Not 0, so that the check of GetTexCoordIndex shows the channel was really taken from the
    // record.
    record.set_texcoordchannel(1);
    if (width)
    {
        record.set_width(width);
        record.set_height(height);
    }
    for (const std::string& name : names)
        record.add_texture(name);
    return record;
}

// Describes the top level. The structure starts zeroed, so a failed call gives a size of 0 and no
// known format, and the caller's comparison fails.
D3DSURFACE_DESC LevelDesc(IDirect3DBaseTexture9* texture)
{
    D3DSURFACE_DESC desc = {};
    static_cast<IDirect3DTexture9*>(texture)->GetLevelDesc(0, &desc);
    return desc;
}

// Reads the top left texel of level 0 as 32 bits, so the value reads as 0xAARRGGBB for an A8R8G8B8
// texture. A lock that fails gives 0, which none of the tests expects, so it shows up as a wrong
// colour.
uint32_t TexelOf(IDirect3DTexture9* texture)
{
    D3DLOCKED_RECT locked;
    if (FAILED(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY)))
        return 0;
    const uint32_t texel = *static_cast<uint32_t*>(locked.pBits);
    texture->UnlockRect(0);
    return texel;
}

// Case-sensitive, and the name must be longer than the suffix: "sky.dds" is compared from position
// 3 and matches, while ".dds" alone does not. The size test also keeps the subtraction from
// wrapping below zero.
bool Ends(const std::string& name, const std::string& suffix)
{
    return name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Release returns the count that is left, so the pair reports the count without changing it: with
// one holder it goes from 1 to 2 and back, and 1 is returned.
ULONG ReferenceCount(IUnknown* object)
{
    object->AddRef();
    return object->Release();
}

// The class a material gives a record of that type name.
std::unique_ptr<Map> MapForType(const std::string& type)
{
    if (type == "DiffuseAlpha")
        return std::make_unique<DiffuseAlphaMap>();
    if (type == "Light")
        return std::make_unique<LightMap>();
    if (type == "Environment")
        return std::make_unique<EnvironmentMap>();
    if (type == "Alpha" || type == "EnvAlpha")
        return std::make_unique<AlphaMap>(5);
    // Every other type name, "Diffuse" included, gets the plain diffuse map, so an unknown type in
    // a pack is still loaded and checked.
    return std::make_unique<DiffuseMap>();
}

// Halves whatever size it is given, whichever the texture: 2048 becomes 1024 and 64 becomes 32.
// The division is whole, so a side of 1 would become 0.
class CHalvingModifier : public Map::CTextureSizeModifier
{
public:
    void Modify(const std::string&, uint32_t& width, uint32_t& height) override
    {
        width /= 2;
        height /= 2;
    }
};

// Indexed by D3DCUBEMAP_FACES: +X, -X, +Y, -Y, +Z, -Z. The six colours differ, so a face filled
// from the wrong image is noticed.
const uint32_t kFaceColours[6] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFFFF00FF, 0xFF00FFFF};
} // namespace

// Loads each texture record of each material and compares the result with what the image's own
// file promises, then checks that nothing in the log reports a failure.
TEST_F(CMapTest, EveryMapOfTheForestPackLoads)
{
    Scene parser(m_Device.get());
    Storage::CDiskStorage content(kContentFolder);
    Storage::CMainStorage::GetInstance()->AddStorage(&content, true);
    ASSERT_LT(0, parser.ParseScenePack("Duskmere.SSS"));
    // The storage is a local object and must not stay registered after the test. Removing it
    // before the maps load also means that this folder can no longer stand in for an image that
    // the pack lacks.
    Storage::CMainStorage::GetInstance()->RemoveStorage(&content);
    const ScenePack::Scene* pack = parser.FindParsedPack("Duskmere.SSS");
    ASSERT_NE(nullptr, pack);
    g_DiffuseMipLevels = g_LightMipLevels = g_DiffuseAlphaMipLevels = g_AlphaMipLevels = 0; // every level
    // Points into the pack, which belongs to the parser, so the parser has to outlive the loop
    // below.
    ImageTable images;
    for (const ScenePack::TextureImage& image : pack->textureimage())
        images[image.name()] = &image;

    size_t loaded = 0;
    for (const ScenePack::Material& material : pack->material())
        for (const ScenePack::TextureMap& record : material.texturemap())
        {
            // The textures go into the fixture's scene, not the parser's. With no diffuse map
            // passed, a DiffuseAlpha record is loaded as a single image and nothing is combined.
            std::unique_ptr<Map> map = MapForType(record.typename_());
            map->Load(record, images, *m_Scene, nullptr);
            IDirect3DBaseTexture9* texture = map->GetCurrentTexture();
            ASSERT_NE(nullptr, texture) << material.name() << " " << record.texture(0);
            const std::string& name = record.texture(0);
            if (Ends(name, ".dds"))
            {
                // The mip count lies 28 bytes into a DDS file: 4 bytes of magic, then 24 bytes
                // into the header. It is copied out because the string's bytes need not be
                // aligned. A file without mips may store 0 there, yet its texture still has one
                // level, hence the maximum with 1.
                const std::string& file = images.at(name)->data();
                uint32_t levels;
                memcpy(&levels, file.data() + 28, 4);
                EXPECT_EQ(std::max<uint32_t>(levels, 1), texture->GetLevelCount()) << name;
                EXPECT_TRUE(LevelDesc(texture).Format == D3DFMT_DXT1 || LevelDesc(texture).Format == D3DFMT_DXT5)
                    << name;
            }
            else if (Ends(name, ".png"))
            {
                EXPECT_EQ(D3DFMT_A8R8G8B8, LevelDesc(texture).Format) << name;
            }
            ++loaded;
        }
    // Without this a pack with no texture records would pass, since the loop would check nothing.
    EXPECT_LT(0u, loaded);
    EXPECT_EQ(std::string::npos, NewLogText().find("FAILED")) << NewLogText();
}

TEST_F(CMapTest, NamesAddressModesAndTheTextureCache)
{
    AddImage("a.png", Png(0xFF204080));
    const ImageTable images = Images();

    // A record with no image name leaves the map with its initial name and no texture.
    DiffuseMap unnamed;
    unnamed.Load(Record("Diffuse", {}), images, *m_Scene, nullptr);
    EXPECT_EQ("Unloaded", unnamed.GetName());
    EXPECT_EQ(nullptr, unnamed.GetCurrentTexture());

    struct
    {
        // The address mode stored in the record, and the Direct3D mode the map must then report
        // for both U and V.
        int32_t addressModes;
        uint32_t mode;
    } const modes[] = {{0, D3DTADDRESS_WRAP}, {40, D3DTADDRESS_CLAMP}, {60, D3DTADDRESS_BORDER}};
    std::vector<std::unique_ptr<DiffuseMap>> maps;
    for (const auto& m : modes)
    {
        maps.push_back(std::make_unique<DiffuseMap>());
        maps.back()->Load(Record("Diffuse", {"a.png"}, m.addressModes), images, *m_Scene, nullptr);
        EXPECT_EQ(m.mode, maps.back()->GetAddressU()) << m.addressModes;
        EXPECT_EQ(m.mode, maps.back()->GetAddressV()) << m.addressModes;
        EXPECT_EQ(1u, maps.back()->GetTexCoordIndex());
        EXPECT_EQ("a.png", maps.back()->GetName());
    }
    // The first and third maps differ in address mode and still share a texture: the mode belongs
    // to the map, not to the cached texture. Only the load that created the texture reports it as
    // fresh.
    EXPECT_EQ(maps[0]->GetCurrentTexture(), maps[2]->GetCurrentTexture()) << "one texture for one kind";
    EXPECT_TRUE(maps[0]->IsFreshlyCreated());
    EXPECT_FALSE(maps[2]->IsFreshlyCreated());

    // The same image name loaded as a light map must not find the diffuse texture, so the kind of
    // map is part of what the cache looks up.
    LightMap light;
    light.Load(Record("Light", {"a.png"}), images, *m_Scene, nullptr);
    ASSERT_NE(nullptr, light.GetCurrentTexture());
    EXPECT_NE(maps[0]->GetCurrentTexture(), light.GetCurrentTexture()) << "another kind, another texture";
}

TEST_F(CMapTest, MissingImagesAreLoggedAndDiskImagesLoad)
{
    DiffuseMap missing;
    missing.Load(Record("Diffuse", {"nowhere.png"}), Images(), *m_Scene, nullptr);
    EXPECT_EQ(nullptr, missing.GetCurrentTexture());
    // The flag is also true after a failed load, so it says only that the cache did not supply the
    // texture, not that there is one.
    EXPECT_TRUE(missing.IsFreshlyCreated());
    EXPECT_NE(std::string::npos, NewLogText().find("FAILED to find and load texture: nowhere.png\n"));

    // No image has been added to the table in this test, so both names can be found only through
    // the main storage. A file of no bytes is treated like one that is absent, down to the same
    // log line.
    CTempFolder folder;
    const std::vector<uint8_t> png = Png(0xFF00FF00);
    ASSERT_TRUE(folder.Write("disk.png", std::string(png.begin(), png.end())));
    ASSERT_TRUE(folder.Write("empty.png", ""));
    Storage::CDiskStorage disk(folder.Path());
    Storage::CMainStorage::GetInstance()->AddStorage(&disk, true);
    DiffuseMap fromDisk, empty;
    fromDisk.Load(Record("Diffuse", {"disk.png"}), Images(), *m_Scene, nullptr);
    empty.Load(Record("Diffuse", {"empty.png"}), Images(), *m_Scene, nullptr);
    // Taken out before the checks, because an ASSERT that fails returns at once and would leave
    // the main storage pointing at a dead local.
    Storage::CMainStorage::GetInstance()->RemoveStorage(&disk);
    ASSERT_NE(nullptr, fromDisk.GetCurrentTexture());
    EXPECT_EQ(0xFF00FF00u, TexelOf(static_cast<IDirect3DTexture9*>(fromDisk.GetCurrentTexture())));
    EXPECT_EQ(nullptr, empty.GetCurrentTexture());
    EXPECT_NE(std::string::npos, NewLogText().find("FAILED to find and load texture: empty.png\n"));
}

// The skip is the base 2 logarithm of record size over requested size, rounded down: 3000 / 1024
// is about 2.9 and gives 1, 2048 / 1 gives 11. It is 0 when the request is larger than the record
// or when either is 0. The function is static and needs no device, so the fixture is not used.
TEST(MapMipSkip, IsTheWholeLogarithmOfTheQuotient)
{
    struct
    {
        uint32_t record, requested;
        int32_t skip;
    } const cases[] = {{2048, 1024, 1}, {2048, 2048, 0}, {1024, 2048, 0}, {4096, 1024, 2}, {3000, 1024, 1},
                       {2048, 0, 0},    {0, 512, 0},     {2048, 683, 1},  {2048, 1, 11}};
    for (const auto& c : cases)
        EXPECT_EQ(c.skip, Map::MipSkipFor(c.record, c.requested)) << c.record << " / " << c.requested;
}

// A 2048 texture has 12 levels, from 2048 down to 1. The modifier asks for 1024, so one level is
// skipped and 11 remain. The PNG has no stored levels to drop, so it is resampled from 64 to 32
// instead.
TEST_F(CMapTest, SizeModifierShrinksDxtImagesByDroppingLevels)
{
    AddImage("big.dds", MakeDxtDds(2048, 2048, 12, "DXT1"));
    AddImage("photo.png", Png(0xFF808080, 64));
    CHalvingModifier halving;
    g_TextureSizeModifier = &halving;
    g_DiffuseMipLevels = 0; // every level
    DiffuseMap big, photo;
    big.Load(Record("Diffuse", {"big.dds"}, 0, 2048, 2048), Images(), *m_Scene, nullptr);
    photo.Load(Record("Diffuse", {"photo.png"}, 0, 64, 64), Images(), *m_Scene, nullptr);
    ASSERT_NE(nullptr, big.GetCurrentTexture());
    EXPECT_EQ(1024u, LevelDesc(big.GetCurrentTexture()).Width);
    EXPECT_EQ(11u, big.GetCurrentTexture()->GetLevelCount());
    ASSERT_NE(nullptr, photo.GetCurrentTexture());
    EXPECT_EQ(32u, LevelDesc(photo.GetCurrentTexture()).Width) << "scaled whole";
}

// The expected texel 0x103366CC is made of two images: the colour 3366CC comes from the leaf, and
// the alpha 10 is the luminance of the mask's grey 101010. A diffuse map must be loaded first and
// passed to the load of the alpha record.
TEST_F(CMapTest, DiffuseAndAlphaImagesCombineOnceIntoTheCache)
{
    AddImage("leaf.png", Png(0xFF3366CC));
    AddImage("mask.bmp", MakeImageFile(m_TestDevice.Device(), 16, 16, 0xFF101010, D3DXIFF_BMP));
    DiffuseMap diffuse;
    diffuse.Load(Record("Diffuse", {"leaf.png"}, 2), Images(), *m_Scene, nullptr);

    DiffuseAlphaMap combined;
    combined.Load(Record("Alpha", {"mask.bmp"}), Images(), *m_Scene, &diffuse);
    ASSERT_NE(nullptr, combined.GetCurrentTexture());
    // The two names joined are the name of the combined texture, which lets a later load of the
    // same pair find it.
    EXPECT_EQ("leaf.pngmask.bmp", combined.GetName());
    EXPECT_TRUE(combined.IsFreshlyCreated());
    EXPECT_EQ(0x103366CCu, TexelOf(static_cast<IDirect3DTexture9*>(combined.GetCurrentTexture())))
        << "the diffuse colour with the alpha image's luminance";

    // The same pair again: the texture comes from the cache, so the images are not combined a
    // second time.
    DiffuseAlphaMap again;
    again.Load(Record("Alpha", {"mask.bmp"}), Images(), *m_Scene, &diffuse);
    EXPECT_FALSE(again.IsFreshlyCreated());
    EXPECT_EQ(combined.GetCurrentTexture(), again.GetCurrentTexture());

    // With address mode 1 in the alpha record the texel's alpha comes out as FF instead of the
    // luminance 10. Another diffuse image is used because the leaf and mask pair is in the cache
    // already.
    DiffuseAlphaMap thresholded;
    DiffuseMap other;
    AddImage("bark.png", Png(0xFF445566));
    other.Load(Record("Diffuse", {"bark.png"}, 2), Images(), *m_Scene, nullptr);
    thresholded.Load(Record("Alpha", {"mask.bmp"}, 1), Images(), *m_Scene, &other);
    ASSERT_NE(nullptr, thresholded.GetCurrentTexture());
    EXPECT_EQ(0xFF445566u, TexelOf(static_cast<IDirect3DTexture9*>(thresholded.GetCurrentTexture())));
}

// Each combination that cannot copy the diffuse colours logs its line; the combined texture keeps
// the alpha image's own colours (or the part that could be copied) and loading goes on.
TEST_F(CMapTest, CombinationsThatFailLogTheirLineAndKeepTheAlphaImage)
{
    IDirect3DDevice9* device = m_TestDevice.Device();
    AddImage("mask.bmp", MakeImageFile(device, 16, 16, 0xFF101010, D3DXIFF_BMP));
    AddImage("small.bmp", MakeImageFile(device, 8, 8, 0xFF101010, D3DXIFF_BMP));
    AddImage("leaf.dds", MakeDxtDds(16, 16, 1, "DXT1"));
    AddImage("fern.png", Png(0xFF3366CC));
    AddImage("bark.png", Png(0xFF3366CC));
    AddImage("rock.png", Png(0xFF3366CC));
    // A diffuse texture the scene holds already, in the default pool, which cannot be read.
    IDirect3DTexture9* unreadable = nullptr;
    ASSERT_TRUE(SUCCEEDED(
        device->CreateTexture(16, 16, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &unreadable, nullptr)));
    // Registered before any load, so the diffuse map for rock.png gets this texture instead of
    // decoding the PNG of that name. Its lock then fails when the combination tries to read it.
    ASSERT_TRUE(m_Scene->AddTexture("rock.png", 0, unreadable));

    // Expected alpha is 10 in all four cases, the mask's luminance. The colour shows how far the
    // copy went: 101010 is the mask's own colour, so nothing was copied, while 3366CC means that
    // the top level received diffuse colours in spite of the mismatch.
    struct
    {
        const char* diffuse;
        const char* alpha;
        uint32_t diffuseLevels; // 0: every level
        // Expected in this order, with the text matched exactly, trailing spaces included.
        std::vector<std::string> lines;
        uint32_t texel;
    } const cases[] = {
        {"leaf.dds", "mask.bmp", 1,
         {"FAILED to read info from DXT texture!\n", "Can't combine two textures: 'leaf.ddsmask.bmp' and 'leaf.dds'. \n"},
         0x10101010},
        {"fern.png", "small.bmp", 1,
         {"Can't combine two textures: 'fern.pngsmall.bmp' and 'fern.png'. "
          "There are have different sizes: (8, 8) and (16, 16).\n"},
         0x103366CC},
        {"bark.png", "mask.bmp", 0,
         {"Can't combine two textures: 'bark.pngmask.bmp' and 'bark.png'. "
          "There are have different mipmap levels: 1 and 5. \n"},
         0x103366CC},
        {"rock.png", "mask.bmp", 1,
         {"FAILED to lock source texture!\n", "Can't combine two textures: 'rock.pngmask.bmp' and 'rock.png'. \n"},
         0x10101010},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.diffuse);
        // Each case searches from its own mark, so a line logged by an earlier case cannot satisfy
        // a later one.
        const size_t mark = g_MainLog.GetText().size();
        // In force for the diffuse load alone. For bark.png it gives a 16 x 16 texture all 5
        // levels (16, 8, 4, 2, 1), against the single level of the combined texture.
        g_DiffuseMipLevels = c.diffuseLevels;
        DiffuseMap diffuse;
        diffuse.Load(Record("Diffuse", {c.diffuse}, 2), Images(), *m_Scene, nullptr);
        g_DiffuseMipLevels = 1;
        ASSERT_NE(nullptr, diffuse.GetCurrentTexture());
        DiffuseAlphaMap combined;
        combined.Load(Record("Alpha", {c.alpha}), Images(), *m_Scene, &diffuse);
        ASSERT_NE(nullptr, combined.GetCurrentTexture()) << "the combination falls back, it does not fail the load";
        const std::string log = g_MainLog.GetText().substr(mark);
        size_t at = 0;
        for (const std::string& line : c.lines)
        {
            // The search resumes at the previous match, which is what enforces the order of the
            // lines.
            at = log.find(line, at);
            ASSERT_NE(std::string::npos, at) << line << " in:\n" << log;
        }
        EXPECT_EQ(c.texel, TexelOf(static_cast<IDirect3DTexture9*>(combined.GetCurrentTexture())));
    }
}

// Follows the cube's reference count through two maps. One map gives 1 although the registry lists
// the cube, so the registry holds no reference of its own; the second map makes it 2.
TEST_F(CMapTest, DdsCubeIsLoadedOnceAndSharedThroughTheRegistry)
{
    AddImage("sky.dds", MakeCubeDds(16, 3, kFaceColours));
    IDirect3DCubeTexture9* cube = nullptr;
    {
        EnvironmentMap first, second;
        first.Load(Record("Environment", {"sky.dds"}), Images(), *m_Scene, nullptr);
        cube = first.GetCubeTexture();
        ASSERT_NE(nullptr, cube) << NewLogText();
        // A map with a cube reports 0x30000 and 3 here, where the sphere map reports 0x10000 and
        // 2, so code that binds the texture must take both values from the map.
        EXPECT_EQ(0x30000u, first.GetTexCoordIndex());
        EXPECT_EQ(3u, first.GetTransformFlags());
        EXPECT_EQ(cube, first.GetCurrentTexture());
        EXPECT_TRUE(g_CubeTextureRegistry.Has("sky.dds"));
        EXPECT_EQ(1u, ReferenceCount(cube)) << "the map's one reference";
        D3DLOCKED_RECT locked;
        ASSERT_TRUE(SUCCEEDED(cube->LockRect(D3DCUBEMAP_FACE_POSITIVE_Y, 0, &locked, nullptr, D3DLOCK_READONLY)));
        EXPECT_EQ(kFaceColours[2], *static_cast<uint32_t*>(locked.pBits));
        cube->UnlockRect(D3DCUBEMAP_FACE_POSITIVE_Y, 0);

        // Clears the recorded calls, so that a count of 0 below proves the second load created no
        // cube.
        m_Device->Forget();
        second.Load(Record("Environment", {"sky.dds"}), Images(), *m_Scene, nullptr);
        EXPECT_EQ(cube, second.GetCubeTexture());
        EXPECT_EQ(0u, m_Device->Count("CreateCubeTexture"));
        EXPECT_EQ(2u, ReferenceCount(cube));
        cube->AddRef(); // kept to see the maps let go
    }
    // The entry is gone although the test's own reference keeps the cube alive, so it ends with
    // the last map and not with the texture.
    EXPECT_FALSE(g_CubeTextureRegistry.Has("sky.dds"));
    // Three references were held, two by the maps and one by the test. A result of 0 shows that
    // both maps released theirs.
    EXPECT_EQ(0u, cube->Release());
}

TEST_F(CMapTest, CubeIsBuiltFromSixFacesAndASeventhNameIsThePlainMap)
{
    // The first six colour the faces. The two greys belong to the extra names, so a grey texel can
    // only come from one of those.
    const D3DCOLOR colours[] = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFF00FFFF, 0xFFFF00FF, 0xFFFFFF00,
                                0xFF808080, 0xFF404040};
    std::vector<std::string> names;
    for (int i = 0; i < 8; ++i)
    {
        names.push_back("face" + std::to_string(i) + ".png");
        AddImage(names.back(), Png(colours[i], 8));
    }
    EnvironmentMap six, seven, eight;
    // With exactly six names the first does double duty: it is the +X face and also the plain 2D
    // map. The registry lists the cube under that first name.
    six.Load(Record("Environment", {names.begin(), names.begin() + 6}, 0, 8, 8), Images(), *m_Scene, nullptr);
    ASSERT_NE(nullptr, six.GetCubeTexture());
    EXPECT_TRUE(g_CubeTextureRegistry.Has("face0.png"));
    ASSERT_EQ(1u, six.GetTextures().size()) << "the first face is also a 2D map";
    // Compared without the alpha byte, so that only the colour counts.
    EXPECT_EQ(0xFF0000FFu & 0xFFFFFF, TexelOf(six.GetTextures()[0]) & 0xFFFFFF);
    IDirect3DSurface9* face = nullptr;
    ASSERT_TRUE(SUCCEEDED(six.GetCubeTexture()->GetCubeMapSurface(D3DCUBEMAP_FACE_NEGATIVE_Z, 0, &face)));
    // GetCubeMapSurface adds a reference to the surface, which has to be given back or the cube
    // would stay alive.
    face->Release();

    // With seven names the faces begin at the second. The faces get new names, so they cannot be
    // served by textures that the first map left in the cache.
    std::vector<std::string> sevenNames = {"face6.png"};
    for (int i = 0; i < 6; ++i)
    {
        sevenNames.push_back("seven" + std::to_string(i) + ".png");
        AddImage(sevenNames.back(), Png(colours[i], 8));
    }
    seven.Load(Record("Environment", sevenNames, 0, 8, 8), Images(), *m_Scene, nullptr);
    ASSERT_NE(nullptr, seven.GetCubeTexture());
    ASSERT_EQ(1u, seven.GetTextures().size());
    EXPECT_EQ(0x808080u, TexelOf(seven.GetTextures()[0]) & 0xFFFFFF) << "the first name is only the 2D map";

    // An eighth name must not keep the cube from being there.
    std::vector<std::string> eightNames = sevenNames;
    eightNames.push_back("face7.png");
    eight.Load(Record("Environment", eightNames, 0, 8, 8), Images(), *m_Scene, nullptr);
    EXPECT_NE(nullptr, eight.GetCubeTexture());
}

// Each file contradicts itself in its header, and the load must stop before a texture is created.
// The sizes in the messages are those of the whole file: huge.dds has 4096 bytes of data after a
// 128-byte header, giving 4224. A side of 256 allows 9 levels, from 256 down to 1, not 1 << 24.
TEST_F(CMapTest, ImagesWhoseHeadersClaimTooMuchNeverReachD3DX)
{
    AddImage("huge.dds", MakeDxtDds(0xFFFFFFFF, 0xFFFFFFFF, 1, "DXT1", 4096));
    AddImage("deep.dds", MakeDxtDds(256, 256, 1 << 24, "DXT1", DxtChainBytes(256, 256, 9, true)));
    AddImage("empty.tga", MakeTga(2, 0, 0, 32, 16));
    AddImage("cube.dds", [] {
        std::vector<uint8_t> cube = MakeCubeDds(16, 3, kFaceColours);
        // Half of the file: six faces of 16, 8 and 4 pixels a side at 4 bytes a pixel make 8064
        // bytes, with the header 8192, so 4096 remain for a header that still claims all faces.
        cube.resize(cube.size() / 2);
        return cube;
    }());
    const struct
    {
        const char* type;
        const char* name;
        const char* fault;
    } cases[] = {
        {"Diffuse", "huge.dds", "a DDS header of 4294967295 x 4294967295 with 1 levels over 4224 bytes"},
        {"Light", "deep.dds", "a DDS header of 16777216 mip levels where its size has 9"},
        {"DiffuseAlpha", "empty.tga", "a TGA header of 0 x 0 pixels of 32 bits"},
        {"Environment", "cube.dds", "a DDS header of 16 x 16 with 3 levels over 4096 bytes"},
    };
    for (const auto& c : cases)
    {
        m_Device->Forget();
        const size_t mark = g_MainLog.GetText().size();
        std::unique_ptr<Map> map = MapForType(c.type);
        map->Load(Record(c.type, {c.name}), Images(), *m_Scene, nullptr);
        EXPECT_EQ(nullptr, map->GetCurrentTexture()) << c.name;
        // Counts both kinds of creation, because the cases cover 2D maps as well as a cube.
        EXPECT_EQ(0u, m_Device->Count("CreateTexture") + m_Device->Count("CreateCubeTexture")) << c.name;
        EXPECT_NE(std::string::npos, g_MainLog.GetText().find(std::string("Error loading texture ") + c.name + ": " +
                                                                  c.fault + "\n",
                                                              mark))
            << NewLogText();
    }
}

// The image itself is a harmless 4 x 4; the size is refused because of the record alone. The limit
// in the expected message is read from the device, so the test holds on any adapter.
TEST_F(CMapTest, RecordSizesPastTheDevicesLargestTextureAreRefused)
{
    AddImage("small.png", Png(0xFF336699, 4));
    D3DCAPS9 caps;
    ASSERT_TRUE(SUCCEEDED(m_Device->GetDeviceCaps(&caps)));
    DiffuseMap map;
    m_Device->Forget();
    map.Load(Record("Diffuse", {"small.png"}, 0, 0x7FFFFFFF, 0x7FFFFFFF), Images(), *m_Scene, nullptr);
    EXPECT_EQ(nullptr, map.GetCurrentTexture());
    EXPECT_EQ(0u, m_Device->Count("CreateTexture"));
    const std::string refusal = "Texture small.png refused: its record asks for 2147483647 x 2147483647, more than "
                                "the device's largest texture of " +
                                std::to_string(caps.MaxTextureWidth) + " x " + std::to_string(caps.MaxTextureHeight) +
                                "\n";
    EXPECT_NE(std::string::npos, NewLogText().find(refusal)) << NewLogText();

    DiffuseMap wide;
    wide.Load(Record("Diffuse", {"small.png"}, 0, int32_t(caps.MaxTextureWidth) + 1, 4), Images(), *m_Scene,
              nullptr);
    EXPECT_EQ(nullptr, wide.GetCurrentTexture()) << "one side past the largest is enough";
}

TEST_F(CMapTest, ACubeWithoutAllSixFacesFallsBackToTheSphereMap)
{
    // A PNG that breaks off halfway: it starts like a good image, but its data is incomplete.
    std::vector<uint8_t> cut = Png(0xFF808080, 64);
    cut.resize(cut.size() / 2);
    struct Case
    {
        const char* what;
        std::string first;
        std::vector<std::string> names;
        // The number of faces the log line must report as loaded.
        int32_t loaded;
    };
    std::vector<Case> cases;
    // Three ways to lack a face: only three names given, face 3 named but not in the table, and
    // face 4 cut short. The last two still count 5 faces, so loading carries on past the bad one.
    for (const char* set : {"three", "missing", "cut"})
    {
        std::vector<std::string> names;
        for (int face = 0; face < (std::string(set) == "three" ? 3 : 6); ++face)
        {
            names.push_back(std::string(set) + std::to_string(face) + ".png");
            if (std::string(set) == "missing" && face == 3)
                continue; // named, not in the pack
            AddImage(names.back(), std::string(set) == "cut" && face == 4 ? cut : Png(0xFF0000FF, 8));
        }
        cases.push_back({set, names.front(), names, std::string(set) == "three" ? 3 : 5});
    }
    for (const Case& c : cases)
    {
        const size_t mark = g_MainLog.GetText().size();
        EnvironmentMap map;
        map.Load(Record("Environment", c.names, 0, 8, 8), Images(), *m_Scene, nullptr);
        EXPECT_EQ(nullptr, map.GetCubeTexture()) << c.what;
        // An incomplete cube must not be listed, or the next map with the same first name would
        // pick it up.
        EXPECT_FALSE(g_CubeTextureRegistry.Has(c.first)) << c.what;
        ASSERT_EQ(1u, map.GetTextures().size()) << c.what;
        EXPECT_EQ(map.GetTextures()[0], map.GetCurrentTexture()) << c.what << ": the first face as a sphere map";
        EXPECT_EQ(0x10000u, map.GetTexCoordIndex()) << c.what;
        EXPECT_EQ(2u, map.GetTransformFlags()) << c.what;
        const std::string line = "Environment map " + c.first + ": " + std::to_string(c.loaded) +
                                 " of the six cube faces loaded; no cube, the sphere map is used\n";
        EXPECT_NE(std::string::npos, g_MainLog.GetText().find(line, mark)) << c.what << ": " << NewLogText();
    }
}

// The second load finds the first face's 2D texture in the scene's cache, so that image is not
// created anew, and the +X face must be filled all the same. The last face, -Z, is checked beside
// it.
TEST_F(CMapTest, AFirstFaceServedByTheTextureCacheStillFillsItsCube)
{
    std::vector<std::string> names;
    for (int face = 0; face < 6; ++face)
    {
        names.push_back("again" + std::to_string(face) + ".png");
        AddImage(names.back(), Png(kFaceColours[face], 8));
    }
    {
        EnvironmentMap first;
        first.Load(Record("Environment", names, 0, 8, 8), Images(), *m_Scene, nullptr);
        ASSERT_NE(nullptr, first.GetCubeTexture());
    } // its cube leaves the registry; the first face's plain texture stays in the scene's cache
    EnvironmentMap second;
    second.Load(Record("Environment", names, 0, 8, 8), Images(), *m_Scene, nullptr);
    ASSERT_NE(nullptr, second.GetCubeTexture()) << NewLogText();
    for (const D3DCUBEMAP_FACES face : {D3DCUBEMAP_FACE_POSITIVE_X, D3DCUBEMAP_FACE_NEGATIVE_Z})
    {
        D3DLOCKED_RECT locked;
        ASSERT_TRUE(SUCCEEDED(second.GetCubeTexture()->LockRect(face, 0, &locked, nullptr, D3DLOCK_READONLY)));
        EXPECT_EQ(kFaceColours[face] & 0xFFFFFF, *static_cast<uint32_t*>(locked.pBits) & 0xFFFFFF) << face;
        second.GetCubeTexture()->UnlockRect(face, 0);
    }
}

TEST_F(CMapTest, EnvironmentMatricesFollowTheCameraOrTheSphere)
{
    EnvironmentMap sphere;
    sphere.UpdateTextureMatrix();
    EXPECT_EQ(0x10000u, sphere.GetTexCoordIndex());
    EXPECT_EQ(2u, sphere.GetTransformFlags());
    // Maps -1..1 to 0..1 with V turned over: u = 0.5x + 0.5 and v = 0.5 - 0.5y, so (1, 1) goes to
    // (1, 0). This needs neither a loaded texture nor a camera.
    const D3DXMATRIX& m = sphere.GetTextureMatrix();
    EXPECT_EQ(D3DXMATRIX(0.5f, 0, 0, 0, 0, -0.5f, 0, 0, 0, 0, 1, 0, 0.5f, 0.5f, 0, 1), m);
    EXPECT_TRUE(sphere.TakeChanged());

    AddImage("sky.dds", MakeCubeDds(8, 1, kFaceColours));
    EnvironmentMap cube;
    cube.Load(Record("Environment", {"sky.dds"}), Images(), *m_Scene, nullptr);
    ASSERT_NE(nullptr, cube.GetCubeTexture());
    const D3DXMATRIX before = cube.GetTextureMatrix();
    cube.UpdateTextureMatrix(); // no camera: left as it is
    EXPECT_EQ(before, cube.GetTextureMatrix());

    Camera camera("Camera", D3DX_PI / 3, 16.0f / 9, 0.1f, 1000);
    D3DXMatrixRotationYawPitchRoll(&camera.view, 0.3f, -0.2f, 0.1f);
    // The view gets a position as well as a turn, to show that the position has no influence: the
    // expected matrix drops the translation, since a reflection is a direction.
    camera.view._41 = 5;
    camera.view._42 = -2;
    camera.view._43 = 7;
    g_EnvironmentMapView = &camera.view;
    cube.UpdateTextureMatrix();
    // The expected matrix undoes the camera's turn, then changes axes. The quarter turn about X
    // takes (x, y, z) to (x, z, -y), and the mirrored Z makes that (x, z, y), so c simply swaps Y
    // and Z. The order of the products matters, as D3DX multiplies row vectors from the left.
    D3DXMATRIX r, rotation, scaling, c, expected;
    D3DXMatrixInverse(&r, nullptr, &camera.view);
    r._41 = r._42 = r._43 = 0;
    D3DXMatrixRotationX(&rotation, -D3DX_PI / 2);
    D3DXMatrixScaling(&scaling, 1, 1, -1);
    c = rotation * scaling;
    expected = r * c;
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(expected.m[i / 4][i % 4], cube.GetTextureMatrix().m[i / 4][i % 4], 1e-5f) << i;
}

// Several names on a diffuse record become its frames, in order. Until a rate is set, the map
// stays on frame 0.
TEST_F(CMapTest, FramesFollowTheFrameClock)
{
    std::vector<std::string> names;
    for (int i = 0; i < 4; ++i)
    {
        names.push_back("frame" + std::to_string(i) + ".png");
        AddImage(names.back(), Png(0xFF000000 | (i * 40), 4));
    }
    DiffuseMap map;
    map.Load(Record("Diffuse", names), Images(), *m_Scene, nullptr);
    ASSERT_EQ(4u, map.GetTextures().size());
    EXPECT_EQ(0, map.GetFrameIndex()) << "not animated";
    EXPECT_FALSE(map.IsAnimated());
    map.SetFrameRate(2);
    // At 2 frames a second, 2.6 s gives 5.2, so frame 5, which wraps to 1 among four frames.
    map.SetTimeOffset(-2.6f); // the clock reads 2.6 s
    EXPECT_EQ(1, map.GetFrameIndex());
    EXPECT_EQ(map.GetTextures()[1], map.GetCurrentTexture());
    EXPECT_TRUE(map.IsAnimated());
    // A negative time stays on frame 0 and does not wrap round to one of the last frames.
    map.SetTimeOffset(1.0f); // a second before frame 0
    EXPECT_EQ(0, map.GetFrameIndex());
    // A fixed frame takes precedence over the clock, which would still give 0 here.
    map.SetFixedFrame(3);
    EXPECT_EQ(3, map.GetFrameIndex());
}

TEST_F(CMapTest, UVAnimationBuildsTheTextureMatrix)
{
    AddImage("water.png", Png(0xFF0000FF, 4));
    DiffuseMap map;
    map.Load(Record("Diffuse", {"water.png"}), Images(), *m_Scene, nullptr);
    EXPECT_EQ(0u, map.GetTransformFlags());
    UVAnimation animation;
    animation.rotationSpeed = 0.5f;
    animation.centreU = 0.5f;
    animation.centreV = 0.25f;
    animation.scrollU = 0.1f;
    animation.scrollV = -0.2f;
    animation.scaleU = 2;
    animation.scaleV = 3;
    map.SetUVAnimation(animation, 2.0f);
    // Clears the changed flag, so that the true value below can only come from
    // UpdateTextureMatrix.
    map.TakeChanged();
    map.UpdateTextureMatrix();
    EXPECT_TRUE(map.TakeChanged());
    EXPECT_EQ(2u, map.GetTransformFlags());

    // At t = 2 s: scale about the origin, turn by 1 rad about the centre, then move by (0.2, -0.4).
    const float angle = 1.0f, c = cosf(angle), s = sinf(angle);
    // Turning about a centre equals turning about the origin and then adding the centre minus the
    // turned centre. With c = 0.540 and s = 0.841 the turned centre is (0.060, 0.556), so with the
    // scroll tu is about 0.640 and tv about -0.706. The scale comes first and so does not enter
    // here.
    const float tu = 0.5f - (0.5f * c - 0.25f * s) + 0.2f;
    const float tv = 0.25f - (0.5f * s + 0.25f * c) - 0.4f;
    const D3DXMATRIX& m = map.GetTextureMatrix();
    EXPECT_NEAR(2 * c, m._11, 1e-3f);
    EXPECT_NEAR(2 * s, m._12, 1e-3f);
    EXPECT_NEAR(-3 * s, m._21, 1e-3f);
    EXPECT_NEAR(3 * c, m._22, 1e-3f);
    EXPECT_NEAR(tu, m._41, 1e-3f);
    EXPECT_NEAR(tv, m._42, 1e-3f);
    // Direct3D extends a coordinate pair to (u, v, 1, 0), so for a two-component set the third row
    // is the one that moves the texture.
    EXPECT_NEAR(tu, m._31, 1e-3f) << "the translation is also in the third row";
    EXPECT_NEAR(tv, m._32, 1e-3f);
}
