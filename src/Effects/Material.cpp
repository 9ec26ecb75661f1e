/*
 * Builds materials from scene records or from other materials and turns them into device state for
 * drawing. A change raises m_Changed, and the next GetEffect or Apply runs Prepare, which looks up
 * the effect, adds the diffuse mix asked for by the metadata, expands and compiles a meta text and
 * selects a technique. Integer settings live in m_IntVariables; m_MetaVariables points at the
 * values the text expansion reads. Handles to technique variables are dropped when techniques are
 * replaced and fetched again at the next draw. Apply sets up one pass of the technique, or a
 * fixed-function pass when none could be selected.
 */
#include "Effects/Material.h"

#include "Effects/EffectManager.h"
#include "Effects/Technique.h"
#include "Graphics/StateManager.h"
#include "Scene/Scene.pb.h"
#include "Utils/BoundedJson.h"
#include "Utils/Log.h"
#include "Utils/Storage.h"
#include "Utils/TuningControl.h"

#include <initializer_list>

namespace
{
// Indexed by MapId, so the order must follow that enum and there must be a name for each value
// below kUnknownMapId.
const char* const kMapKindNames[] = {"Diffuse", "Diffuse2", "Diffuse3",     "Bump",     "Environment", "Alpha",
                                     "Light",   "DiffuseAlpha", "EnvAlpha", "Projection", "Specular"};

// The meta text learns names it has not seen on each run; a text that keeps inventing names
// would never settle.
constexpr int kMaxExpansionRounds = 4;

D3DCOLORVALUE ColourOf(const ScenePack::Color& colour)
{
    return D3DCOLORVALUE{colour.r(), colour.g(), colour.b(), colour.a()};
}

// A text that fails to parse is logged and does not stop the material from loading;
// SetupDiffuseMix therefore checks for null and non-objects before it looks up a key.
nlohmann::json ParseMetadata(const std::string& text, const std::string& materialName)
{
    nlohmann::json metadata;
    std::string error;
    if (ParseBoundedJson(text, metadata, error) != JsonParse::kParsed)
        CLog::Print(&g_MainLog, "Error: metadata of material %s ignored: %s\n", materialName.c_str(), error.c_str());
    return metadata;
}

// The match is exact and case-sensitive: "SCREEN" gives 5, while "screen" is logged and gives 1,
// the same as MULTIPLY.
int32_t MixTypeOf(const std::string& mode, const std::string& materialName)
{
    static const std::map<std::string, int32_t> kMixModes = {
        {"MULTIPLY", 1}, {"OVERLAY", 2}, {"ADD", 3}, {"COLOR", 4}, {"SCREEN", 5}};
    const auto found = kMixModes.find(mode);
    if (found != kMixModes.end())
        return found->second;
    CLog::Print(&g_MainLog, "Error: Unknown color mix mode: %s in material %s.\n", mode.c_str(), materialName.c_str());
    return 1;
}

float g_MultipassDepthBias = 0.001f;
} // namespace

float SetMultipassDepthBias(float value)
{
    g_MultipassDepthBias = value;
    return value;
}

float GetMultipassDepthBias()
{
    return g_MultipassDepthBias;
}

// Binds a tuning path, the prefix plus the parameter name, for each variable component that names
// a parameter. The callback captures no technique, because the material may have selected another
// one by the time a value arrives.
void Technique::RegisterMaterialTuning(Material* material, TuningControl& tuning, const std::string& prefix,
                                       const void* owner)
{
    // A weak token: the bindings do not keep the material alive, and a callback that fires after
    // its end finds the lock empty and does nothing.
    const std::weak_ptr<Material*> life = material->GetLifeToken();
    for (const auto& [name, entry] : m_Variables)
        for (int component = 0; component < 4; ++component)
            if (!entry.params[component].empty())
            {
                // The material's values: no control file lists those of every material.
                const std::string path = prefix + entry.params[component];
                tuning.DeclareValue(path, 0);
                tuning.Bind(path,
                            [life, name = name, component](float value)
                            {
                                const std::shared_ptr<Material*> alive = life.lock();
                                if (!alive)
                                    return;
                                // GetEffect prepares a changed material first, so the value goes
                                // to the current technique; without a selected technique it is
                                // dropped.
                                if (Technique* technique = (*alive)->GetEffect())
                                    technique->SetVariableComponent(name, component, value);
                            },
                            owner);
            }
}

// ---------------------------------------------------------------------------------------------
// Construction

Material::MapId Material::MapKindFromName(const std::string& typeName)
{
    // The position of the name is the kind, so "Bump" at index 3 returns MapId(3). A name not in
    // the table gives kUnknownMapId.
    for (int32_t kind = 0; kind < kUnknownMapId; ++kind)
        if (typeName == kMapKindNames[kind])
            return MapId(kind);
    return kUnknownMapId;
}

Material::Material(const std::string& name) : m_Name(name)
{
    const D3DCOLORVALUE white = {1, 1, 1, 1};
    m_Colours.Diffuse = m_Colours.Ambient = white;
}

Material::~Material() = default;

// Returns a new object that the caller owns. Optional fields missing from the record leave the
// metadata unset, the alpha reference 0 and the material one-sided.
Material* Material::ConstructFromPack(const ScenePack::Material& record, const ImageTable& images, Scene& scene)
{
    Material* material = new Material(record.name());
    material->m_Colours.Ambient = ColourOf(record.ambient());
    material->m_Colours.Diffuse = ColourOf(record.diffuse());
    material->m_Colours.Specular = ColourOf(record.specular());
    material->m_Colours.Emissive = ColourOf(record.emissive());
    material->m_Colours.Power = record.power();
    if (record.has_metadata())
        material->m_Metadata = ParseMetadata(record.metadata(), record.name());
    material->m_AlphaRef = record.has_alpharef() ? DWORD(record.alpharef()) : 0;
    material->m_TwoSided = record.has_twosided() && record.twosided();
    material->m_MaterialEffect.LoadMaps(record, images, scene);
    // No effect is compiled while loading; the flag leaves that to the first GetEffect or Apply.
    material->m_Changed = true;
    return material;
}

Material* Material::ConstructDefault()
{
    return new Material(std::string());
}

Material* Material::ConstructCopy(const Material& source, const std::string& name)
{
    Material* material = new Material(std::string());
    // Takes over everything, including handles and pointers that lead back to the source; the
    // steps below cut these one by one.
    material->Assign(source);
    // A copy binds its own integer variables to its own technique and rebuilds the meta table
    // at its next compilation: nothing it writes may reach the source's technique.
    material->UnbindIntVariables();
    // These are raw pointers, some of them to values inside the source's m_IntVariables; kept,
    // they would make the copy expand its text with the source's settings.
    material->m_MetaVariables.clear();
    material->m_MaterialEffect.m_MetaVariablesStale = true;
    material->m_MaterialEffect.Reset();
    material->m_MaterialEffect.m_Owner = material;
    material->m_MaterialEffect.InitMapSlots();
    // Must come after Assign, which has overwritten the name with the source's.
    material->m_Name = name;
    material->m_Changed = true;
    return material;
}

void Material::Assign(const Material& other)
{
    if (&other == this)
        return;
    m_Colours = other.m_Colours;
    m_Name = other.m_Name;
    m_TwoSided = other.m_TwoSided;
    m_MaterialEffect.Assign(other.m_MaterialEffect);
    m_AlphaRef = other.m_AlphaRef;
    m_IntVariables = other.m_IntVariables;
    m_MetaVariables = other.m_MetaVariables;
    m_Changed = other.m_Changed;
    m_Metadata = other.m_Metadata;
}

bool Material::HasMapKind(MapId kind) const
{
    // IsPresent is asked first, so the map pointer of an empty slot is never followed.
    for (int32_t slot = 0; slot < MaterialEffect::kSlotCount; ++slot)
        if (m_MaterialEffect.IsPresent(slot) && m_MaterialEffect.m_MapSlots[slot].map->GetKind() == kind)
            return true;
    return false;
}

// ---------------------------------------------------------------------------------------------
// Integer settings and the diffuse mix

MaterialIntVariable& Material::IntVariable(const std::string& name)
{
    return m_IntVariables[name];
}

// Stores the value in any case, but asks for a new preparation only if the variable is marked used
// and the value differs. Setting 2 over 2, or setting a name no text has asked for, costs no
// recompilation.
void Material::SetIntVariable(const std::string& name, int32_t value)
{
    MaterialIntVariable& variable = IntVariable(name);
    const int32_t old = variable.value;
    variable.value = value;
    if (variable.used && value != old)
        m_Changed = true;
}

// Returns true only if it looked the effect up again under the mix pattern; Prepare then leaves
// out its own report of a miss. An effect whose name already contains "MatDiffMix" is kept, and
// only the two integers are refreshed.
bool Material::SetupDiffuseMix()
{
    if (m_Metadata.is_null() || !m_Metadata.is_object() || !m_Metadata.contains("diffuseMixMode"))
        return false;
    const bool lookAgain = m_MaterialEffect.m_Effect.GetName().find("MatDiffMix") == std::string::npos;
    if (lookAgain)
    {
        m_MaterialEffect.m_EffectPattern = "MatDiffMix.*";
        m_MaterialEffect.Reset();
    }
    // Marked before the values are set, since SetIntVariable ignores changes to unused variables
    // when it decides whether to raise m_Changed.
    IntVariable("MatDiffMixType").used = true;
    IntVariable("MatDiffMixIndex").used = true;
    const nlohmann::json& mode = m_Metadata["diffuseMixMode"];
    if (!mode.is_string())
    {
        CLog::Print(&g_MainLog, "Error: diffuseMixMode of material %s is not a text: %s\n", m_Name.c_str(),
                    mode.dump().c_str());
        return lookAgain;
    }
    SetIntVariable("MatDiffMixType", MixTypeOf(mode.get<std::string>(), m_Name));
    // A boolean gives 1 or 0 and a number loses its fraction, so 2.7 becomes 2. A missing key or a
    // value of another type leaves 0.
    int32_t index = 0;
    if (m_Metadata.contains("diffuseMixIndex"))
    {
        const nlohmann::json& value = m_Metadata["diffuseMixIndex"];
        if (value.is_boolean())
            index = value.get<bool>() ? 1 : 0;
        else if (value.is_number())
            index = int32_t(value.get<double>());
        else
            CLog::Print(&g_MainLog, "Error: diffuseMixIndex of material %s is not a number: %s\n", m_Name.c_str(),
                        value.dump().c_str());
    }
    SetIntVariable("MatDiffMixIndex", index);
    return lookAgain;
}

// Drops only the handles. The values stay, and BindIntVariables writes them to whichever technique
// is selected next.
void Material::UnbindIntVariables()
{
    for (auto& [name, variable] : m_IntVariables)
        variable.variable.reset();
}

// Needs a selected technique, which Apply checks before the call. Each handle is fetched by name
// once and kept until UnbindIntVariables; the values are written at every call.
void Material::BindIntVariables()
{
    Technique* technique = m_MaterialEffect.m_SelectedTechnique;
    for (auto& [name, variable] : m_IntVariables)
    {
        if (!variable.variable)
            variable.variable = technique->GetVariable(name);
        // The cast keeps the bit pattern, so -1 is written as 0xFFFFFFFF.
        variable.variable->SetDword(uint32_t(variable.value));
    }
}

// ---------------------------------------------------------------------------------------------
// Preparation

Technique* Material::GetEffect()
{
    // Can run a full preparation, so callers should ask again instead of keeping the pointer: a
    // later change may replace the technique. Returns null when none is selected.
    if (m_Changed)
        Prepare();
    return m_MaterialEffect.m_TechniqueSelected ? m_MaterialEffect.m_SelectedTechnique : nullptr;
}

void Material::Prepare()
{
    // A diffuse mix looks the effect up again under its own pattern: a miss of the first lookup
    // is reported only when no second lookup follows it.
    const std::string pattern = m_MaterialEffect.m_EffectPattern;
    const bool found = m_MaterialEffect.Reset(false);
    // SetupDiffuseMix has to stand first: with the operands swapped, a successful first lookup
    // would short-circuit and skip the mix.
    if (!SetupDiffuseMix() && !found)
        m_MaterialEffect.ReportMissingEffect(pattern);
    CompileMetaEffects();
    if (!m_MaterialEffect.m_TechniqueSelected)
    {
        m_MaterialEffect.SelectTechnique();
        UnbindIntVariables(); // their variables belong to the techniques just replaced
    }
    // Cleared last, because SetupDiffuseMix may have raised it through SetIntVariable; those
    // values are already part of this preparation.
    m_Changed = false;
}

void Material::CompileMetaEffects()
{
    Effect& effect = m_MaterialEffect.m_Effect;
    if (!effect.IsMeta())
    {
        // A plain effect has no text to feed, so the settings go together with their values and
        // BindIntVariables finds nothing to write.
        m_IntVariables.clear();
        return;
    }
    // The table is rebuilt from nothing: names count as used again only when the text asks for
    // them. The values in m_IntVariables survive, so earlier settings still apply.
    if (m_MaterialEffect.m_MetaVariablesStale)
    {
        m_MetaVariables.clear();
        for (auto& [name, variable] : m_IntVariables)
            variable.used = false;
        m_MaterialEffect.m_MetaVariablesStale = false;
    }
    const bool expandedNow = !effect.GetMetaText().IsUpdated();
    if (expandedNow)
        ExpandMetaText();
    // An unchanged text with a compiled effect keeps its technique selection.
    if (!expandedNow && effect.IsCompiled())
        return;
    // The file name and these values form the key of the effect store, so a material with the same
    // file and the same values takes the stored effect instead of parsing again.
    std::map<std::string, int32_t> values;
    for (const auto& [name, pointer] : m_MetaVariables)
        if (pointer)
            values[name] = *pointer;
    EffectManager* manager = EffectManager::Instance(Storage::CMainStorage::GetInstance());
    if (Effect* stored = manager->FindStoredEffect(effect.GetFileName(), values))
        effect.Assign(*stored);
    else
    {
        effect.ParseExpandedText();
        manager->StoreEffect(effect.GetFileName(), values, effect);
    }
    // Both branches replaced the effect's contents, so the old selection no longer applies;
    // Prepare selects again when it sees this.
    m_MaterialEffect.m_TechniqueSelected = false;
}

// Runs the text, gives each name it missed a value source, and runs it again until nothing is
// missing. If the first run misses two names, both are added and the second run sees them; should
// that run ask for a third, another round follows.
void Material::ExpandMetaText()
{
    Effect& effect = m_MaterialEffect.m_Effect;
    MetaTextContext::Instance().effectName = effect.GetFileName();
    for (int round = 0;; ++round)
    {
        const std::set<std::string> missing = effect.GetMetaText().Update(m_MetaVariables);
        if (missing.empty())
            return;
        // Rounds count from 0, so this holds after the fourth run, at round 3. The text of that
        // run is kept and its missing names are not added.
        if (round + 1 == kMaxExpansionRounds)
        {
            CLog::Print(&g_MainLog, "Error: meta effect %s of material %s still asks for new names after %i runs\n",
                        effect.GetFileName().c_str(), m_Name.c_str(), kMaxExpansionRounds);
            return;
        }
        for (const std::string& name : missing)
        {
            MaterialIntVariable& variable = IntVariable(name);
            variable.used = true;
            // A reference into the table, so that ResolveTexCoordVariable or the fallback below
            // fills the entry in place.
            int32_t*& pointer = m_MetaVariables[name];
            pointer = nullptr;
            // The value is read whether or not a technique variable holds it yet, so settings
            // such as the diffuse mix hold from the first expansion.
            if (!m_MaterialEffect.ResolveTexCoordVariable(name, pointer))
            {
                if (variable.variable && variable.variable->GetKind() == TVUndefined)
                    variable.variable->SetDword(uint32_t(variable.value));
                // The table stores the address, not a copy, so a later SetIntVariable shows up at
                // once. The entry in m_IntVariables must therefore live as long as this pointer is
                // read.
                pointer = &variable.value;
            }
        }
    }
}

// Matches by name against the material's own effect and its ambient effect, if it has one. Nothing
// is compiled here; the handles are released and the next use prepares the material again.
void Material::OnEffectUpdate(std::shared_ptr<Effect> changed)
{
    if (!changed)
        return;
    const std::string ambientName =
        m_MaterialEffect.m_AmbientEffect ? m_MaterialEffect.m_AmbientEffect->GetName() : std::string();
    if (changed->GetName() != m_MaterialEffect.m_Effect.GetName() && changed->GetName() != ambientName)
        return;
    m_Changed = true;
    UnbindIntVariables();
}

// Looks at the technique selected by the last preparation and does not start one, so a pending
// change is not yet reflected.
bool Material::EffectHasFlaggedPass() const
{
    const Technique* technique =
        m_MaterialEffect.m_TechniqueSelected ? m_MaterialEffect.m_SelectedTechnique : nullptr;
    return technique && technique->UsesStream(StreamTangent);
}

// ---------------------------------------------------------------------------------------------
// Drawing

HRESULT Material::Apply(IDirect3DDevice9* device, int32_t pass)
{
    if (m_Changed)
        Prepare();
    // Checked after Prepare, which may have selected a technique with a different number of
    // passes. With two passes, 0 and 1 are valid; 2 fails before any state is touched.
    if (pass < 0 || pass >= GetPassCount())
        return E_FAIL;
    CStateManager* states = m_MaterialEffect.m_StateManager;
    states->SetMaterial(m_Colours);
    states->SetRenderState(D3DRS_ALPHAREF, m_AlphaRef);
    states->SetRenderState(D3DRS_CULLMODE, m_TwoSided ? D3DCULL_NONE : D3DCULL_CCW);
    // The fallback reports S_OK so that the caller still draws the geometry; the colours, alpha
    // reference and culling set above serve both paths.
    if (!m_MaterialEffect.m_TechniqueSelected)
    {
        ApplyFallback(device);
        return S_OK;
    }
    BindIntVariables();
    m_MaterialEffect.ApplyPass(pass);
    // Handled after the pass is applied, so the current draw keeps its technique; the raised
    // m_Changed defers the new preparation to the next Apply or GetEffect.
    if (m_MaterialEffect.m_RecompileRequested)
    {
        CLuaMetaText& meta = m_MaterialEffect.m_Effect.GetMetaText();
        meta.SetSource(meta.GetSource());
        m_MaterialEffect.m_RecompileRequested = false;
        m_Changed = true;
    }
    return S_OK;
}

// Prefers the diffuse map with alpha over the plain one; null tells ApplyFallback to draw with the
// vertex or material colour alone.
Map* Material::FallbackColourMap()
{
    if (m_MaterialEffect.IsPresent(MaterialEffect::kDiffuseAlphaSlot))
        return &m_MaterialEffect.m_DiffuseAlpha;
    if (m_MaterialEffect.IsPresent(MaterialEffect::kDiffuseSlot))
        return &m_MaterialEffect.m_Diffuse;
    return nullptr;
}

void Material::PrefetchApply(DrawPrefetchStage stage) const
{
    // Each stage reads only what the stage before asked for: the technique pointer not before the
    // material's lines have come.
    const MaterialEffect& effect = m_MaterialEffect;
    switch (stage)
    {
    case DrawPrefetchStage::Objects:
        break; // the mesh's stage
    case DrawPrefetchStage::Materials:
        // Only addresses are formed here; none of these members is read, so the stage does not
        // wait for the lines it requests.
        for (const void* line : std::initializer_list<const void*>{
                 &m_Changed, &m_IntVariables, &effect.m_SelectedTechnique, &effect.m_MapSlots,
                 &effect.m_AutoVariables, &effect.m_PresentSlots, &effect.m_PerLightMultipass,
                 &effect.m_TexCoordSlots})
            __builtin_prefetch(line);
        break;
    case DrawPrefetchStage::Techniques:
        if (const Technique* technique = effect.m_SelectedTechnique)
            technique->PrefetchPasses();
        PrefetchElements(effect.m_MapSlots);
        PrefetchElements(effect.m_MapBindings);
        PrefetchElements(effect.m_AutoVariables);
        break;
    case DrawPrefetchStage::Bindings:
        if (const Technique* technique = effect.m_SelectedTechnique)
            technique->PrefetchBindings();
        // Reads the binding elements requested in the previous stage and asks for the whole object
        // each one points to, skipping empty bindings.
        for (const AutoVariableBinding& binding : effect.m_AutoVariables)
            if (binding.variable)
                PrefetchSpan(binding.variable.get(), binding.variable.get() + 1);
        break;
    }
}

void Material::ApplyFallback(IDirect3DDevice9* device)
{
    std::string maps;
    for (const std::string& name : m_MaterialEffect.PresentConditionNames())
        maps += " " + name;
    m_DrawFailures.Print(
        &g_MainLog,
        "%s: no valid technique for pattern \"%s\" with maps:%s; drawn with the fixed-function pass\n",
        m_Name.c_str(), m_MaterialEffect.m_EffectPattern.c_str(), maps.c_str());
    CStateManager* states = m_MaterialEffect.m_StateManager;
    states->SetRenderState(D3DRS_LIGHTING, TRUE);
    // Null shaders switch Direct3D 9 to its fixed-function pipeline, which the stage states below
    // configure.
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    Map* colour = FallbackColourMap();
    IDirect3DBaseTexture9* texture = colour ? colour->GetCurrentTexture() : nullptr;
    device->SetTexture(0, texture);
    // With a texture, texel and diffuse colour are multiplied: 0.5 times 0.8 gives 0.4. Without
    // one, argument 2 passes the diffuse 0.8 through unchanged. Alpha uses the same choice.
    const DWORD colourArg = texture ? D3DTOP_MODULATE : D3DTOP_SELECTARG2;
    states->SetTextureStageState(0, D3DTSS_COLOROP, colourArg);
    states->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    states->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    states->SetTextureStageState(0, D3DTSS_ALPHAOP, colourArg);
    states->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    states->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    if (texture)
    {
        // Comes before the matrix is read below, so the transform uses the updated one.
        colour->UpdateTextureMatrix();
        states->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, colour->GetTexCoordIndex());
        states->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, colour->GetTransformFlags());
        if (colour->GetTransformFlags() != D3DTTFF_DISABLE)
            states->SetTransform(D3DTS_TEXTURE0, colour->GetTextureMatrix());
        states->SetSamplerState(0, D3DSAMP_ADDRESSU, colour->GetAddressU());
        states->SetSamplerState(0, D3DSAMP_ADDRESSV, colour->GetAddressV());
        states->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        states->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    }
    // Ends the texture cascade after stage 0, so stages left enabled by an earlier draw add
    // nothing to the result.
    states->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    states->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
}
