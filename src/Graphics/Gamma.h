// The device gamma ramp behind the brightness setting. The first change in the process saves
// the device's own ramp; every later ramp is a curve over that saved ramp, and RestoreDeviceGammaRamp
// puts the saved one back. Rendering thread only.
#pragma once

#include <d3d9.h>

#include <cstdint>

// A curve maps one saved 16-bit ramp entry to its new value (the low 16 bits are used).
using GammaCurve = int32_t (*)(uint16_t entry, double gamma);

int32_t GammaRampScale(uint16_t entry, double gamma);
int32_t GammaRampPower(uint16_t entry, double gamma);

// The curve over every channel of the saved ramp; entries 0 and 1 keep the saved values.
D3DGAMMARAMP MakeGammaRamp(const D3DGAMMARAMP& saved, double gamma, GammaCurve curve);
// Saves the device's ramp at the first call in the process, then sets the curve over it.
void SetDeviceGammaRamp(IDirect3DDevice9* device, double gamma, GammaCurve curve);
// Writes the saved ramp back; nothing when no ramp was changed yet.
void RestoreDeviceGammaRamp(IDirect3DDevice9* device);
