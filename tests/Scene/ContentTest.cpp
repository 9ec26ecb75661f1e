// The content the build's tools made (build/<tree>/content): the scene packs parse and hold what
// the readers rely on, their DDS images load with D3DX on a real device with every mip level as
// written, and the bitmap fonts' header, glyph table and atlas agree.
#include "Scene/Scene.h"
#include "ScenePackFiles.h"
#include "TestDevice.h"

#include <d3dx9.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <vector>

namespace
{
const char* const kContentFolder = DUSKMERE_CONTENT_DIR;
const std::string kForestPack = "Duskmere.SSS";
const std::string kTestPack = "TestScene.sss";

std::string ReadContent(const std::string& name)
{
    // A file that cannot be opened gives an empty text, which the callers' size checks then
    // report.
    Storage::CDiskStorage content(kContentFolder);
    Storage::IStorageFile* file = content.OpenFile(name);
    if (!file)
        return "";
    std::string bytes(file->GetSize(), '\0');
    // Cut to the number of bytes really read, so a short read gives a shorter text and not one
    // padded with zeros.
    bytes.resize(file->Read(bytes.data(), file->GetSize()));
    content.CloseFile(file);
    return bytes;
}

template <typename T> T ReadAt(const std::string& bytes, size_t offset)
{
    // Starts as zero and stays so when the value would reach past the end. The copy by memcpy lets
    // the offset be unaligned; the bytes are taken in the machine's own little-endian order.
    T value{};
    if (offset + sizeof(T) <= bytes.size())
        memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

uint32_t BigEndian32(const std::string& bytes, size_t offset)
{
    // Goes through uint8_t first, since a char of 0x80 or more may be negative and would fill the
    // upper bits with ones. The bytes 00 00 02 00 give 512. The range is not checked, so the
    // caller must know that the four bytes are there.
    const auto byte = [&](size_t i)
    { return static_cast<uint32_t>(static_cast<uint8_t>(bytes[offset + i])); };
    return byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
}

bool IsDds(const std::string& data)
{
    // A text shorter than four bytes simply compares unequal.
    return data.compare(0, 4, "DDS ") == 0;
}

// Width and height from a DDS or PNG header; (0, 0) for anything else.
std::pair<int, int> ImageSize(const std::string& data)
{
    // A DDS header stores the height before the width, at offsets 12 and 16, so the two reads are
    // swapped to return width first.
    if (IsDds(data))
        return {ReadAt<int32_t>(data, 16), ReadAt<int32_t>(data, 12)};
    // The 8-byte signature is followed by the length and type of the first chunk, 4 bytes each, so
    // width and height lie at 16 and 20, in big-endian order.
    if (data.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0)
        return {static_cast<int>(BigEndian32(data, 16)), static_cast<int>(BigEndian32(data, 20))};
    return {0, 0};
}

class ContentPacks : public testing::Test
{
protected:
    // The pack returned belongs to m_Scene and lasts no longer than the fixture. ASSERT cannot be
    // used in a function that returns a value, so a pack that is not found is recorded as a
    // failure and an empty one stands in, which spares the callers a null check.
    const ScenePack::Scene& Parse(const std::string& name)
    {
        m_Scene.ParseScenePack(name);
        const ScenePack::Scene* pack = m_Scene.FindParsedPack(name);
        EXPECT_NE(nullptr, pack) << name;
        static const ScenePack::Scene empty;
        return pack ? *pack : empty;
    }

    // Declared before the scene, so the storage is in place when the scene is built and goes away
    // only after it.
    CScopedDiskStorage m_Storage{kContentFolder};
    Scene m_Scene;
};

// Tests of this class run once for each pack; tests that need one particular pack use ContentPacks
// directly.
class EveryContentPack : public ContentPacks, public testing::WithParamInterface<std::string>
{
};

// Objects, lights and cameras share one set because a parent is looked up by name among all three.
// A name used twice collapses into one entry, which the caller detects by comparing sizes.
std::set<std::string> ObjectNames(const ScenePack::Scene& pack)
{
    std::set<std::string> names;
    for (const auto& object : pack.geomobject())
        names.insert(object.object().name());
    for (const auto& light : pack.light())
        names.insert(light.object().name());
    for (const auto& camera : pack.camera())
        names.insert(camera.object().name());
    return names;
}

void CheckMesh(const ScenePack::Mesh& mesh, const std::set<std::string>& materials, const std::string& where)
{
    static const std::set<int> kFormats = {0x112, 0x212, 0x252, 0x352};
    EXPECT_TRUE(kFormats.count(mesh.vertexformat())) << where << std::hex << mesh.vertexformat();
    EXPECT_TRUE(materials.count(mesh.materialname())) << where << mesh.materialname();
    EXPECT_GT(mesh.numvertices(), 0) << where;
    // Indices are 16 bits wide and reach vertex 65535 at most.
    EXPECT_LE(mesh.numvertices(), 65536) << where;
    // The vertex size follows from the format code, so a wrong code shows up here as a length that
    // does not fit. The conversion to size_t comes first so that the product is not formed in int.
    EXPECT_EQ(size_t(mesh.numvertices()) * D3DXGetFVFVertexSize(mesh.vertexformat()), mesh.vertices().size())
        << where;
    EXPECT_EQ(size_t(mesh.numindices()) * 2, mesh.indices().size()) << where;
    // The indices form separate triangles of three each.
    EXPECT_EQ(0, mesh.numindices() % 3) << where;
    const std::string& indices = mesh.indices();
    uint16_t largest = 0;
    // Steps over whole 16-bit indices; the i + 1 in the condition keeps a last odd byte from being
    // read as one.
    for (size_t i = 0; i + 1 < indices.size(); i += 2)
        largest = std::max(largest, ReadAt<uint16_t>(indices, i));
    // An index equal to the vertex count would already point past the last vertex. A mesh without
    // indices leaves largest at 0 and passes.
    EXPECT_LT(largest, mesh.numvertices()) << where;
}

void CheckKeys(const ScenePack::ObjectProperties& object)
{
    const auto& keys = object.matrixframe();
    // This ASSERT leaves only the helper, not the test that called it; it guards the access to the
    // first key below.
    ASSERT_GE(keys.size(), 1) << object.name();
    for (int i = 0; i < keys.size(); ++i)
    {
        EXPECT_EQ(16, keys[i].matrix().values_size()) << object.name();
        if (i > 0)
        {
            // Times must rise strictly, as two equal ones would leave a span of no length to blend
            // over.
            EXPECT_LT(keys[i - 1].time(), keys[i].time()) << object.name();
        }
    }
    if (keys.size() == 1)
    {
        // An object with a single key does not move: its key lies at 0 and it carries no animation
        // range.
        EXPECT_EQ(0, keys[0].time()) << object.name();
        EXPECT_FALSE(object.has_animtimestart() || object.has_animtimeend()) << object.name();
    }
    else
    {
        // With several keys, the stored range is exactly the time of the first key to that of the
        // last.
        EXPECT_EQ(keys[0].time(), object.animtimestart()) << object.name();
        EXPECT_EQ(keys[keys.size() - 1].time(), object.animtimeend()) << object.name();
    }
}
// Largest distance, over the keys, between a camera and its "_target" node.
float TargetDistance(const ScenePack::Scene& pack, const ScenePack::ObjectProperties& camera)
{
    const auto target =
        std::find_if(pack.geomobject().begin(), pack.geomobject().end(),
                     [&](const auto& object) { return object.object().name() == camera.name() + "_target"; });
    // With no target node, or one whose key count differs, the result is 0. The caller expects
    // about 10, so such a pair fails there.
    if (target == pack.geomobject().end() || target->object().matrixframe_size() != camera.matrixframe_size())
        return 0;
    float largest = 0;
    for (int key = 0; key < camera.matrixframe_size(); ++key)
    {
        // Element 12 starts the position in the last row of the matrix; the next two are y and z.
        const float* eye = camera.matrixframe(key).matrix().values().data() + 12;
        const float* ahead = target->object().matrixframe(key).matrix().values().data() + 12;
        largest = std::max(largest, std::hypot(eye[0] - ahead[0], eye[1] - ahead[1], eye[2] - ahead[2]));
    }
    return largest;
}
} // namespace

TEST_P(EveryContentPack, RecordsHoldWhatTheReadersRelyOn)
{
    const ScenePack::Scene& pack = Parse(GetParam());
    ASSERT_GT(pack.geomobject_size(), 0);

    std::map<std::string, std::pair<int, int>> images;
    for (const auto& image : pack.textureimage())
    {
        // emplace reports false for a name already present, so duplicates fail here. The sizes are
        // kept for the comparison with the texture maps.
        EXPECT_TRUE(images.emplace(image.name(), ImageSize(image.data())).second) << image.name();
        // A width of 0 means that the data is neither DDS nor PNG.
        EXPECT_NE(0, ImageSize(image.data()).first) << image.name();
    }
    std::set<std::string> materials, namedImages;
    for (const auto& material : pack.material())
    {
        EXPECT_TRUE(materials.insert(material.name()).second) << material.name();
        EXPECT_GE(material.texturemap_size(), 1) << material.name();
        for (const auto& map : material.texturemap())
        {
            // Must hold before texture(0) is read below.
            ASSERT_EQ(1, map.texture_size()) << material.name();
            const auto image = images.find(map.texture(0));
            ASSERT_NE(images.end(), image) << material.name() << " names " << map.texture(0);
            // The map repeats the size of its image, and both must agree with the image's own
            // header.
            EXPECT_EQ(image->second, std::make_pair(map.width(), map.height())) << map.texture(0);
            namedImages.insert(map.texture(0));
        }
    }
    EXPECT_EQ(images.size(), namedImages.size()); // every image is named by some map

    const std::set<std::string> names = ObjectNames(pack);
    // The set is as large as the three lists together only if no name occurs twice, even across
    // kinds.
    EXPECT_EQ(size_t(pack.geomobject_size() + pack.light_size() + pack.camera_size()), names.size());
    for (const auto& object : pack.geomobject())
    {
        const std::string& name = object.object().name();
        CheckKeys(object.object());
        if (object.object().has_parentname())
        {
            // The parent may stand anywhere in the pack, even after its child, so it is looked up
            // in the complete set of names.
            EXPECT_TRUE(names.count(object.object().parentname())) << name;
        }
        for (const auto& frame : object.meshframe())
            for (const auto& mesh : frame.mesh())
                CheckMesh(mesh, materials, name + ": ");
    }
    for (const auto& camera : pack.camera())
    {
        CheckKeys(camera.object());
        EXPECT_EQ(16, camera.projectionmatrix().values_size());
    }
}

// The features of the product's pack that later readers are built against, in both packs.
TEST_P(EveryContentPack, CarriesEveryFeatureOfTheFormat)
{
    const ScenePack::Scene& pack = Parse(GetParam());
    std::set<int> formats;
    std::set<std::string> mapKinds, imageKinds;
    int plainNodes = 0, childrenFirst = 0, billboards = 0, occluders = 0;
    std::set<std::string> seen;
    for (const auto& object : pack.geomobject())
    {
        const ScenePack::ObjectProperties& properties = object.object();
        plainNodes += object.meshframe_size() == 0;
        // Counts objects whose parent has not come up yet in the list. The object's own name is
        // added only further down, so the count depends on the pack's order. At least one such
        // object is required later, which keeps readers from relying on parents coming first.
        childrenFirst += properties.has_parentname() && !seen.count(properties.parentname());
        // rfind with position 0 looks only at the start of the name, so this tests for a prefix.
        billboards += properties.name().rfind("bb_", 0) == 0;
        occluders += properties.name() == "Occluder";
        seen.insert(properties.name());
        for (const auto& frame : object.meshframe())
            for (const auto& mesh : frame.mesh())
                formats.insert(mesh.vertexformat());
    }
    for (const auto& material : pack.material())
    {
        std::string kinds;
        // The kinds are joined in order, giving for example "Diffuse+Light+Bump+". Whole strings
        // are compared later, so a material with EnvAlpha added does not count as the plain Bump
        // one.
        for (const auto& map : material.texturemap())
            kinds += map.typename_() + "+";
        mapKinds.insert(kinds);
    }
    for (const auto& image : pack.textureimage())
        imageKinds.insert(IsDds(image.data()) ? image.data().substr(84, 4) : "PNG");

    // Formats must match exactly, with none missing and none extra, and so must the image kinds
    // below. Of the map combinations only the listed ones are required, and others may occur.
    EXPECT_EQ((std::set<int>{0x112, 0x212, 0x252, 0x352}), formats);
    for (const char* kinds : {"Diffuse+Light+", "DiffuseAlpha+Light+", "Diffuse+Light+Diffuse2+",
                              "Diffuse+Light+Bump+", "Diffuse+Light+Bump+EnvAlpha+"})
        EXPECT_TRUE(mapKinds.count(kinds)) << kinds;
    EXPECT_EQ((std::set<std::string>{"DXT1", "DXT5", "PNG"}), imageKinds);
    // The target nodes, one per camera, could account for no more plain nodes than there are
    // cameras, so a larger count proves that there are others too.
    EXPECT_GT(plainNodes, pack.camera_size());
    EXPECT_GT(childrenFirst, 0);
    EXPECT_GT(billboards, 0);
    EXPECT_EQ(1, occluders);
    ASSERT_GE(pack.light_size(), 1);
    EXPECT_EQ("Sun", pack.light(0).object().name());
    EXPECT_EQ(ScenePack::Light::DIRECTIONAL, pack.light(0).type());
    EXPECT_TRUE(pack.has_environment() && pack.environment().has_ambient());
    EXPECT_TRUE(pack.has_metadata());

    ASSERT_GE(pack.camera_size(), 2);
    for (const auto& camera : pack.camera())
    {
        const ScenePack::ObjectProperties& object = camera.object();
        EXPECT_EQ(0u, object.name().rfind("Camera_", 0));
        EXPECT_EQ(12u, object.name().size()) << object.name(); // "Camera_GG_NN"
        ASSERT_EQ(1000, object.matrixframe_size()) << object.name();
        // 1000 keys leave 999 steps of 33 1/3 ms on average, which makes 33,300 ms.
        EXPECT_EQ(33300, object.animtimeend());
        EXPECT_TRUE(seen.count(object.name() + "_target")) << object.name();
        EXPECT_NEAR(10.0f, TargetDistance(pack, object), 0.01f) << object.name();
    }
}

// A test name may not contain the dot of a file name, so each pack gets a plain word.
INSTANTIATE_TEST_SUITE_P(Tools, EveryContentPack, testing::Values(kTestPack, kForestPack),
                         [](const auto& info) { return info.param == kTestPack ? "TestScene" : "Forest"; });

namespace
{
struct CTextureRelease
{
    // Lets a texture be released on every way out of a test, including an ASSERT. unique_ptr does
    // not call this for null.
    void operator()(IDirect3DTexture9* texture) const { texture->Release(); }
};
using TexturePtr = std::unique_ptr<IDirect3DTexture9, CTextureRelease>;

TexturePtr LoadTexture(IDirect3DDevice9* device, const std::string& data, D3DXIMAGE_INFO& info)
{
    IDirect3DTexture9* texture = nullptr;
    // The mip levels are taken from the file, and with both filters off no level is scaled or
    // generated, so what the texture holds can be compared with the file. The info is filled from
    // the file's header.
    const HRESULT result = D3DXCreateTextureFromFileInMemoryEx(
        device, data.data(), static_cast<UINT>(data.size()), D3DX_DEFAULT, D3DX_DEFAULT, D3DX_FROM_FILE, 0,
        D3DFMT_FROM_FILE, D3DPOOL_MANAGED, D3DX_FILTER_NONE, D3DX_FILTER_NONE, 0, &info, nullptr, &texture);
    return TexturePtr(SUCCEEDED(result) ? texture : nullptr);
}

// The bytes of one mip level as the texture holds them, rows of blocks back to back.
std::string LevelBytes(IDirect3DTexture9* texture, UINT level, UINT rowBytes, UINT rows)
{
    D3DLOCKED_RECT locked;
    // An empty text is returned when the level cannot be locked, which the comparison with the
    // file's bytes then reports.
    if (FAILED(texture->LockRect(level, &locked, nullptr, D3DLOCK_READONLY)))
        return "";
    std::string bytes;
    // The pitch may be larger than a row's own bytes, so rows are copied one at a time and the
    // padding is dropped.
    for (UINT row = 0; row < rows; ++row)
        bytes.append(static_cast<const char*>(locked.pBits) + row * locked.Pitch, rowBytes);
    texture->UnlockRect(level);
    return bytes;
}
// The ARGB texels of a compressed level, decoded by D3DX from memory or from a texture level.
std::vector<uint32_t> DecodedTexels(IDirect3DDevice9* device, const std::string& blocks, UINT pitch,
                                    D3DFORMAT format, const D3DSURFACE_DESC& desc)
{
    IDirect3DSurface9* surface = nullptr;
    std::vector<uint32_t> texels;
    // Failures return an empty list, which LargestChannelDifference counts as a mismatch.
    if (FAILED(device->CreateOffscreenPlainSurface(desc.Width, desc.Height, D3DFMT_A8R8G8B8,
                                                   D3DPOOL_SYSTEMMEM, &surface, nullptr)))
        return texels;
    // The area is given in texels and not in blocks: a 2x1 level still fills a whole 4x4 block, of
    // which only these texels belong to the image.
    const RECT area = {0, 0, LONG(desc.Width), LONG(desc.Height)};
    D3DLOCKED_RECT locked;
    // For a compressed format the pitch is the length of one row of blocks, not of one row of
    // texels.
    if (SUCCEEDED(D3DXLoadSurfaceFromMemory(surface, nullptr, nullptr, blocks.data(), format, pitch, nullptr,
                                            &area, D3DX_FILTER_NONE, 0)) &&
        SUCCEEDED(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY)))
    {
        // Copies only Width texels of each row, leaving out any padding up to the pitch.
        for (UINT y = 0; y < desc.Height; ++y)
        {
            const auto* row =
                reinterpret_cast<const uint32_t*>(static_cast<const char*>(locked.pBits) + y * locked.Pitch);
            texels.insert(texels.end(), row, row + desc.Width);
        }
        surface->UnlockRect();
    }
    surface->Release();
    return texels;
}

std::vector<uint32_t> DecodedTexels(IDirect3DDevice9* device, IDirect3DTexture9* texture, UINT level)
{
    // Overload for a level that is already in a texture, so both sides of the comparison are lists
    // of ARGB texels.
    return ReadTextureLevel(device, texture, level).argb;
}
// Re-encoding a block moves its colours by a few steps of the 5-bit channels (8 levels each).
const int kReencodedTolerance = 24;

// The largest difference of one channel between two texel lists; 256 when their sizes differ.
int LargestChannelDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
{
    // Two channels can differ by 255 at most, so 256 is beyond any tolerance. Empty lists count as
    // different too; otherwise two failed decodings would pass as equal.
    if (a.size() != b.size() || a.empty())
        return 256;
    int largest = 0;
    // Takes the four bytes of a texel one by one: 0xFF102030 against 0xFF182030 gives 8, from the
    // red channel. Alpha is compared as well.
    for (size_t i = 0; i < a.size(); ++i)
        for (int shift = 0; shift < 32; shift += 8)
            largest = std::max(largest, std::abs(int((a[i] >> shift) & 0xFF) - int((b[i] >> shift) & 0xFF)));
    return largest;
}
} // namespace

TEST_F(ContentPacks, DdsImagesLoadWithEveryMipLevelAsWritten)
{
    CTestDevice device;
    ASSERT_TRUE(device.IsValid());
    const ScenePack::Scene& pack = Parse(kTestPack);
    std::set<D3DFORMAT> formats;
    for (const auto& image : pack.textureimage())
    {
        const std::string& data = image.data();
        D3DXIMAGE_INFO info = {};
        TexturePtr texture = LoadTexture(device.Device(), data, info);
        ASSERT_TRUE(texture) << image.name();
        if (!IsDds(data))
        {
            // The comparison of mip levels applies to the DDS images only, so a PNG is done once
            // it has loaded as one.
            EXPECT_EQ(D3DXIFF_PNG, info.ImageFileFormat) << image.name();
            continue;
        }
        const auto [width, height] = ImageSize(data);
        // The chain halves the longer side down to 1: an image of 256x64 has 1 + 8 = 9 levels.
        const UINT levels = 1 + static_cast<UINT>(log2(std::max(width, height)));
        // A block covers 4x4 texels and takes 8 bytes in DXT1, 16 in DXT5.
        const UINT blockBytes = info.Format == D3DFMT_DXT1 ? 8 : 16;
        formats.insert(info.Format);
        EXPECT_EQ(D3DXIFF_DDS, info.ImageFileFormat);
        EXPECT_TRUE(info.Format == D3DFMT_DXT1 || info.Format == D3DFMT_DXT5) << image.name();
        EXPECT_EQ(levels, info.MipLevels) << image.name();
        ASSERT_EQ(levels, texture->GetLevelCount()) << image.name();

        size_t offset = 128; // after the header
        for (UINT level = 0; level < levels; ++level)
        {
            D3DSURFACE_DESC desc;
            ASSERT_EQ(D3D_OK, texture->GetLevelDesc(level, &desc));
            // The shorter side reaches 1 first and stays there: level 7 of a 256x64 image is 2x1,
            // although 64 >> 7 is 0.
            EXPECT_EQ(UINT(std::max(width >> level, 1)), desc.Width) << image.name() << level;
            EXPECT_EQ(UINT(std::max(height >> level, 1)), desc.Height) << image.name() << level;
            // Sizes are rounded up to whole blocks, so a width of 2 still takes one block and a
            // width of 10 takes three.
            const UINT rowBytes = std::max(1u, (desc.Width + 3) / 4) * blockBytes;
            const UINT rows = std::max(1u, (desc.Height + 3) / 4);
            const std::string written = data.substr(offset, rowBytes * rows);
            if (desc.Width >= 4 && desc.Height >= 4)
            {
                EXPECT_TRUE(LevelBytes(texture.get(), level, rowBytes, rows) == written)
                    << image.name() << " level " << level;
            }
            else // Wine's D3DX encodes the blocks of a level under 4x4 afresh, close to the texels
            {
                EXPECT_GE(kReencodedTolerance,
                          LargestChannelDifference(
                              DecodedTexels(device.Device(), written, rowBytes, info.Format, desc),
                              DecodedTexels(device.Device(), texture.get(), level)))
                    << image.name() << " level " << level;
            }
            // Levels follow one another without gaps, so the next one starts where this one's
            // blocks end.
            offset += rowBytes * rows;
        }
        // The levels must use up the data exactly; a missing or an extra level would leave a
        // difference here.
        EXPECT_EQ(data.size(), offset) << image.name();
    }
    // Both formats must have come up, or the loop would have passed without testing one of them.
    EXPECT_EQ((std::set<D3DFORMAT>{D3DFMT_DXT1, D3DFMT_DXT5}), formats);
}

// The dusk sky's own pack: the scene loads it beside the main pack and draws its "Skybox" objects
// with their single image, created at full size.
TEST_F(ContentPacks, SkyboxPackHoldsTheDomeAndItsImageLoads)
{
    CTestDevice device;
    ASSERT_TRUE(device.IsValid());
    const ScenePack::Scene& pack = Parse("Skybox.sss");
    ASSERT_EQ(1, pack.geomobject_size());
    EXPECT_EQ(0u, pack.geomobject(0).object().name().rfind("Skybox", 0));
    ASSERT_EQ(1, pack.material_size());
    ASSERT_EQ(1, pack.textureimage_size());
    const ScenePack::TextureMap& map = pack.material(0).texturemap(0);
    EXPECT_EQ("Diffuse", map.typename_());
    // With one material and one image in the pack, the map has to name that very image.
    EXPECT_EQ(pack.textureimage(0).name(), map.texture(0));
    D3DXIMAGE_INFO info = {};
    TexturePtr texture = LoadTexture(device.Device(), pack.textureimage(0).data(), info);
    ASSERT_TRUE(texture);
    EXPECT_EQ(D3DFMT_DXT1, info.Format);
    // Compares the size stated in the pack with the one D3DX found in the image.
    EXPECT_EQ(UINT(map.width()), info.Width);
    EXPECT_EQ(UINT(map.height()), info.Height);
    // The mip chain has to be complete, down to a level whose longer side is 1.
    EXPECT_EQ(1 + static_cast<UINT>(log2(std::max(info.Width, info.Height))), texture->GetLevelCount());
}

namespace
{
// The glyph records of an "fnt0" file: code, x and y offsets, texture x, y, width, height, advance.
struct CGlyphRecord
{
    uint32_t code;
    int32_t xOffset, yOffset, x, y, width, height, advance;
};
// The glyph table is copied into these records as one block, so their layout must match the file's
// 32 bytes per glyph without padding.
static_assert(sizeof(CGlyphRecord) == 32);

struct CFontFile
{
    const char* name;
    UINT codePage;      // of the glyph codes
    const char* script; // the characters of codes 192 to 255, for the test's name
};

class BitmapFont : public testing::TestWithParam<CFontFile>
{
};
} // namespace

TEST_P(BitmapFont, HeaderGlyphsKerningAndAtlasAgree)
{
    const std::string file = ReadContent(GetParam().name);
    ASSERT_GE(file.size(), 32u) << GetParam().name;
    EXPECT_EQ("fnt00", file.substr(0, 5));
    // The header's 32-bit fields run from offset 8 to 28, so the glyph table begins at 32.
    const int32_t lineHeight = ReadAt<int32_t>(file, 8), textureWidth = ReadAt<int32_t>(file, 12),
                  textureHeight = ReadAt<int32_t>(file, 16), imageSize = ReadAt<int32_t>(file, 20),
                  glyphCount = ReadAt<int32_t>(file, 24), pairCount = ReadAt<int32_t>(file, 28);
    EXPECT_EQ(43, lineHeight);
    EXPECT_EQ(512, textureWidth);
    EXPECT_EQ(512, textureHeight);
    ASSERT_EQ(159, glyphCount);
    // Glyphs take 32 bytes each and kerning pairs 8, with the image after both. For 159 glyphs it
    // starts at 5120 plus 8 for each pair.
    const size_t imageAt = 32 + 32 * size_t(glyphCount) + 8 * size_t(pairCount);
    // The image must end exactly where the file does. The test stops here otherwise, since the
    // reads below rely on these offsets.
    ASSERT_EQ(file.size(), imageAt + imageSize);
    EXPECT_EQ(18 + 512 * 512 * 4, imageSize); // uncompressed 32-bit TGA

    // Codes 32 to 126 and 192 to 255, each glyph inside the texture.
    std::vector<CGlyphRecord> glyphs(glyphCount);
    memcpy(glyphs.data(), file.data() + 32, 32 * glyphs.size());
    std::vector<uint32_t> codes;
    for (const CGlyphRecord& glyph : glyphs)
    {
        codes.push_back(glyph.code);
        // The right and bottom edges are exclusive, so a rectangle may end at 512 but not beyond.
        EXPECT_TRUE(glyph.x >= 0 && glyph.y >= 0 && glyph.x + glyph.width <= 512 &&
                    glyph.y + glyph.height <= 512)
            << glyph.code;
        EXPECT_GT(glyph.advance, 0) << glyph.code;
    }
    std::vector<uint32_t> expected;
    // Steps from 126 straight to 192. That makes 95 + 64 = 159 codes, the glyph count of the
    // header, and the comparison also fixes their rising order.
    for (uint32_t code = 32; code < 256; code += code == 126 ? 66 : 1)
        expected.push_back(code);
    EXPECT_EQ(expected, codes);

    // Kerning pairs are UTF-16 units of characters the font has.
    std::set<wchar_t> characters;
    for (uint32_t code : codes)
    {
        const char byte = static_cast<char>(code);
        wchar_t unit = 0;
        // The font's code page decides which character a code stands for: 192 is U+00C0 in 1252
        // and U+0410 in 1251. The pairs hold UTF-16 units, so the codes must be converted before
        // they can be compared.
        MultiByteToWideChar(GetParam().codePage, 0, &byte, 1, &unit, 1);
        characters.insert(unit);
    }
    // Stays 0 when the font has no pair for A and V, so the check after the loop requires both
    // that the pair exists and that it moves the letters closer together.
    int32_t kernedAV = 0;
    for (int32_t pair = 0; pair < pairCount; ++pair)
    {
        const size_t at = 32 + 32 * size_t(glyphCount) + 8 * size_t(pair);
        // A pair is two 16-bit characters followed by a 32-bit amount, which makes the 8 bytes
        // used for the offsets.
        const wchar_t first = ReadAt<uint16_t>(file, at), second = ReadAt<uint16_t>(file, at + 2);
        EXPECT_TRUE(characters.count(first) && characters.count(second)) << pair;
        // A pair with an amount of 0 would have no effect, so none may be stored.
        EXPECT_NE(0, ReadAt<int32_t>(file, at + 4)) << pair;
        if (first == L'A' && second == L'V')
            kernedAV = ReadAt<int32_t>(file, at + 4);
    }
    EXPECT_LT(kernedAV, 0);

    // The atlas loads, and ink lies only inside the glyph rectangles.
    CTestDevice device;
    ASSERT_TRUE(device.IsValid());
    D3DXIMAGE_INFO info = {};
    TexturePtr texture = LoadTexture(device.Device(), file.substr(imageAt), info);
    ASSERT_TRUE(texture);
    EXPECT_EQ(D3DXIFF_TGA, info.ImageFileFormat);
    EXPECT_EQ(D3DFMT_A8R8G8B8, info.Format);
    EXPECT_EQ(512u, info.Width);
    EXPECT_EQ(512u, info.Height);
    // The atlas is not compressed, so a row here is one row of 512 texels at 4 bytes, not a row of
    // blocks.
    const std::string texels = LevelBytes(texture.get(), 0, 512 * 4, 512);
    ASSERT_EQ(size_t(512 * 512 * 4), texels.size());
    // Holds for each texel the index of the glyph whose rectangle covers it, or -1. Where
    // rectangles overlap, the later glyph takes the texel. The bounds were only checked with
    // EXPECT above, so the writes rely on that check having held.
    std::vector<int> owner(512 * 512, -1);
    for (size_t g = 0; g < glyphs.size(); ++g)
        for (int y = glyphs[g].y; y < glyphs[g].y + glyphs[g].height; ++y)
            for (int x = glyphs[g].x; x < glyphs[g].x + glyphs[g].width; ++x)
                owner[y * 512 + x] = static_cast<int>(g);
    std::vector<int> ink(glyphs.size(), 0);
    int stray = 0;
    // Alpha is the last of a texel's four bytes in memory. The cast matters because a full alpha
    // of 255 may be -1 as a char and would not count as ink.
    for (int i = 0; i < 512 * 512; ++i)
        if (static_cast<uint8_t>(texels[i * 4 + 3]) > 0)
            owner[i] < 0 ? ++stray : ++ink[owner[i]];
    EXPECT_EQ(0, stray);
    // A glyph with an area must show some ink, and one with an empty rectangle must have none.
    // This catches a rectangle that points at a blank part of the atlas.
    for (size_t g = 0; g < glyphs.size(); ++g)
        EXPECT_EQ(glyphs[g].width > 0 && glyphs[g].height > 0, ink[g] > 0) << glyphs[g].code;
}

// The two fonts differ in the code page of their upper codes, and the script names the test in
// place of the file name with its dot.
INSTANTIATE_TEST_SUITE_P(Tools, BitmapFont,
                         testing::Values(CFontFile{"NewFont.fnt", 1252, "Latin"},
                                         CFontFile{"RusFont.fnt", 1251, "Cyrillic"}),
                         [](const auto& info) { return std::string(info.param.script); });
