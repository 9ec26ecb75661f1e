// The effect binding of one material: the eleven texture-map slots with their maps, the
// material's own copy of the catalogue effect that fits the present maps, the selected technique
// with its map and automatic-variable bindings, and the per-light multipass of an "OmniPass"
// technique with its ambient technique. The owning Material prepares, copies and draws it; other
// code reads its maps and choice and replaces the effect pattern. Main thread only.
#pragma once

#include "Effects/Effect.h"
#include "Effects/MaterialBindings.h"
#include "Graphics/Map.h"
#include "Utils/Timer.h"

#include <d3d9.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class CStateManager;
class Material;
class Scene;
class Technique;
namespace ScenePack
{
class Material;
}

struct MapSlot
{
    std::string conditionName;
    Map* map = nullptr;
};

class MaterialEffect
{
public:
    enum Slot : int32_t
    {
        kDiffuseSlot,
        kDiffuse2Slot,
        kDiffuse3Slot,
        kBumpSlot,
        kEnvironmentSlot,
        kAlphaSlot,
        kLightSlot,
        kDiffuseAlphaSlot,
        kEnvironmentAlphaSlot,
        kProjectionSlot,
        kSpecularSlot,
        kSlotCount,
    };

    explicit MaterialEffect(Material* owner);
    MaterialEffect(const MaterialEffect&) = delete;
    MaterialEffect& operator=(const MaterialEffect&) = delete;

    // Whether the slot's map received a texture.
    bool IsPresent(int32_t slot) const { return (m_PresentSlots >> slot) & 1; }
    // The condition names of the present slots in slot order, as the effect lookup compares them.
    std::vector<std::string> PresentConditionNames() const;
    Map& GetMap(int32_t slot) { return *m_MapSlots[slot].map; }
    // The slot's map receives the texture and the slot becomes present, as a loaded map does.
    void AddMapTexture(int32_t slot, IDirect3DTexture9* texture);

    // The regular expression an effect's name must match; the material's next preparation
    // chooses by it.
    const std::string& GetEffectPattern() const { return m_EffectPattern; }
    void SetEffectPattern(const std::string& pattern) { m_EffectPattern = pattern; }
    // The same for the ambient effect of the per-light multipass.
    void SetAmbientEffectPattern(const std::string& pattern) { m_AmbientEffectPattern = pattern; }

    // The material's own copy of the chosen effect.
    const Effect& GetEffect() const { return m_Effect; }
    Effect& GetEffect() { return m_Effect; }
    // The first technique of the ambient effect while the per-light multipass is on.
    Technique& GetAmbientTechnique() { return m_AmbientTechnique; }
    const std::vector<AutoVariableBinding>& GetAutoVariables() const { return m_AutoVariables; }
    // The source of the automatic variable Time.
    CLocalTimer& GetClock() { return m_Clock; }

    // Selects the effect copy's first technique, binds its map and automatic variables and
    // applies each of its passes once.
    void SelectTechnique();
    // Draws by a copy of the technique from now on, as by one selected from a chosen effect.
    void AdoptTechnique(const Technique& technique);

private:
    friend class Material; // its owner: prepares, copies and draws the binding

    void Assign(const MaterialEffect& other);

    void InitMapSlots();
    void SetPresent(int32_t slot, bool present);
    void LoadMaps(const ScenePack::Material& record, const ImageTable& images, Scene& scene);
    void LoadSlot(int32_t slot, const ScenePack::TextureMap& record, const ImageTable& images, Scene& scene);

    // Both give whether an effect matched; a miss is logged unless the caller reports it later.
    bool Reset(bool reportMiss = true);
    bool ChooseEffect(bool reportMiss = true);
    void ReportMissingEffect(const std::string& pattern) const;
    // Points the meta variable at a present slot's coordinate set when the name is the slot's
    // condition name followed by "TexCoordIndex".
    bool ResolveTexCoordVariable(const std::string& name, int32_t*& pointer);

    int32_t GetPassCount() const;
    void ApplyPass(int32_t pass);
    int32_t LightForPass(int32_t pass) const;
    void ApplyLightingPass(int32_t pass);
    void SetLightConstants(int32_t slot);
    void BindLightVariables();
    void SetupAmbientTechnique();
    void BindAmbientVariables();

    void BindMapVariables();
    void UpdateMapBindings(int32_t lightIndex);

    Effect m_Effect;
    bool m_EffectFound = false;
    bool m_MetaVariablesStale = false;
    std::string m_EffectPattern = "Basic.*";
    Technique* m_SelectedTechnique = nullptr;
    IDirect3DDevice9* m_Device = nullptr;
    CStateManager* m_StateManager;
    Material* m_Owner;
    CLocalTimer m_Clock;

    DiffuseMap m_Diffuse, m_Diffuse2, m_Diffuse3;
    AlphaMap m_Alpha{5};
    LightMap m_Light;
    EnvironmentMap m_Environment;
    DiffuseAlphaMap m_DiffuseAlpha;
    AlphaMap m_EnvironmentAlpha{5};
    ProjectionMap m_Projection;
    DiffuseMap m_Bump;
    EnvironmentMap m_Specular;
    std::vector<MapSlot> m_MapSlots;
    uint16_t m_PresentSlots = 0; // bit n: slot n is present; every pass reads them

    std::vector<MapBinding> m_MapBindings;
    std::vector<AutoVariableBinding> m_AutoVariables;
    std::map<std::string, int32_t> m_AutoVariableNames;

    bool m_PerLightMultipass = false;
    Effect* m_AmbientEffect = nullptr; // the catalogue's
    Technique m_AmbientTechnique;
    EffectVariablePtr m_LightVariables[8];
    MapBinding m_AmbientDiffuse, m_AmbientLight;
    EffectVariablePtr m_AmbientTextureFactor;
    MapBinding m_AmbientEnvironment, m_AmbientBump, m_AmbientEnvironmentAlpha;
    std::string m_AmbientEffectPattern = "Basic.*";
    bool m_TechniqueSelected = false;
    bool m_RecompileRequested = false;
    // The coordinate sets of the slots whose meta variables point here, as last read: every pass
    // compares them, so they sit in the binding rather than behind a tree of nodes.
    int32_t m_TexCoordCache[kSlotCount] = {};
    uint16_t m_TexCoordSlots = 0; // bit n: slot n's set is kept
};
