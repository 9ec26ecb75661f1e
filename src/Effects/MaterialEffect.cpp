// The material's effect binding: map slots and their loading, the choice of the effect,
// technique selection with its warm-up, and the passes, one per light for "OmniPass".
#include "Effects/MaterialEffect.h"

#include "Effects/EffectManager.h"
#include "Effects/Material.h"
#include "Effects/Technique.h"
#include "Graphics/StateManager.h"
#include "Scene/Scene.h"
#include "Scene/Scene.pb.h"
#include "Utils/Log.h"
#include "Utils/Storage.h"

#include <algorithm>
#include <cstring>

namespace
{
// BindLightVariables stores the variables in this order, so the first six names must stay in step
// with the LightVariable enumerators.
const char* const kLightVariableNames[8] = {"LightPosition",         "LightMaterialDiffuse", "LightMaterialAmbient",
                                            "LightMaterialSpecular", "LightRangeValues",     "LightAttenuations",
                                            "LightRange",            "ShaderLightParameters"};

enum LightVariable
{
    kLightPosition,
    kLightMaterialDiffuse,
    kLightMaterialAmbient,
    kLightMaterialSpecular,
    kLightRangeValues,
    kLightAttenuations,
};

EffectManager* Manager()
{
    return EffectManager::Instance(Storage::CMainStorage::GetInstance());
}

D3DXVECTOR4 Product(const D3DCOLORVALUE& a, const D3DCOLORVALUE& b)
{
    return D3DXVECTOR4(a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a);
}

// A null pointer is skipped, so a technique without one of the light variables can still be used.
void WriteVector(const EffectVariablePtr& variable, const D3DXVECTOR4& value)
{
    if (variable)
        variable->SetVector(value.x, value.y, value.z, value.w);
}

// Looks at the texture list alone. An environment map may have a current texture while this list
// is empty, which LoadSlot checks for separately.
bool HoldsTextures(const Map& map)
{
    return !map.GetTextures().empty();
}
} // namespace

// The slot records must exist before any other method runs, since loading, presence names and
// Assign all reach the maps through them.
MaterialEffect::MaterialEffect(Material* owner)
    : m_StateManager(CStateManager::Instance()), m_Owner(owner), m_Clock(GetGlobalTimer())
{
    InitMapSlots();
}

// Copies settings and map contents but nothing that points into the source's techniques. The copy
// therefore needs SelectTechnique before it can draw with its effect.
void MaterialEffect::Assign(const MaterialEffect& other)
{
    // Assigning to itself would otherwise drop its own technique and bindings below.
    if (&other == this)
        return;
    m_Effect.Assign(other.m_Effect);
    m_EffectFound = other.m_EffectFound;
    m_MetaVariablesStale = other.m_MetaVariablesStale;
    m_EffectPattern = other.m_EffectPattern;
    // The source's pointer leads into the technique vector of the source's effect, so it is
    // dropped and not copied.
    m_SelectedTechnique = nullptr;
    m_TechniqueSelected = false;
    m_Device = other.m_Device;
    m_StateManager = other.m_StateManager;
    m_Owner = other.m_Owner;
    m_Clock = other.m_Clock;
    // The slot records point at this binding's own maps from construction on.
    for (int32_t slot = 0; slot < kSlotCount; ++slot)
        m_MapSlots[slot].map->CopyFrom(*other.m_MapSlots[slot].map);
    m_Diffuse.SetFactorAlpha(other.m_Diffuse.GetFactorAlpha());
    m_Diffuse2.SetFactorAlpha(other.m_Diffuse2.GetFactorAlpha());
    m_Diffuse3.SetFactorAlpha(other.m_Diffuse3.GetFactorAlpha());
    m_Bump.SetFactorAlpha(other.m_Bump.GetFactorAlpha());
    m_DiffuseAlpha.SetFactorAlpha(other.m_DiffuseAlpha.GetFactorAlpha());
    m_Projection.SetFactorAlpha(other.m_Projection.GetFactorAlpha());
    // The loop above handled the textures through the Map interface; the cube textures of these
    // two are copied by a call of their own.
    m_Environment.CopyCubeFrom(other.m_Environment);
    m_Specular.CopyCubeFrom(other.m_Specular);
    m_PresentSlots = other.m_PresentSlots;
    // Bindings point into the source's techniques: a copy binds again at its selection.
    m_MapBindings.clear();
    m_AutoVariables.clear();
    m_AutoVariableNames = other.m_AutoVariableNames;
    m_PerLightMultipass = other.m_PerLightMultipass;
    m_AmbientEffect = other.m_AmbientEffect;
    m_AmbientTechnique.Assign(other.m_AmbientTechnique);
    m_AmbientEffectPattern = other.m_AmbientEffectPattern;
    m_RecompileRequested = other.m_RecompileRequested;
    std::copy(std::begin(other.m_TexCoordCache), std::end(other.m_TexCoordCache), m_TexCoordCache);
    m_TexCoordSlots = other.m_TexCoordSlots;
}

// ---------------------------------------------------------------------------------------------
// Map slots

void MaterialEffect::InitMapSlots()
{
    // Order follows the slot constants and the array below. "Diffuse" appears twice, so the
    // diffuse and diffuse-alpha maps match the same effect condition and feed the same shader
    // variables.
    static const char* const kConditionNames[kSlotCount] = {
        "Diffuse", "Diffuse2", "Diffuse3", "Bump",       "Environment", "Alpha",
        "Light",   "Diffuse",  "EnvironmentAlpha", "Projection", "Specular"};
    // These are addresses of this object's own members. A plain memberwise copy would leave the
    // copy using the source's maps, which is why Assign copies the contents slot by slot.
    Map* const maps[kSlotCount] = {&m_Diffuse,     &m_Diffuse2, &m_Diffuse3,     &m_Bump,
                                   &m_Environment, &m_Alpha,    &m_Light,        &m_DiffuseAlpha,
                                   &m_EnvironmentAlpha, &m_Projection, &m_Specular};
    m_MapSlots.resize(kSlotCount);
    for (int32_t slot = 0; slot < kSlotCount; ++slot)
    {
        m_MapSlots[slot].conditionName = kConditionNames[slot];
        m_MapSlots[slot].map = maps[slot];
    }
}

// Marks the slot present without a pack record. The slot index is not checked and must lie below
// kSlotCount.
void MaterialEffect::AddMapTexture(int32_t slot, IDirect3DTexture9* texture)
{
    m_MapSlots[slot].map->AddTexture(texture);
    SetPresent(slot, true);
}

void MaterialEffect::SetPresent(int32_t slot, bool present)
{
    // One bit per slot, so slot 8 is 0x0100; the casts bring the result back from int, to which
    // the bit operators widen it.
    const uint16_t bit = uint16_t(1u << slot);
    m_PresentSlots = present ? uint16_t(m_PresentSlots | bit) : uint16_t(m_PresentSlots & ~bit);
}

// Names come out in slot order, and "Diffuse" appears twice if both the diffuse and the
// diffuse-alpha slot are present.
std::vector<std::string> MaterialEffect::PresentConditionNames() const
{
    std::vector<std::string> names;
    for (int32_t slot = 0; slot < kSlotCount; ++slot)
        if (IsPresent(slot))
            names.push_back(m_MapSlots[slot].conditionName);
    return names;
}

void MaterialEffect::LoadSlot(int32_t slot, const ScenePack::TextureMap& record, const ImageTable& images,
                              Scene& scene)
{
    Map& map = *m_MapSlots[slot].map;
    map.LoadFromTextureMap(record, images, scene, std::string());
    // Presence is judged after loading, so a record that yields no texture clears the bit. The
    // environment slot also counts with just a current texture.
    SetPresent(slot, HoldsTextures(map) || (slot == kEnvironmentSlot && map.GetCurrentTexture()));
}

// The order of the records matters: an alpha map can be merged with the diffuse colours when the
// diffuse map came before it, and otherwise goes into its own slot.
void MaterialEffect::LoadMaps(const ScenePack::Material& record, const ImageTable& images, Scene& scene)
{
    for (const ScenePack::TextureMap& map : record.texturemap())
    {
        const int32_t kind = Material::MapKindFromName(map.typename_());
        switch (kind)
        {
        case Material::kAlphaId:
            // Merging needs a loaded diffuse map with this address-mode bit set; without either,
            // the alpha map stays separate.
            if (IsPresent(kDiffuseSlot) && (m_Diffuse.GetAddressModes() & 2))
            {
                // The alpha goes into a copy of the diffuse colours.
                m_DiffuseAlpha.Load(map, images, scene, &m_Diffuse);
                SetPresent(kDiffuseAlphaSlot, HoldsTextures(m_DiffuseAlpha));
                // The diffuse slot is given up once the merged map really holds textures. After a
                // failed merge the material keeps its plain diffuse map.
                if (IsPresent(kDiffuseAlphaSlot))
                    SetPresent(kDiffuseSlot, false);
            }
            else
                LoadSlot(kAlphaSlot, map, images, scene);
            break;
        case Material::kDiffuseAlphaId:
            m_DiffuseAlpha.Load(map, images, scene, nullptr);
            SetPresent(kDiffuseAlphaSlot, HoldsTextures(m_DiffuseAlpha));
            break;
        // Records of the projection and specular types are reported like unknown ones and load
        // nothing.
        case Material::kProjectionId:
        case Material::kSpecularId:
        case Material::kUnknownMapId:
            CLog::Print(&g_MainLog, "ERROR: material %s, unknown map id %s\n", record.name().c_str(),
                        map.typename_().c_str());
            break;
        // The map kind serves directly as the slot number, so the MapId values and the slot
        // constants must keep the same order.
        default: LoadSlot(kind, map, images, scene);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Choosing the effect and the technique

bool MaterialEffect::Reset(bool reportMiss)
{
    // The device is fetched on the first reset and kept for later ones.
    if (!m_Device)
        m_Device = m_StateManager->GetDevice();
    return ChooseEffect(reportMiss);
}

// Looks up an effect by the present maps and the pattern. On a miss it returns false with the
// previous effect still in place but no technique selected, so GetPassCount reports 1.
bool MaterialEffect::ChooseEffect(bool reportMiss)
{
    m_PerLightMultipass = false;
    m_TechniqueSelected = false;
    Effect* found = Manager()->FindEffect(PresentConditionNames(), m_EffectPattern);
    if (!found)
    {
        if (reportMiss)
            ReportMissingEffect(m_EffectPattern);
        return false;
    }
    m_EffectFound = true;
    m_MetaVariablesStale = true;
    // Works on its own copy, because the catalogue's effect is shared and parsing the meta text
    // below would otherwise alter it for others.
    m_Effect.Assign(*found);
    if (m_Effect.IsMeta())
        m_Effect.GetMetaText().Parse();
    return true;
}

void MaterialEffect::ReportMissingEffect(const std::string& pattern) const
{
    std::string line = m_Owner->m_Name + ": FAILED to find suitable effect \"" + pattern + "\" with maps:";
    for (const std::string& name : PresentConditionNames())
        line += " " + name;
    CLog::Print(&g_MainLog, "%s\n", line.c_str());
}

// For "BumpTexCoordIndex" with a bump map present, this hands out the address of that slot's
// cached index and sets its bit. The first present slot with a matching name wins; a name that
// matches none returns false and leaves the pointer alone.
bool MaterialEffect::ResolveTexCoordVariable(const std::string& name, int32_t*& pointer)
{
    for (int32_t slot = 0; slot < kSlotCount; ++slot)
    {
        if (!IsPresent(slot) || name != m_MapSlots[slot].conditionName + "TexCoordIndex")
            continue;
        int32_t& cached = m_TexCoordCache[slot];
        // ApplyPass watches the slots marked here, since their index has gone into the effect's
        // text and a change calls for a new compile.
        m_TexCoordSlots |= uint16_t(1u << slot);
        cached = int32_t(m_MapSlots[slot].map->GetTexCoordIndex());
        pointer = &cached;
        return true;
    }
    return false;
}

// Takes the effect's first technique, binds maps, automatic and light variables to it, then
// applies its passes once as a warm-up. Nothing happens until ChooseEffect has found an effect.
void MaterialEffect::SelectTechnique()
{
    if (!m_EffectFound)
        return;
    // The warm-up passes change device states; the matching PopStates, reached with or without a
    // technique, brings the earlier ones back.
    m_StateManager->PushStates();
    std::vector<Technique>& techniques = m_Effect.GetTechniques();
    if (!techniques.empty())
    {
        // Points into the effect's vector, so it stays valid while no technique is added or
        // removed.
        m_SelectedTechnique = &techniques.front();
        BindMapVariables();
        // Must come before both collections: this one for the main technique and the one
        // SetupAmbientTechnique makes, which appends to the same list.
        m_AutoVariables.clear();
        m_Owner->CollectAutoVariables(*m_SelectedTechnique, m_AutoVariables);
        if (m_SelectedTechnique->GetName() == "OmniPass")
        {
            // Set before the automatic variables are updated, because SetSingleLightValue then
            // leaves the per-light values to SetLightConstants.
            m_PerLightMultipass = true;
            BindLightVariables();
            SetupAmbientTechnique();
            if (m_StateManager->m_CurrentLightList && m_StateManager->m_EnabledLightCount > 0)
                SetLightConstants(0);
        }
        else
            m_AmbientTechnique.Clear();
        m_Owner->UpdateAutoVariables(0);
        const int32_t count = GetPassCount();
        // Variables get their values before the passes are applied, so the warm-up runs with real
        // textures and matrices.
        UpdateMapBindings(0);
        // For "OmniPass" the count can include ambient passes and repeats per light, so the index
        // is checked against the technique's own passes.
        for (int32_t pass = 0; pass < count; ++pass)
            if (size_t(pass) < m_SelectedTechnique->GetPassCount())
                m_SelectedTechnique->GetPass(pass).Apply();
        m_TechniqueSelected = true;
    }
    else
    {
        CLog::Print(&g_MainLog, "Can't find valid technique in selected effect %s\n%s", m_Effect.GetName().c_str(), "");
        m_TechniqueSelected = false;
    }
    m_StateManager->PopStates();
}

void MaterialEffect::AdoptTechnique(const Technique& technique)
{
    m_Effect.AddTechnique(technique);
    // Taken after the addition, as a growing vector may move its elements and leave an older
    // pointer dangling.
    m_SelectedTechnique = &m_Effect.GetTechniques().back();
    m_TechniqueSelected = true;
}

// ---------------------------------------------------------------------------------------------
// Passes

namespace
{
int32_t EnabledLightSlots(const CStateManager& states)
{
    int32_t count = 0;
    for (const CStateManager::CLightSlot& slot : states.m_LightSlots)
        count += slot.enabled ? 1 : 0;
    return count;
}
} // namespace

// Gives 1 while no technique is selected. For "OmniPass" with 2 technique passes, 3 enabled lights
// and 1 ambient pass the result is 2 * 3 + 1 = 7.
int32_t MaterialEffect::GetPassCount() const
{
    if (!m_TechniqueSelected || !m_SelectedTechnique)
        return 1;
    const int32_t passes = int32_t(m_SelectedTechnique->GetPassCount());
    if (!m_PerLightMultipass)
        return passes;
    return passes * EnabledLightSlots(*m_StateManager) + int32_t(m_AmbientTechnique.GetPassCount());
}

// Finds the device light slot for a pass, or -1. With one ambient pass, one technique pass and
// lights in slots 0 and 3, pass 0 gives -1, pass 1 gives slot 0, pass 2 gives slot 3 and pass 3
// gives -1.
int32_t MaterialEffect::LightForPass(int32_t pass) const
{
    const int32_t passes = int32_t(m_SelectedTechnique->GetPassCount());
    // Avoids a division by zero below for a technique without passes.
    if (passes == 0)
        return -1;
    const int32_t ambient = m_PerLightMultipass ? int32_t(m_AmbientTechnique.GetPassCount()) : 0;
    const int32_t wanted = (pass - ambient) / passes;
    if (wanted < 0)
        return -1;
    int32_t enabled = 0;
    // The counter advances just for enabled slots, because the second test is skipped for the
    // others, and it is compared before it is raised.
    for (int32_t slot = 0; slot < 8; ++slot)
        if (m_StateManager->m_LightSlots[slot].enabled && enabled++ == wanted)
            return slot;
    return -1;
}

// Needs a selected technique. Outside the multipass the technique applies the pass itself, without
// a change to depth states here.
void MaterialEffect::ApplyPass(int32_t pass)
{
    // Ends as soon as no higher bit is left: with 0x0008 it looks at slots 0 to 3.
    for (int32_t slot = 0; m_TexCoordSlots >> slot; ++slot)
    {
        if (!((m_TexCoordSlots >> slot) & 1))
            continue;
        const int32_t index = int32_t(m_MapSlots[slot].map->GetTexCoordIndex());
        // A changed index merely raises the request; this pass still draws with the technique as
        // it is.
        if (index != m_TexCoordCache[slot])
            m_RecompileRequested = true;
        m_TexCoordCache[slot] = index;
    }
    // Has to run before the pass is applied, so that the shader variables hold this pass's maps,
    // matrices and light.
    UpdateMapBindings(LightForPass(pass));
    if (m_PerLightMultipass)
        ApplyLightingPass(pass);
    else
        m_SelectedTechnique->ApplyPass(pass);
}

// Passes below the ambient count use the ambient technique, the rest run the main technique once
// per light. The depth states come last, so they override what the technique's pass has set.
void MaterialEffect::ApplyLightingPass(int32_t pass)
{
    const int32_t ambient = int32_t(m_AmbientTechnique.GetPassCount());
    if (pass < ambient)
    {
        // The diffuse-alpha map goes first because it may hold the merged diffuse colours. The
        // writes are forced, as UpdateMapBindings may already have taken the map's change mark for
        // the main technique.
        if (HoldsTextures(m_DiffuseAlpha))
            m_AmbientDiffuse.Apply(m_DiffuseAlpha, true);
        else if (HoldsTextures(m_Diffuse))
            m_AmbientDiffuse.Apply(m_Diffuse, true);
        if (IsPresent(kLightSlot))
            m_AmbientLight.Apply(m_Light, true);
        // Bump and environment alpha count here just together with an environment map, the same
        // nesting under which BindAmbientVariables sets up their bindings.
        if (IsPresent(kEnvironmentSlot))
        {
            m_AmbientEnvironment.Apply(m_Environment, true);
            if (IsPresent(kBumpSlot))
                m_AmbientBump.Apply(m_Bump, true);
            if (IsPresent(kEnvironmentAlphaSlot))
                m_AmbientEnvironmentAlpha.Apply(m_EnvironmentAlpha, true);
        }
        // The scene's ambient colour travels to the ambient technique as its texture factor.
        if (m_AmbientTextureFactor)
            m_AmbientTextureFactor->SetDword(m_StateManager->GetRenderState(D3DRS_AMBIENT));
        m_AmbientTechnique.ApplyPass(pass);
        // Set after the pass so that it replaces the pass's own choice: stage 0 then takes the
        // texture factor as its second colour argument.
        m_StateManager->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
        m_StateManager->SetRenderState(D3DRS_LIGHTING, FALSE);
    }
    else
    {
        const int32_t slot = LightForPass(pass);
        if (slot >= 0)
            SetLightConstants(slot);
        else
            CLog::Print(&g_MainLog,
                        "FAILED to setup advanced lighting technique: can't find any light source for material %s.\n",
                        m_Owner->m_Name.c_str());
        const int32_t passes = int32_t(m_SelectedTechnique->GetPassCount());
        // Turns the overall pass into one of the technique's: with 1 ambient pass and 2 technique
        // passes, pass 3 gives (3 - 1) % 2 = 0, the first pass for the second light.
        const int32_t local = passes > 0 ? (pass - ambient) % passes : -1;
        if (local >= 0 && local < passes)
            m_SelectedTechnique->GetPass(local).Apply();
    }
    // Pass 0 lays down the depth; the later passes draw the same surface over it and need not
    // write it again.
    m_StateManager->SetRenderState(D3DRS_ZWRITEENABLE, pass == 0 ? TRUE : FALSE);
    // Later passes get a small offset against the depth of pass 0, and pass 0 resets it to zero.
    // The float is handed over as its bit pattern, the form this render state expects.
    const float bias = pass == 0 ? 0.0f : GetMultipassDepthBias();
    DWORD bits;
    std::memcpy(&bits, &bias, sizeof bits);
    m_StateManager->SetRenderState(D3DRS_DEPTHBIAS, bits);
}

// Writes the values of one device light for the coming pass. The ambient product leaves out the
// scene's ambient, unlike the automatic LightMaterialAmbient, and specular is not scaled.
void MaterialEffect::SetLightConstants(int32_t slot)
{
    const D3DLIGHT9& light = m_StateManager->m_LightSlots[slot].light;
    const D3DMATERIAL9& material = m_StateManager->GetMaterial();
    WriteVector(m_LightVariables[kLightPosition],
                D3DXVECTOR4(light.Position.x, light.Position.y, light.Position.z, 0));
    WriteVector(m_LightVariables[kLightMaterialAmbient], Product(material.Ambient, light.Ambient));
    WriteVector(m_LightVariables[kLightMaterialDiffuse], Product(material.Diffuse, light.Diffuse));
    WriteVector(m_LightVariables[kLightMaterialSpecular], Product(material.Specular, light.Specular));
    WriteVector(m_LightVariables[kLightRangeValues],
                D3DXVECTOR4(light.Attenuation0, light.Attenuation1, light.Attenuation2,
                            0.04f / NonZero(light.Attenuation1)));
    WriteVector(m_LightVariables[kLightAttenuations],
                D3DXVECTOR4(light.Attenuation0, light.Attenuation1, light.Attenuation2, 0));
}

// Replaces all eight pointers on each selection, so none is left from an earlier technique.
void MaterialEffect::BindLightVariables()
{
    for (int32_t index = 0; index < 8; ++index)
        m_LightVariables[index] = m_SelectedTechnique->GetVariable(kLightVariableNames[index]);
}

// Searches the catalogue with just those maps the ambient passes can use, then keeps its own copy
// of the first technique found. Bump and environment alpha are named along with an environment map
// and not without one.
void MaterialEffect::SetupAmbientTechnique()
{
    std::vector<std::string> names;
    // One name covers both slots, so "Diffuse" is asked for once even if both are present.
    if (IsPresent(kDiffuseSlot) || IsPresent(kDiffuseAlphaSlot))
        names.push_back("Diffuse");
    if (IsPresent(kLightSlot))
        names.push_back("Light");
    if (IsPresent(kEnvironmentSlot))
    {
        names.push_back("Environment");
        if (IsPresent(kBumpSlot))
            names.push_back("Bump");
        if (IsPresent(kEnvironmentAlphaSlot))
            names.push_back("EnvironmentAlpha");
    }
    Effect* found = Manager()->FindEffect(names, m_AmbientEffectPattern);
    if (!found)
    {
        std::string line = m_Owner->m_Name + ": FAILED to find suitable ambient effect \"" + m_AmbientEffectPattern +
                           "\" with maps:";
        for (const std::string& name : names)
            line += " " + name;
        CLog::Print(&g_MainLog, "%s\n", line.c_str());
        return;
    }
    m_AmbientEffect = found;
    // The catalogue's effect is shared: a meta ambient effect is expanded on a copy of its own.
    Effect expanded;
    const Effect* source = found;
    if (found->IsMeta())
    {
        expanded.Assign(*found);
        // Update receives the addresses of these locals, so they must stay in scope until the text
        // has been expanded.
        int32_t bump = int32_t(m_Bump.GetTexCoordIndex()), light = int32_t(m_Light.GetTexCoordIndex()),
                environmentAlpha = int32_t(m_EnvironmentAlpha.GetTexCoordIndex());
        // The order is fixed: the text is parsed, then given the coordinate indices, and the
        // expanded result is parsed into techniques.
        expanded.GetMetaText().Parse();
        expanded.GetMetaText().Update({{"BumpTexCoordIndex", &bump},
                                       {"LightTexCoordIndex", &light},
                                       {"EnvironmentAlphaTexCoordIndex", &environmentAlpha}});
        expanded.ParseExpandedText();
        // The expanded effect is declared outside this block so that it is still alive when its
        // technique is copied below.
        source = &expanded;
    }
    if (source->GetTechniques().empty())
        m_AmbientTechnique.Clear();
    else
        m_AmbientTechnique.Assign(source->GetTechniques().front());
    // Comes after the technique is in place, since the bindings take their pointers from
    // m_AmbientTechnique.
    BindAmbientVariables();
}

void MaterialEffect::BindAmbientVariables()
{
    if (IsPresent(kDiffuseAlphaSlot) || IsPresent(kDiffuseSlot))
        m_AmbientDiffuse.Init(m_AmbientTechnique, "Diffuse");
    if (IsPresent(kLightSlot))
        m_AmbientLight.Init(m_AmbientTechnique, "Light");
    // Dropped first, so that a technique without this variable does not leave the previous one's
    // to be written.
    m_AmbientTextureFactor.reset();
    if (m_AmbientTechnique.IsVariableUsed("TextureFactor"))
        m_AmbientTextureFactor = m_AmbientTechnique.GetVariable("TextureFactor");
    if (IsPresent(kEnvironmentSlot))
    {
        m_AmbientEnvironment.Init(m_AmbientTechnique, "Environment");
        if (IsPresent(kBumpSlot))
            m_AmbientBump.Init(m_AmbientTechnique, "Bump");
        if (IsPresent(kEnvironmentAlphaSlot))
            m_AmbientEnvironmentAlpha.Init(m_AmbientTechnique, "EnvironmentAlpha");
    }
    // Appends to the main technique's bindings; one UpdateAutoVariables call then serves both
    // techniques.
    m_Owner->CollectAutoVariables(m_AmbientTechnique, m_AutoVariables);
}

// ---------------------------------------------------------------------------------------------
// Map bindings

void MaterialEffect::BindMapVariables()
{
    // Starts from empty bindings, one per map slot under the same index.
    m_MapBindings.assign(m_MapSlots.size(), MapBinding());
    for (size_t slot = 0; slot < m_MapSlots.size(); ++slot)
    {
        // Absent slots are bound too, so a texture added later through AddMapTexture finds its
        // variables ready.
        m_MapBindings[slot].Init(*m_SelectedTechnique, m_MapSlots[slot].conditionName);
        if (!IsPresent(int32_t(slot)))
            continue;
        m_MapSlots[slot].map->UpdateTextureMatrix();
        // Forced, because the variables of a newly selected technique need values even if the map
        // has not changed since its last write.
        m_MapBindings[slot].Apply(*m_MapSlots[slot].map, true);
    }
}

// Refreshes the map variables of the main technique, then the automatic ones of all collected
// bindings.
void MaterialEffect::UpdateMapBindings(int32_t lightIndex)
{
    // The second bound matters before a selection and after Assign, when there are slots but no
    // bindings yet.
    for (size_t slot = 0; slot < m_MapSlots.size() && slot < m_MapBindings.size(); ++slot)
    {
        if (!IsPresent(int32_t(slot)))
            continue;
        // The matrix is brought up to date before Apply, which may write it to the shader.
        m_MapSlots[slot].map->UpdateTextureMatrix();
        m_MapBindings[slot].Apply(*m_MapSlots[slot].map, false);
    }
    m_Owner->UpdateAutoVariables(lightIndex);
}
