/*
 * Prepares a scene's ray objects and animates them update by update. InitSunRays sets the
 * blending, gives rays their own materials and fills the set; SunRaySet::Update then starts rays
 * and ages them, and SunRay::Update turns a ray's age and the camera's position into an opacity
 * for its material. The set's activeCount has to match the rays' active flags: ActivateRandomRay
 * raises it and SunRaySet::Update lowers it.
 */
#include "SunRays.h"

#include "FeatureVariables.h"

#include "Effects/Material.h"
#include "Effects/Technique.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Scene/Scene.h"
#include "Utils/Log.h"
#include "Utils/Pattern.h"
#include "Utils/TuningControl.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace
{
// The factor is 1/32767, the inverse of the largest rand() in the Microsoft runtime, so both ends
// can come out: 14 and 20 with a rand() of 16384 give about 17.
float RandomBetween(float low, float high)
{
    return low + (high - low) * float(rand()) * 3.0518509e-5f;
}

Material* FirstMaterial(const GeomObject& object)
{
    return object.GetMeshes().empty() ? nullptr : object.GetMeshes()[0]->m_Material;
}

// The ray's effect multiplies its alpha by the "opacity" variable.
void PickSunRayEffect(Material& material)
{
    const std::string& pattern = material.GetMaterialEffect().GetEffectPattern();
    if (pattern.size() < 6 || pattern.find("SunRay") == std::string::npos)
        SetEffectPattern(material, "MatDiffMix_SunRay");
}

// The ray draws with a copy of its material, since its opacity is set per material.
void GiveOwnMaterial(Scene& scene, GeomObject& ray)
{
    // The caller has already skipped objects without meshes. Only the first mesh gets the copy,
    // the same one whose material SunRay::Update changes through FirstMaterial.
    Mesh& mesh = *ray.GetMeshes()[0];
    if (!mesh.m_Material)
        return;
    Material* copy = Material::ConstructCopy(*mesh.m_Material, mesh.m_Material->m_Name + "_" + ray.GetName());
    scene.AddMaterial(copy);
    mesh.m_Material = copy;
    mesh.m_Transparent = copy->IsTransparent();
}

struct SunRayDefault
{
    const char* path;
    float value;
};
constexpr SunRayDefault kDefaults[] = {
    {"SunRays.LifeTime.Min", 14},         {"SunRays.LifeTime.Max", 20},
    {"SunRays.ShowTime.Min", 4},          {"SunRays.ShowTime.Max", 7},
    {"SunRays.HideTime.Min", 4},          {"SunRays.HideTime.Max", 7},
    {"SunRays.NumSimulateousRays.Min", 5}, {"SunRays.NumSimulateousRays.Max", 9},
    {"SunRays.MaxOpacity", 1},            {"SunRays.HideCameraDistance.Min", 1},
    {"SunRays.HideCameraDistance.Max", 4},
};

// The callback holds references to low and high, so their owner must stay at its address for as
// long as the tuning can call it.
void BindPair(TuningControl& tuning, const std::string& path, float& low, float& high)
{
    tuning.Bind2(path + ".Min", path + ".Max", [&low, &high](float a, float b) {
        low = a;
        high = b;
    });
}

// Converting a float beyond the int32_t range is undefined, so such values become 0, and so does a
// NaN, which fails the comparison. 6.9 gives 6.
int32_t TruncatedCount(float value)
{
    return std::fabs(value) < 2.0e9f ? int32_t(value) : 0;
}
} // namespace

// With show and hide times of 5 and a life of 16, t = 2 gives 0.4, t = 8 gives 1 and t = 13 gives
// 0.6. Where the two fades overlap, the fade-out value replaces the fade-in one. A show or hide
// time of 0 is never divided by, as its branch isn't reached.
float SunRayFade(float t, float showTime, float hideTime, float lifeTime, bool* ended)
{
    float fade = 1;
    *ended = false;
    if (t < showTime)
        fade = t / showTime;
    if (t > lifeTime - hideTime)
    {
        if (t >= lifeTime)
            *ended = true;
        else
            fade = (lifeTime - t) / hideTime;
    }
    return fade;
}

float SunRayCameraFactor(const D3DXVECTOR3& camera, const D3DXMATRIX& rayWorld, float minDistance, float maxDistance)
{
    D3DXVECTOR3 axis(rayWorld._31, rayWorld._32, rayWorld._33);
    D3DXVec3Normalize(&axis, &axis);
    const D3DXVECTOR3 d = camera - D3DXVECTOR3(rayWorld._41, rayWorld._42, rayWorld._43);
    const float h = D3DXVec3Length(&d);
    const float c = D3DXVec3Dot(&d, &axis) / h;
    // h times the sine of the angle to the axis is the camera's distance from the axis line. A
    // camera offset of (3, 0, 4) from a ray along z has h = 5, c = 0.8 and p = 3; limits of 1 and
    // 4 then give q = 2/3.
    const float p = h * std::sqrt(1 - c * c);
    const float q = (p - minDistance) / (maxDistance - minDistance);
    // The NaN test comes first because min and max in this order would let a NaN through. It
    // catches 0/0 at the ray's origin and a root of a negative number when rounding lifts c * c
    // above 1. Equal limits mostly give an infinite q, which clamps to 0 or 1.
    return std::isnan(q) ? 0.0f : std::min(std::max(q, 0.0f), 1.0f);
}

void SunRay::Update(const Object& camera)
{
    bool ended = false;
    fade = SunRayFade(float(clock.GetTime()), ShowTime, HideTime, LifeTime, &ended);
    if (ended)
        active = false;
    // Set before the early return, so a ray whose life ended in this very update is hidden at
    // once.
    object->SetVisible(active, true);
    if (!active)
        return;
    const float q = SunRayCameraFactor(*camera.GetPosition(), object->m_World, HideCameraDistanceMin,
                                       HideCameraDistanceMax);
    // The map's alpha is one byte: above 255 it would wrap to a dim ray.
    const float a = std::min(std::max(fade * 255 * MaxOpacity * q, 0.0f), 255.0f);
    alpha = uint8_t(a);
    Material* material = FirstMaterial(*object);
    if (!material)
        return;
    // The map gets the truncated byte while the effect gets the unrounded value scaled by 1/255: a
    // = 127.5 gives an alpha of 127 and an opacity of 0.5.
    material->GetDiffuseAlphaMap().SetFactorAlpha(alpha);
    static const char* const kOpacity[] = {"opacity"};
    if (Technique* technique = material->GetEffect())
        if (EffectVariable* variable = opacity.Of(*technique, kOpacity)[0])
            variable->SetVector(a * 0.003921569f, 0, 0, 0);
}

void SunRaySet::BindTuning(TuningControl& tuning)
{
    for (const SunRayDefault& entry : kDefaults)
        tuning.GetValuePointer(entry.path, entry.value);
    BindPair(tuning, "SunRays.LifeTime", LifeTimeMin, LifeTimeMax);
    BindPair(tuning, "SunRays.ShowTime", ShowTimeMin, ShowTimeMax);
    BindPair(tuning, "SunRays.HideTime", HideTimeMin, HideTimeMax);
    tuning.Bind2("SunRays.NumSimulateousRays.Min", "SunRays.NumSimulateousRays.Max", [this](float low, float high) {
        NumSimulateousRaysMin = TruncatedCount(low);
        NumSimulateousRaysMax = TruncatedCount(high);
    });
    tuning.Bind("SunRays.MaxOpacity", [this](float value) {
        for (SunRay& ray : rays)
            ray.MaxOpacity = value;
    });
    tuning.Bind2("SunRays.HideCameraDistance.Min", "SunRays.HideCameraDistance.Max", [this](float a, float b) {
        for (SunRay& ray : rays)
        {
            // Sorting the pair keeps the divisor in SunRayCameraFactor from going negative, so
            // values entered as 4 and 1 act as 1 and 4.
            ray.HideCameraDistanceMin = std::min(a, b);
            ray.HideCameraDistanceMax = std::max(a, b);
        }
    });
}

void SunRaySet::ActivateRandomRay()
{
    const int32_t inactive = int32_t(rays.size()) - activeCount;
    if (inactive <= 0)
        return;
    // k counts down over the inactive rays alone, since an active one short-circuits the test
    // before k is touched. With rays 0 and 2 of four active, k = 1 passes over ray 1 and starts
    // ray 3.
    int32_t k = rand() % inactive;
    for (SunRay& ray : rays)
    {
        if (ray.active || k-- > 0)
            continue;
        ray.LifeTime = RandomBetween(LifeTimeMin, LifeTimeMax);
        ray.HideTime = RandomBetween(HideTimeMin, HideTimeMax);
        ray.ShowTime = RandomBetween(ShowTimeMin, ShowTimeMax);
        ray.active = true;
        ray.clock.SetTime(0);
        ++activeCount;
        return;
    }
}

void SunRaySet::Update(const Object* camera)
{
    if (!camera)
        return;
    // This refill runs again whenever all rays have ended, not just on the first update. The
    // second condition ends it when the minimum exceeds the number of rays.
    if (activeCount == 0)
        for (int32_t i = 0; i < NumSimulateousRaysMin && activeCount < int32_t(rays.size()); ++i)
            ActivateRandomRay();
    if (spawnClock.GetTime() >= nextSpawnInterval)
    {
        spawnClock.SetTime(0);
        nextSpawnInterval = 1 + float(rand()) * 6.1037019e-5f; // 1 to 3 seconds
        if (activeCount < NumSimulateousRaysMax && activeCount < int32_t(rays.size()))
            ActivateRandomRay();
    }
    for (SunRay& ray : rays)
    {
        // SunRay::Update clears the flag without knowing of the set's count, so the change is
        // detected here; counting rays that were already inactive would drive activeCount below
        // zero.
        const bool wasActive = ray.active;
        ray.Update(*camera);
        if (wasActive && !ray.active)
            --activeCount;
    }
}

void InitSunRays(Scene& scene, TuningControl& tuning, SunRaySet& set, RenderQueue& sunRayQueue)
{
    for (GeomObject* ray : scene.GeomObjectsMatching(CPattern("bb_Ray.*")))
    {
        if (ray->GetMeshes().empty())
        {
            CLog::Print(&g_MainLog, "Error: sun ray \"%s\" has no meshes and is left out\n", ray->GetName().c_str());
            continue;
        }
        // Source alpha with a destination factor of one adds the ray's colour scaled by its alpha,
        // so a ray fading to 0 leaves the picture behind it unchanged.
        ray->m_AlphaBlend.Set(TRUE);
        ray->m_SourceBlend.Set(D3DBLEND_SRCALPHA);
        ray->m_DestinationBlend.Set(D3DBLEND_ONE);
        ray->m_AlphaTest.Set(FALSE);
        ray->m_ZWrite = FALSE;
        if (Material* material = FirstMaterial(*ray))
            PickSunRayEffect(*material);
        GiveOwnMaterial(scene, *ray);
        AddRenderQueueParts(sunRayQueue, ray);
        RemoveRenderQueueParts(scene.m_RenderQueue, ray);
    }
    // This pattern is narrower than the one above: an object matching only the first keeps its
    // place in the ray queue but gets no record to hide or fade it.
    for (GeomObject* ray : scene.GeomObjectsMatching(CPattern("bb_Ray_\\d+")))
    {
        if (ray->GetMeshes().empty())
            continue; // logged above
        ray->m_ZWrite = FALSE;
        ray->SetVisible(false, true);
        set.rays.emplace_back(ray);
    }
    // The opacity and distance callbacks write to the rays in the set at the time they run, so the
    // rays are added first.
    set.BindTuning(tuning);
}

void InitGrass(Scene& scene, RenderQueue& grassQueue)
{
    for (GeomObject* grass : scene.GeomObjectsMatching(CPattern("Grass_.*")))
    {
        RemoveRenderQueueParts(scene.m_RenderQueue, grass);
        AddRenderQueueParts(grassQueue, grass);
    }
}
