// The forest through the engine on a real device, at its first camera with the clock standing
// still, its materials' effects from the effect catalogue's folder: the scene load in its parts
// up to the first drawn frame (each part against the whole) with the peak working set. The
// renderer's own frame is RendererFrameBench's. --quick leaves the effects out: their first
// frame waits about 20 s for Wine to translate their shaders.
#include "BenchSupport.h"
#include "Effects/EffectManager.h"
#include "Effects/Material.h"
#include "GeometryFloor.h"
#include "Graphics/StateManager.h"
#include "Scene/Camera.h"
#include "Scene/Scene.h"
#include "TestDevice.h"

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace
{
const char* const kPack = "Duskmere.SSS";
const UINT kWidth = 1280, kHeight = 720;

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

// Every material's technique, chosen and compiled as the first frame would; the count of materials
// that found one.
size_t PrepareEffects(Scene& scene)
{
    size_t found = 0;
    for (const auto& [name, material] : scene.GetMaterials())
        found += material->GetEffect() != nullptr;
    return found;
}

// noEffects: why no material found its effect, if none did.
void LoadScene(Scene& scene, IDirect3DDevice9* device, const std::function<void()>& drawScene,
               const char* noEffects)
{
    const char* const group = "Scene load (forest)";
    const double start = Bench::NowMilliseconds();
    if (scene.ParseScenePack(kPack) == 0)
    {
        Bench::Skip(group, "the forest pack is missing or does not parse");
        return;
    }
    const double parsed = Bench::NowMilliseconds();
    const ScenePack::Scene& pack = *scene.FindParsedPack(kPack);
    const size_t materialsEnd = size_t(pack.textureimage_size() + pack.material_size());
    const size_t geometryEnd = materialsEnd + size_t(pack.light_size() + pack.geomobject_size());
    const double packMegabytes = double(pack.ByteSizeLong()) / (1024.0 * 1024.0);
    // The catalogue's headers, which the first material would otherwise read; the renderer's set.
    EffectManager* effects = EffectManager::Instance(Storage::CMainStorage::GetInstance());
    effects->SetMaterialSetName("DM");
    effects->LoadEffectFiles();
    const double catalogueRead = Bench::NowMilliseconds();
    CStepClock steps;
    scene.LoadSceneFile(kPack, &steps); // frees the parsed pack
    if (scene.m_CurrentCamera)
    {
        scene.m_CurrentCamera->aspect = float(kWidth) / float(kHeight);
        scene.m_CurrentCamera->UpdateProjection();
    }
    const double built = Bench::NowMilliseconds();
    const size_t withEffect = PrepareEffects(scene);
    const double effectsDone = Bench::NowMilliseconds();
    // As the renderer ends its loading screen: tangent frames, buffers and techniques made ready.
    scene.PrepareDrawing(nullptr, 0, [] {});
    Bench::FinishDeviceWork(device);
    const double prepared = Bench::NowMilliseconds();
    DrawFrame(device, drawScene);
    Bench::FinishDeviceWork(device);
    const double drawn = Bench::NowMilliseconds();

    const double total = drawn - start;
    const double texturesEnd = steps.After(materialsEnd, catalogueRead);
    const double buffersEnd = steps.After(geometryEnd, texturesEnd);
    printf("%zu of %zu materials drew with an effect's technique\n", withEffect, scene.GetMaterials().size());
    Bench::Figure(group, "parse", "ms", parsed - start, "whole load", total);
    Bench::Figure(group, "textures (images, materials)", "ms", texturesEnd - catalogueRead, "whole load", total);
    Bench::Figure(group, "buffers (lights, geometry)", "ms", buffersEnd - texturesEnd, "whole load", total);
    if (withEffect == 0)
        Bench::Skip("Scene load: effects", noEffects);
    else
        Bench::Figure(group, "effects (catalogue, techniques)", "ms", (catalogueRead - parsed) + (effectsDone - built),
                      "whole load", total);
    Bench::Figure(group, "scene set-up (cameras, links)", "ms", built - buffersEnd, "whole load", total);
    Bench::Figure(group, "drawing prepared (frames, techniques)", "ms", prepared - effectsDone, "whole load", total);
    Bench::Figure(group, "first frame", "ms", drawn - prepared, "whole load", total);
    const double peak = Bench::PeakWorkingSetMegabytes();
    const double floor = Bench::GeometryFloorMegabytes(scene);
    printf("pack size %.1f MB\n", packMegabytes);
    if (floor < 0)
        Bench::Skip("Scene load: peak working set", "the geometry floor program did not measure");
    else
        Bench::Figure(group, "peak working set", "MB", peak, "floor (textures, buffers)", floor);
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
    const bool quick = Bench::IsQuick(argc, argv);
    const Bench::CContentStorage content;
    std::optional<Bench::CContentStorage> effects;
    if (!quick)
        effects.emplace(DUSKMERE_EFFECTS_DIR);
    CStateManager::Instance()->SetDevice(testDevice.Device());
    {
        Scene scene(testDevice.Device());
        const auto drawScene = [&] { scene.Update(); };
        LoadScene(scene, testDevice.Device(), drawScene,
                  quick ? "left out of the quick run (their first frame takes about 20 s)"
                        : "no material of the forest found its effect in the catalogue");
    }
    EffectManager::Release(); // before the catalogue's folder goes
    CStateManager::Instance()->ReleaseDeviceObjects();
    return 0;
}
