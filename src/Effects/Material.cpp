#include "Effects/Material.h"

#include "Engine/Technique.h"
#include "Graphics/StateManager.h"
#include "Scene/Scene.pb.h"
#include "Utils/Log.h"

namespace
{
struct CMapName
{
    const char* name;
    Material::MapId id;
};

const CMapName kMapNames[] = {
    {"Diffuse", Material::kDiffuseId},         {"Diffuse2", Material::kDiffuse2Id},
    {"Diffuse3", Material::kDiffuse3Id},       {"Bump", Material::kBumpId},
    {"Environment", Material::kEnvironmentId}, {"Alpha", Material::kAlphaId},
    {"Light", Material::kLightId},             {"DiffuseAlpha", Material::kDiffuseAlphaId},
    {"EnvAlpha", Material::kEnvAlphaId},       {"Projection", Material::kProjectionId},
    {"Specular", Material::kSpecularId},
};

D3DCOLORVALUE ColourOf(const ScenePack::Color& colour)
{
    return D3DCOLORVALUE{colour.r(), colour.g(), colour.b(), colour.a()};
}

nlohmann::json ParseMetadata(const std::string& text, const std::string& materialName)
{
    if (text.empty())
        return nlohmann::json();
    try
    {
        return nlohmann::json::parse(text);
    }
    catch (const nlohmann::json::exception& error)
    {
        CLog::Print(&g_MainLog, "Material %s: metadata is not JSON: %s\n", materialName.c_str(), error.what());
        return nlohmann::json();
    }
}
} // namespace

// Materials select no technique yet, so nothing reaches this: the per-variable bindings come
// with the materials' effect variables.
void Technique::RegisterMaterialTuning(Material*, TuningControl&, const std::string&)
{
}

Material::MapId Material::MapKindFromName(const std::string& typeName)
{
    for (const CMapName& entry : kMapNames)
        if (typeName == entry.name)
            return entry.id;
    return kUnknownMapId;
}

Material::Material(const std::string& name) : m_Name(name)
{
    const D3DCOLORVALUE white = {1, 1, 1, 1};
    m_Colours.Diffuse = m_Colours.Ambient = m_Colours.Specular = white;
}

Material* Material::ConstructFromPack(const ScenePack::Material& record, const ImageTable& images, Scene& scene)
{
    Material* material = new Material(record.name());
    material->m_Colours.Diffuse = ColourOf(record.diffuse());
    material->m_Colours.Ambient = ColourOf(record.ambient());
    material->m_Colours.Specular = ColourOf(record.specular());
    material->m_Colours.Emissive = ColourOf(record.emissive());
    material->m_Colours.Power = record.power();
    material->m_TwoSided = record.twosided();
    material->m_AlphaRef = DWORD(record.alpharef());
    material->m_Metadata = ParseMetadata(record.metadata(), record.name());
    for (const ScenePack::TextureMap& map : record.texturemap())
        material->LoadMap(map, images, scene);
    return material;
}

Material* Material::ConstructDefault()
{
    return new Material(std::string());
}

Material* Material::ConstructCopy(const Material& source, const std::string& name)
{
    Material* material = new Material(name);
    material->m_Colours = source.m_Colours;
    material->m_TwoSided = source.m_TwoSided;
    material->m_AlphaRef = source.m_AlphaRef;
    material->m_Metadata = source.m_Metadata;
    material->m_PassCount = source.m_PassCount;
    material->m_FlaggedPass = source.m_FlaggedPass;
    material->m_PerLight = source.m_PerLight;
    material->m_DiffuseMerged = source.m_DiffuseMerged;
    for (int32_t id = 0; id < kUnknownMapId; ++id)
        if (const Map* from = source.Slot(MapId(id)))
            material->Slot(MapId(id))->CopyFrom(*from);
    return material;
}

void Material::LoadMap(const ScenePack::TextureMap& record, const ImageTable& images, Scene& scene)
{
    const MapId id = MapKindFromName(record.typename_());
    if (id >= kProjectionId)
    {
        CLog::Print(&g_MainLog, "ERROR: material %s, unknown map id %s\n", m_Name.c_str(), record.typename_().c_str());
        return;
    }
    // An alpha image with a diffuse map that asks for it is combined with the diffuse colours.
    if (id == kAlphaId && !m_Diffuse.GetTextures().empty() && (m_Diffuse.GetAddressModes() & 2))
    {
        m_DiffuseAlpha.Load(record, images, scene, &m_Diffuse);
        m_DiffuseMerged = !m_DiffuseAlpha.GetTextures().empty();
        return;
    }
    if (id == kDiffuseAlphaId)
        m_DiffuseAlpha.Load(record, images, scene, nullptr);
    else
        Slot(id)->LoadFromTextureMap(record, images, scene, std::string());
}

Map* Material::Slot(MapId id)
{
    return const_cast<Map*>(static_cast<const Material*>(this)->Slot(id));
}

const Map* Material::Slot(MapId id) const
{
    switch (id)
    {
    case kDiffuseId: return &m_Diffuse;
    case kDiffuse2Id: return &m_Diffuse2;
    case kDiffuse3Id: return &m_Diffuse3;
    case kBumpId: return &m_Bump;
    case kEnvironmentId: return &m_Environment;
    case kAlphaId: return &m_Alpha;
    case kLightId: return &m_Light;
    case kDiffuseAlphaId: return &m_DiffuseAlpha;
    case kEnvAlphaId: return &m_EnvAlpha;
    case kProjectionId: return &m_Projection;
    default: return nullptr;
    }
}

bool Material::HasMapKind(int32_t kind) const
{
    for (int32_t id = 0; id < kUnknownMapId; ++id)
    {
        const Map* map = Slot(MapId(id));
        if (map && map->GetKind() == kind && !map->GetTextures().empty() && !(id == kDiffuseId && m_DiffuseMerged))
            return true;
    }
    return false;
}

Map* Material::ColourMap()
{
    if (!m_DiffuseAlpha.GetTextures().empty())
        return &m_DiffuseAlpha;
    if (!m_DiffuseMerged && !m_Diffuse.GetTextures().empty())
        return &m_Diffuse;
    return nullptr;
}

HRESULT Material::Apply(IDirect3DDevice9* device, int32_t pass)
{
    if (pass < 0 || uint32_t(pass) >= m_PassCount)
        return E_FAIL;
    CStateManager* states = CStateManager::Instance();
    device->SetMaterial(&m_Colours);
    states->SetRenderState(D3DRS_LIGHTING, TRUE);
    states->SetRenderState(D3DRS_ALPHAREF, m_AlphaRef);
    states->SetRenderState(D3DRS_CULLMODE, m_TwoSided ? D3DCULL_NONE : D3DCULL_CCW);
    Map* colour = ColourMap();
    IDirect3DBaseTexture9* texture = colour ? colour->GetCurrentTexture() : nullptr;
    device->SetTexture(0, texture);
    if (texture)
    {
        colour->UpdateTextureMatrix();
        states->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        states->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        states->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        states->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        states->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        states->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
        states->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, colour->GetTexCoordIndex());
        states->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, colour->GetTransformFlags());
        if (colour->GetTransformFlags() != D3DTTFF_DISABLE)
            states->SetTransform(D3DTS_TEXTURE0, colour->GetTextureMatrix());
        states->SetSamplerState(0, D3DSAMP_ADDRESSU, colour->GetAddressU());
        states->SetSamplerState(0, D3DSAMP_ADDRESSV, colour->GetAddressV());
        states->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        states->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        states->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
        colour->TakeChanged();
    }
    else
    {
        states->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        states->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        states->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        states->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    }
    states->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    states->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    return S_OK;
}
