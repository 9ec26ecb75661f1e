// Scene::ParseScenePack and the storage stream against real files: the edge cases of the format,
// packs refused whole when they fail the full parse, the parse cache, and packs far larger than
// the stream's buffer.
#include "Scene/Scene.h"
#include "Scene/StorageFileInputStream.h"
#include "ScenePackFiles.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>

namespace
{
// Writes packs as real files into a temporary folder and has Scene::ParseScenePack read them back
// through the main storage. SmallPack supplies a valid pack worth 8 progress steps, and the tests
// alter its fields or its bytes before Write stores them. After a parse they compare the returned
// step count, the progress total, the pack kept under the file's name and the log text. The
// StorageStream tests go one layer lower and drive StorageFileInputStream by hand over an opened
// file.
const std::string kPackName = "Pack.sss";

// Sets all four channels, because a colour lacking one makes the pack invalid; BrokenPacks clears
// the green channel to get that refusal.
void SetColour(ScenePack::Color* colour, float r, float g, float b, float a)
{
    colour->set_r(r);
    colour->set_g(g);
    colour->set_b(b);
    colour->set_a(a);
}

// Fills the material so that the pack passes the full parse. The pack owns the returned record,
// which callers may go on editing.
ScenePack::Material* AddMaterial(ScenePack::Scene& pack, const std::string& name)
{
    ScenePack::Material* material = pack.add_material();
    material->set_name(name);
    SetColour(material->mutable_diffuse(), 1, 1, 1, 1);
    SetColour(material->mutable_ambient(), 1, 1, 1, 0);
    SetColour(material->mutable_specular(), 1, 1, 1, 0);
    SetColour(material->mutable_emissive(), 0, 0, 0, 0);
    material->set_power(0);
    material->set_twosided(true);
    return material;
}

ScenePack::Light* AddSun(ScenePack::Scene& pack)
{
    ScenePack::Light* light = pack.add_light();
    light->mutable_object()->set_name("Sun");
    light->set_type(ScenePack::Light::DIRECTIONAL);
    SetColour(light->mutable_diffuse(), 1.0f, 0.6307f, 0.099f, 0);
    SetColour(light->mutable_specular(), 1.0f, 0.6307f, 0.099f, 0);
    SetColour(light->mutable_ambient(), 0, 0, 0, 0);
    return light;
}

// A pack of every record kind: counts 2 images, 1 material, 3 objects, 1 light, 1 camera.
ScenePack::Scene SmallPack()
{
    ScenePack::Scene pack;
    for (const char* name : {"a.dds", "b.png"})
    {
        // The data need not be an image: these tests stop at the parse, which counts the record
        // without decoding it.
        ScenePack::TextureImage* image = pack.add_textureimage();
        image->set_name(name);
        image->set_data(std::string(100, 'x'));
    }
    AddMaterial(pack, "Bark");
    for (const char* name : {"Tree", "Camera_01_01_target", "Dummy_Firefly01"})
        pack.add_geomobject()->mutable_object()->set_name(name);
    AddSun(pack);
    ScenePack::Camera* camera = pack.add_camera();
    camera->mutable_object()->set_name("Camera_01_01");
    // Sixteen zeros have the size of a matrix but are no usable projection, which is enough for a
    // pack that is parsed and not loaded.
    camera->mutable_projectionmatrix()->mutable_values()->Resize(16, 0.0f);
    pack.set_metadata("{}");
    return pack;
}

class ScenePackParse : public testing::Test
{
protected:
    // ASSERT_TRUE needs a function that returns void. When it fails it leaves Write alone, and the
    // calling test runs on.
    void Write(const std::string& bytes, const std::string& name = kPackName)
    {
        ASSERT_TRUE(m_Folder.Write(name, bytes));
    }

    // The order of these members matters. The storage needs the folder's path when it is built,
    // and in reverse order it leaves the main storage before the folder is destroyed.
    CTempFolder m_Folder;
    CScopedDiskStorage m_Storage{m_Folder.Path()};
    Scene m_Scene;
};
} // namespace

TEST_F(ScenePackParse, MissingFileIsZeroStepsSilentlyAndNotCached)
{
    CLogWatch log;
    EXPECT_EQ(0, m_Scene.ParseScenePack("Absent.sss"));
    EXPECT_EQ(nullptr, m_Scene.FindParsedPack("Absent.sss"));
    // A missing file gives the same 0 steps and null pack as a refused one; only the silent log
    // tells them apart.
    EXPECT_EQ("", log.Text());
}

TEST_F(ScenePackParse, CountsImagesMaterialsObjectsCamerasAndLights)
{
    Write(SmallPack().SerializeAsString());
    // Two images, one material, three objects, one camera and one light make 8 steps. The metadata
    // string adds none.
    EXPECT_EQ(2 + 1 + 3 + 1 + 1, m_Scene.ParseScenePack(kPackName));
    EXPECT_EQ(8, m_Scene.GetProgressTotal());
    ASSERT_NE(nullptr, m_Scene.FindParsedPack(kPackName));
    EXPECT_EQ("Sun", m_Scene.FindParsedPack(kPackName)->light(0).object().name());
}

TEST_F(ScenePackParse, PackedAndOneFloatPerFieldMatricesParseAlike)
{
    float values[16];
    // The values run from -3.5 to 11.5 in steps of 1. They all differ and are exact as floats, so
    // a swapped or altered element shows in the byte comparison.
    std::iota(values, values + 16, -3.5f);
    std::string packed(reinterpret_cast<const char*>(values), sizeof(values));
    std::string oneByOne;
    for (float value : values)
        oneByOne += Wire::Varint((1 << 3) | 5) + std::string(reinterpret_cast<const char*>(&value), 4);
    // Each float takes one key byte, (1 << 3) | 5 for field 1 as a 32-bit value, and four data
    // bytes: 16 * 5 = 80.
    ASSERT_EQ(80u, oneByOne.size()); // the product's own packs write them so
    // Scene.geomObject[0].object.matrixFrame[0].matrix in both encodings.
    auto pack = [](const std::string& name, const std::string& matrix)
    {
        // Messages are wrapped from the inside out, because each length prefix needs the finished
        // payload: time and matrix make a frame, name and frame an object, and field 3 of the
        // scene holds the result.
        const std::string frame = Wire::VarintField(1, 0) + Wire::LengthDelimited(2, matrix);
        const std::string object = Wire::LengthDelimited(1, name) + Wire::LengthDelimited(5, frame);
        return Wire::LengthDelimited(3, Wire::LengthDelimited(1, object));
    };
    // Joining two serialized scenes is itself a valid scene: repeated fields are appended, so the
    // parse sees two objects in this order.
    Write(pack("Packed", Wire::LengthDelimited(1, packed)) + pack("OneByOne", oneByOne));

    ASSERT_EQ(2, m_Scene.ParseScenePack(kPackName));
    const ScenePack::Scene& parsed = *m_Scene.FindParsedPack(kPackName);
    for (int object = 0; object < 2; ++object)
    {
        const auto& matrix = parsed.geomobject(object).object().matrixframe(0).matrix().values();
        ASSERT_EQ(16, matrix.size()) << object;
        EXPECT_EQ(0, memcmp(values, matrix.data(), sizeof(values))) << object;
    }
}

TEST_F(ScenePackParse, ParseCacheKeepsOnePackPerNameUntilTheNameIsParsedAgain)
{
    Write(SmallPack().SerializeAsString(), "A.sss");
    Write("", "B.sss");
    m_Scene.ParseScenePack("A.sss");
    const ScenePack::Scene* first = m_Scene.FindParsedPack("A.sss");
    // The empty file is refused, which sets the progress total to 0 but must not touch the pack
    // kept for the other name.
    m_Scene.ParseScenePack("B.sss");
    EXPECT_EQ(first, m_Scene.FindParsedPack("A.sss")); // another name leaves it alone
    EXPECT_EQ(0, m_Scene.GetProgressTotal());          // the total is the last parse's

    ScenePack::Scene changed = SmallPack();
    changed.add_camera()->CopyFrom(changed.camera(0));
    Write(changed.SerializeAsString(), "A.sss");
    // The copied camera adds one step to the 8 of SmallPack.
    EXPECT_EQ(9, m_Scene.ParseScenePack("A.sss"));
    EXPECT_EQ(2, m_Scene.FindParsedPack("A.sss")->camera_size()); // the new parse replaced it
}

// A pack that fails the full parse is refused whole, with a log line saying why; nothing of it
// reaches the cache, and an earlier parse of the same name is dropped with it.
struct CBrokenPack
{
    const char* what;
    std::string bytes;
    const char* logged; // part of the log line that names the fault
};

// Adds the parameter to the plain fixture, so the refused packs use the same folder, storage and
// scene as the other tests.
class ScenePackRefused : public ScenePackParse, public testing::WithParamInterface<CBrokenPack>
{
};

TEST_P(ScenePackRefused, NothingOfItIsCached)
{
    Write(SmallPack().SerializeAsString());
    // The good parse has to be in the cache first; otherwise the null below would not show that a
    // refusal drops it.
    ASSERT_EQ(8, m_Scene.ParseScenePack(kPackName));
    Write(GetParam().bytes);
    CLogWatch log;

    EXPECT_EQ(0, m_Scene.ParseScenePack(kPackName));
    EXPECT_EQ(0, m_Scene.GetProgressTotal());
    EXPECT_EQ(nullptr, m_Scene.FindParsedPack(kPackName));
    EXPECT_NE(std::string::npos, log.Text().find("FAILED to parse scene file: " + kPackName + "\n"));
    EXPECT_NE(std::string::npos, log.Text().find(GetParam().logged)) << log.Text();
}

std::vector<CBrokenPack> BrokenPacks()
{
    ScenePack::Scene nameless = SmallPack();
    // A pack without a required field has to be written with SerializePartialAsString, since the
    // ordinary call insists on a complete message.
    nameless.mutable_material(0)->clear_name();
    ScenePack::Scene colourless = SmallPack();
    colourless.mutable_light(0)->mutable_diffuse()->clear_g();

    // The generated classes cannot write an invalid enum value: light type 3 goes on the wire by hand.
    ScenePack::Scene typeless = SmallPack();
    typeless.mutable_light(0)->clear_type();
    // The parser does not accept 3 as a light type and treats the field as unset, so the refusal
    // speaks of a missing type and not of a wrong value.
    std::string light = typeless.light(0).SerializePartialAsString() + Wire::VarintField(2, 3);
    // The light is removed from the message and appended as raw bytes under field 4, so the pack
    // still holds one light, at index 0.
    typeless.clear_light();
    const std::string withType3 = typeless.SerializeAsString() + Wire::LengthDelimited(4, light);

    const std::string whole = SmallPack().SerializeAsString();
    // Two rows need explaining. The byte 0x80 has its continuation bit set, so a key starts and
    // the file ends before its next byte. An empty file would decode as a scene without records,
    // as no field of the scene itself is required, so it has its own refusal.
    return {
        {"MissingMaterialName", nameless.SerializePartialAsString(),
         "required fields missing: material[0].name"},
        {"MissingColourChannel", colourless.SerializePartialAsString(), "light[0].diffuse.g"},
        {"LightTypeThree", withType3, "required fields missing: light[0].type"},
        {"EndsInsideAField", whole.substr(0, whole.size() - 5), "end inside a field"},
        {"EndsInsideAKey", whole + "\x80", "end inside a field"},
        {"EmptyFile", "", "Scene pack refused: the file is empty\n"},
    };
}

// The what text becomes part of the test's name, so it may hold only letters and digits and has to
// be unique in the list.
INSTANTIATE_TEST_SUITE_P(Broken, ScenePackRefused, testing::ValuesIn(BrokenPacks()),
                         [](const auto& info) { return std::string(info.param.what); });

// The refusal names the first byte of the record where the damage is, also past the stream's
// buffer: a bad key between records, a record whose inside is damaged, a record cut short.
TEST_F(ScenePackParse, RefusalNamesWhereTheDamageIs)
{
    const std::string whole = SmallPack().SerializeAsString();
    ScenePack::Scene large = SmallPack();
    // One image larger than the stream's buffer pushes the damage behind it past the first fill,
    // so the reported offset has to count earlier buffers too.
    large.mutable_textureimage(0)->set_data(std::string(StorageFileInputStream::kBufferSize + 12345, 'y'));
    const std::string big = large.SerializeAsString();
    // The byte 0x0f is the key (1 << 3) | 7, and wire type 7 does not exist. The record's own key
    // and length are intact, so only its inside is damaged.
    const std::string badMaterial = Wire::LengthDelimited(2, "\x0f");
    // The whole record has 9 bytes: key, length 7 and a 7-byte name field. Five of them are kept,
    // so the length promises more than the file holds.
    const std::string cutImage = Wire::LengthDelimited(1, Wire::LengthDelimited(1, "a.dds")).substr(0, 5);
    const struct
    {
        std::string bytes;
        size_t damagedAt;
    } kCases[] = {
        {big + "\x0f" + whole, big.size()},
        {whole + badMaterial + whole, whole.size()},
        {big + cutImage, big.size()},
    };
    for (const auto& damaged : kCases)
    {
        Write(damaged.bytes);
        CLogWatch log;
        EXPECT_EQ(0, m_Scene.ParseScenePack(kPackName));
        // The offset is that of the record's first byte: in the second case the bad byte lies two
        // bytes further on. The closing bracket in the text keeps a longer file size from
        // matching.
        const std::string where = "stopped in the record at byte " + std::to_string(damaged.damagedAt) + " of " +
                                  std::to_string(damaged.bytes.size()) + ")";
        EXPECT_NE(std::string::npos, log.Text().find(where)) << where << "\n" << log.Text();
    }
}

namespace
{
// Bytes of image i: a pattern that shows a shifted or repeated buffer.
std::string PatternBytes(size_t size, int image)
{
    std::string bytes(size, '\0');
    // i * 131 alone repeats every 256 bytes, so a buffer handed out twice would look right. Adding
    // i >> 20 changes the pattern with each MiB: bytes 10 MiB apart differ by 10. The image number
    // shifts it once more, so swapped images show too.
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + image * 17 + (i >> 20)) & 0xFF);
    return bytes;
}
} // namespace

// Packs larger than the stream's 10 MiB buffer and than 64 MiB, with blobs and many small
// matrix fields across buffer boundaries.
TEST_F(ScenePackParse, PacksFarLargerThanTheBufferParseWhole)
{
    // Three images of 4 MiB make 12 MiB, just over one buffer; three of 23 MiB make 69 MiB.
    for (const size_t imageBytes : {size_t(4) << 20, size_t(23) << 20})
    {
        ScenePack::Scene pack = SmallPack();
        pack.clear_textureimage();
        for (int image = 0; image < 3; ++image)
        {
            ScenePack::TextureImage* record = pack.add_textureimage();
            record->set_name("Image_" + std::to_string(image) + ".dds");
            record->set_data(PatternBytes(imageBytes, image));
        }
        ScenePack::ObjectProperties* tree = pack.mutable_geomobject(0)->mutable_object();
        // The 20000 frames with 16 floats each put many short fields in the pack. They belong to
        // one object, so the step count below does not change.
        for (int key = 0; key < 20000; ++key)
        {
            ScenePack::MatrixFrame* frame = tree->add_matrixframe();
            frame->set_time(key * 100 / 3);
            frame->mutable_matrix()->mutable_values()->Resize(16, static_cast<float>(key));
        }
        const std::string bytes = pack.SerializeAsString();
        ASSERT_GT(bytes.size(), imageBytes * 3);
        Write(bytes);

        EXPECT_EQ(3 + 1 + 3 + 1 + 1, m_Scene.ParseScenePack(kPackName)) << bytes.size();
        const ScenePack::Scene* parsed = m_Scene.FindParsedPack(kPackName);
        ASSERT_NE(nullptr, parsed);
        // Serializing the parsed pack again must give the file's exact bytes, which covers the
        // blobs and the small fields in one comparison.
        EXPECT_EQ(bytes, parsed->SerializeAsString()) << bytes.size();
    }
}

namespace
{
// The stream over a file of the given bytes in the test's folder.
class StorageStream : public ScenePackParse
{
protected:
    // The file stays open until TearDown, which closes the one in m_File, so a test may call this
    // once.
    Storage::IStorageFile* Open(const std::string& bytes)
    {
        Write(bytes);
        m_File = Storage::CMainStorage::GetInstance()->OpenFile(kPackName);
        return m_File;
    }
    // Closing here also covers tests that stop at a failed assertion, and it happens before the
    // fixture's storage and folder are destroyed.
    void TearDown() override
    {
        if (m_File)
            Storage::CMainStorage::GetInstance()->CloseFile(m_File);
    }

    Storage::IStorageFile* m_File = nullptr;
};

// Copies the chunk, because the stream may reuse its buffer on the next call. The marker keeps the
// end apart from a chunk without bytes.
std::string NextChunk(StorageFileInputStream& stream)
{
    const void* data = nullptr;
    int size = 0;
    if (!stream.Next(&data, &size))
        return "<end>";
    return std::string(static_cast<const char*>(data), size);
}
} // namespace

TEST_F(StorageStream, BackedUpBytesComeAgainAndSkipStopsAtTheEnd)
{
    Storage::IStorageFile* file = Open("0123456789");
    ASSERT_NE(nullptr, file);
    StorageFileInputStream stream(file);

    EXPECT_EQ("0123456789", NextChunk(stream));
    stream.BackUp(6);
    EXPECT_EQ(4, stream.ByteCount());
    // The stream stands at 4 after the step back, and skipping 2 leads to 6, so the next chunk
    // starts with "6".
    EXPECT_TRUE(stream.Skip(2));
    EXPECT_EQ("6789", NextChunk(stream));
    EXPECT_EQ("<end>", NextChunk(stream));
    EXPECT_EQ(10, stream.ByteCount());

    stream.BackUp(4);
    EXPECT_TRUE(stream.Skip(4)); // exactly to the end
    EXPECT_EQ("<end>", NextChunk(stream));
    stream.BackUp(3);
    // From byte 7 only 3 bytes are left. Skipping 5 fails, but the position still moves to 10 and
    // not to 12.
    EXPECT_FALSE(stream.Skip(5)); // past the end: stops there
    EXPECT_EQ(10, stream.ByteCount());
    EXPECT_EQ("<end>", NextChunk(stream));
}

TEST_F(StorageStream, HandsOutAtMostTheAlignedBufferAtATime)
{
    // The extra 1000 bytes do not fit into the first chunk and have to come as a second, shorter
    // one.
    const std::string bytes = PatternBytes(StorageFileInputStream::kBufferSize + 1000, 1);
    Storage::IStorageFile* file = Open(bytes);
    ASSERT_NE(nullptr, file);
    StorageFileInputStream stream(file);

    const void* data = nullptr;
    int size = 0;
    ASSERT_TRUE(stream.Next(&data, &size));
    EXPECT_EQ(StorageFileInputStream::kBufferSize, size);
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(data) % 32);
    // Comparing inside EXPECT_TRUE keeps a failure from printing megabytes of binary data.
    EXPECT_TRUE(bytes.compare(0, size, static_cast<const char*>(data), size) == 0);
    EXPECT_EQ(bytes.substr(StorageFileInputStream::kBufferSize), NextChunk(stream));
}
