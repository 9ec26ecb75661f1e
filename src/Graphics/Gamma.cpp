/*
 * Builds each ramp from the saved one, not from the ramp now set, so repeated changes of the
 * setting don't add up. The saved ramp and its flag are process-wide state shared by setting and
 * restoring.
 */
#include "Graphics/Gamma.h"

#include <cmath>

namespace
{
D3DGAMMARAMP g_SavedRamp;
bool g_RampSaved = false;

void ApplyCurve(const WORD* saved, WORD* ramp, double gamma, GammaCurve curve)
{
    for (int i = 2; i < 256; ++i)
        ramp[i] = static_cast<WORD>(curve(saved[i], gamma));
}
} // namespace

int32_t GammaRampScale(uint16_t entry, double gamma)
{
    return static_cast<int32_t>(entry * gamma);
}

int32_t GammaRampPower(uint16_t entry, double gamma)
{
    // The entry is brought to the range 0 to 1, raised to 1 / gamma and scaled back. With gamma 2,
    // 16384 is about 0.25, its root about 0.5, and the result 32767.
    return static_cast<int32_t>(std::pow(entry * (1.0 / 65535), 1.0 / gamma) * 65535);
}

D3DGAMMARAMP MakeGammaRamp(const D3DGAMMARAMP& saved, double gamma, GammaCurve curve)
{
    D3DGAMMARAMP ramp = saved;
    ApplyCurve(saved.red, ramp.red, gamma, curve);
    ApplyCurve(saved.green, ramp.green, gamma, curve);
    ApplyCurve(saved.blue, ramp.blue, gamma, curve);
    return ramp;
}

void SetDeviceGammaRamp(IDirect3DDevice9* device, double gamma, GammaCurve curve)
{
    if (!g_RampSaved)
    {
        device->GetGammaRamp(0, &g_SavedRamp);
        g_RampSaved = true;
    }
    const D3DGAMMARAMP ramp = MakeGammaRamp(g_SavedRamp, gamma, curve);
    device->SetGammaRamp(0, D3DSGR_NO_CALIBRATION, &ramp);
}

void RestoreDeviceGammaRamp(IDirect3DDevice9* device)
{
    if (g_RampSaved)
        device->SetGammaRamp(0, D3DSGR_NO_CALIBRATION, &g_SavedRamp);
}
