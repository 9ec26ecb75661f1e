#include "Scene/Scene.h"

#include "Scene/StorageFileInputStream.h"
#include "Utils/Log.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/wire_format_lite.h>

namespace
{
int32_t CountLoadingSteps(const ScenePack::Scene& pack)
{
    return pack.textureimage_size() + pack.material_size() + pack.geomobject_size() + pack.camera_size() +
           pack.light_size();
}

// Where a pack that failed the full parse is damaged: the first byte of the first top-level
// record that does not parse on its own, or whose key or length is damaged. The full parse takes
// the stream in whole buffers, so its own position says only how much it took.
int FindDamagedRecord(Storage::IStorageFile* file)
{
    using google::protobuf::internal::WireFormatLite;
    file->Seek(0);
    StorageFileInputStream stream(file);
    google::protobuf::io::CodedInputStream input(&stream);
    input.SetTotalBytesLimit(Scene::kPackBytesLimit);
    std::string payload;
    for (;;)
    {
        const int start = input.CurrentPosition();
        const uint32_t key = input.ReadTag();
        if (key == 0)
            return start;
        if (WireFormatLite::GetTagWireType(key) != WireFormatLite::WIRETYPE_LENGTH_DELIMITED)
        {
            if (!WireFormatLite::SkipField(&input, key))
                return start;
            continue;
        }
        uint32_t length = 0;
        if (!input.ReadVarint32(&length) || !input.ReadString(&payload, static_cast<int>(length)))
            return start;
        std::string record;
        {
            google::protobuf::io::StringOutputStream output(&record);
            google::protobuf::io::CodedOutputStream coded(&output);
            coded.WriteTag(key);
            coded.WriteVarint32(length);
            coded.WriteString(payload);
        }
        ScenePack::Scene alone;
        if (!alone.ParsePartialFromString(record))
            return start;
    }
}

// The full parse of a pack. A pack that fails it is refused whole: its records would reach the
// readers with fields missing (the parse stops at an arbitrary byte), and references between
// records (maps to images, meshes to materials, children to parents) would dangle.
bool ReadScenePack(Storage::IStorageFile* file, const std::string& fileName, ScenePack::Scene& pack)
{
    StorageFileInputStream stream(file);
    google::protobuf::io::CodedInputStream input(&stream);
    input.SetTotalBytesLimit(Scene::kPackBytesLimit);
    if (!pack.ParsePartialFromCodedStream(&input) || !input.ConsumedEntireMessage())
    {
        CLog::Print(&g_MainLog, "FAILED to parse scene file: %s\n", fileName.c_str());
        CLog::Print(&g_MainLog,
                    "Scene pack refused: its bytes are damaged, end inside a field or pass the limit of %d "
                    "bytes (stopped in the record at byte %d of %u)\n",
                    Scene::kPackBytesLimit, FindDamagedRecord(file), file->GetSize());
        return false;
    }
    if (!pack.IsInitialized())
    {
        CLog::Print(&g_MainLog, "FAILED to parse scene file: %s\n", fileName.c_str());
        CLog::Print(&g_MainLog, "Scene pack refused: required fields missing: %s\n",
                    pack.InitializationErrorString().c_str());
        return false;
    }
    return true;
}
} // namespace

int32_t Scene::ParseScenePack(const std::string& fileName)
{
    m_ProgressTotal = 0;
    Storage::CMainStorage* storage = Storage::CMainStorage::GetInstance();
    Storage::IStorageFile* file = storage->OpenFile(fileName);
    if (!file)
        return 0;
    auto pack = std::make_unique<ScenePack::Scene>();
    const bool parsed = ReadScenePack(file, fileName, *pack);
    storage->CloseFile(file);
    if (!parsed)
    {
        // The cache answers for the file as it is now: an earlier parse of it is gone too.
        m_ParsedPacks.erase(fileName);
        return 0;
    }
    m_ProgressTotal = CountLoadingSteps(*pack);
    m_ParsedPacks[fileName] = std::move(pack);
    return m_ProgressTotal;
}

const ScenePack::Scene* Scene::FindParsedPack(const std::string& fileName) const
{
    const auto entry = m_ParsedPacks.find(fileName);
    return entry == m_ParsedPacks.end() ? nullptr : entry->second.get();
}
