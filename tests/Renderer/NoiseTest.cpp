// The improved noise (lattice zeros, the reference value, wrapping and non-finite input) and the
// noise records and modifiers on a stepped clock.
#include "ImprovedNoise.h"
#include "NoiseModifiers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
// Noise is checked first as a bare function of three coordinates, then through records that turn a
// clock's time into a vector, then through modifiers that apply such vectors to an object's
// matrix. The records of a test share one clock by pointer, so their values are comparable as long
// as no Update falls between the reads. Modifiers are checked against plain records with equal
// settings, which supply the expected angles and offset.
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// A record of strength s on every axis and phase p, reading the given clock.
template <class T> void Configure(T& record, float s, float frequency, const D3DXVECTOR3& phase)
{
    record.m_Phase = phase;
    record.SetStrength(s, s, s);
    record.SetFrequency(frequency, frequency, frequency);
}

void ExpectMatrixNear(const D3DXMATRIX& expected, const D3DXMATRIX& actual)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(static_cast<const float*>(expected)[i], static_cast<const float*>(actual)[i], 1e-5f) << i;
}
} // namespace

TEST(ImprovedNoise, ZeroAtLatticePointsAndTheReferenceValueBetween)
{
    // Negative coordinates and ones beyond 255 are included so that wrapping is exercised on both
    // sides of the table.
    const float lattice[][3] = {{0, 0, 0}, {1, 2, 3}, {-5, 7, 255}, {256, -1, 1000}, {-300, 12, -7}};
    for (const auto& p : lattice)
        EXPECT_EQ(0.0f, ImprovedNoise(p[0], p[1], p[2])) << p[0] << " " << p[1] << " " << p[2];
    EXPECT_NEAR(0.13691996f, ImprovedNoise(3.14f, 42, 7), 1e-5f);
    // Quarters, halves and eighths are exact in a float, so shifting by 256 or -512 keeps the
    // fractions: 42.5 becomes -469.5, still halfway between lattice points.
    EXPECT_FLOAT_EQ(ImprovedNoise(3.25f, 42.5f, 7.125f), ImprovedNoise(3.25f + 256, 42.5f - 512, 7.125f)) << "256-periodic";
}

TEST(ImprovedNoise, HugeAndNonFiniteCoordinatesStayOnTheTable)
{
    const float cases[][3] = {{kInfinity, 0, 0}, {0, -kInfinity, 0}, {0, 0, std::nanf("")}};
    for (const auto& p : cases)
        EXPECT_EQ(0.0f, ImprovedNoise(p[0], p[1], p[2]));
    // 1e9f + 0.5f rounds back to 1e9f, since floats of that size lie 64 apart; the other axes keep
    // some fractions in play.
    const float huge[][3] = {{3e38f, 1.5f, 0.5f}, {-3e38f, -1e20f, 0.25f}, {1e9f + 0.5f, 2e30f, -4e15f}};
    for (const auto& p : huge)
    {
        const float value = ImprovedNoise(p[0], p[1], p[2]);
        EXPECT_TRUE(std::isfinite(value));
        EXPECT_LE(std::fabs(value), 1.5f);
    }
}

TEST(NoiseCoord, WeakStrengthsGiveZeroAndZeroFrequencyHolds)
{
    CGlobalDebugTimer clock;
    clock.SetSpeed(0.37f);
    CNoiseCoord weak(&clock);
    // The phase lies off the lattice, so only a cutoff for weak strengths, not the noise itself,
    // explains an exact zero.
    Configure(weak, 1e-6f, 1, D3DXVECTOR3(0.3f, 0.6f, 0.9f));
    CNoiseCoord held(&clock), moving(&clock);
    Configure(held, 1, 0, D3DXVECTOR3(0.3f, 0.6f, 0.9f));
    Configure(moving, 1, 1, D3DXVECTOR3(0, 0, 0));
    EXPECT_EQ(D3DXVECTOR3(0, 0, 0), moving.GetValue()) << "phases 0: the lattice point at the start";
    const D3DXVECTOR3 start = held.GetValue();
    // A zero start would let the comparison in the loop pass without showing that the value is
    // held.
    EXPECT_NE(0.0f, start.x);
    int differing = 0;
    for (int step = 0; step < 20; ++step)
    {
        clock.Update();
        EXPECT_EQ(D3DXVECTOR3(0, 0, 0), weak.GetValue());
        EXPECT_EQ(start, held.GetValue());
        const D3DXVECTOR3 later = moving.GetValue();
        // Adds 1 for a step whose three components all differ; with equal phases and frequencies,
        // a shared axis would make them equal.
        differing += later.x != later.y && later.y != later.z && later.x != later.z;
    }
    EXPECT_GE(differing, 10) << "each component on its own lattice axis";

    // A component once on stays on: strength 0 gives 0 by the product, a change of frequency no jump.
    moving.SetStrength(0, 1, 1);
    EXPECT_EQ(0.0f, moving.GetValue().x);
    const D3DXVECTOR3 before = moving.GetValue();
    moving.SetFrequency(5, 5, 5);
    EXPECT_EQ(before, moving.GetValue()) << "the clock kept its time";
}

TEST(NoiseModifiers, RotationThenTranslationOnAKnownMatrix)
{
    CGlobalDebugTimer clock;
    clock.SetSpeed(0.731f);
    CNoiseRotation rotation(&clock);
    CNoiseTranslation translation(&clock);
    CNoiseCoord rotationTwin(&clock), translationTwin(&clock);
    const D3DXVECTOR3 phase(0.41f, -3.7f, 12.2f);
    Configure(rotation, 10, 1, phase);
    Configure(rotationTwin, 10, 1, phase);
    // The negated phase gives the translation other values than the rotation, so a mix-up of the
    // two shows.
    Configure(translation, 2, 1, -phase);
    Configure(translationTwin, 2, 1, -phase);
    EXPECT_EQ("NoiseRotation", rotation.GetName());
    EXPECT_EQ("NoiseTranslation", translation.GetName());
    clock.Update();

    Object leaf(std::string("Leaf"));
    D3DXMATRIX world, rx, ry, rz, move;
    // This writes the whole matrix, so the scale must be set after it.
    D3DXMatrixTranslation(&world, 4, -2, 9);
    world._11 = 2; // a scale, so the order of the products shows
    leaf.m_World = world;
    leaf.m_Frozen = true;
    leaf.m_Modifiers = {&rotation, &translation};
    for (ObjectModifier* modifier : leaf.m_Modifiers)
        modifier->Apply(&leaf);

    const D3DXVECTOR3 angles = rotationTwin.GetValue(), offset = translationTwin.GetValue();
    // Angles near zero would make every rotation order look alike.
    ASSERT_GT(std::fabs(angles.x) + std::fabs(angles.y) + std::fabs(angles.z), 0.1f);
    D3DXMatrixRotationX(&rx, angles.x);
    D3DXMatrixRotationY(&ry, angles.y);
    D3DXMatrixRotationZ(&rz, angles.z);
    D3DXMatrixTranslation(&move, offset.x, offset.y, offset.z);
    // With row vectors the leftmost matrix acts first: the rotation turns the object before its
    // world matrix, and the offset follows unscaled. The x translation is thus 4 + offset.x, where
    // move before world would give 4 + 2 * offset.x.
    ExpectMatrixNear(ry * rx * rz * world * move, leaf.m_World);
    EXPECT_FALSE(leaf.m_Frozen) << "a moved object is unfrozen";
}
