/*
 * Turns the camera's look direction into an opacity and lays a coloured layer over the viewport
 * with it. Update splits the direction into a horizontal and a vertical angle, rates each against
 * its own range and stores the product in factor. Draw scales the layer's alpha by that stored
 * value, so Update has to run first in a frame. Ranges and colour arrive through callbacks that
 * write straight into the record.
 */
#include "Glare.h"

#include "D3DApplication/D3DApplication.h"
#include "Graphics/DebugInfo.h"
#include "Scene/Camera.h"
#include "Utils/TuningControl.h"

#include <cmath>
#include <cstdio>

namespace
{
constexpr float kTwoPi = 6.2831855f;
constexpr float kPi = 3.1415927f;
constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kRadiansToDegrees = 57.295776f;

float WrapAngle(float angle)
{
    // fmod keeps the sign of its input, so a negative remainder is lifted by a full turn before
    // the upper half is folded back: 270 degrees gives -90, and -200 gives 160.
    angle = std::fmod(angle, kTwoPi);
    while (angle < 0)
        angle += kTwoPi;
    if (angle > kPi)
        angle -= kTwoPi;
    return angle;
}

// Fade-in edge, full middle, fade-out edge; 0 outside.
float RangeFactor(float angle, float inStart, float inEnd, float outStart, float outEnd)
{
    float fraction = 0;
    // The edges are tested before the middle, so an angle on a shared boundary takes the edge's
    // value. With edges 10 to 20 and 40 to 50 degrees, 15 gives 0.5, 30 gives 1 and 45 gives 0.5.
    if (AngleInArc(angle, inStart, inEnd, &fraction))
        return std::fmax(fraction, 0.0f);
    if (AngleInArc(angle, outStart, outEnd, &fraction))
        return std::fmax(1 - fraction, 0.0f);
    return AngleInArc(angle, inEnd, outStart) ? 1.0f : 0.0f;
}

float AsinOrZero(float value)
{
    const float angle = std::asin(value);
    return std::isnan(angle) ? 0.0f : angle;
}

void BindAngles(TuningControl& tuning, const std::string& path, float& start, float& end)
{
    // The callback keeps references to the two floats, so the record must stay at its address
    // while the binding can fire.
    tuning.Bind2(path + ".Start", path + ".End", [&start, &end](float s, float e) {
        start = s * kDegreesToRadians;
        end = e * kDegreesToRadians;
    });
}
} // namespace

bool AngleInArc(float angle, float arcStart, float arcEnd, float* fraction)
{
    float a = WrapAngle(angle);
    const float s = WrapAngle(arcStart);
    float e = WrapAngle(arcEnd);
    // Unrolls an arc that crosses the half-turn. From 170 to -170 degrees the end becomes 190; the
    // angle -175 becomes 185 and lies 0.75 of the way along.
    if (s > e)
        e += kTwoPi;
    if (a < s)
        a += kTwoPi;
    if (!(a >= s && a <= e)) // also an angle that is not a number
        return false;
    if (fraction)
        *fraction = e > s ? (a - s) / (e - s) : 1.0f;
    return true;
}

void Glare::BindTuning(Glare& glare, TuningControl& tuning, const std::string& prefix)
{
    tuning.Bind(prefix + ".ShowDebugInfo", [&glare](float value) { glare.showDebugInfo = !(value <= 0.5f); });
    tuning.Bind4(prefix + ".Color.r", prefix + ".Color.g", prefix + ".Color.b", prefix + ".Color.a",
                 [&glare](float r, float g, float b, float a) {
                     glare.color[0] = r;
                     glare.color[1] = g;
                     glare.color[2] = b;
                     glare.color[3] = a;
                 });
    BindAngles(tuning, prefix + ".Left", glare.leftStart, glare.leftEnd);
    BindAngles(tuning, prefix + ".Right", glare.rightStart, glare.rightEnd);
    BindAngles(tuning, prefix + ".Bottom", glare.bottomStart, glare.bottomEnd);
    BindAngles(tuning, prefix + ".Top", glare.topStart, glare.topEnd);
}

void Glare::Update(Camera& camera)
{
    camera.UpdateViewMatrix();
    const float x = camera.view._13, y = camera.view._23, z = camera.view._33;
    // Looking straight up or down makes x and y 0, and 0 / 0 is not a number; the heading then
    // counts as 0.
    const float h = std::asin(y / std::sqrt(x * x + y * y));
    const float heading = std::isnan(h) ? 0.0f : (x >= 0 ? h : kPi - h);
    const float horizontal = WrapAngle(-heading);
    const float vertical = WrapAngle(AsinOrZero(z));

    const float horizontalFactor = RangeFactor(horizontal, leftStart, leftEnd, rightStart, rightEnd);
    const float verticalFactor = RangeFactor(vertical, bottomStart, bottomEnd, topStart, topEnd);
    factor = verticalFactor * horizontalFactor;
    if (!showDebugInfo)
        return;
    char text[160];
    std::snprintf(text, sizeof text, "Horizontal angle: %.02f, vertical angle: %.02f, alpha: %.2f",
                  horizontal * kRadiansToDegrees, vertical * kRadiansToDegrees, factor);
    const D3DXCOLOR white(1, 1, 1, 1);
    CDebugInfo::Instance()->AddText(500, 100, text, white, false);
    std::snprintf(text, sizeof text, "Horizontal factor: %.02f, vertical factor: %.02f", horizontalFactor,
                  verticalFactor);
    CDebugInfo::Instance()->AddText(500, 150, text, white, false);
}

void Glare::Draw(IDirect3DDevice9* device) const
{
    D3DVIEWPORT9 viewport = {};
    device->GetViewport(&viewport);
    const float layer[4] = {color[0], color[1], color[2], color[3] * factor};
    DrawScreenFade(device, float(viewport.Width), float(viewport.Height), layer);
}
