// The glare: arcs across the seam and of zero length, the delivered ranges over a table of look
// directions, the debug switch, and the layer read back over a known clear colour.
#include "Glare.h"

#include "FeaturesTestSupport.h"
#include "Scene/Camera.h"
#include "Utils/TuningControl.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Checks the glare from its angle arithmetic up to its pixels. Look turns a heading and an
// elevation into a camera matrix, Update derives the factor from that camera and the bound tuning
// values, and Draw blends the colour over the back buffer by alpha times factor. The tuning tests
// bind a record first and then change values, relying on each change reaching the record without a
// second binding. The layer test sets colour and factor by hand, so it needs neither camera nor
// control file.
constexpr float kRadians = 0.017453292f;

// A camera looking at the compass heading and elevation (degrees): world rows right, up,
// backward, eye, as scene cameras look along their local -Z.
void Look(Camera& camera, float heading, float elevation)
{
    const float h = heading * kRadians, e = elevation * kRadians;
    const D3DXVECTOR3 forward(std::cos(e) * std::cos(h), std::cos(e) * std::sin(h), std::sin(e));
    // Right keeps the X axis when the view is within a few degrees of vertical. There the cross
    // product with Z shrinks towards zero, and normalizing it would give a meaningless axis for
    // the 90 and -90 degree cases.
    D3DXVECTOR3 right(1, 0, 0), up;
    const D3DXVECTOR3 z(0, 0, 1);
    if (std::fabs(forward.z) < 0.999f)
    {
        D3DXVec3Cross(&right, &forward, &z);
        D3DXVec3Normalize(&right, &right);
    }
    D3DXVec3Cross(&up, &right, &forward);
    camera.m_World = D3DXMATRIX(right.x, right.y, right.z, 0, up.x, up.y, up.z, 0, -forward.x, -forward.y,
                                -forward.z, 0, 3, 4, 5, 1);
}

// The delivered control file's glare values bound to a record.
class CGlareTuning : public testing::Test
{
protected:
    void SetUp() override
    {
        // The file is loaded before the binding, so the record starts from the delivered values.
        // The assertion stops the set-up when the file is missing, and the test body is then not
        // run.
        ASSERT_TRUE(m_Tuning.LoadControlFile());
        Glare::BindTuning(m_Glare, m_Tuning, "Glare");
    }
    // The factor when the horizontal value (the negative heading) and the elevation are these.
    float FactorAt(float horizontal, float elevation)
    {
        // The horizontal value runs against the compass heading, hence the minus: a horizontal of
        // -22.5 is looked at with heading 22.5.
        Look(m_Camera, -horizontal, elevation);
        m_Glare.Update(m_Camera);
        return m_Glare.factor;
    }

    TuningControl m_Tuning;
    Glare m_Glare;
    Camera m_Camera{"Camera", 1, 1, 0.1f, 100};
};
} // namespace

TEST(AngleInArc, WrapsTheSeamAndGivesZeroLengthArcsFractionOne)
{
    struct Case
    {
        float angle, start, end;
        bool inside;
        float fraction;
    };
    // The fraction is the way from start to end, measured across the seam. For 170..-170 the arc
    // is 20 degrees long, so -175, which is 185, lies 15 degrees in and gives 0.75. Whole turns
    // are dropped: 540 counts as 180, and 350 as -10, which is 20 of 25 degrees into -30..-5.
    const Case cases[] = {
        {-20, -30, -10, true, 0.5f},   {-30, -30, -10, true, 0},     {-10, -30, -10, true, 1},
        {0, -30, -10, false, 0},       {180, 170, -170, true, 0.5f}, {-175, 170, -170, true, 0.75f},
        {540, 170, -170, true, 0.5f},  {0, 170, -170, false, 0},     {-15, -15, -15, true, 1},
        {-14, -15, -15, false, 0},     {350, -30, -5, true, 0.8f},
    };
    for (const Case& c : cases)
    {
        // No arc yields -1, so a call that returns true without writing the fraction fails the
        // comparison below.
        float fraction = -1;
        EXPECT_EQ(c.inside, AngleInArc(c.angle * kRadians, c.start * kRadians, c.end * kRadians, &fraction))
            << c.angle << " on " << c.start << ".." << c.end;
        if (c.inside)
        {
            EXPECT_NEAR(c.fraction, fraction, 1e-4f) << c.angle << " on " << c.start << ".." << c.end;
        }
    }
    EXPECT_FALSE(AngleInArc(std::nanf(""), 0, 1));
}

TEST_F(CGlareTuning, LookDirectionsGiveTheirFactors)
{
    EXPECT_NEAR(1.0f, m_Glare.color[0], 1e-6f);
    EXPECT_NEAR(0.0784313753f, m_Glare.color[3], 1e-7f);
    EXPECT_NEAR(-30 * kRadians, m_Glare.leftStart, 1e-6f) << "degrees in the tuning, radians in the record";
    struct Case
    {
        float horizontal, elevation, factor;
    };
    // Horizontal and elevation each give a factor and the two are multiplied: -22.5 is halfway up
    // the left ramp from -30 to -15, -18.5 is halfway in elevation, and together they give 0.5 *
    // 0.5 = 0.25.
    const Case cases[] = {
        {0, 90, 0},        {0, -90, 0},       {-30, 0, 0},     {-15, 0, 1},    {-22.5f, 0, 0.5f}, {0, 0, 1},
        {52.5f, 0, 0.5f},  {60, 0, 0},        {90, 0, 0},      {0, -18.5f, 0.5f}, {0, 42.5f, 0.5f},
        {-22.5f, -18.5f, 0.25f}, {180, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(c.factor, FactorAt(c.horizontal, c.elevation), 2e-3f) << c.horizontal << ", " << c.elevation;

    // An arc across the seam, then one of zero length.
    SetTuning(m_Tuning, "Glare.Left.Start", 170);
    SetTuning(m_Tuning, "Glare.Left.End", -170);
    EXPECT_NEAR(0.5f, FactorAt(180, 0), 2e-3f);
    SetTuning(m_Tuning, "Glare.Left.Start", -15);
    SetTuning(m_Tuning, "Glare.Left.End", -15);
    EXPECT_NEAR(1.0f, FactorAt(-15, 0), 2e-3f) << "fraction 1, not 0/0";
    EXPECT_FALSE(std::isnan(m_Glare.factor));
}

TEST(GlareTuning, DebugSwitchAboveOneHalf)
{
    TuningControl tuning; // float values, as a control file without the line creates them
    Glare glare;
    Glare::BindTuning(glare, tuning, "Glare");
    EXPECT_FALSE(glare.showDebugInfo);
    // The threshold itself still counts as off; the switch needs a value above it.
    SetTuning(tuning, "Glare.ShowDebugInfo", 0.5f);
    EXPECT_FALSE(glare.showDebugInfo);
    SetTuning(tuning, "Glare.ShowDebugInfo", 0.6f);
    EXPECT_TRUE(glare.showDebugInfo);
}

namespace
{
class CGlareLayer : public CGraphicsTest
{
};

int Channel(uint32_t argb, int shift)
{
    // The result is signed so that the difference to the expected value may go below zero.
    return int((argb >> shift) & 0xFF);
}
} // namespace

TEST_F(CGlareLayer, TheLayerIsBlendedAtAlphaTimesFactor)
{
    const D3DCOLOR clear = D3DCOLOR_XRGB(40, 90, 200);
    Glare glare;
    const float colour[4] = {1.0f, 0.8641963601f, 0.6715446711f, 0.6f};
    std::copy(colour, colour + 4, glare.color);
    for (float factor : {0.0f, 0.5f, 1.0f})
    {
        glare.factor = factor;
        m_Device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, clear, 1, 0);
        m_Device->BeginScene();
        glare.Draw(m_Device.get());
        m_Device->EndScene();
        const CPixels pixels = m_TestDevice.ReadBackBuffer();
        ASSERT_FALSE(pixels.argb.empty());
        // For factor 0.5 the weight is 0.6 * 0.5 = 0.3, so green becomes 0.7 * 90 + 0.3 * 0.8642 *
        // 255, about 129. Factor 0 must leave the clear colour as it was. The comparison allows
        // one step for the device's rounding.
        const float a = colour[3] * factor;
        const int expected[3] = {int(std::lround((1 - a) * 40 + a * colour[0] * 255)),
                                 int(std::lround((1 - a) * 90 + a * colour[1] * 255)),
                                 int(std::lround((1 - a) * 200 + a * colour[2] * 255))};
        // Two opposite corners and the middle must agree, which shows that the layer reaches
        // across the whole picture.
        for (const auto& [x, y] : {std::pair<UINT, UINT>{0, 0}, {128, 128}, {255, 255}})
        {
            const uint32_t pixel = pixels.At(x, y);
            EXPECT_NEAR(expected[0], Channel(pixel, 16), 1) << factor << " at " << x << "," << y;
            EXPECT_NEAR(expected[1], Channel(pixel, 8), 1) << factor;
            EXPECT_NEAR(expected[2], Channel(pixel, 0), 1) << factor;
        }
        if (factor == 1.0f)
            SaveBackBufferPicture(m_TestDevice.Device(), "glare-layer.png");
    }
}
