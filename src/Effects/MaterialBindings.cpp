/*
 * Feeds the shader variables of a technique with a material's maps, a generated normalization cube
 * and values read from the state manager, the lights, the camera and the clock.
 * CollectAutoVariables first matches the names a technique uses against a table and stores the
 * hits as bindings. UpdateAutoVariables then walks those bindings before drawing, so transforms,
 * render states and the device material must already be set on the state manager. Light variables
 * branch off there into an array form or a single form. The cube and its failure flag are shared
 * by all materials.
 */
#include "Effects/MaterialBindings.h"

#include "Effects/Material.h"
#include "Effects/Technique.h"
#include "Graphics/Map.h"
#include "Graphics/MatrixMath.h"
#include "Graphics/StateManager.h"
#include "Scene/Camera.h"
#include "Scene/Light.h"
#include "Utils/Failure.h"
#include "Utils/Log.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

// CollectAutoVariables tests each row on its own, so the order of the rows has no effect. The
// bound must equal the number of rows: with fewer rows the rest would be zero-filled and still be
// walked.
const AutoVariableName kAutoVariableNames[33] = {
    {"Ambient", Ambient},
    {"AmbientColor", AmbientColor},
    {"ClipPlane", ClipPlane},
    {"DepthBias", DepthBias},
    {"EnvironmentType", EnvironmentType},
    {"EyePosition", EyePosition},
    {"FogColor", FogColor},
    {"FogDensity", FogDensity},
    {"FogLinearParameters", FogLinearParameters},
    {"FogParams", FogParams},
    {"InverseTransposeViewMatrix", InverseTransposeViewMatrix},
    {"InverseTransposeWorldMatrix", InverseTransposeWorldMatrix},
    {"InverseTransposeWorldViewMatrix", InverseTransposeWorldViewMatrix},
    {"InverseWorldMatrix", InverseWorldMatrix},
    {"LightDirection", LightDirection},
    {"LightMaterialAmbient", LightMaterialAmbient},
    {"LightMaterialDiffuse", LightMaterialDiffuse},
    {"LightMaterialSpecular", LightMaterialSpecular},
    {"LightPosition", LightPosition},
    {"LightRange", LightRange},
    {"LightRangeValues", LightRangeValues},
    {"MaterialDiffuse", MaterialDiffuse},
    {"NormalizationCubeMap", NormalizationCubeMap},
    {"ProjectionMatrix", ProjectionMatrix},
    {"ShaderLightParameters", ShaderLightParameters},
    {"SpecularType", SpecularType},
    {"TextureFactor", TextureFactor},
    {"Time", Time},
    {"ViewMatrix", ViewMatrix},
    {"ViewProjectionMatrix", ViewProjectionMatrix},
    {"WorldMatrix", WorldMatrix},
    {"WorldViewMatrix", WorldViewMatrix},
    {"WorldViewProjectionMatrix", WorldViewProjectionMatrix},
};

// While this is set GetNormalizationCubeMap returns null at once, and UpdateAutoVariables leaves
// the cube variable alone, so a failure is not retried and logged on each draw.
bool g_NormalizationCubeFailed = false;

// Guards divisors. An exact zero becomes FLT_MIN, the smallest normal positive float, so 1 /
// NonZero(0) is about 8.5e37 and still finite. Other values, negative ones included, pass
// unchanged.
float NonZero(float value)
{
    return value == 0.0f ? FLT_MIN : value;
}

// ---------------------------------------------------------------------------------------------
// Map bindings

void MapBinding::Init(Technique& technique, const std::string& prefix)
{
    // The position in this table is the bit number, so the order must match the bit constants that
    // Apply tests. The prefix "Bump" with the second entry gives "BumpTexCoordIndex".
    static const char* const kSuffixes[kBitCount] = {"",           "TexCoordIndex", "TransformMatrix",
                                                     "TransformFlags", "AddressU",  "AddressV"};
    m_Flags = 0;
    for (int bit = 0; bit < kBitCount; ++bit)
    {
        const std::string name = prefix + kSuffixes[bit];
        // Cleared before the test, so a second Init against another technique leaves no pointer
        // from the first one.
        m_Variables[bit] = nullptr;
        if (!technique.IsVariableUsed(name))
            continue;
        // The bit and the pointer are set together; Apply relies on this and uses the pointer
        // without a null test of its own.
        m_Flags |= uint8_t(1 << bit);
        // A bare pointer without a share in ownership: the technique has to keep the variable
        // alive, and a replaced technique needs a new Init.
        m_Variables[bit] = technique.GetVariable(name).get();
    }
}

void MapBinding::Apply(Map& map, bool forced)
{
    // The order of the tests counts. TakeChanged is not called for an animated map, which is
    // written each time, but it is called for a still map even when the write is forced.
    if (!map.IsAnimated() && !map.TakeChanged() && !forced)
        return;
    if (m_Flags & (1 << kTexture))
        m_Variables[kTexture]->SetTexture(map.GetCurrentTexture());
    if (m_Flags & (1 << kTexCoordIndex))
        m_Variables[kTexCoordIndex]->SetDword(map.GetTexCoordIndex());
    if (m_Flags & (1 << kTransformMatrix))
        m_Variables[kTransformMatrix]->SetMatrix(map.GetTextureMatrix());
    if (m_Flags & (1 << kTransformFlags))
        m_Variables[kTransformFlags]->SetDword(map.GetTransformFlags());
    if (m_Flags & (1 << kAddressU))
        m_Variables[kAddressU]->SetDword(map.GetAddressU());
    if (m_Flags & (1 << kAddressV))
        m_Variables[kAddressV]->SetDword(map.GetAddressV());
}

// ---------------------------------------------------------------------------------------------
// The normalization cube map

namespace
{
// Created on the first request and then handed out again for later ones.
IDirect3DCubeTexture9* g_NormalizationCube = nullptr;
// FillNormalizationCubeMap divides by 128, half of this edge, to place texels; the two must change
// together.
constexpr UINT kCubeEdge = 256;

// Maps a component from [-1, 1] to a byte, rounding to nearest: -1 gives 0, 0 gives 128 (0.5 * 255
// + 0.5) and 1 gives 255. The clamps catch rounding that strays past the ends, since a negative
// float has no defined conversion to an unsigned integer.
uint32_t DirectionByte(float component)
{
    const float unit = (component + 1) / 2;
    if (unit >= 1)
        return 255;
    if (unit <= 0)
        return 0;
    return uint32_t(unit * 255 + 0.5f);
}

// Follows Direct3D's face order +X, -X, +Y, -Y, +Z, -Z, with s running right and t running down
// the face. One component is 1 or -1, so the result is not unit length but cannot be zero, and the
// caller may normalize it.
D3DXVECTOR3 FaceDirection(int face, float s, float t)
{
    switch (face)
    {
    case 0: return D3DXVECTOR3(1, -t, -s);
    case 1: return D3DXVECTOR3(-1, -t, s);
    case 2: return D3DXVECTOR3(s, 1, t);
    case 3: return D3DXVECTOR3(s, -1, -t);
    case 4: return D3DXVECTOR3(s, -t, 1);
    default: return D3DXVECTOR3(-s, -t, -1);
    }
}
} // namespace

// Writes the top level of all six faces. It stops at the first face that cannot be locked and
// returns false; faces before it keep their new content.
bool FillNormalizationCubeMap()
{
    // Without a cube there is nothing to fill, which does not count as a failure.
    if (!g_NormalizationCube)
        return true;
    for (int face = 0; face < 6; ++face)
    {
        IDirect3DSurface9* surface = nullptr;
        g_NormalizationCube->GetCubeMapSurface(D3DCUBEMAP_FACES(face), 0, &surface);
        D3DLOCKED_RECT locked;
        // A surface that could not be fetched is still null here and is turned into E_FAIL, so
        // both failures share one path.
        const HRESULT result = surface ? surface->LockRect(&locked, nullptr, 0) : E_FAIL;
        if (FAILED(result))
        {
            LogFailedCall("Failed to lock a normalization cube map surface: %s\n", result);
            SafeRelease(surface);
            return false;
        }
        for (UINT v = 0; v < kCubeEdge; ++v)
        {
            // Pitch is the row distance in bytes and may exceed 256 * 4, so the offset is added to
            // a byte pointer before the cast to texels.
            uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + v * locked.Pitch);
            for (UINT u = 0; u < kCubeEdge; ++u)
            {
                // Texel 0 maps to -1, 128 to 0 and 255 to about 0.992. The middle texel of face 0
                // is thus (1, 0, 0) and is stored as 0x00FF8080.
                D3DXVECTOR3 direction = FaceDirection(face, u / 128.0f - 1, v / 128.0f - 1);
                D3DXVec3Normalize(&direction, &direction);
                // In X8R8G8B8 x lands in red, y in green and z in blue; the unused top byte stays
                // zero.
                row[u] = (DirectionByte(direction.x) << 16) | (DirectionByte(direction.y) << 8) |
                         DirectionByte(direction.z);
            }
        }
        surface->UnlockRect();
        // GetCubeMapSurface added a reference, so each face's surface is released here, and on the
        // failure path above.
        SafeRelease(surface);
    }
    return true;
}

// Creates and fills the cube on the first call; later calls return the same one and ignore the
// device. The pointer is returned without an added reference, so callers must not release it.
IDirect3DCubeTexture9* GetNormalizationCubeMap(IDirect3DDevice9* device)
{
    if (g_NormalizationCubeFailed)
        return nullptr;
    if (g_NormalizationCube)
        return g_NormalizationCube;
    // The managed pool lets the cube be locked and keeps its content over a device reset. A null
    // device is treated as a failed creation.
    const HRESULT result = device ? device->CreateCubeTexture(kCubeEdge, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED,
                                                              &g_NormalizationCube, nullptr)
                                  : E_FAIL;
    if (FAILED(result))
    {
        LogFailedCall("Failed to create normalization cube map: %s\n", result);
        g_NormalizationCube = nullptr;
        g_NormalizationCubeFailed = true;
        return nullptr;
    }
    // Six faces of 256 * 256 texels at 4 bytes each, 1,572,864 bytes in all.
    CStateManager::Instance()->m_VideoMemory.Add(&CStateManager::CVideoMemory::createdTextures,
                                                 6 * kCubeEdge * kCubeEdge * 4);
    if (!FillNormalizationCubeMap())
        g_NormalizationCubeFailed = true;
    return g_NormalizationCubeFailed ? nullptr : g_NormalizationCube;
}

// ---------------------------------------------------------------------------------------------
// Automatic variables

namespace
{
// Reorders the packed ARGB bytes to r, g, b, a: 0xFF804000 becomes about (1, 0.502, 0.251, 1).
D3DXVECTOR4 ColourOf(DWORD argb)
{
    return D3DXVECTOR4(((argb >> 16) & 0xFF) / 255.0f, ((argb >> 8) & 0xFF) / 255.0f, (argb & 0xFF) / 255.0f,
                       ((argb >> 24) & 0xFF) / 255.0f);
}

D3DXVECTOR4 ColourOf(const D3DCOLORVALUE& colour)
{
    return D3DXVECTOR4(colour.r, colour.g, colour.b, colour.a);
}

// Direct3D passes float render states as the float's bit pattern in a DWORD. Copying the bits
// recovers it, so 0x3F800000 reads as 1.0, where a cast would give about 1.07e9.
float FloatOf(DWORD bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

D3DXMATRIX Inverse(const D3DXMATRIX& matrix)
{
    D3DXMATRIX result;
    D3DXMatrixInverse(&result, nullptr, &matrix);
    return result;
}

void Write(EffectVariable& variable, const D3DXVECTOR4& value)
{
    variable.SetVector(value.x, value.y, value.z, value.w);
}

// What every light value combines with the light: the device material and the ambient colour.
struct CLitSurface
{
    D3DMATERIAL9 material = {};
    D3DXVECTOR4 ambient;
};

// Takes material and ambient once, so all elements of a light array are computed from the same
// surface.
CLitSurface LitSurfaceOf(const CStateManager& states)
{
    CLitSurface surface;
    surface.material = states.GetMaterial();
    surface.ambient = ColourOf(states.GetRenderState(D3DRS_AMBIENT));
    return surface;
}

// The light variable's value (numbers 9 to 13 and 26) that the light makes on the surface.
D3DXVECTOR4 LightValue(AutoVariableId id, const D3DLIGHT9& light, const CLitSurface& surface)
{
    const D3DMATERIAL9& material = surface.material;
    const D3DXVECTOR4& ambient = surface.ambient;
    switch (id)
    {
    case LightPosition: return D3DXVECTOR4(light.Position.x, light.Position.y, light.Position.z, 0);
    case LightRangeValues:
        // With a linear attenuation of 0.002 the last component is 20. With 0, NonZero keeps it
        // finite at about 3.4e36.
        return D3DXVECTOR4(light.Attenuation0, light.Attenuation1, light.Attenuation2,
                           0.04f / NonZero(light.Attenuation1));
    case LightMaterialAmbient:
        // The scene's ambient is added to the light's before the material scales the sum: (0.2 +
        // 0.1) * 0.5 gives 0.15.
        return D3DXVECTOR4((ambient.x + light.Ambient.r) * material.Ambient.r,
                           (ambient.y + light.Ambient.g) * material.Ambient.g,
                           (ambient.z + light.Ambient.b) * material.Ambient.b, 0);
    case LightMaterialDiffuse:
        return D3DXVECTOR4(material.Diffuse.r * light.Diffuse.r, material.Diffuse.g * light.Diffuse.g,
                           material.Diffuse.b * light.Diffuse.b, 1);
    case LightMaterialSpecular:
        return D3DXVECTOR4(material.Specular.r * light.Specular.r, material.Specular.g * light.Specular.g,
                           material.Specular.b * light.Specular.b, material.Specular.a * light.Specular.a);
    // LightDirection has no case of its own and ends here, as would an id that is not listed
    // above.
    default: return D3DXVECTOR4(light.Direction.x, light.Direction.y, light.Direction.z, 0);
    }
}

D3DXVECTOR4 ShaderLightParametersOf(float range, float smooth)
{
    // A range of 10 with a smooth value of 5 gives the ratio 3 and the result (-0.1, -0.2, 3,
    // 0.333). The ratio is guarded too, because a range equal to minus the smooth value makes it
    // 0.
    const float ratio = range / NonZero(smooth) + 1;
    return D3DXVECTOR4(-1 / NonZero(range), -1 / NonZero(smooth), ratio, 1 / NonZero(ratio));
}

// A bound light's value of the variable: one element of the array form, or the single form of
// the numbers that follow the pass's light (25 to 27).
D3DXVECTOR4 BoundLightValue(AutoVariableId id, const Light& light, const CLitSurface& surface)
{
    switch (id)
    {
    case LightPosition:
    {
        // Position comes from the scene light rather than its D3DLIGHT9, and the fourth component
        // is taken from the world matrix where LightValue gives 0. GetPosition must not return
        // null here.
        const D3DXVECTOR3* position = light.GetPosition();
        return D3DXVECTOR4(position->x, position->y, position->z, light.m_World._44);
    }
    // The fourth component carries the range too, as in the single form.
    case LightRange:
    {
        const float range = light.m_ShaderRange;
        return D3DXVECTOR4(range, range, range, range);
    }
    case ShaderLightParameters:
        return ShaderLightParametersOf(light.m_ShaderRange, light.m_ShaderAttenuationSmooth);
    default: return LightValue(id, light.m_Light, surface);
    }
}

// The array form's elements past the bound lights.
D3DXVECTOR4 NoLightValue(AutoVariableId id)
{
    // An absent light is put as far away as a float allows; for the other variables zeros stand
    // for no contribution.
    return id == LightPosition ? D3DXVECTOR4(FLT_MAX, FLT_MAX, FLT_MAX, 0) : D3DXVECTOR4(0, 0, 0, 0);
}

// How many elements the array form holds: some variables one per bound light, some their
// whole capacity.
size_t LightArrayLength(AutoVariableId id, size_t lights, size_t capacity)
{
    // With 3 lights and a capacity of 8, LightRangeValues and LightMaterialSpecular get 3
    // elements, while LightPosition gets 8, the last five from NoLightValue.
    switch (id)
    {
    case LightRangeValues:
    case LightMaterialAmbient: return lights;
    case LightMaterialSpecular:
    case ShaderLightParameters: return std::min(capacity, lights);
    default: return capacity;
    }
}

// Lowest slot wins. The pointer leads into the state manager's own slots, so it is for immediate
// use; null means that all slots are off.
const D3DLIGHT9* FirstEnabledLight(const CStateManager& states)
{
    for (const CStateManager::CLightSlot& slot : states.m_LightSlots)
        if (slot.enabled)
            return &slot.light;
    return nullptr;
}
} // namespace

// Appends without clearing the list, which lets SelectTechnique gather the main technique first
// and the ambient technique after it in one list.
void Material::CollectAutoVariables(Technique& technique, std::vector<AutoVariableBinding>& list)
{
    for (const AutoVariableName& entry : kAutoVariableNames)
    {
        // Recorded for all table names, including those this technique does not use.
        m_MaterialEffect.m_AutoVariableNames[entry.name] = entry.id;
        if (!technique.IsVariableUsed(entry.name))
            continue;
        EffectVariablePtr variable = technique.GetVariable(entry.name);
        // An array form may still point at the buffer of a binding made before this one.
        if (variable->GetKind() == TVVectorArray)
            variable->SetVectorArray(nullptr, 0);
        // The binding starts with an empty buffer, which SetLightValueArray fills for the array
        // form.
        list.push_back({variable, entry.id, {}});
    }
}

// Draws on two sources: ids from LightRange on read the bound light at lightIndex, lower ids read
// the first enabled device light slot.
void Material::SetSingleLightValue(int32_t lightIndex, AutoVariableBinding& binding)
{
    const CStateManager& states = *m_MaterialEffect.m_StateManager;
    EffectVariable& variable = *binding.variable;
    const CLitSurface surface = LitSurfaceOf(states);
    // Relies on the numeric order of the ids, so a light variable numbered at or above LightRange
    // takes its value from the light list.
    if (binding.id >= LightRange)
    {
        const LightList* lights = states.m_CurrentLightList;
        // Without a list, or with an index outside it such as the -1 of LightForPass, the variable
        // keeps its last value.
        if (lights && lightIndex >= 0 && size_t(lightIndex) < lights->GetActiveLights().size())
            Write(variable, BoundLightValue(binding.id, *lights->GetActiveLights()[lightIndex], surface));
        return;
    }
    // The multipass writes these for the light of each pass.
    if (m_MaterialEffect.m_PerLightMultipass)
        return;
    // With all slots off a position is left as it was, but the other values use a zeroed light.
    // LightMaterialAmbient then still carries the scene's ambient times the material.
    const D3DLIGHT9* first = FirstEnabledLight(states);
    if (binding.id == LightPosition && !first)
        return;
    const D3DXVECTOR4 value = LightValue(binding.id, first ? *first : D3DLIGHT9{}, surface);
    // Specular in the single form is scaled in all four components, so 0.2 becomes 0.66. The array
    // form gets the plain product.
    Write(variable, binding.id == LightMaterialSpecular ? value * 3.3f : value);
}

void Material::SetLightValueArray(AutoVariableBinding& binding)
{
    const CStateManager& states = *m_MaterialEffect.m_StateManager;
    const CLitSurface surface = LitSurfaceOf(states);
    const LightList* lights = states.m_CurrentLightList;
    if (!lights)
        return;
    const std::vector<Light*>& bound = lights->GetActiveLights();
    // At most eight bound lights are used, in the order of the list.
    const size_t count = std::min<size_t>(bound.size(), 8);
    std::vector<D3DXVECTOR4>& buffer = binding.buffer;
    buffer.clear();
    if (binding.id == LightRangeValues && count == 0)
        return;
    const size_t length = LightArrayLength(binding.id, count, size_t(binding.variable->GetCapacity()));
    for (size_t index = 0; index < length; ++index)
        buffer.push_back(index < count ? BoundLightValue(binding.id, *bound[index], surface)
                                       : NoLightValue(binding.id));
    // The variable receives the address of the data, so the buffer lives in the binding and not on
    // this function's stack.
    binding.variable->SetVectorArray(buffer.data(), buffer.size());
}

// Recomputes all bindings from the current state; lightIndex matters just to the single form of
// light variables. Matrices are built in Direct3D's row-vector order (world, view, projection) and
// transposed for the shader.
void Material::UpdateAutoVariables(int32_t lightIndex)
{
    CStateManager& states = *m_MaterialEffect.m_StateManager;
    const D3DXMATRIX world = states.GetTransformSlot(D3DTS_WORLD);
    const D3DXMATRIX view = states.GetTransformSlot(D3DTS_VIEW);
    const D3DXMATRIX projection = states.GetTransformSlot(D3DTS_PROJECTION);
    // With fog from 50 to 100 this gives 1 / 50 = 0.02; equal start and end divide by FLT_MIN
    // instead of zero.
    const auto fogSpan = [&]
    {
        return 1 / NonZero(FloatOf(states.GetRenderState(D3DRS_FOGEND)) -
                           FloatOf(states.GetRenderState(D3DRS_FOGSTART)));
    };
    for (AutoVariableBinding& binding : m_MaterialEffect.m_AutoVariables)
    {
        EffectVariable& variable = *binding.variable;
        switch (binding.id)
        {
        case WorldViewProjectionMatrix:
            variable.SetMatrix(MatrixTransposed(MatrixProduct(MatrixProduct(world, view), projection)));
            break;
        case ViewProjectionMatrix: variable.SetMatrix(MatrixTransposed(MatrixProduct(view, projection))); break;
        case WorldViewMatrix: variable.SetMatrix(MatrixTransposed(MatrixProduct(world, view))); break;
        case WorldMatrix: variable.SetMatrix(MatrixTransposed(world)); break;
        case InverseWorldMatrix: variable.SetMatrix(MatrixTransposed(Inverse(world))); break;
        case EyePosition:
        {
            const D3DXVECTOR3* eye = g_CurrentCamera ? g_CurrentCamera->GetPosition() : nullptr;
            Write(variable, eye ? D3DXVECTOR4(eye->x, eye->y, eye->z, 0) : D3DXVECTOR4(0, 0, 0, 0));
            break;
        }
        case TextureFactor:
        {
            // The diffuse map comes first, then the projection map; with neither present the
            // diffuse-alpha map supplies the factor.
            const DiffuseMap* map = &m_MaterialEffect.m_DiffuseAlpha;
            if (m_MaterialEffect.IsPresent(MaterialEffect::kDiffuseSlot))
                map = &m_MaterialEffect.m_Diffuse;
            else if (m_MaterialEffect.IsPresent(MaterialEffect::kProjectionSlot))
                map = &m_MaterialEffect.m_Projection;
            // The alpha goes into the top byte of an ARGB value with zero colour bits: 128 becomes
            // 0x80000000.
            variable.SetDword(uint32_t(map->GetFactorAlpha()) << 24);
            break;
        }
        // The inverse transpose would be transposed again for the shader. The two cancel out, so
        // the plain inverse is written, as in the two cases like it below.
        case InverseTransposeWorldMatrix: variable.SetMatrix(Inverse(world)); break;
        case NormalizationCubeMap:
            // The call in which creation fails still writes a null texture; later calls skip the
            // write.
            if (!g_NormalizationCubeFailed)
                variable.SetTexture(GetNormalizationCubeMap(states.GetDevice()));
            break;
        case MaterialDiffuse: Write(variable, ColourOf(states.GetMaterial().Diffuse)); break;
        case EnvironmentType:
            variable.SetDword(m_MaterialEffect.m_Environment.GetCubeTexture() ? 3 : 2);
            break;
        case InverseTransposeWorldViewMatrix: variable.SetMatrix(Inverse(MatrixProduct(world, view))); break;
        case SpecularType:
            variable.SetDword(m_MaterialEffect.m_Specular.GetCubeTexture() ? 3 : 2);
            break;
        case InverseTransposeViewMatrix: variable.SetMatrix(Inverse(view)); break;
        case FogColor: Write(variable, ColourOf(states.GetRenderState(D3DRS_FOGCOLOR))); break;
        case FogDensity:
        {
            const float density = FloatOf(states.GetRenderState(D3DRS_FOGDENSITY));
            Write(variable, D3DXVECTOR4(density, density, density, density));
            break;
        }
        case FogLinearParameters:
            Write(variable, D3DXVECTOR4(fogSpan(), FloatOf(states.GetRenderState(D3DRS_FOGEND)), 0, 0));
            break;
        case Ambient: variable.SetDword(states.GetRenderState(D3DRS_AMBIENT)); break;
        case AmbientColor: Write(variable, ColourOf(states.GetRenderState(D3DRS_AMBIENT))); break;
        case Time:
        {
            const float seconds = float(m_MaterialEffect.m_Clock.GetTime());
            Write(variable, D3DXVECTOR4(seconds, seconds, seconds, seconds));
            break;
        }
        case ProjectionMatrix: variable.SetMatrix(MatrixTransposed(projection)); break;
        case ViewMatrix: variable.SetMatrix(MatrixTransposed(view)); break;
        case DepthBias: Write(variable, D3DXVECTOR4(FloatOf(states.GetRenderState(D3DRS_DEPTHBIAS)), 0, 0, 0)); break;
        case ClipPlane:
        {
            // Bit 0 stands for the first user clip plane. With it off, the plane (0, 0, 0, 1)
            // yields 1 for any point, so nothing lies behind it.
            const bool on = (states.GetRenderState(D3DRS_CLIPPLANEENABLE) & 1) && m_MaterialEffect.m_Device;
            const D3DXPLANE plane = on ? states.GetClipPlane() : D3DXPLANE(0, 0, 0, 1);
            Write(variable, D3DXVECTOR4(plane.a, plane.b, plane.c, plane.d));
            break;
        }
        case FogParams:
            // The fog mode is an integer state and is converted, so linear fog (3) becomes 3.0;
            // the other states hold float bits and are reinterpreted.
            Write(variable, D3DXVECTOR4(float(states.GetRenderState(D3DRS_FOGVERTEXMODE)),
                                        FloatOf(states.GetRenderState(D3DRS_FOGDENSITY)), fogSpan(),
                                        FloatOf(states.GetRenderState(D3DRS_FOGEND))));
            break;
        default:
            // Light variables arrive here, and the kind of the effect's variable decides between
            // the array and the single form.
            if (variable.GetKind() == TVVectorArray)
                SetLightValueArray(binding);
            else
                SetSingleLightValue(lightIndex, binding);
        }
    }
}
