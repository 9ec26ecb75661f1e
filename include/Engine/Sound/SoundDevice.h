// The renderer's one DirectSound 8 device: the device, its primary buffer, the primary buffer's 3D
// listener and the records read from them, opened by InitDirectSound and kept until the framework
// releases them at shutdown (ReleaseDirectSound), or let go while nothing can be heard and opened
// again (SuspendDirectSound, ReopenDirectSound). Also the volume curve every player uses: whole
// percentages to DirectSound's hundredths of a decibel, on a curve that divides by 5000.
// Threading: the main thread only; the stream threads only read g_pDS.
#pragma once

#include <windows.h>

#include <dsound.h>

#include <string>

class SoundObject;

extern IDirectSound8* g_pDS;              // null when the device could not be opened
extern IDirectSoundBuffer* g_pDSBPrimary; // the primary buffer
extern LONG g_PrimaryVolume;              // the primary buffer's volume as read at set-up
extern bool g_PrimaryVolumeSaved;         // g_PrimaryVolume holds a value to put back
extern IDirectSound3DListener8* g_pDSListener;
extern DS3DLISTENER g_DSListenerParams; // the listener's parameters as read, then as sent
extern DSCAPS g_DSCaps;                 // the device capabilities as read
extern float g_ListenerPosition[3];     // the camera position, written by the framework each frame

// Opens the default device for the window: 0 on success, else the first failing call's result,
// with nothing of the device left behind (a later call starts afresh).
HRESULT InitDirectSound(HWND window);

// Puts the primary volume back and releases the primary buffer, the listener and the device (each
// logged), then balances InitDirectSound's CoInitialize.
void ReleaseDirectSound();

// The same release while nothing can be heard, so that the device's mixer stops; every buffer made
// on the device must be gone first. The records read at the opening stay.
void SuspendDirectSound();
// Opens the device again after SuspendDirectSound, without describing it in the log once more,
// and gives the listener the record it had. 0, or the first failing call's result (logged).
HRESULT ReopenDirectSound(HWND window);

// The device's speaker configuration in words, for the log.
std::string GetSoundDeviceSpeakerConfig();

// Volumes are held to 0..100 percent: DirectSound refuses the gains above 100, and a negative
// percentage handed on as a DWORD would read as a huge one.
int ClampPercent(int percent);
// The clamped percentage mapped onto minimum..maximum, truncated in single precision; itself when
// the span is 0..100.
int MapPercentToRange(int percent, int minimum, int maximum);
// The clamped percentage: 0 gives -10000 (silence), else floor(5000 log10(p / 100) + 0.5).
LONG PercentToDirectSoundVolume(int percent);
// -10000 gives 0, else floor(100 * 10^(v / 5000) + 0.5).
DWORD DirectSoundVolumeToPercent(LONG volume);
