// Load time of the scene packs the tools made: the engine's parse through the main storage
// against a plain whole-file read plus one ParseFromArray of the same bytes (the baseline), for
// the forest pack and, when it was made (cmake --build build/win64 --target ContentOriginalScale),
// the pack at the original size; and the peak working set against the pack's size. The packs
// are measured smallest first, so that each peak is the one its own parse reached.
#include "BenchSupport.h"
#include "Scene/Scene.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace
{
struct CPack
{
    const char* file;
    const char* group;
    const char* whyMissing;
};
const CPack kPacks[] = {
    {"Duskmere.SSS", "Pack load (forest)", "the pack is missing"},
    {"DuskmereOriginalScale.SSS", "Pack load (full size)", "not made (a normal run of scripts/bench makes it)"}};

std::string ContentPath(const char* file)
{
    return std::string(DUSKMERE_CONTENT_DIR) + "\\" + file;
}

// The whole file in one read; empty when it cannot be read.
std::vector<char> ReadWholeFile(const std::string& path)
{
    std::vector<char> bytes;
    FILE* file = fopen(path.c_str(), "rb");
    if (!file)
        return bytes;
    if (fseek(file, 0, SEEK_END) == 0)
    {
        bytes.resize(size_t(ftell(file)));
        fseek(file, 0, SEEK_SET);
        if (fread(bytes.data(), 1, bytes.size(), file) != bytes.size())
            bytes.clear();
    }
    fclose(file);
    return bytes;
}

// The baseline: read and parse with nothing in between; false when the bytes do not parse.
bool PlainParse(const std::string& path)
{
    const std::vector<char> bytes = ReadWholeFile(path);
    auto pack = std::make_unique<ScenePack::Scene>();
    return !bytes.empty() && pack->ParseFromArray(bytes.data(), int(bytes.size()));
}

void Measure(const CPack& pack)
{
    const std::string path = ContentPath(pack.file);
    const double megabytes = double(ReadWholeFile(path).size()) / (1024.0 * 1024.0); // also warms the file cache
    if (megabytes == 0)
    {
        Bench::Skip(pack.group, pack.whyMissing);
        return;
    }
    double parseMs = 0, peak = 0;
    {
        Scene scene;
        const double start = Bench::NowMilliseconds();
        const int32_t steps = scene.ParseScenePack(pack.file);
        parseMs = Bench::NowMilliseconds() - start;
        peak = Bench::PeakWorkingSetMegabytes();
        const ScenePack::Scene* parsed = scene.FindParsedPack(pack.file);
        if (!parsed)
        {
            Bench::Skip(pack.group, "the engine did not parse the pack (see the log)");
            return;
        }
        printf("%s: %.1f MB, %d images, %d materials, %d objects, %d lights, %d cameras, %d steps\n", pack.file,
               megabytes, parsed->textureimage_size(), parsed->material_size(), parsed->geomobject_size(),
               parsed->light_size(), parsed->camera_size(), steps);
    }
    const double start = Bench::NowMilliseconds();
    const bool parsed = PlainParse(path);
    const double plainMs = Bench::NowMilliseconds() - start;
    if (!parsed)
        printf("%s: the plain parse failed\n", pack.file);
    Bench::Figure(pack.group, "ParseScenePack", "ms", parseMs, "read + ParseFromArray", plainMs);
    Bench::Figure(pack.group, "peak working set", "MB", peak, "pack size", megabytes);
}
} // namespace

int main()
{
    setvbuf(stdout, nullptr, _IONBF, 0);
    const Bench::CContentStorage content;
    for (const CPack& pack : kPacks)
        Measure(pack);
    return 0;
}
