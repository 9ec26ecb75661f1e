/*
 * Loads the sky's pack with the global texture settings changed for the duration, then hands the
 * matching objects' parts to the queue that Draw submits. Load has to come before Draw, which
 * otherwise finds that queue empty. Draw swaps in the depth-flattening projection just around the
 * queue's submission.
 */
#include "Skybox.h"

#include "Effects/Material.h"
#include "Graphics/StateManager.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Utils/Log.h"
#include "Utils/Pattern.h"

namespace
{

void SetTextureMipLevels(int32_t levels)
{
    g_DiffuseMipLevels = g_LightMipLevels = g_DiffuseAlphaMipLevels = g_AlphaMipLevels = levels;
}

} // namespace

void CSkybox::Load(const std::string& fileName, Scene::CLoadingProgressHandler* progress,
                   Map::CTextureSizeModifier* sizeModifier)
{
    // This one count is written back to all four globals after the load.
    const int32_t mipLevels = g_DiffuseMipLevels;
    SetTextureMipLevels(1);
    g_TextureSizeModifier = nullptr;
    m_Scene->LoadSceneFile(fileName, progress);
    CLog::Print(&g_MainLog, "Loading %s\n", fileName.c_str());
    SetTextureMipLevels(mipLevels);
    g_TextureSizeModifier = sizeModifier;

    for (GeomObject* object : m_Scene->GeomObjectsMatching(CPattern("Skybox.*")))
    {
        AddRenderQueueParts(m_RenderQueue, object);
        RemoveRenderQueueParts(m_Scene->m_RenderQueue, object);
        object->m_ZWrite = FALSE;
        // Clamping keeps filtering at a face's border from blending in texels of the opposite
        // edge, which would show as a seam.
        for (Mesh* mesh : object->GetMeshes())
            if (mesh->m_Material)
                mesh->m_Material->GetDiffuseMap().SetAddressModes(D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP);
    }
}

void CSkybox::Draw(Camera& camera, IDirect3DDevice9* device)
{
    CStateManager* states = CStateManager::Instance();
    states->PushStates();
    states->SetRenderState(D3DRS_FOGENABLE, FALSE);
    camera.Apply(device);
    // Read after Apply, so the projection put back is the one the cache holds once the camera is
    // applied.
    const D3DXMATRIX remembered = states->GetTransformSlot(D3DTS_PROJECTION);
    states->SetTransform(D3DTS_PROJECTION, ProjectionOf(camera.projection));
    UpdateAndSortRenderQueue(m_RenderQueue);
    states->SetTransform(D3DTS_PROJECTION, remembered);
    states->PopStates();
}
