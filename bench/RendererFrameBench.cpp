// The renderer's own frame on the forest: the scene application started as the renderer starts
// it (full screen at the desktop's size, the renderer's resources and the files beside it), its
// clock standing at a fixed time after the start-up fade, each frame the run loop's (the frame
// move and drawing of CheckDeviceAndRender, then PresentFrame). Against it, the bare Direct3D 9
// loop: the device calls of one such frame, captured by the tests' recording device, made again
// on the same device in the same order with nothing in between. The two kinds of frame take
// turns and each figure is the median of its kind, so that the machine's load weighs on both
// alike. Also the first frame after the loading screen against the median steady frame, the draw
// and state calls of a frame (and per draw) and the share of state calls the state cache drops
// over 100 frames.
// --quick draws fewer frames.
#include "BenchSupport.h"
#include "Duskmere.h"
#include "GeometryFloor.h"
#include "Graphics/StateManager.h"
#include "PinnedGraphicsQuality.h"
#include "RecordingDirect3D.h"
#include "Scene/GeomObject.h"
#include "Utils/LanguageTable.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace
{
// One quality on every machine, the renderer tests' own: the default follows the device.
const CPinnedGraphicsQuality g_Quality;
// Scene seconds of the standing clock: the start-up fade is over.
const float kSceneSeconds = 10.0f;
const char* const kStateKinds[] = {"SetRenderState", "SetTextureStageState", "SetSamplerState"};
const char* const kDrawKinds[] = {"DrawIndexedPrimitive", "DrawPrimitive", "DrawIndexedPrimitiveUP",
                                  "DrawPrimitiveUP"};

CRecordingDirect3D* g_Direct3D = nullptr;

IDirect3D9* WINAPI HandOutRecordingDirect3D(UINT)
{
    return g_Direct3D;
}

template <size_t N> unsigned CallsOf(const CRecordingDevice& recorder, const char* const (&kinds)[N])
{
    unsigned calls = 0;
    for (const char* kind : kinds)
        calls += recorder.Count(kind);
    return calls;
}

size_t MeshCount(const Scene& scene)
{
    size_t meshes = 0;
    for (const auto& [name, object] : scene.GetObjects())
        if (object->GetType() == kGeometryKind)
            meshes += static_cast<GeomObject*>(object)->GetMeshes().size();
    return meshes;
}

// The renderer driven frame by frame as its run loop drives it, on the recording device.
class CRendererFrames
{
public:
    CRendererFrames(CDuskmere& application, CRecordingDevice& recorder)
        : m_Application(application), m_Recorder(recorder)
    {
    }

    // What the message loop dispatches between frames; false once the renderer closed.
    bool DispatchMessages()
    {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
            if (message.message != WM_QUIT)
            {
                TranslateMessage(&message);
                DispatchMessageA(&message);
            }
        return m_Application.m_pd3dDevice != nullptr;
    }
    // One presented frame; the milliseconds of its frame move and drawing are added to submitMs.
    bool Frame(double& submitMs)
    {
        if (!DispatchMessages())
            return false;
        const double start = Bench::NowMilliseconds();
        const bool drawn = m_Application.CheckDeviceAndRender() >= 0;
        submitMs += Bench::NowMilliseconds() - start;
        m_Application.PresentFrame();
        return drawn;
    }
    bool Frame()
    {
        double ignored = 0;
        return Frame(ignored);
    }
    // Waits until the device has done every call so far: a frame alone returns once its calls
    // are queued, before the device has drawn it.
    void Finish() { Bench::FinishDeviceWork(&m_Recorder); }
    // One frame whose device calls (up to presenting) are kept for the bare loop; the calls of
    // each kind are logged, so that what the loop leaves out (reads) shows.
    bool Capture(std::vector<CRecordingDevice::DeviceCall>& calls)
    {
        m_Recorder.Forget();
        m_Recorder.m_Capture = &calls;
        const bool drawn = DispatchMessages() && m_Application.CheckDeviceAndRender() >= 0;
        m_Recorder.m_Capture = nullptr;
        if (!drawn)
            return false;
        m_Application.PresentFrame();
        std::map<std::string, unsigned> kinds;
        for (const auto& [kind, argument] : m_Recorder.Calls())
            ++kinds[kind];
        printf("one frame: %zu device calls kept for the bare loop, of %zu:", calls.size(),
               m_Recorder.Calls().size());
        for (const auto& [kind, count] : kinds)
            printf(" %s %u", kind.c_str(), count);
        printf("\n");
        return true;
    }
    // The kept calls made again on the same device, then presented; the same messages first.
    bool BareFrame(const std::vector<CRecordingDevice::DeviceCall>& calls, double& submitMs)
    {
        if (!DispatchMessages())
            return false;
        const double start = Bench::NowMilliseconds();
        for (const CRecordingDevice::DeviceCall& call : calls)
            call(&m_Recorder);
        submitMs += Bench::NowMilliseconds() - start;
        m_Recorder.Present(nullptr, nullptr, nullptr, nullptr);
        return true;
    }

private:
    CDuskmere& m_Application;
    CRecordingDevice& m_Recorder;
};

struct CFrameTimes
{
    double frameMs = 0;  // the whole presented frame
    double submitMs = 0; // the frame's device calls only, before the device finishes their work
};

using CTimedFrame = std::function<bool(double& submitMs)>; // adds its device calls' time

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Median milliseconds of each of two kinds of frame over frames frames of each, taken in turn so
// that a change of the machine's load falls on both alike, after two unmeasured ones of each;
// false when a frame could not be drawn.
bool MeasureFrameTimes(int frames, const CTimedFrame (&kinds)[2], CFrameTimes (&times)[2])
{
    double unmeasured = 0;
    for (const CTimedFrame& frame : kinds)
        if (!frame(unmeasured) || !frame(unmeasured))
            return false;
    std::vector<double> frameMs[2], submitMs[2];
    for (int i = 0; i < frames; ++i)
        for (int kind = 0; kind < 2; ++kind)
        {
            double submit = 0;
            const double start = Bench::NowMilliseconds();
            if (!kinds[kind](submit))
                return false;
            frameMs[kind].push_back(Bench::NowMilliseconds() - start);
            submitMs[kind].push_back(submit);
        }
    for (int kind = 0; kind < 2; ++kind)
        times[kind] = {Median(frameMs[kind]), Median(submitMs[kind])};
    return true;
}

void MeasureFrames(CDuskmere& application, CRecordingDevice& recorder, bool quick)
{
    const D3DSURFACE_DESC& target = application.m_BackBufferDesc;
    const std::string group =
        "Frame cost (forest, " + std::to_string(target.Width) + "x" + std::to_string(target.Height) + ")";
    const char* const closed = "the renderer closed or failed to draw a frame";
    CRendererFrames renderer(application, recorder);
    application.m_GlobalTimer->SetSpeed(0); // the testing clock's step
    application.m_GlobalTimer->SetTime(kSceneSeconds);
    // The first frame after the loading screen, of the same view as the steady ones, until the
    // device has drawn it.
    renderer.Finish();
    const double firstStart = Bench::NowMilliseconds();
    const bool first = renderer.Frame();
    renderer.Finish();
    const double firstMs = Bench::NowMilliseconds() - firstStart;
    std::vector<CRecordingDevice::DeviceCall> frame;
    if (!first || !renderer.Frame() || !renderer.Capture(frame))
        return Bench::Skip(group.c_str(), closed);
    const unsigned draws = CallsOf(recorder, kDrawKinds), sent = CallsOf(recorder, kStateKinds);

    // The state cache over 100 frames (CI's quick run: 5; at a standing clock every frame makes
    // the same calls).
    CStateManager* states = CStateManager::Instance();
    const int cacheFrames = quick ? 5 : 100;
    const uint64_t droppedBefore = states->GetDroppedCalls();
    double stateCalls = 0;
    for (int i = 0; i < cacheFrames; ++i)
    {
        recorder.Forget();
        if (!renderer.Frame())
            return Bench::Skip(group.c_str(), closed);
        stateCalls += CallsOf(recorder, kStateKinds);
    }
    const double dropped = double(states->GetDroppedCalls() - droppedBefore);
    const double asked = dropped + stateCalls;
    const std::string cacheGroup = "State cache (" + std::to_string(cacheFrames) + " frames)";
    Bench::Figure(cacheGroup.c_str(), "state calls dropped", "calls", dropped, "state calls made", asked);

    // The frame cost, with the recording device only forwarding, for the renderer and the loop. A
    // bare frame leaves the device as the renderer's frame does: the same calls in the same order.
    recorder.m_Counting = false;
    const int frames = quick ? 5 : 30;
    CFrameTimes times[2];
    const bool measured = MeasureFrameTimes(
        frames,
        {[&](double& submitMs) { return renderer.Frame(submitMs); },
         [&](double& submitMs) { return renderer.BareFrame(frame, submitMs); }},
        times);
    recorder.m_Counting = true;
    if (!measured)
        return Bench::Skip(group.c_str(), closed);
    const CFrameTimes& engine = times[0];
    const CFrameTimes& bare = times[1];
    const char* const name = group.c_str();
    Bench::Figure(name, "first visible frame", "ms", firstMs, "steady frame (median)", engine.frameMs);
    Bench::Figure(name, "renderer's frame (CDuskmere)", "ms", engine.frameMs, "bare Direct3D 9 loop", bare.frameMs);
    Bench::Figure(name, "renderer's device calls", "ms", engine.submitMs, "bare loop's calls", bare.submitMs);
    Bench::Figure(name, "draw calls per frame", "calls", draws, "meshes in the scene",
                  double(MeshCount(*application.m_pMainScene)));
    Bench::Figure(name, "state calls sent per frame", "calls", sent, "state calls made", asked / cacheFrames);
    Bench::Figure(name, "state calls sent per draw", "calls", double(sent) / draws, "state calls made per draw",
                  asked / cacheFrames / draws);
    Bench::Figure(name, "state calls dropped per frame", "calls", dropped / cacheFrames, "state calls made",
                  asked / cacheFrames);
}

// The renderer's peak so far beside the floor program holding its forest's textures and buffers.
void MeasureMemory(const CDuskmere& application)
{
    const char* const group = "Memory (forest, testing mode)";
    const double peak = Bench::PeakWorkingSetMegabytes();
    const double floor = Bench::GeometryFloorMegabytes(*application.m_pMainScene);
    if (floor < 0)
        return Bench::Skip(group, "the geometry floor program did not measure");
    Bench::Figure(group, "renderer's peak working set", "MB", peak, "floor (textures, buffers)", floor);
}
} // namespace

int main(int argc, char** argv)
{
    setvbuf(stdout, nullptr, _IONBF, 0);
    const char* const group = "Frame cost (forest)";
    IDirect3D9* real = Direct3DCreate9(D3D_SDK_VERSION);
    if (!real)
    {
        Bench::Skip(group, "no Direct3D");
        return 0;
    }
    CRecordingDirect3D direct3D(real); // owns real
    g_Direct3D = &direct3D;
    g_CreateDirect3D = HandOutRecordingDirect3D;
    if (LoadLanguageTable("", 111)) // as the renderer's entry point has it
        SelectLanguage("en");
    {
        // Testing mode: the global clock is the deterministic one, and nothing seeds the random
        // choices from the time, so every run sees the same camera.
        CDuskmere application("/TESTINGMODE=1,1,1");
        if (application.Create(GetModuleHandleA(nullptr)) < 0 || !direct3D.LastDevice() ||
            !application.m_pMainScene)
            Bench::Skip(group, "the renderer did not start (see its log)");
        else
        {
            MeasureFrames(application, *direct3D.LastDevice(), Bench::IsQuick(argc, argv));
            MeasureMemory(application);
        }
        application.Cleanup();
    }
    g_CreateDirect3D = Direct3DCreate9;
    return 0;
}
