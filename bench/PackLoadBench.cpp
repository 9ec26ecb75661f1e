// Load time of the scene packs the tools made: the full parse against a plain read of the same
// bytes through the same storage (the baseline), for the forest pack and, when it was made
// (cmake --build build/win64 --target ContentOriginalScale), the pack at the original size.
#include "BenchSupport.h"
#include "Scene/Scene.h"
#include "Utils/DiskStorage.h"

#include <cstdio>
#include <string>
#include <vector>

namespace
{
const char* const kPacks[] = {"Duskmere.SSS", "DuskmereOriginalScale.SSS"};

// Every byte of the file through the main storage, as the parse's stream reads it.
size_t ReadWhole(const std::string& name)
{
    Storage::CMainStorage* storage = Storage::CMainStorage::GetInstance();
    Storage::IStorageFile* file = storage->OpenFile(name);
    if (!file)
        return 0;
    std::vector<char> buffer(file->GetSize());
    const size_t read = file->Read(buffer.data(), file->GetSize());
    storage->CloseFile(file);
    return read;
}

bool Measure(const std::string& name, int runs)
{
    if (!ReadWhole(name))
    {
        printf("%s: not made\n", name.c_str());
        return true;
    }
    Scene scene;
    int32_t steps = 0;
    const double readMs = Bench::MedianMilliseconds(runs, [&] { ReadWhole(name); });
    const double parseMs = Bench::MedianMilliseconds(runs, [&] { steps = scene.ParseScenePack(name); });
    const ScenePack::Scene* pack = scene.FindParsedPack(name);
    if (!pack)
    {
        printf("%s: FAILED to parse\n", name.c_str());
        return false;
    }
    printf("%s: %zu bytes, %d images, %d materials, %d objects, %d lights, %d cameras, %d steps\n",
           name.c_str(), pack->ByteSizeLong(), pack->textureimage_size(), pack->material_size(),
           pack->geomobject_size(), pack->light_size(), pack->camera_size(), steps);
    printf("%s: read %.1f ms, parse %.1f ms, parse / read %.2f (median of %d)\n", name.c_str(), readMs,
           parseMs, parseMs / readMs, runs);
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    Storage::CDiskStorage content(DUSKMERE_CONTENT_DIR);
    Storage::CMainStorage::GetInstance()->AddStorage(&content, true);
    bool measured = true;
    for (const char* name : kPacks)
        measured = Measure(name, Bench::Runs(argc, argv)) && measured;
    Storage::CMainStorage::GetInstance()->RemoveStorage(&content);
    return measured ? 0 : 1;
}
