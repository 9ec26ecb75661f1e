// The forest through the engine on a real device, at its first camera with the clock standing
// still: the scene load in its parts up to the first drawn frame (each part against the whole)
// with the peak working set; the frame cost of Scene::Update against a bare loop that makes
// the same device calls (captured from one engine frame: the same buffers, textures, states
// and draws, in the same order) with nothing in between, both presenting to one back buffer;
// the draw and state calls of a frame; and the share of state calls that the state cache drops
// over 100 frames, counted through the recording device. --quick draws fewer frames.
#include "BenchSupport.h"
#include "Graphics/StateManager.h"
#include "RecordingDevice.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Scene.h"
#include "TestDevice.h"

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace
{
const char* const kPack = "Duskmere.SSS";
const UINT kWidth = 1280, kHeight = 720;
const char* const kStateKinds[] = {"SetRenderState", "SetTextureStageState", "SetSamplerState"};

// When each loading step was done.
class CStepClock : public Scene::CLoadingProgressHandler
{
public:
    int32_t OnLoadingProgress(int32_t, int32_t) override
    {
        m_Times.push_back(Bench::NowMilliseconds());
        return 0;
    }
    // The end of the first steps steps; start when there were none.
    double After(size_t steps, double start) const { return steps == 0 ? start : m_Times.at(steps - 1); }

    std::vector<double> m_Times;
};

// One presented frame of what draw sends.
void DrawFrame(IDirect3DDevice9* device, const std::function<void()>& draw)
{
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF203040, 1.0f, 0);
    device->BeginScene();
    draw();
    device->EndScene();
    device->Present(nullptr, nullptr, nullptr, nullptr);
}

struct CFrameTimes
{
    double frameMs = 0;  // the whole presented frame
    double submitMs = 0; // the drawing calls only, before the device finishes their work
};

// Milliseconds per frame over frames frames, after two unmeasured ones.
CFrameTimes MeasureFrameTimes(IDirect3DDevice9* device, int frames, const std::function<void()>& draw)
{
    DrawFrame(device, draw);
    DrawFrame(device, draw);
    CFrameTimes times;
    const auto timedDraw = [&] {
        const double start = Bench::NowMilliseconds();
        draw();
        times.submitMs += Bench::NowMilliseconds() - start;
    };
    const double start = Bench::NowMilliseconds();
    for (int frame = 0; frame < frames; ++frame)
        DrawFrame(device, timedDraw);
    times.frameMs = (Bench::NowMilliseconds() - start) / frames;
    times.submitMs /= frames;
    return times;
}

// The lights talk to the scene's device directly, not through the state cache.
void PointLightsAt(Scene& scene, IDirect3DDevice9* device)
{
    for (Light* light : scene.GetLights())
        light->m_Device = device;
}

unsigned StateCalls(const CRecordingDevice& recorder)
{
    unsigned calls = 0;
    for (const char* kind : kStateKinds)
        calls += recorder.Count(kind);
    return calls;
}

unsigned DrawCalls(const CRecordingDevice& recorder)
{
    return recorder.Count("DrawIndexedPrimitive") + recorder.Count("DrawPrimitive");
}

size_t MeshCount(const Scene& scene)
{
    size_t meshes = 0;
    for (const auto& [name, object] : scene.GetObjects())
        if (object->GetType() == kGeometryKind)
            meshes += static_cast<GeomObject*>(object)->GetMeshes().size();
    return meshes;
}

bool LoadScene(Scene& scene, IDirect3DDevice9* device, const std::function<void()>& drawScene)
{
    const char* const group = "Scene load (forest)";
    const double start = Bench::NowMilliseconds();
    if (scene.ParseScenePack(kPack) == 0)
    {
        Bench::Skip(group, "the forest pack is missing or does not parse");
        return false;
    }
    const double parsed = Bench::NowMilliseconds();
    const ScenePack::Scene& pack = *scene.FindParsedPack(kPack);
    const size_t materialsEnd = size_t(pack.textureimage_size() + pack.material_size());
    const size_t geometryEnd = materialsEnd + size_t(pack.light_size() + pack.geomobject_size());
    const double packMegabytes = double(pack.ByteSizeLong()) / (1024.0 * 1024.0);
    CStepClock steps;
    scene.LoadSceneFile(kPack, &steps); // frees the parsed pack
    if (scene.m_CurrentCamera)
    {
        scene.m_CurrentCamera->aspect = float(kWidth) / float(kHeight);
        scene.m_CurrentCamera->UpdateProjection();
    }
    const double built = Bench::NowMilliseconds();
    DrawFrame(device, drawScene);
    const double drawn = Bench::NowMilliseconds();

    const double total = drawn - start;
    const double texturesEnd = steps.After(materialsEnd, parsed), buffersEnd = steps.After(geometryEnd, texturesEnd);
    Bench::Figure(group, "parse", "ms", parsed - start, "whole load", total);
    Bench::Figure(group, "textures (images, materials)", "ms", texturesEnd - parsed, "whole load", total);
    Bench::Figure(group, "buffers (lights, geometry)", "ms", buffersEnd - texturesEnd, "whole load", total);
    Bench::Figure(group, "scene set-up (cameras, links)", "ms", built - buffersEnd, "whole load", total);
    Bench::Figure(group, "first frame", "ms", drawn - built, "whole load", total);
    Bench::Figure(group, "peak working set", "MB", Bench::PeakWorkingSetMegabytes(), "pack size", packMegabytes);
    Bench::Skip("Scene load: effects", "the forest's materials draw with the fixed-function pass; no effect loads yet");
    return true;
}

// One engine frame's device calls, for the bare loop; the calls of each kind are logged, so that
// what the loop leaves out (reads) shows.
std::vector<CRecordingDevice::DeviceCall> CaptureFrame(CRecordingDevice& recorder, Scene& scene)
{
    std::vector<CRecordingDevice::DeviceCall> calls;
    recorder.Forget();
    recorder.m_Capture = &calls;
    scene.Update();
    recorder.m_Capture = nullptr;
    std::map<std::string, unsigned> kinds;
    for (const auto& [kind, argument] : recorder.Calls())
        ++kinds[kind];
    printf("one frame: %zu device calls kept for the bare loop, of %zu:", calls.size(), recorder.Calls().size());
    for (const auto& [kind, count] : kinds)
        printf(" %s %u", kind.c_str(), count);
    printf("\n");
    return calls;
}

void MeasureFrames(Scene& scene, CTestDevice& testDevice, bool quick)
{
    IDirect3DDevice9* device = testDevice.Device();
    CStateManager* states = CStateManager::Instance();
    CRecordingDevice recorder(device);
    const auto drawScene = [&] { scene.Update(); };

    states->SetDevice(&recorder);
    PointLightsAt(scene, &recorder);
    DrawFrame(device, drawScene); // sends what the fresh table lacks
    std::vector<CRecordingDevice::DeviceCall> frame = CaptureFrame(recorder, scene);
    const unsigned draws = DrawCalls(recorder), sent = StateCalls(recorder);

    // The state cache over 100 frames (CI's quick run: 10; at a standing clock every frame makes
    // the same calls).
    recorder.Forget();
    const uint64_t droppedBefore = states->GetDroppedCalls();
    const int cacheFrames = quick ? 10 : 100;
    for (int i = 0; i < cacheFrames; ++i)
        DrawFrame(device, drawScene);
    const double dropped = double(states->GetDroppedCalls() - droppedBefore);
    const double asked = dropped + StateCalls(recorder);
    const std::string cacheGroup = "State cache (" + std::to_string(cacheFrames) + " frames)";
    Bench::Figure(cacheGroup.c_str(), "state calls dropped", "calls", dropped, "state calls made", asked);

    // The frame cost, with no recording in between.
    states->SetDevice(device);
    PointLightsAt(scene, device);
    const int frames = quick ? 5 : 20;
    const CFrameTimes engine = MeasureFrameTimes(device, frames, drawScene);
    const CFrameTimes bare = MeasureFrameTimes(device, frames, [&] {
        for (const CRecordingDevice::DeviceCall& call : frame)
            call(device);
    });
    const char* const group = "Frame cost (forest, 1280x720)";
    Bench::Figure(group, "frame with Scene::Update", "ms", engine.frameMs, "bare Direct3D 9 loop", bare.frameMs);
    Bench::Figure(group, "Scene::Update's calls", "ms", engine.submitMs, "bare loop's calls", bare.submitMs);
    Bench::Figure(group, "draw calls per frame", "calls", draws, "meshes in the scene", double(MeshCount(scene)));
    Bench::Figure(group, "state calls sent per frame", "calls", sent, "state calls made", asked / cacheFrames);
    Bench::Figure(group, "state calls dropped per frame", "calls", dropped / cacheFrames, "state calls made",
                  asked / cacheFrames);
}
} // namespace

int main(int argc, char** argv)
{
    setvbuf(stdout, nullptr, _IONBF, 0);
    CTestDevice testDevice(kWidth, kHeight);
    if (!testDevice.IsValid())
    {
        Bench::Skip("Scene load (forest)", "no Direct3D device");
        return 0;
    }
    const Bench::CContentStorage content;
    CStateManager::Instance()->SetDevice(testDevice.Device());
    {
        Scene scene(testDevice.Device());
        const auto drawScene = [&] { scene.Update(); };
        if (LoadScene(scene, testDevice.Device(), drawScene))
            MeasureFrames(scene, testDevice, Bench::IsQuick(argc, argv));
    }
    CStateManager::Instance()->ReleaseDeviceObjects();
    return 0;
}
