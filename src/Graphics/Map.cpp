/*
 * Turns the texture records of a scene pack into Direct3D textures and works out which texture and
 * coordinate matrix a map draws with at a given time. Each image name is looked for in the texture
 * cache first, then among the pack's images, then in storage, and the class's own CreateTexture
 * picks the format and mip levels. Environment maps gather their images into one cube, shared by
 * name through a process-wide registry that counts holders. FinishLoading has to come after the
 * last image, since it decides whether a cube built from faces is kept.
 */
#include "Graphics/Map.h"

#include "Graphics/StateManager.h"
#include "Scene/Scene.pb.h"
#include "Utils/ErrorText.h"
#include "Utils/Failure.h"
#include "Utils/Log.h"
#include "Utils/Storage.h"

#include <d3dx9tex.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

Map::CTextureSizeModifier* g_TextureSizeModifier = nullptr;
// The mip level counts are read when a texture is created, so a change doesn't reach textures
// already in the cache.
int32_t g_DiffuseMipLevels = 1;
int32_t g_LightMipLevels = 1;
int32_t g_DiffuseAlphaMipLevels = 1;
int32_t g_AlphaMipLevels = 1;
CCubeTextureRegistry g_CubeTextureRegistry;
// Only the pointer is kept, so the matrix has to live as long as maps are updated with it. While
// it is null, a cube map is not given a new reflection matrix.
const D3DXMATRIX* g_EnvironmentMapView = nullptr;

namespace
{
// This name and the two line numbers are fixed values for LogErrorLine; moving code in this file
// doesn't change what is logged.
const char* const kSourceName = "src\\Graphics\\TexMap";
constexpr unsigned kLineEnvironmentFace = 1095;
constexpr unsigned kLineCubeFace = 1121;
constexpr int32_t kCubeFaceCount = 6;

// The part of the name from its last "." on; empty without one.
std::string Suffix(const std::string& name)
{
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

// The size check keeps the pointer inside the string for names shorter than four characters.
bool EndsInDdsAnyCase(const std::string& name)
{
    return name.size() >= 4 && _stricmp(name.c_str() + name.size() - 4, ".dds") == 0;
}

// The comparison is case-sensitive: ".PNG" is not accepted, so the two alpha classes make the
// alpha of such an image from its luminance.
bool IsImageFileSuffix(const std::string& suffix)
{
    return suffix == ".png" || suffix == ".tga" || suffix == ".dds";
}

D3DXMATRIX MakeIdentity()
{
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    return identity;
}

// Maps (x, y, z) to (x, z, y): camera-space reflections into the cube's Z-up world.
const D3DXMATRIX& CubeAxesMatrix()
{
    static const D3DXMATRIX matrix = []
    {
        D3DXMATRIX rotation, scaling, result;
        // With D3DX's row vectors, -90 degrees about X takes (x, y, z) to (x, z, -y); the mirror
        // on Z then gives (x, z, y). The order of the product matters.
        D3DXMatrixRotationX(&rotation, -D3DX_PI / 2);
        D3DXMatrixScaling(&scaling, 1, 1, -1);
        D3DXMatrixMultiply(&result, &rotation, &scaling);
        return result;
    }();
    return matrix;
}

// The caller picks the counter by member pointer, so textures loaded from files and cubes created
// empty are counted apart.
void CountTexture(uint32_t CStateManager::CVideoMemory::*counter, uint32_t bytes)
{
    CStateManager::Instance()->m_VideoMemory.Add(counter, bytes);
}

// An image found in the pack or in the main storage; the storage file stays open while it lives.
class CImageSource
{
public:
    // Storage is asked only for a name the pack lacks. Bytes from the pack are not copied, so the
    // image table has to outlive this object.
    CImageSource(const std::string& name, const ImageTable& images)
    {
        const auto entry = images.find(name);
        if (entry != images.end())
        {
            const std::string& data = entry->second->data();
            m_Image = ImageMemory{data.data(), uint32_t(data.size())};
            return;
        }
        m_File = Storage::CMainStorage::GetInstance()->OpenFile(name);
        if (!m_File)
            return;
        const uint32_t size = m_File->GetSize();
        // An empty file leaves m_Image unset: Found then answers false, and the destructor still
        // closes the file.
        const void* data = size ? m_File->GetData(size) : nullptr;
        if (data)
            m_Image = ImageMemory{data, size};
    }
    // The data is given back before its file is closed. A texture has to be created from Image()
    // before this runs.
    ~CImageSource()
    {
        if (!m_File)
            return;
        m_File->FreeData();
        Storage::CMainStorage::GetInstance()->CloseFile(m_File);
    }
    // A copy would free the same data and close the same file a second time.
    CImageSource(const CImageSource&) = delete;
    CImageSource& operator=(const CImageSource&) = delete;

    bool Found() const { return m_Image.data && m_Image.size > 0; }
    const ImageMemory& Image() const { return m_Image; }

private:
    Storage::IStorageFile* m_File = nullptr;
    ImageMemory m_Image;
};

IDirect3DTexture9* LoadWithLuminanceAlpha(const ImageMemory& image, const TextureRequest& request,
                                          uint32_t mipLevels, D3DFORMAT format, bool makeAlpha, bool threshold)
{
    IDirect3DTexture9* texture = LoadTextureFromMemory(image, request, mipLevels, format);
    if (makeAlpha)
        MakeAlphaFromLuminance(texture, threshold);
    return texture;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Map

Map::Map() : m_TextureMatrix(MakeIdentity())
{
    // The random draw below fills only indexes 4 to 9; the others stay 0 until SetTransform or
    // CopyFrom replaces them.
    std::fill(std::begin(m_Transform), std::end(m_Transform), 0.0f);
    // Values 5 to 10 start as random numbers from 0 to 1000, drawn in this order.
    for (int index : {4, 7, 5, 8, 6, 9})
        m_Transform[index] = float(rand()) * 0.03051851f;
}

Map::~Map() = default;

// Rebuilds the matrix from the absolute clock time instead of adding steps, so the result doesn't
// depend on how often it is called. The coordinates are scaled, then turned about the centre, then
// scrolled. Without textures or animation the matrix stays as it is.
void Map::UpdateTextureMatrix()
{
    if (m_Textures.empty() || !m_UVAnimated)
        return;
    const float t = float(m_UVClock.GetTime());
    const float angle = t * m_UVAnimation.rotationSpeed;
    const D3DXVECTOR3 scaling(m_UVAnimation.scaleU, m_UVAnimation.scaleV, 0);
    const D3DXVECTOR3 centre(m_UVAnimation.centreU, m_UVAnimation.centreV, 0);
    // A quaternion for a turn about Z holds half the angle: a turn by pi gives sin(pi / 2) = 1 and
    // cos(pi / 2) = 0, so (0, 0, 1, 0).
    const D3DXQUATERNION rotation(0, 0, sinf(angle / 2), cosf(angle / 2));
    const D3DXVECTOR3 offset(t * m_UVAnimation.scrollU, t * m_UVAnimation.scrollV, 0);
    D3DXMatrixTransformation(&m_TextureMatrix, nullptr, nullptr, &scaling, &centre, &rotation, &offset);
    // Two-component coordinates take their translation from the third row.
    m_TextureMatrix._31 = m_TextureMatrix._41;
    m_TextureMatrix._32 = m_TextureMatrix._42;
    m_Changed = true;
}

// A fixed frame of 0 or more wins over the clock and is not checked against the list here.
// Otherwise the frames loop: at 10 frames per second, phase 0 and 4 textures, time 1.35 gives
// 13.5, frame 13 and index 1.
int32_t Map::GetFrameIndex()
{
    if (m_FixedFrame >= 0)
        return m_FixedFrame;
    if (m_FrameRate <= 0 || m_Textures.empty())
        return 0;
    const double t = m_FrameClock.GetTime();
    if (t < 0) // before frame 0 of a time offset
        return 0;
    // 64 bits hold the running frame number of a long session; only the remainder, below the
    // texture count, is narrowed.
    const int64_t frame = int64_t(m_FramePhase + t * m_FrameRate);
    return int32_t(frame % int64_t(m_Textures.size()));
}

// Playback starts over at frame 0. Setting the clock to 0 also drops a time offset, so
// SetTimeOffset has to come after this call.
void Map::SetFrameRate(float framesPerSecond)
{
    m_FramePhase = 0;
    m_FrameClock.SetTime(0);
    m_FrameRate = framesPerSecond;
}

// The clock starts below zero, and GetFrameIndex answers 0 until it gets there: an offset of 2
// holds the first frame for two seconds.
void Map::SetTimeOffset(float seconds)
{
    m_FrameClock.SetTime(-seconds);
}

// The matrix is identity until the next UpdateTextureMatrix, so nothing of an earlier animation is
// left in it. From here on GetTransformFlags turns the texture transform on.
void Map::SetUVAnimation(const UVAnimation& animation, float startTime)
{
    m_UVAnimated = true;
    m_UVClock.SetTime(startTime);
    m_UVAnimation = animation;
    m_TextureMatrix = MakeIdentity();
    m_Changed = true;
}

// The caller has to pass kTransformValueCount floats; all of them are copied, over the
// constructor's random values too.
void Map::SetTransform(const float values[kTransformValueCount])
{
    std::copy(values, values + kTransformValueCount, m_Transform);
    m_TransformSet = true;
}

// The order of the calls is the order of the animation frames, since GetFrameIndex indexes this
// list.
void Map::AddTexture(IDirect3DTexture9* texture)
{
    m_Textures.push_back(texture);
    m_Changed = true;
}

// Without UV animation the device passes the coordinates on untransformed. D3DTTFF_DISABLE is 0,
// so a map without textures gives the same answer.
uint32_t Map::GetTransformFlags() const
{
    if (m_Textures.empty())
        return 0;
    return m_UVAnimated ? D3DTTFF_COUNT2 : D3DTTFF_DISABLE;
}

// The range check is needed for a fixed frame past the end of the list and for an empty list; both
// give null.
IDirect3DBaseTexture9* Map::GetCurrentTexture()
{
    const int32_t index = GetFrameIndex();
    return index >= 0 && size_t(index) < m_Textures.size() ? m_Textures[index] : nullptr;
}

// Reading clears the flag, so a change is reported once; a second reader would miss it.
bool Map::TakeChanged()
{
    const bool changed = m_Changed;
    m_Changed = false;
    return changed;
}

// Counts the halvings from the record's width to the requested one, rounded down: 1024 to 256 has
// quotient 4 and skips 2 levels, 1024 to 300 has quotient 3 and skips 1. A requested width of 0,
// or one not below the record's, skips none.
int32_t Map::MipSkipFor(uint32_t recordWidth, uint32_t requestedWidth)
{
    if (requestedWidth == 0)
        return 0;
    uint32_t quotient = recordWidth / requestedWidth;
    int32_t skip = 0;
    while (quotient > 1)
    {
        quotient >>= 1;
        ++skip;
    }
    return skip;
}

// The first image name with its prefix becomes the map's name, under which an environment map
// registers its cube. An image that gives no texture is left out of the list, so later textures
// move up a place.
void Map::LoadFromTextureMap(const ScenePack::TextureMap& record, const ImageTable& images,
                             CTextureCache& cache, const std::string& prefix)
{
    m_Changed = true;
    m_Name = record.texture_size() > 0 ? prefix + record.texture(0) : "Unloaded";
    m_AddressModes = uint16_t(record.addressmodes());
    // Bits 2 and 3 hold the U mode and bits 4 and 5 the V mode, counted from 0, while Direct3D's
    // address modes start at 1. For example 0x18 gives U = 3 (clamp) and V = 2 (mirror).
    m_AddressU = ((m_AddressModes >> 2) & 3) + 1;
    m_AddressV = ((m_AddressModes >> 4) & 3) + 1;
    m_TexCoordIndex = uint16_t(record.texcoordchannel());
    for (int32_t index = 0; index < record.texture_size(); ++index)
    {
        if (IDirect3DTexture9* texture =
                LoadTexture(record.texture(index), record, images, cache, prefix, index))
            m_Textures.push_back(texture);
        // Asked once, after the first image. A registered cube, whether found or just made from a
        // .dds file, stands for the whole record, so the other images and FinishLoading are
        // skipped.
        if (index == 0 && TakeRegisteredCube(prefix + record.texture(0)))
            return;
    }
    FinishLoading(record, images);
}

// Only a limit that is known refuses a texture: without a device, or when its caps can't be read,
// the answer is true.
bool Map::FitsTheDevice(IDirect3DDevice9* device, const std::string& name, uint32_t width, uint32_t height) const
{
    D3DCAPS9 caps;
    if (!device || FAILED(device->GetDeviceCaps(&caps)) ||
        (width <= caps.MaxTextureWidth && height <= caps.MaxTextureHeight))
        return true;
    CLog::Print(&g_MainLog, "Texture %s refused: its record asks for %u x %u, more than the device's largest "
                            "texture of %u x %u\n",
                name.c_str(), width, height, unsigned(caps.MaxTextureWidth), unsigned(caps.MaxTextureHeight));
    return false;
}

// The cache is keyed by prefixed name and kind, but the image is looked up by its plain name. A
// texture combined with another map thus has an entry apart from the uncombined one. Null means
// that nothing is added to the map's list.
IDirect3DTexture9* Map::LoadTexture(const std::string& name, const ScenePack::TextureMap& record,
                                    const ImageTable& images, CTextureCache& cache, const std::string& prefix,
                                    int32_t index)
{
    const std::string fullName = prefix + name;
    const int32_t kind = GetKind();
    uint32_t width = uint32_t(record.width());
    uint32_t height = uint32_t(record.height());
    if (g_TextureSizeModifier)
        g_TextureSizeModifier->Modify(name, width, height);
    if (IDirect3DTexture9* cached = cache.FindTexture(fullName, kind))
    {
        m_FreshlyCreated = false;
        return cached;
    }
    TextureRequest request;
    request.width = width;
    request.height = height;
    request.name = name;
    request.count = record.texture_size();
    request.index = index;
    // The width here has been through g_TextureSizeModifier, the record's has not. Levels are
    // skipped only when the modifier cut the width to half or less.
    request.mipSkip = MipSkipFor(uint32_t(record.width()), width);

    // Says that the cache had no such texture, not that creating one succeeded. It is set anew for
    // each image, so after loading it describes the last one.
    m_FreshlyCreated = true;
    if (!FitsTheDevice(cache.GetDevice(), name, width, height))
        return nullptr;
    const CImageSource source(name, images);
    if (!source.Found())
    {
        CLog::Print(&g_MainLog, "FAILED to find and load texture: %s\n", name.c_str());
        return nullptr;
    }
    const std::string fault = FindImageFault(source.Image());
    if (!fault.empty())
    {
        CLog::Print(&g_MainLog, "Error loading texture %s: %s\n", name.c_str(), fault.c_str());
        return nullptr;
    }
    // Null is no sure sign of failure: an environment map puts its images into a cube, which this
    // cache doesn't hold.
    IDirect3DTexture9* texture = CreateTexture(cache.GetDevice(), source.Image(), request);
    if (texture)
        cache.AddTexture(fullName, kind, texture);
    return texture;
}

// The answer for maps without a cube: loading goes on with the next image.
bool Map::TakeRegisteredCube(const std::string&)
{
    return false;
}

// The other map's name serves as prefix, which gives the combination its own cache entry. A
// texture found in the cache got its colours when it was made, so only a fresh one is filled.
void Map::Load(const ScenePack::TextureMap& record, const ImageTable& images, CTextureCache& cache,
               const Map* other)
{
    LoadFromTextureMap(record, images, cache, other ? other->m_Name : std::string());
    if (other && m_FreshlyCreated)
        CopyColoursFrom(other);
}

// Textures are paired by index, so lists of different length copy nothing. A pair that can't be
// combined is logged with its differences, and the loop goes on to the next.
void Map::CopyColoursFrom(const Map* other)
{
    if (!other || m_Textures.empty() || m_Textures.size() != other->m_Textures.size())
        return;
    for (size_t index = 0; index < m_Textures.size(); ++index)
    {
        IDirect3DTexture9* mine = m_Textures[index];
        IDirect3DTexture9* theirs = other->m_Textures[index];
        if (CopyTextureColours(mine, theirs))
            continue;
        CLog::Print(&g_MainLog, "Can't combine two textures: '%s' and '%s'. ", m_Name.c_str(),
                    other->m_Name.c_str());
        if (mine->GetLevelCount() != theirs->GetLevelCount())
            CLog::Print(&g_MainLog, "There are have different mipmap levels: %u and %u. ",
                        unsigned(mine->GetLevelCount()), unsigned(theirs->GetLevelCount()));
        D3DSURFACE_DESC mineDesc = {}, theirDesc = {};
        mine->GetLevelDesc(0, &mineDesc);
        theirs->GetLevelDesc(0, &theirDesc);
        if (mineDesc.Width != theirDesc.Width || mineDesc.Height != theirDesc.Height)
            CLog::Print(&g_MainLog, "There are have different sizes: (%u, %u) and (%u, %u).",
                        unsigned(mineDesc.Width), unsigned(mineDesc.Height), unsigned(theirDesc.Width),
                        unsigned(theirDesc.Height));
        CLog::Print(&g_MainLog, "\n");
    }
}

// Both maps then draw with the same textures, and their clocks start equal, so animations run in
// step. The cube of an environment map is not part of this; CopyCubeFrom handles it.
void Map::CopyFrom(const Map& other)
{
    m_Name = other.m_Name;
    m_TexCoordIndex = other.m_TexCoordIndex;
    m_Textures = other.m_Textures;
    m_FrameClock = other.m_FrameClock;
    m_FrameRate = other.m_FrameRate;
    m_AddressModes = other.m_AddressModes;
    m_AddressU = other.m_AddressU;
    m_AddressV = other.m_AddressV;
    m_UVClock = other.m_UVClock;
    m_UVAnimated = other.m_UVAnimated;
    m_TransformSet = other.m_TransformSet;
    m_UVAnimation = other.m_UVAnimation;
    std::copy(std::begin(other.m_Transform), std::end(other.m_Transform), m_Transform);
    m_TextureMatrix = other.m_TextureMatrix;
    m_FreshlyCreated = other.m_FreshlyCreated;
    m_Changed = other.m_Changed;
    m_FramePhase = other.m_FramePhase;
    m_FixedFrame = other.m_FixedFrame;
}

// ---------------------------------------------------------------------------------------------
// The 2D classes

IDirect3DTexture9* DiffuseMap::CreateTexture(IDirect3DDevice9* device, const ImageMemory& image,
                                             const TextureRequest& request)
{
    // D3DFMT_UNKNOWN stays for .dds because D3DX reads it as the file's own format. PNG and TGA
    // images can carry alpha and get a format with it; other names get an opaque one.
    const std::string suffix = Suffix(request.name);
    D3DFORMAT format = D3DFMT_UNKNOWN;
    if (suffix == ".png" || suffix == ".tga")
        format = ChooseAlphaTextureFormat(device);
    else if (suffix != ".dds")
        format = ChooseOpaqueTextureFormat(device);
    return LoadTextureFromMemory(image, request, uint32_t(g_DiffuseMipLevels), format);
}

// Images named .png, .tga or .dds keep the alpha they bring; for another name, such as "leaf.bmp",
// it is made from the luminance.
IDirect3DTexture9* AlphaMap::CreateTexture(IDirect3DDevice9* device, const ImageMemory& image,
                                           const TextureRequest& request)
{
    const D3DFORMAT format = EndsInDdsAnyCase(request.name) ? D3DFMT_UNKNOWN : ChooseAlphaTextureFormat(device);
    return LoadWithLuminanceAlpha(image, request, uint32_t(g_AlphaMipLevels), format,
                                  !IsImageFileSuffix(Suffix(request.name)), false);
}

// Bit 0 of m_AddressModes selects the threshold for alpha made from luminance, so
// LoadFromTextureMap has to store the modes before it loads the first image.
IDirect3DTexture9* DiffuseAlphaMap::CreateTexture(IDirect3DDevice9* device, const ImageMemory& image,
                                                  const TextureRequest& request)
{
    D3DFORMAT format = D3DFMT_UNKNOWN;
    if (!EndsInDdsAnyCase(request.name))
        format = IsSixteenBitDisplay(device)
                     ? ChooseFirstSupportedFormat(device, {D3DFMT_A4R4G4B4, D3DFMT_A8R3G3B2})
                     : ChooseFirstSupportedFormat(device, {D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4, D3DFMT_A8R3G3B2});
    return LoadWithLuminanceAlpha(image, request, uint32_t(g_DiffuseAlphaMipLevels), format,
                                  !IsImageFileSuffix(Suffix(request.name)), (m_AddressModes & 1) != 0);
}

// The suffix test is case-sensitive here: "a.DDS" gets a format chosen for the device instead of
// the file's own.
IDirect3DTexture9* LightMap::CreateTexture(IDirect3DDevice9* device, const ImageMemory& image,
                                           const TextureRequest& request)
{
    D3DFORMAT format = D3DFMT_UNKNOWN;
    if (Suffix(request.name) != ".dds")
        format = IsSixteenBitDisplay(device)
                     ? ChooseFirstSupportedFormat(device,
                                                  {D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4, D3DFMT_R5G6B5,
                                                   D3DFMT_X1R5G5B5, D3DFMT_R3G3B2},
                                                  true)
                     : ChooseFirstSupportedFormat(device, {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8});
    return LoadTextureFromMemory(image, request, uint32_t(g_LightMipLevels), format);
}

ProjectionMap::ProjectionMap()
{
    m_TextureMatrix = MakeIdentity();
}

// ---------------------------------------------------------------------------------------------
// Environment maps

EnvironmentMap::~EnvironmentMap()
{
    ReleaseCube();
}

// The registry's hold is given up before the reference, so no entry is left pointing to a freed
// cube. A cube that was not registered has no entry, and only its reference goes.
void EnvironmentMap::ReleaseCube()
{
    if (!m_CubeTexture)
        return;
    g_CubeTextureRegistry.Release(m_CubeTexture);
    SafeRelease(m_CubeTexture);
}

// Takes a reference and a registry hold, the two things ReleaseCube gives back. When both maps
// have the same cube already, this map's share is counted and nothing changes.
void EnvironmentMap::CopyCubeFrom(const EnvironmentMap& other)
{
    m_CubeDone = other.m_CubeDone;
    if (other.m_CubeTexture == m_CubeTexture)
        return;
    ReleaseCube();
    m_CubeTexture = other.m_CubeTexture;
    if (!m_CubeTexture)
        return;
    m_CubeTexture->AddRef();
    g_CubeTextureRegistry.Hold(m_CubeTexture);
}

// For a cube, the matrix takes the device's camera-space reflection vector back to world space
// with the inverse view, then into the cube's axes. Without a view, or with one that has no
// inverse, it stops before that step.
void EnvironmentMap::UpdateTextureMatrix()
{
    Map::UpdateTextureMatrix();
    // The sphere matrix maps a normal's x and y from -1 to 1 onto 0 to 1 with v turned over: the
    // normal (0, 1, 0) gives u = 0.5 and v = 0, the top of the image.
    if (!m_CubeTexture)
    {
        // A sphere map from camera-space normals.
        m_TextureMatrix = D3DXMATRIX(0.5f, 0, 0, 0, 0, -0.5f, 0, 0, 0, 0, 1, 0, 0.5f, 0.5f, 0, 1);
        m_Changed = true;
        return;
    }
    if (!g_EnvironmentMapView)
        return;
    D3DXMATRIX inverseView;
    if (!D3DXMatrixInverse(&inverseView, nullptr, g_EnvironmentMapView))
        return;
    // A reflection vector is a direction, so the camera's position must not shift it; only the
    // rotation is kept.
    inverseView._41 = inverseView._42 = inverseView._43 = 0;
    D3DXMatrixMultiply(&m_TextureMatrix, &inverseView, &CubeAxesMatrix());
    m_Changed = true;
}

// A .dds image is read as a whole cube, another image as one face or the plain 2D map. The
// extension is compared without regard to case.
IDirect3DTexture9* EnvironmentMap::CreateTexture(IDirect3DDevice9* device, const ImageMemory& image,
                                                 const TextureRequest& request)
{
    const size_t dot = request.name.rfind('.');
    const std::string extension = dot == std::string::npos ? request.name : request.name.substr(dot + 1);
    if (_stricmp(extension.c_str(), "DDS") == 0)
        return CreateCubeFromFile(device, image);
    return AddCubeFace(device, image, request);
}

// Null comes back on success too: the cube is kept in m_CubeTexture, and TakeRegisteredCube then
// finds it by name and ends the loading.
IDirect3DTexture9* EnvironmentMap::CreateCubeFromFile(IDirect3DDevice9* device, const ImageMemory& image)
{
    if (m_CubeTexture || g_CubeTextureRegistry.Has(m_Name))
        return nullptr; // taken from the registry after the first name
    const HRESULT result = D3DXCreateCubeTextureFromFileInMemory(device, image.data, image.size, &m_CubeTexture);
    if (FAILED(result))
    {
        m_CubeTexture = nullptr;
        CLog::Print(&g_MainLog, "Error creating EnvironmentMap %s: %s\n", m_Name.c_str(), GetErrorText(result));
        return nullptr;
    }
    CountTexture(&CStateManager::CVideoMemory::loadedTextures, GetCubeTextureMemorySize(m_CubeTexture));
    m_CubeDone = true;
    Register();
    return nullptr;
}

// With up to six images, image 0 is both the plain texture of the sphere map and face 0. With
// more, image 0 is the plain texture only and images 1 to 6 are the faces. Only image 0 returns a
// texture; the others go into the cube alone.
IDirect3DTexture9* EnvironmentMap::AddCubeFace(IDirect3DDevice9* device, const ImageMemory& image,
                                               const TextureRequest& request)
{
    if (m_CubeDone)
        return nullptr;
    const int32_t skipFirst = request.count > kCubeFaceCount ? 1 : 0;
    const D3DFORMAT format = ChooseOpaqueTextureFormat(device);
    IDirect3DTexture9* plain = nullptr;
    if (request.index == 0)
    {
        const HRESULT result = D3DXCreateTextureFromFileInMemoryEx(
            device, image.data, image.size, request.width, request.height, 1, 0, format, D3DPOOL_MANAGED,
            D3DX_FILTER_TRIANGLE, D3DX_DEFAULT, 0, nullptr, nullptr, &plain);
        if (SUCCEEDED(result))
            CountTexture(&CStateManager::CVideoMemory::loadedTextures, GetTextureMemorySize(plain));
        else
        {
            plain = nullptr;
            LogErrorLine(kSourceName, kLineEnvironmentFace);
            CLog::Print(&g_MainLog, "Error creating EnvironmentMap %s: %s\n", request.name.c_str(),
                        GetErrorText(result));
        }
        if (skipFirst)
            return plain; // the first image is the 2D map only
    }
    // Of eight images, index 1 becomes face 0 and index 6 face 5; index 7 would be face 6 and is
    // skipped.
    const int32_t face = request.index - skipFirst;
    if (face >= kCubeFaceCount)
    {
        CLog::Print(&g_MainLog, "Environment map %s: image %s skipped, a cube has six faces\n", m_Name.c_str(),
                    request.name.c_str());
        return plain;
    }
    // The first face to arrive makes the cube for all six. Cube faces are square, so the width
    // alone gives their size.
    if (!m_CubeTexture)
    {
        if (FAILED(D3DXCreateCubeTexture(device, request.width, 1, 0, format, D3DPOOL_MANAGED, &m_CubeTexture)))
        {
            m_CubeTexture = nullptr;
            CLog::Print(&g_MainLog, "Warning: Can't create cube environment map!\n");
            // Marked as done so that the remaining faces don't try to create the cube again.
            m_CubeDone = true;
            SafeRelease(plain);
            return nullptr;
        }
        CountTexture(&CStateManager::CVideoMemory::createdTextures, GetCubeTextureMemorySize(m_CubeTexture));
    }
    LoadFace(face, image);
    return plain;
}

// Only a face that loaded gets its bit in m_LoadedFaces, and FinishLoading judges the cube by
// those bits. The cube has to exist already.
void EnvironmentMap::LoadFace(int32_t face, const ImageMemory& image)
{
    IDirect3DSurface9* surface = nullptr;
    HRESULT result = m_CubeTexture->GetCubeMapSurface(D3DCUBEMAP_FACES(face), 0, &surface);
    if (SUCCEEDED(result))
    {
        result = D3DXLoadSurfaceFromFileInMemory(surface, nullptr, nullptr, image.data, image.size, nullptr,
                                                 D3DX_DEFAULT, 0, nullptr);
        // GetCubeMapSurface added a reference, which is given back whether the image loaded or
        // not.
        SafeRelease(surface);
    }
    if (SUCCEEDED(result))
        m_LoadedFaces |= 1u << face;
    else
    {
        LogErrorLine(kSourceName, kLineCubeFace);
        LogFailedCall("Error: %s\n", result);
    }
}

// Decides about a cube built from faces: complete, it is registered for other maps to take;
// incomplete, it is dropped and the map falls back to its plain texture.
void EnvironmentMap::FinishLoading(const ScenePack::TextureMap& record, const ImageTable& images)
{
    if (!m_CubeTexture || m_CubeDone)
        return; // none built from faces, or one taken whole
    m_CubeDone = true;
    // The first face's plain texture came from the texture cache: its image is not in the cube yet.
    if (m_FirstFaceCached && record.texture_size() <= kCubeFaceCount)
    {
        const CImageSource first(record.texture(0), images);
        if (first.Found() && FindImageFault(first.Image()).empty())
            LoadFace(0, first.Image());
    }
    // One bit for each face: (1 << 6) - 1 = 63. Five loaded faces, say 0 to 4, give 31 and don't
    // pass.
    constexpr uint32_t kAllFaces = (1u << kCubeFaceCount) - 1;
    if (m_LoadedFaces == kAllFaces)
    {
        Register();
        return;
    }
    CLog::Print(&g_MainLog, "Environment map %s: %d of the six cube faces loaded; no cube, the sphere map is used\n",
                m_Name.c_str(), __builtin_popcount(m_LoadedFaces));
    ReleaseCube();
}

void EnvironmentMap::Register()
{
    g_CubeTextureRegistry.Register(m_Name, m_CubeTexture);
}

// Without a cube, takes the registered one and becomes one of its holders. With a cube of its own,
// the map stops loading only if the name is registered, as it is right after a .dds cube was made.
bool EnvironmentMap::TakeRegisteredCube(const std::string& fullName)
{
    if (!m_CubeTexture)
        m_CubeTexture = g_CubeTextureRegistry.Take(fullName);
    else if (!g_CubeTextureRegistry.Has(fullName))
        return false; // a face cube still being filled
    if (!m_CubeTexture)
    {
        // m_FreshlyCreated still describes the first image here. If that came from the cache,
        // AddCubeFace did not see it, and FinishLoading has to load face 0.
        m_FirstFaceCached = !m_FreshlyCreated;
        return false;
    }
    m_CubeDone = true;
    return true;
}

// The device generates the coordinates, and their kind has to match the matrix of
// UpdateTextureMatrix: reflections for the cube, normals for the sphere map.
uint32_t EnvironmentMap::GetTexCoordIndex() const
{
    return m_CubeTexture ? D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR : D3DTSS_TCI_CAMERASPACENORMAL;
}

// A cube is looked up by a direction of three parts, the sphere map by u and v.
uint32_t EnvironmentMap::GetTransformFlags() const
{
    return m_CubeTexture ? D3DTTFF_COUNT3 : D3DTTFF_COUNT2;
}

// The cube comes before plain textures. Frame animation has no effect here, since only the first
// texture is used.
IDirect3DBaseTexture9* EnvironmentMap::GetCurrentTexture()
{
    if (m_CubeTexture)
        return m_CubeTexture;
    return m_Textures.empty() ? nullptr : m_Textures.front();
}

// ---------------------------------------------------------------------------------------------
// The cube registry

IDirect3DCubeTexture9* CCubeTextureRegistry::Take(const std::string& name)
{
    const auto entry = m_Entries.find(name);
    if (entry == m_Entries.end())
        return nullptr;
    // The new holder gets a reference of its own and has to give back both, as ReleaseCube does.
    ++entry->second.holders;
    entry->second.cube->AddRef();
    return entry->second.cube;
}

// The map that made the cube is the first holder. The registry adds no reference, so the entry
// relies on its holders to keep the cube alive.
void CCubeTextureRegistry::Register(const std::string& name, IDirect3DCubeTexture9* cube)
{
    m_Entries[name] = CEntry{cube, 1};
}

// Searches by pointer because a map copying a cube has no need of its name; an unregistered cube
// is passed over.
void CCubeTextureRegistry::Hold(IDirect3DCubeTexture9* cube)
{
    for (auto& [name, entry] : m_Entries)
        if (entry.cube == cube)
        {
            ++entry.holders;
            return;
        }
}

// Gives up a hold, not a COM reference, which the caller releases itself. Returning straight after
// the erase keeps the loop from stepping an iterator that is no longer valid.
void CCubeTextureRegistry::Release(IDirect3DCubeTexture9* cube)
{
    for (auto entry = m_Entries.begin(); entry != m_Entries.end(); ++entry)
        if (entry->second.cube == cube)
        {
            if (--entry->second.holders == 0)
                m_Entries.erase(entry);
            return;
        }
}
