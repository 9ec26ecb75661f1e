// A material's texture slot: the texture or animation frames bound to one sampler stage, with the
// coordinate index, address modes, texture-transform matrix and flags that go with them. Maps are
// loaded once from a scene pack's texture-map record while the scene loads; every 2D texture they
// load is owned by the scene's texture cache (a map copies pointers and takes no reference), an
// environment map owns one reference to its cube. Main thread only. The owner binds a map's
// current texture and values, again whenever the map is animated or marked changed.
#pragma once

#include "Graphics/TextureLoading.h"
#include "Utils/Timer.h"

#include <d3d9.h>
#include <d3dx9math.h>

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace ScenePack
{
class TextureImage;
class TextureMap;
} // namespace ScenePack

// The scene pack's images of one load, by name.
using ImageTable = std::map<std::string, const ScenePack::TextureImage*>;

struct UVAnimation
{
    float rotationSpeed = 0; // radians per second
    float centreU = 0, centreV = 0;
    float scrollU = 0, scrollV = 0; // texture units per second
    float scaleU = 1, scaleV = 1;
};

class Map
{
public:
    // The application's say in every requested texture size.
    class CTextureSizeModifier
    {
    public:
        virtual void Modify(const std::string& name, uint32_t& width, uint32_t& height) = 0;
        virtual ~CTextureSizeModifier() = default;
    };

    // Where maps find and file the textures they load (the scene's texture cache), by image name
    // and map kind.
    class CTextureCache
    {
    public:
        virtual IDirect3DTexture9* FindTexture(const std::string& name, int32_t kind) const = 0;
        // Takes over the caller's reference; false (taking nothing) when the key is held already.
        virtual bool AddTexture(const std::string& name, int32_t kind, IDirect3DTexture9* texture) = 0;
        virtual IDirect3DDevice9* GetDevice() const = 0;

    protected:
        ~CTextureCache() = default;
    };

    static constexpr int32_t kTransformValueCount = 11;

    Map();
    Map(const Map&) = delete;
    Map& operator=(const Map&) = delete;

    virtual void UpdateTextureMatrix();
    virtual IDirect3DTexture9* CreateTexture(IDirect3DDevice9* device, const ImageMemory& image,
                                             const TextureRequest& request) = 0;
    virtual int32_t GetKind() const = 0;
    virtual int32_t GetFrameIndex();
    virtual void SetFrameRate(float framesPerSecond);
    // The animation reaches frame 0 that many seconds later.
    virtual void SetTimeOffset(float seconds);
    virtual void SetUVAnimation(const UVAnimation& animation, float startTime);
    virtual UVAnimation GetUVAnimation() const { return m_UVAnimation; }
    virtual void SetTransform(const float values[kTransformValueCount]);
    virtual void AddTexture(IDirect3DTexture9* texture);
    virtual uint32_t GetTexCoordIndex() const { return m_TexCoordIndex; }
    virtual ~Map();
    virtual uint32_t GetTransformFlags() const;
    virtual IDirect3DBaseTexture9* GetCurrentTexture();

    // Loads the record: every texture name through the cache, the pack's images and the main
    // storage. The prefix begins the map's name and its cache keys.
    void LoadFromTextureMap(const ScenePack::TextureMap& record, const ImageTable& images,
                            CTextureCache& cache, const std::string& prefix);
    // With another map, a combination: its name is the prefix, and freshly made textures take its
    // colours.
    void Load(const ScenePack::TextureMap& record, const ImageTable& images, CTextureCache& cache,
              const Map* other);
    void CopyColoursFrom(const Map* other);
    // Every member of the base, derived members not.
    void CopyFrom(const Map& other);

    const std::string& GetName() const { return m_Name; }
    const std::vector<IDirect3DTexture9*>& GetTextures() const { return m_Textures; }
    uint16_t GetAddressModes() const { return m_AddressModes; }
    uint32_t GetAddressU() const { return m_AddressU; }
    uint32_t GetAddressV() const { return m_AddressV; }
    const D3DXMATRIX& GetTextureMatrix() const { return m_TextureMatrix; }
    bool IsFreshlyCreated() const { return m_FreshlyCreated; }
    // Animated maps are bound again every frame.
    bool IsAnimated() const { return !m_Textures.empty() && (m_FrameRate > 0 || m_FixedFrame >= 0); }
    // Whether something the owner binds changed since the owner last asked; asking clears it.
    bool TakeChanged();
    void SetFixedFrame(int32_t frame) { m_FixedFrame = frame; }
    // Other texture address modes, bound again by the owner.
    void SetAddressModes(uint32_t u, uint32_t v)
    {
        m_AddressU = u;
        m_AddressV = v;
        m_Changed = true;
    }
    // Another coordinate set, bound again by the owner.
    void SetTexCoordIndex(uint16_t index)
    {
        m_TexCoordIndex = index;
        m_Changed = true;
    }

    // The number of top mip levels a record of recordWidth asked at requestedWidth drops: the
    // whole binary logarithm of their quotient, 0 when it is below 2 or undefined.
    static int32_t MipSkipFor(uint32_t recordWidth, uint32_t requestedWidth);

protected:
    // What every pass of a draw reads comes first, together in a cache line or two.
    std::vector<IDirect3DTexture9*> m_Textures; // animation frames; the scene's cache owns them
    float m_FrameRate = 0;
    int32_t m_FixedFrame = -1;
    uint16_t m_TexCoordIndex = 0;
    bool m_UVAnimated = false;
    bool m_Changed = false;
    uint32_t m_AddressU = D3DTADDRESS_WRAP;
    uint32_t m_AddressV = D3DTADDRESS_WRAP;
    std::string m_Name;
    CLocalTimer m_FrameClock;
    uint16_t m_AddressModes = 0;
    CLocalTimer m_UVClock;
    bool m_TransformSet = false;
    UVAnimation m_UVAnimation;
    float m_Transform[kTransformValueCount];
    D3DXMATRIX m_TextureMatrix;
    bool m_FreshlyCreated = false;
    float m_FramePhase = 0;

private:
    // The texture for one name of the record: from the cache, or made and cached; null when none.
    IDirect3DTexture9* LoadTexture(const std::string& name, const ScenePack::TextureMap& record,
                                   const ImageTable& images, CTextureCache& cache, const std::string& prefix,
                                   int32_t index);
    // Ends the load after the first name when a cube of that name is registered already.
    virtual bool TakeRegisteredCube(const std::string& fullName);
    // After the last name of the record, with the images of its load.
    virtual void FinishLoading(const ScenePack::TextureMap&, const ImageTable&) {}
    // Whether the device can make a texture of the size the record asks for (logged when not).
    bool FitsTheDevice(IDirect3DDevice9* device, const std::string& name, uint32_t width, uint32_t height) const;
};

class DiffuseMap : public Map
{
public:
    IDirect3DTexture9* CreateTexture(IDirect3DDevice9* device, const ImageMemory& image,
                                     const TextureRequest& request) override;
    int32_t GetKind() const override { return 0; }
    virtual void SetFactorAlpha(uint8_t alpha) { m_FactorAlpha = alpha; }
    virtual uint8_t GetFactorAlpha() const { return m_FactorAlpha; }

protected:
    uint8_t m_FactorAlpha = 255; // the material's texture-factor alpha
};

class AlphaMap : public Map
{
public:
    explicit AlphaMap(int32_t kind) : m_Kind(kind) {}
    IDirect3DTexture9* CreateTexture(IDirect3DDevice9* device, const ImageMemory& image,
                                     const TextureRequest& request) override;
    int32_t GetKind() const override { return m_Kind; }

private:
    int32_t m_Kind;
};

class DiffuseAlphaMap : public DiffuseMap
{
public:
    IDirect3DTexture9* CreateTexture(IDirect3DDevice9* device, const ImageMemory& image,
                                     const TextureRequest& request) override;
    int32_t GetKind() const override { return 7; }
};

class LightMap : public Map
{
public:
    IDirect3DTexture9* CreateTexture(IDirect3DDevice9* device, const ImageMemory& image,
                                     const TextureRequest& request) override;
    int32_t GetKind() const override { return 6; }
};

// A diffuse map of its own kind with the extents of a projected texture; materials never load it.
class ProjectionMap : public DiffuseMap
{
public:
    ProjectionMap();
    int32_t GetKind() const override { return 9; }

    float m_ExtentU = 1024;
    float m_ExtentV = 768;
};

// A cube texture from one DDS cube file or from six face images (a seventh name first is a plain
// 2D map), or, without a cube, a sphere map from camera-space normals.
class EnvironmentMap : public Map
{
public:
    ~EnvironmentMap() override;
    void UpdateTextureMatrix() override;
    IDirect3DTexture9* CreateTexture(IDirect3DDevice9* device, const ImageMemory& image,
                                     const TextureRequest& request) override;
    int32_t GetKind() const override { return 4; }
    uint32_t GetTexCoordIndex() const override;
    uint32_t GetTransformFlags() const override;
    IDirect3DBaseTexture9* GetCurrentTexture() override;

    IDirect3DCubeTexture9* GetCubeTexture() const { return m_CubeTexture; }
    // Shares the other map's cube (or its lack of one), which CopyFrom leaves alone: a copied
    // material reflects what its source reflects, not a sphere map.
    void CopyCubeFrom(const EnvironmentMap& other);

private:
    void ReleaseCube();
    bool TakeRegisteredCube(const std::string& fullName) override;
    // A cube built from faces is registered when all six came, else dropped for the sphere map.
    void FinishLoading(const ScenePack::TextureMap& record, const ImageTable& images) override;
    void LoadFace(int32_t face, const ImageMemory& image);
    IDirect3DTexture9* CreateCubeFromFile(IDirect3DDevice9* device, const ImageMemory& image);
    IDirect3DTexture9* AddCubeFace(IDirect3DDevice9* device, const ImageMemory& image,
                                   const TextureRequest& request);
    void Register();

    IDirect3DCubeTexture9* m_CubeTexture = nullptr; // one reference
    bool m_CubeDone = false;                        // complete, from the registry, or failed
    uint32_t m_LoadedFaces = 0;                     // bit per face of a cube built from faces
    bool m_FirstFaceCached = false;                 // the first name's texture came from the cache
};

// Cube textures by map name, with the number of environment maps holding each; an entry goes
// with its cube's last holder.
class CCubeTextureRegistry
{
public:
    // The cube registered under the name, with one reference added for the caller; or null.
    IDirect3DCubeTexture9* Take(const std::string& name);
    // Registers the holder's cube (replacing another of that name), counting the holder.
    void Register(const std::string& name, IDirect3DCubeTexture9* cube);
    // Counts one more holder of a registered cube; a cube not registered is not counted.
    void Hold(IDirect3DCubeTexture9* cube);
    // A holder lets go of its cube; the entry goes when no holder is left.
    void Release(IDirect3DCubeTexture9* cube);
    bool Has(const std::string& name) const { return m_Entries.count(name) != 0; }

private:
    struct CEntry
    {
        IDirect3DCubeTexture9* cube;
        int32_t holders;
    };
    std::unordered_map<std::string, CEntry> m_Entries;
};

extern Map::CTextureSizeModifier* g_TextureSizeModifier;
extern int32_t g_DiffuseMipLevels;
extern int32_t g_LightMipLevels;
extern int32_t g_DiffuseAlphaMipLevels;
extern int32_t g_AlphaMipLevels;
extern CCubeTextureRegistry g_CubeTextureRegistry;
// The view of the camera that environment maps follow: the scene's current camera's.
extern const D3DXMATRIX* g_EnvironmentMapView;
