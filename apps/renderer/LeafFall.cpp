/*
 * Runs pools of falling leaf clones, one pool for each type word. InitLeafFallTable sorts the
 * scene's areas and templates by type and then binds the tuning, whose Max.NumLeaves callback
 * fills the pool through CreateLeaves. From then on Update drives everything: it advances the
 * clock, picks a new density level when the old one has run out, moves the active leaves, shuffles
 * the pool and may launch one idle leaf. Leaves are reused, not destroyed: landing hides a leaf
 * and clears its active flag, and Spawn places it again. The elapsed time is the common clock for
 * level changes and spawns.
 */
#include "LeafFall.h"

#include "FeatureVariables.h"

#include "Effects/Material.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Scene/Scene.h"
#include "Utils/Log.h"
#include "Utils/Pattern.h"
#include "Utils/TuningControl.h"

#include <cmath>
#include <cstdlib>
#include <utility>

namespace
{
constexpr float kPi = 3.14159265f;

float RandomUnit()
{
    // The scale assumes a RAND_MAX of 32767; a larger one would give results far above 1. Both 0
    // and 1 can come up.
    return float(rand()) * 3.0518509e-5f; // rand() / 32767
}

// Toward zero; NaN gives 0 and huge values stay within what an integer holds.
int64_t Truncated(float value)
{
    // The negated comparison also catches NaN. The bound stays below 2^63, about 9.22e18, because
    // converting a float outside the integer's range is undefined.
    if (!(std::fabs(value) < 9.0e18f))
        return std::isnan(value) ? 0 : (value < 0 ? INT64_MIN : INT64_MAX);
    return static_cast<int64_t>(value);
}

// Whole seconds; a negative time would never come round, so it counts as 0.
float WholeSeconds(float value)
{
    // Fractions are dropped, so 2.9 becomes 2 and 0.5 becomes 0. NaN fails the comparison and
    // gives 0 as well.
    return value > 0 ? float(uint64_t(Truncated(value))) : 0.0f;
}

void BindWholeSeconds(TuningControl& tuning, const std::string& path, float& target)
{
    tuning.Bind(path, [&target](float value) { target = WholeSeconds(value); });
}

void BindLevelTimes(TuningControl& tuning, const std::string& path, LeafLevel& level)
{
    BindWholeSeconds(tuning, path + "MinInterval", level.MinInterval);
    BindWholeSeconds(tuning, path + "MaxInterval", level.MaxInterval);
    BindWholeSeconds(tuning, path + "LeavesTime", level.LeavesTime);
}

void BindNoise(TuningControl& tuning, const std::string& path, CNoiseCoord& noise)
{
    tuning.Bind3(path + "Strength.x", path + "Strength.y", path + "Strength.z",
                 [&noise](float x, float y, float z) { noise.SetStrength(x, y, z); });
    tuning.Bind3(path + "Frequency.x", path + "Frequency.y", path + "Frequency.z",
                 [&noise](float x, float y, float z) { noise.SetFrequency(x, y, z); });
}

// z first, then y, then x, each in -100 to 100.
void DrawPhases(CNoiseCoord& noise)
{
    // Each leaf gets its own random phases, while strengths and frequencies come from tuning
    // values common to the type.
    noise.m_Phase.z = float(rand()) * 0.006103702f - 100;
    noise.m_Phase.y = float(rand()) * 0.006103702f - 100;
    noise.m_Phase.x = float(rand()) * 0.006103702f - 100;
}

float Blend(float w, float a, float b)
{
    // The weight belongs to the first value: w = 0.25 with 20 and 10 gives 12.5.
    return w * a + (1 - w) * b;
}

// The type word of a name fully matching the expression, empty when it does not.
std::string TypeWord(const std::string& name, const CPattern& expression)
{
    std::vector<std::string> match;
    return expression.FullMatch(name, &match) ? match[1] : std::string();
}
} // namespace

void Leaf::RegisterTuning(Leaf& leaf, TuningControl& tuning, const std::string& prefix)
{
    BindNoise(tuning, prefix + "BaseFallDirection.", leaf.fallNoise);
    BindNoise(tuning, prefix + "Rotation.", leaf.rotation);
    BindNoise(tuning, prefix + "Translation.", leaf.translation);
}

void SetObjectTranslationScale(Leaf& leaf, const D3DXVECTOR3& position)
{
    leaf.position = position;
    D3DXMATRIX scaling, translation;
    D3DXMatrixScaling(&scaling, leaf.fall->Scale, leaf.fall->Scale, leaf.fall->Scale);
    D3DXMatrixTranslation(&translation, position.x, position.y, position.z);
    // With row vectors the left matrix applies first, so the scale does not touch the position:
    // scale 2 at x = 5 leaves the origin at 5, not 10.
    leaf.object->m_Local = scaling * translation;
    if (leaf.object->m_Frozen)
        leaf.object->Unfreeze();
}

uint32_t UniformRandomBelow(uint32_t n)
{
    // Also keeps n = 0 away from the modulo below. At the other end n must not exceed 2^30, or the
    // limit would be 0 and the loop would not end.
    if (n <= 1)
        return 0;
    // 30 random bits from two draws; draws in the incomplete last block are taken again.
    const uint32_t range = 1u << 30, limit = range - range % n;
    uint32_t draw;
    do
        draw = (uint32_t(rand() & 0x7FFF) << 15) | uint32_t(rand() & 0x7FFF);
    while (draw >= limit);
    return draw % n;
}

void LeafFall::RegisterTuning(TuningControl& control, const std::string& path)
{
    // Both are stored before the first binding because the Max.NumLeaves callback uses them,
    // through CreateLeaves, to bind every new leaf.
    tuning = &control;
    prefix = path;
    control.Bind(prefix + "Max.NumLeaves", [this](float value) {
        const int64_t n = Truncated(value);
        Max.NumLeaves = n > 0 ? uint64_t(n) : 0;
        if (Max.NumLeaves > kMaxLeaves)
        {
            CLog::Print(&g_MainLog, "Warning: %sMax.NumLeaves %.0f lowered to %llu\n", prefix.c_str(), value,
                        static_cast<unsigned long long>(kMaxLeaves));
            Max.NumLeaves = kMaxLeaves;
        }
        CreateLeaves();
    });
    BindLevelTimes(control, prefix + "Max.", Max);
    control.Bind(prefix + "Min.NumLeaves", [this](float value) {
        const int64_t n = Truncated(value);
        // Max is bound before Min, and Min before Med, because each check reads the earlier
        // counts. With Max at 20, a Min of 25 becomes 0.
        Min.NumLeaves = n > 0 && uint64_t(n) <= Max.NumLeaves ? uint64_t(n) : 0;
    });
    BindLevelTimes(control, prefix + "Min.", Min);
    control.Bind(prefix + "Med.NumLeaves", [this](float value) {
        const int64_t n = Truncated(value);
        // A Med count outside Min to Max falls back to Min: with 5 and 20, a value of 30 gives 5.
        const bool fits = n > 0 && uint64_t(n) <= Max.NumLeaves && uint64_t(n) >= Min.NumLeaves;
        Med.NumLeaves = fits ? uint64_t(n) : Min.NumLeaves;
    });
    BindLevelTimes(control, prefix + "Med.", Med);
    control.Bind(prefix + "AreaRadius", [this](float value) { AreaRadius = value; });
    control.Bind3(prefix + "BaseFallDirection.x", prefix + "BaseFallDirection.y", prefix + "BaseFallDirection.z",
                  [this](float x, float y, float z) { BaseFallDirection = D3DXVECTOR3(x, y, z); });
    control.Bind2(prefix + "MinSpeed", prefix + "MaxSpeed", [this](float low, float high) {
        MinSpeed = low;
        MaxSpeed = high;
    });
    control.Bind(prefix + "Scale", [this](float value) { Scale = value; });
}

void LeafFall::CreateLeaves()
{
    while (leaves.size() < Max.NumLeaves && !templates.empty())
    {
        // The pool size serves as both name suffix and template index. With two templates, the
        // leaf made when the pool holds 3 gets suffix "3" and the second template. Shuffling does
        // not disturb this, since the size alone counts.
        const std::string suffix = std::to_string(leaves.size());
        const GeomObject& source = *templates[leaves.size() % templates.size()];
        // A taken name would leave the clone unregistered and drawing with borrowed materials.
        if (scene->FindObject(source.GetName() + suffix, kAnyKind))
        {
            CLog::Print(&g_MainLog, "Error: leaf clone name \"%s%s\" is taken; the pool of %s stays at %zu leaves\n",
                        source.GetName().c_str(), suffix.c_str(), prefix.c_str(), leaves.size());
            return;
        }
        GeomObject* clone = GeomObject::Clone(source, suffix, scene, nullptr, nullptr, false, true, true);
        auto leaf = std::make_shared<Leaf>(clone, this);
        DrawPhases(leaf->fallNoise);
        DrawPhases(leaf->rotation);
        DrawPhases(leaf->translation);
        // The clone holds plain pointers to members of the leaf, so the leaf must not move. The
        // shared pointer keeps it in place while the vector grows or is shuffled.
        clone->m_Modifiers.push_back(&leaf->rotation);
        clone->m_Modifiers.push_back(&leaf->translation);
        clone->SetVisible(false, false);
        SetObjectTranslationScale(*leaf, *clone->GetPosition());
        leaves.push_back(leaf);
        Leaf::RegisterTuning(*leaf, *tuning, prefix);
    }
}

void LeafFall::SetPhase(float c)
{
    // The first half eases from Max to Med, the second from Med to Min.
    const bool upper = c > 1;
    // Both halves run w from 1 down to 0, which makes them meet at Med when c is 1. At c = 0.5 the
    // cosine is 0 and w is 0.5, so counts of 20 and 10 give a target of 15.
    const float w = (std::cos((upper ? c - 1 : c - 2) * kPi) + 1) / 2;
    const LeafLevel& a = upper ? Med : Max;
    const LeafLevel& b = upper ? Min : Med;
    currentMinInterval = Blend(w, a.MinInterval, b.MinInterval);
    currentMaxInterval = Blend(w, a.MaxInterval, b.MaxInterval);
    currentLeavesTime = Blend(w, a.LeavesTime, b.LeavesTime);
    targetCount = uint64_t(Blend(w, float(a.NumLeaves), float(b.NumLeaves)));
}

void LeafFall::Update(float dt)
{
    if (areas.empty() || templates.empty())
        return;
    elapsed += dt;
    // nextLevelTime starts at -1, so the first update already picks a phase; before that
    // targetCount is 0 and nothing would spawn.
    if (elapsed > nextLevelTime)
    {
        SetPhase(float(rand()) * 6.1037019e-5f); // 0 to 2
        nextLevelTime = elapsed + currentLeavesTime;
    }
    uint64_t activeCount = 0;
    Fall(dt, activeCount);
    // Spawn takes the first idle leaf it meets, so the shuffle is what makes the choice random
    // among templates and phases.
    Shuffle();
    // At most one leaf starts in an update, however far the count lies below the target.
    if (activeCount < targetCount && elapsed > nextSpawnTime)
        Spawn();
}

void LeafFall::Fall(float dt, uint64_t& activeCount)
{
    for (const std::shared_ptr<Leaf>& leaf : leaves)
    {
        if (!leaf->active)
            continue;
        const D3DXVECTOR3 drift = leaf->fallNoise.GetValue();
        // The direction is not normalised, so its length multiplies the speed. Direction (0, 0,
        // -1) without drift, speed 10 and dt 0.1 lower the leaf by 1.
        D3DXVECTOR3 position = leaf->position + (drift + BaseFallDirection) * (dt * leaf->speed);
        // The negated form also retires a leaf whose height is not a number, which a plain z < 0
        // would keep in the air.
        if (!(position.z >= 0))
        {
            leaf->active = false;
            leaf->object->SetVisible(false, false);
        }
        SetObjectTranslationScale(*leaf, position);
        ++activeCount;
    }
}

void LeafFall::Shuffle()
{
    // Fisher-Yates: entry i swaps with one of 0 to i, itself included. Leaving itself out would
    // make some orders impossible.
    for (size_t i = 1; i < leaves.size(); ++i)
        std::swap(leaves[i], leaves[UniformRandomBelow(uint32_t(i + 1))]);
}

void LeafFall::Spawn()
{
    for (const std::shared_ptr<Leaf>& leaf : leaves)
    {
        if (leaf->active)
            continue;
        // Update returns early when there are no areas, which keeps this modulo from dividing by
        // zero.
        D3DXVECTOR3 p = *areas[size_t(rand()) % areas.size()]->GetPosition();
        const float angle = float(rand()) * 0.00019175345f;
        // A quarter of the disc's area lies within half its radius, and the root matches that: a
        // draw of 0.25 gives r = 0.5. Without it leaves would crowd the centre.
        const float r = std::sqrt(RandomUnit()); // uniform over the disc
        p.x += r * AreaRadius * std::cos(angle);
        p.y += r * AreaRadius * std::sin(angle);
        // The leaf is moved before it is shown, so it does not appear where it last landed.
        SetObjectTranslationScale(*leaf, p);
        leaf->active = true;
        leaf->object->SetVisible(true, false);
        leaf->speed = MinSpeed + RandomUnit() * (MaxSpeed - MinSpeed);
        // The wait is drawn anew for each leaf from the current level's interval. When no leaf is
        // idle this line is not reached and the old time stands.
        nextSpawnTime = elapsed + currentMinInterval + RandomUnit() * (currentMaxInterval - currentMinInterval);
        return;
    }
}

void InitLeafFallTable(Scene& scene, TuningControl& tuning, LeafFallTable& table)
{
    // The type word is the run of non-digits before the number: "Leaf_Oak01" gives "Oak". A name
    // without a number, such as "Leaf_Oak", does not match and is passed over.
    const CPattern areaName("Leaffall_(\\D+)(\\d+)"), templateName("Leaf_(\\D+)(\\d+)");
    for (GeomObject* area : scene.GeomObjectsMatching(CPattern("Leaffall_.*")))
    {
        const std::string type = TypeWord(area->GetName(), areaName);
        if (type.empty())
            continue;
        std::shared_ptr<LeafFall>& fall = table[type];
        if (!fall)
            fall = std::make_shared<LeafFall>();
        fall->scene = &scene;
        fall->areas.push_back(area);
    }
    // Areas come first because a template only looks up an existing entry; one whose type has no
    // area is logged and dropped.
    for (GeomObject* leaf : scene.GeomObjectsMatching(CPattern("Leaf_.*")))
    {
        const std::string type = TypeWord(leaf->GetName(), templateName);
        if (type.empty())
            continue;
        const auto fall = table.find(type);
        if (fall == table.end())
        {
            CLog::Print(&g_MainLog, "Failed to find leaffall area for leaf %s\n", type.c_str());
            continue;
        }
        if (leaf->GetMeshes().empty())
        {
            CLog::Print(&g_MainLog, "Error: leaf template \"%s\" has no meshes and is left out\n",
                        leaf->GetName().c_str());
            continue;
        }
        if (Material* material = leaf->GetMeshes()[0]->m_Material)
            SetEffectPattern(*material, "MatDiffMix_Diffuse");
        fall->second->templates.push_back(leaf);
    }
    // Registering comes last, when the template lists are complete and their effect patterns set,
    // because the pool is cloned from them. A type with areas but no templates is bound too, yet
    // stays without leaves.
    for (const auto& [type, fall] : table)
        fall->RegisterTuning(tuning, "Leaffalls." + type + ".");
}
