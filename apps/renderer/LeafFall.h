// Falling leaves: per type word ("Oak"), fall areas ("Leaffall_Oak01": disc centres) and leaf
// templates ("Leaf_Oak01": meshes cloned into a pool). Each leaf fall keeps a target number of
// leaves in the air that drifts between three tuned levels, spawns one leaf at a time inside an
// area's disc, moves leaves along the fall direction plus a noise drift and hides them below
// z = 0. Every leaf tumbles and sways through two noise modifiers it owns. Main thread only.
#pragma once

#include "NoiseModifiers.h"

#include <d3dx9math.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class GeomObject;
class LeafFall;
class Scene;
class TuningControl;

struct LeafLevel
{
    uint64_t NumLeaves;
    float MinInterval, MaxInterval, LeavesTime; // whole seconds
};

struct Leaf
{
    Leaf(GeomObject* clone, LeafFall* owner) : object(clone), fall(owner) {}

    // The fall drift and both modifiers follow the type's "BaseFallDirection.", "Rotation." and
    // "Translation." strengths and frequencies.
    static void RegisterTuning(Leaf& leaf, TuningControl& tuning, const std::string& prefix);

    bool active = false;
    float speed = 10;
    GeomObject* object; // the scene owns the clone
    LeafFall* fall;
    D3DXVECTOR3 position = D3DXVECTOR3(0, 0, 0);
    CMyNoiseTranslation fallNoise;
    CNoiseRotation rotation;       // listed by the clone; lives as long as the leaf
    CNoiseTranslation translation; // likewise
};

// The clone's local matrix becomes Scaling(Scale) x Translation(position).
void SetObjectTranslationScale(Leaf& leaf, const D3DXVECTOR3& position);

class LeafFall
{
public:
    static constexpr uint64_t kMaxLeaves = 1000; // a pool beyond this is a mistyped value

    // Stores both and binds the values; the first binding builds the pool.
    void RegisterTuning(TuningControl& tuning, const std::string& prefix);
    // Grows the pool to Max.NumLeaves by cloning the templates in turn; it never shrinks.
    void CreateLeaves();
    void Update(float dt);
    // The current phase as the blend at c: 0 the Max level, 1 Med, 2 Min, cosine-eased between.
    void SetPhase(float c);

    Scene* scene = nullptr;
    std::vector<GeomObject*> areas;     // scene name order
    std::vector<GeomObject*> templates; // scene name order
    std::vector<std::shared_ptr<Leaf>> leaves;
    TuningControl* tuning = nullptr;
    LeafLevel Max = {20, 0.5f, 0.5f, 3};
    LeafLevel Min = {5, 1.5f, 1.5f, 10};
    LeafLevel Med = {10, 0.8f, 0.8f, 20};
    uint64_t targetCount = 0;
    float currentMinInterval = 0, currentMaxInterval = 0, currentLeavesTime = 0;
    float nextLevelTime = -1;
    float elapsed = 0;
    float nextSpawnTime = 0;
    float AreaRadius = 0;
    D3DXVECTOR3 BaseFallDirection = D3DXVECTOR3(0, 0, 0);
    std::string prefix;
    float MinSpeed = 0, MaxSpeed = 0;
    float Scale = 1;

private:
    void Fall(float dt, uint64_t& activeCount);
    void Shuffle();
    void Spawn();
};

// Leaf falls by type word, in byte order.
using LeafFallTable = std::map<std::string, std::shared_ptr<LeafFall>>;

// Areas and templates of the scene by type, then each type's tuning under "Leaffalls." + type.
void InitLeafFallTable(Scene& scene, TuningControl& tuning, LeafFallTable& table);

// Uniform in 0 to n - 1 from rand(), without the bias of a plain modulo.
uint32_t UniformRandomBelow(uint32_t n);
