// The scene application's side of its features: each set-up step hands the main scene and the
// tuning to the feature, and each frame step steps or draws it. The features themselves live in
// the features library.
#include "Duskmere.h"

#include "LeavesGroups.h"

#include "Graphics/StateManager.h"
#include "Scene/Camera.h"
#include "Utils/Log.h"
#include "Utils/Pattern.h"
#include "Utils/Storage.h"

namespace
{
// An optional file of the storage: no lines, and no error, when it is absent.
std::vector<std::string> OptionalTextLines(const std::string& name, const std::string& expression)
{
    std::vector<std::string> lines;
    if (Storage::CMainStorage::GetInstance()->FindFiles(expression, nullptr))
        LoadTextLines(name, lines);
    return lines;
}
} // namespace

void CDuskmere::LoadLeaves()
{
    m_Leaves = std::make_unique<LeavesManager>(*m_pMainScene);
    std::vector<std::string> lines;
    LoadExpressionLines("Leaves.txt", lines);
    LoadLeavesGroups(lines, *m_pMainScene, m_TuningControl, *m_Leaves);
}

void CDuskmere::InitSunRays()
{
    ::InitSunRays(*m_pMainScene, m_TuningControl, m_SunRays, m_SunRayRenderQueue);
}

void CDuskmere::InitMultiMaterials()
{
    ReadColorRampLines(m_ColorRampTuning, OptionalTextLines("ColorRamp.txt", "ColorRamp\\.txt"));
    ::InitMultiMaterials(*m_pMainScene, m_ColorRampTuning);
}

void CDuskmere::InitLeafFalls()
{
    InitLeafFallTable(*m_pMainScene, m_TuningControl, m_LeafFalls);
}

void CDuskmere::InitGrass()
{
    ::InitGrass(*m_pMainScene, m_GrassRenderQueue);
}

void CDuskmere::InitMaterialGroups()
{
    m_MaterialGroups = BuildMaterialGroups(*m_pMainScene);
}

void CDuskmere::RegisterMaterialGroupTuning()
{
    ::RegisterMaterialGroupTuning(m_MaterialGroups, m_TuningControl, m_MaterialGroupsTuned);
}

void CDuskmere::UpdateLeafFallsAndSunRays()
{
    const float frameTime = m_SceneTimer.GetFrameTime();
    for (const auto& [type, fall] : m_LeafFalls)
        fall->Update(frameTime);
    m_SunRays.Update(m_pMainScene->m_CurrentCamera);
}

void CDuskmere::DrawGrass()
{
    UpdateAndSortRenderQueue(m_GrassRenderQueue);
}

void CDuskmere::DrawLeaves()
{
    if (!m_Leaves)
        return;
    const CRenderValues& fog = m_RenderValues;
    m_Leaves->SetFog(fog.fogColour, fog.fogMode, fog.fogDensity, fog.fogStart, fog.fogEnd);
    m_Leaves->Draw();
}

void CDuskmere::DrawSunRays()
{
    UpdateAndSortRenderQueue(m_SunRayRenderQueue);
}

void CDuskmere::DrawGlare()
{
    if (Camera* camera = m_pMainScene->m_CurrentCamera)
    {
        m_Glare.Update(*camera);
        m_Glare.Draw(m_pd3dDevice);
    }
}
