// The glare: one coloured, alpha-blended layer over the viewport whose opacity depends only on
// where the current camera looks, through a horizontal and a vertical angle range, each with a
// fade-in edge, a full middle and a fade-out edge. Its values come from the tuning control and
// reach the record through bound callbacks. Main thread only.
#pragma once

#include <d3d9.h>

#include <string>

class Camera;
class TuningControl;

struct Glare
{
    float color[4] = {0, 0, 0, 0}; // red, green, blue, alpha
    float factor = 0;              // opacity factor of the current frame
    float leftStart = 0, leftEnd = 0, rightStart = 0, rightEnd = 0; // radians
    float topStart = 0, topEnd = 0, bottomStart = 0, bottomEnd = 0;
    bool showDebugInfo = false;

    // Binds prefix + ".ShowDebugInfo", ".Color.*" and the angle pairs (degrees in the tuning).
    static void BindTuning(Glare& glare, TuningControl& tuning, const std::string& prefix);
    // The factor from the camera's look direction; the debug texts when asked for.
    void Update(Camera& camera);
    // The layer over the device's viewport at alpha x factor.
    void Draw(IDirect3DDevice9* device) const;
};

// Whether the angle lies on the arc running from start toward growing angles to end (all wrapped
// into (-pi, pi]); the fraction of the way along it when asked for. A zero-length arc holding the
// angle gives the fraction 1.
bool AngleInArc(float angle, float arcStart, float arcEnd, float* fraction = nullptr);
