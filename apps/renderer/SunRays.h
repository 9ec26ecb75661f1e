// Sun rays: billboard objects "bb_Ray_NN" drawn additively from a queue of their own. Each ray
// stays hidden until chosen, fades in over its show time, shines, fades out over its hide time
// and ends with its life time; rays start one every one to three seconds up to a tuned number,
// and fade out as the camera nears their axis. Values come from the "SunRays." tuning branch.
// Main thread only.
#pragma once

#include "Effects/TechniqueVariables.h"
#include "Scene/RenderQueue.h"
#include "Utils/Timer.h"

#include <d3dx9math.h>

#include <cstdint>
#include <string>
#include <vector>

class GeomObject;
class Object;
class Scene;
class TuningControl;

// Fade in, shine, fade out: the factor at t, and whether the life has ended.
float SunRayFade(float t, float showTime, float hideTime, float lifeTime, bool* ended);
// 0 on the ray's axis (its world z) rising to 1 at the far distance; the camera at the ray's
// origin gives 0, a value that is not a number too.
float SunRayCameraFactor(const D3DXVECTOR3& camera, const D3DXMATRIX& rayWorld, float minDistance, float maxDistance);

struct SunRay
{
    explicit SunRay(GeomObject* ray, CTimer* parent = nullptr) : clock(parent), object(ray) {}

    void Update(const Object& camera);

    CLocalTimer clock; // since the last activation
    GeomObject* object;
    bool active = false;
    float ShowTime = 0, HideTime = 0, LifeTime = 0;
    float MaxOpacity = 1;
    float HideCameraDistanceMin = 0, HideCameraDistanceMax = 0.001f;
    float fade = 0;
    uint8_t alpha = 0; // the map's alpha of the last update
    CTechniqueVariables<1> opacity; // of the ray's first material
};

struct SunRaySet
{
    explicit SunRaySet(CTimer* parent = nullptr) : spawnClock(parent) {}

    // Defaults for absent values, then the bindings (the per-ray ones reach the rays present).
    void BindTuning(TuningControl& tuning);
    // The initial fill, the spawn check and every ray's update; nothing without a camera.
    void Update(const Object* camera);
    // A random inactive ray starts with random times; nothing when none is inactive.
    void ActivateRandomRay();

    std::vector<SunRay> rays; // scene name order
    CLocalTimer spawnClock;
    float LifeTimeMin = 0, LifeTimeMax = 0, ShowTimeMin = 0, ShowTimeMax = 0, HideTimeMin = 0, HideTimeMax = 0;
    int32_t NumSimulateousRaysMin = 0, NumSimulateousRaysMax = 0;
    int32_t activeCount = 0;
    float nextSpawnInterval = 0;
};

// Blend states, own material copies and the separate queue for every "bb_Ray.*" object; a record
// for each "bb_Ray_NN"; then the tuning. Objects without meshes are logged and left alone.
void InitSunRays(Scene& scene, TuningControl& tuning, SunRaySet& set, RenderQueue& sunRayQueue);
// Moves every "Grass_.*" object's parts from the scene's queue to the grass queue.
void InitGrass(Scene& scene, RenderQueue& grassQueue);
