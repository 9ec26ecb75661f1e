#include "Scene/Scene.h"

#include "Scene/StorageFileInputStream.h"
#include "Utils/Log.h"

#include <google/protobuf/io/coded_stream.h>

namespace
{
int32_t CountLoadingSteps(const ScenePack::Scene& pack)
{
    return pack.textureimage_size() + pack.material_size() + pack.geomobject_size() + pack.camera_size() +
           pack.light_size();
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
                    "bytes (stopped after %lld of %u bytes)\n",
                    Scene::kPackBytesLimit, static_cast<long long>(stream.ByteCount()), file->GetSize());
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
