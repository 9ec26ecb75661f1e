// A material of a scene: colours, power, two-sided flag, alpha reference, eleven texture-map
// slots, JSON metadata and the integer settings its meta effect reads. Its MaterialEffect
// chooses the catalogue effect that fits the present maps, expands a meta effect with the
// material's settings, selects the first technique and fills the technique's map and automatic
// variables before every pass, one pass per light for an "OmniPass" technique. Without any
// technique it draws one fixed-function pass. Preparation is lazy: a change marks the material
// and its next use prepares it again. The scene owns its materials. Main thread only.
#pragma once

#include "Effects/Effect.h"
#include "Effects/EffectUpdateManager.h"
#include "Effects/MaterialEffect.h"
#include "Graphics/Map.h"
#include "Utils/Log.h"
#include "Utils/Prefetch.h"

#include <d3d9.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class Scene;
class Technique;
namespace ScenePack
{
class Material;
}

struct MaterialIntVariable
{
    EffectVariablePtr variable; // of the selected technique; none until bound
    bool used = false;          // the meta text read the value at its last expansion
    int32_t value = 0;
};

class Material : public EffectUpdateObserver
{
public:
    // Kinds of the pack's texture-map type names; kinds 0 to 10 are slot numbers.
    enum MapId : int32_t
    {
        kDiffuseId,
        kDiffuse2Id,
        kDiffuse3Id,
        kBumpId,
        kEnvironmentId,
        kAlphaId,
        kLightId,
        kDiffuseAlphaId,
        kEnvAlphaId,
        kProjectionId,
        kSpecularId,
        kUnknownMapId,
    };
    static MapId MapKindFromName(const std::string& typeName);

    static Material* ConstructFromPack(const ScenePack::Material& record, const ImageTable& images, Scene& scene);
    // White, two-sided, no maps; the caller names it.
    static Material* ConstructDefault();
    // The source's colours, settings, maps (sharing their textures) and effect under a new name.
    static Material* ConstructCopy(const Material& source, const std::string& name);
    // White, two-sided, no maps, under the name.
    explicit Material(const std::string& name);
    Material(const Material&) = delete;
    Material& operator=(const Material&) = delete;
    ~Material() override;
    void Assign(const Material& other);

    void OnEffectUpdate(std::shared_ptr<Effect> changed) override;

    // The selected technique, prepared first when the material changed; null without one.
    Technique* GetEffect();
    int32_t GetPassCount() const { return m_MaterialEffect.GetPassCount(); }
    // Whether a pass of the selected technique reads the tangent-frame stream.
    bool EffectHasFlaggedPass() const;
    // Whether lights are drawn in passes of their own.
    bool IsPerLight() const { return m_MaterialEffect.m_PerLightMultipass; }
    // Colours, alpha reference, culling, settings, maps and automatic variables, then the pass;
    // E_FAIL for a pass outside the pass count. Without a technique, the fixed-function pass.
    HRESULT Apply(IDirect3DDevice9* device, int32_t pass);
    // Asks the memory for one stage of what Apply reads, from the Materials stage on.
    void PrefetchApply(DrawPrefetchStage stage) const;

    void SetIntVariable(const std::string& name, int32_t value);
    // Lets every integer variable go of its technique's variable; the next Apply binds it again.
    void UnbindIntVariables();
    // Whether it looked the effect up again under the mix pattern.
    bool SetupDiffuseMix();
    void CompileMetaEffects();
    void BindIntVariables();
    void CollectAutoVariables(Technique& technique, std::vector<AutoVariableBinding>& list);
    void UpdateAutoVariables(int32_t lightIndex);

    // Whether a present slot holds a map of this kind; an environment-alpha map is of the alpha kind.
    bool HasMapKind(MapId kind) const;
    bool IsTransparent() const { return HasMapKind(kAlphaId) || HasMapKind(kDiffuseAlphaId); }
    LightMap& GetLightMap() { return m_MaterialEffect.m_Light; }
    DiffuseMap& GetBumpMap() { return m_MaterialEffect.m_Bump; }
    DiffuseMap& GetDiffuseMap() { return m_MaterialEffect.m_Diffuse; }
    DiffuseAlphaMap& GetDiffuseAlphaMap() { return m_MaterialEffect.m_DiffuseAlpha; }
    MaterialEffect& GetMaterialEffect() { return m_MaterialEffect; }
    const std::map<std::string, MaterialIntVariable>& GetIntVariables() const { return m_IntVariables; }
    const std::map<std::string, int32_t*>& GetMetaVariables() const { return m_MetaVariables; }
    // Alive while the material is; handlers that outlive it hold it weakly.
    std::weak_ptr<Material*> GetLifeToken() const { return m_LifeToken; }

    D3DMATERIAL9 m_Colours = {};
    std::string m_Name;
    bool m_TwoSided = true;
    MaterialEffect m_MaterialEffect{this};
    DWORD m_AlphaRef = 0;
    std::map<std::string, MaterialIntVariable> m_IntVariables;
    std::map<std::string, int32_t*> m_MetaVariables;
    bool m_Changed = true;
    nlohmann::json m_Metadata;

private:
    void Prepare();
    void ExpandMetaText();
    MaterialIntVariable& IntVariable(const std::string& name);
    // The lit material colour times the diffuse map, logged once for its pattern and maps.
    void ApplyFallback(IDirect3DDevice9* device);
    Map* FallbackColourMap();
    // The light variables of one vector, for the first enabled light or the pass's light.
    void SetSingleLightValue(int32_t lightIndex, AutoVariableBinding& binding);
    // The light variables of the array form, one element per bound light or per array slot.
    void SetLightValueArray(AutoVariableBinding& binding);

    CLogOnce m_DrawFailures; // met again on every draw of the material
    std::shared_ptr<Material*> m_LifeToken = std::make_shared<Material*>(this);
};

// The depth bias of the light passes after the first; 0.001 until set.
float SetMultipassDepthBias(float value);
float GetMultipassDepthBias();
