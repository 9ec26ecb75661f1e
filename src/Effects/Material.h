// A material of a scene: colours, power, two-sided flag, alpha reference, one texture map per slot
// and JSON metadata, built from the pack's record, as a default, or as a copy under a new name.
// Until the effect catalogue chooses its technique it draws with one fixed-function pass: the lit
// material colour times its colour map on stage 0. The scene owns its materials and deletes them
// through the virtual destructor. Main thread only.
#pragma once

#include "Engine/EffectUpdateManager.h"
#include "Graphics/Map.h"

#include <d3d9.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

class Scene;
class Technique;
namespace ScenePack
{
class Material;
}

class Material : public EffectUpdateObserver
{
public:
    // Slots of a material, by the type names of the pack's texture-map records.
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

    // Loads every texture map of the record; unknown map types are logged and skipped.
    static Material* ConstructFromPack(const ScenePack::Material& record, const ImageTable& images, Scene& scene);
    // White, power 0, no maps; the caller names it.
    static Material* ConstructDefault();
    // The source's colours, flags, maps (sharing their textures) and metadata under a new name.
    static Material* ConstructCopy(const Material& source, const std::string& name);
    // White, power 0, no maps, under the name.
    explicit Material(const std::string& name);
    Material(const Material&) = delete;
    Material& operator=(const Material&) = delete;
    ~Material() override = default;

    void OnEffectUpdate(std::shared_ptr<Effect>) override {}

    // The technique the material draws with, made ready after a change; null while only the
    // fixed-function pass exists.
    Technique* GetEffect() { return nullptr; }
    uint32_t GetPassCount() const { return m_PassCount; }
    // Whether a pass reads the tangent-frame stream.
    bool EffectHasFlaggedPass() const { return m_FlaggedPass; }
    // Whether lights are drawn in passes of their own (out-of-reach lights may then go off).
    bool IsPerLight() const { return m_PerLight; }
    // Colours, alpha reference, culling and the colour map for one pass; E_FAIL for a pass the
    // material does not have.
    HRESULT Apply(IDirect3DDevice9* device, int32_t pass);

    // Whether a loaded slot holds a map of this kind with a texture (5 alpha, 6 light, 7
    // diffuse-alpha).
    bool HasMapKind(int32_t kind) const;
    bool IsTransparent() const { return HasMapKind(5) || HasMapKind(7); }
    LightMap& GetLightMap() { return m_Light; }
    DiffuseMap& GetBumpMap() { return m_Bump; }
    DiffuseMap& GetDiffuseMap() { return m_Diffuse; }

    std::string m_Name;
    D3DMATERIAL9 m_Colours = {};
    bool m_TwoSided = false;
    DWORD m_AlphaRef = 0;
    nlohmann::json m_Metadata;

    // The fixed-function pass's stand-ins for what a technique will report.
    uint32_t m_PassCount = 1;
    bool m_FlaggedPass = false;
    bool m_PerLight = false;

private:
    Map* Slot(MapId id);
    const Map* Slot(MapId id) const;
    // The map whose texture colours the fixed-function pass: the diffuse-alpha map, else the
    // diffuse map.
    Map* ColourMap();
    void LoadMap(const ScenePack::TextureMap& record, const ImageTable& images, Scene& scene);

    DiffuseMap m_Diffuse, m_Diffuse2, m_Diffuse3, m_Bump;
    EnvironmentMap m_Environment;
    AlphaMap m_Alpha{5}, m_EnvAlpha{5};
    LightMap m_Light;
    DiffuseAlphaMap m_DiffuseAlpha;
    ProjectionMap m_Projection;
    EnvironmentMap m_SecondEnvironment; // never loaded
    bool m_DiffuseMerged = false;       // the diffuse colours went into the diffuse-alpha map
};
