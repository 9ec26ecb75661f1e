// The floor of a scene's memory: a program of its own (floor/GeometryFloor) holding, on a device
// like the benchmarks', managed textures of the sizes and formats of the scene's and vertex and
// index buffers of the sizes of the buffer pools', each drawn from once. Its peak working set is
// the least that a scene of those textures and buffers costs under the same Wine and device.
#pragma once

#include "BenchSupport.h"
#include "ChildProcess.h"
#include "Graphics/BufferManager.h"
#include "Scene/Scene.h"

#include <fstream>
#include <sstream>
#include <string>

namespace Bench
{
// One line a resource: "texture width height levels format", "vertices bytes usage fvf" or
// "indices bytes usage format".
inline void DescribeGeometry(const Scene& scene, std::ostream& out)
{
    for (const auto& [key, texture] : scene.GetTextures())
    {
        D3DSURFACE_DESC desc = {};
        if (texture && SUCCEEDED(texture->GetLevelDesc(0, &desc)))
            out << "texture " << desc.Width << ' ' << desc.Height << ' ' << texture->GetLevelCount() << ' '
                << unsigned(desc.Format) << '\n';
    }
    for (const auto& entry : GetVertexManager().Entries())
        if (entry->buffer)
            out << "vertices " << entry->allocatedBytes << ' ' << entry->usage << ' ' << entry->key << '\n';
    for (const auto& entry : GetIndexManager().Entries())
        if (entry->buffer)
            out << "indices " << entry->allocatedBytes << ' ' << entry->usage << ' ' << unsigned(entry->key) << '\n';
}

// The floor program's peak working set in MB for the scene's textures and the pools' buffers as
// they are now; negative when it did not measure.
inline double GeometryFloorMegabytes(const Scene& scene)
{
    const std::string description = "geometry-floor.txt", output = "geometry-floor-output.txt";
    {
        std::ofstream out(description);
        DescribeGeometry(scene, out);
    }
    const std::wstring program = WindowsPath(DUSKMERE_GEOMETRY_FLOOR);
    const std::string commandLine = "\"" + std::string(program.begin(), program.end()) + "\" " + description;
    const DWORD exitCode = RunProgramWithOutput(commandLine, output, 120000);
    std::ifstream in(output);
    std::string word;
    double peak = -1;
    while (in >> word)
        if (word == "peak" && in >> peak)
            break;
    printf("the geometry floor program ended with %lu, peak %.1f MB\n", static_cast<unsigned long>(exitCode), peak);
    return exitCode == 0 ? peak : -1;
}
} // namespace Bench
