/*
 * Opens the DirectSound device with its primary buffer and 3-D listener, keeps the three
 * interfaces in globals, and converts volumes between percent and DirectSound units.
 * InitDirectSound and ReopenDirectSound share Open and OpenDevice; the first also logs the device
 * and reads the listener's settings, the second puts those settings back. ReleaseDirectSound and
 * SuspendDirectSound share Release, which undoes a successful Open, its COM initialisation
 * included. The volume functions touch no device state and can be called at any time.
 */
#include "Sound/SoundDevice.h"

#include "Utils/ErrorText.h"
#include "Utils/Failure.h"
#include "Utils/Log.h"

#include <algorithm>
#include <cmath>

// A null g_pDS means that no device is open: Release and GetSoundDeviceSpeakerConfig test it
// before anything else.
IDirectSound8* g_pDS = nullptr;
IDirectSoundBuffer* g_pDSBPrimary = nullptr;
// The primary buffer's volume as found at opening, set back by Release. It means something only
// while g_PrimaryVolumeSaved is true.
LONG g_PrimaryVolume = 0;
bool g_PrimaryVolumeSaved = false;
IDirectSound3DListener8* g_pDSListener = nullptr;
// Kept while the device is suspended: a reopening hands this record to the new listener, so its
// dwSize must still be the one set at the first opening.
DS3DLISTENER g_DSListenerParams = {};
DSCAPS g_DSCaps = {};
float g_ListenerPosition[3] = {};

namespace
{

// Cleans up after an opening that failed part of the way, when some of the three may never have
// been made. The listener and the buffer go before the device that made them.
void ReleaseDeviceObjects()
{
    SafeRelease(g_pDSListener);
    SafeRelease(g_pDSBPrimary);
    SafeRelease(g_pDS);
}

BOOL CALLBACK LogSoundDevice(LPGUID, LPCSTR description, LPCSTR module, LPVOID)
{
    CLog::Print(&g_MainLog, " Sound device: %s\n", description);
    CLog::Print(&g_MainLog, " Device module: %s\n", module);
    // TRUE asks DirectSound for the next device; FALSE would end the enumeration here.
    return TRUE;
}

struct SCapsFlagText
{
    DWORD flag;
    const char* text;
};

const SCapsFlagText kCapsFlagTexts[] = {
    {DSCAPS_EMULDRIVER, "  is being emulated through the waveform-audio functions\n"},
    {DSCAPS_PRIMARY16BIT, "  supports primary sound buffers with 16-bit samples\n"},
    {DSCAPS_PRIMARYSTEREO, "  supports stereo primary buffers\n"},
    {DSCAPS_SECONDARY16BIT, "  supports hardware-mixed secondary sound buffers with 16-bit samples\n"},
    {DSCAPS_SECONDARYSTEREO, "  supports hardware-mixed stereo secondary buffers\n"},
};

void LogDeviceCaps()
{
    g_DSCaps = {};
    // GetCaps refuses a record whose dwSize is not filled in.
    g_DSCaps.dwSize = sizeof(g_DSCaps);
    const HRESULT result = g_pDS->GetCaps(&g_DSCaps);
    // A failure is only logged: the lines below then print what the zeroed record holds, and the
    // opening goes on.
    if (FAILED(result))
        CLog::Print(&g_MainLog, "  GetSoundDeviceBufferCaps error: GetCaps returned %s\n",
                    GetErrorText(result));
    CLog::Print(&g_MainLog, " Sound device parameters:\n");
    for (const SCapsFlagText& entry : kCapsFlagTexts)
        if (g_DSCaps.dwFlags & entry.flag)
            CLog::Print(&g_MainLog, "%s", entry.text);
    CLog::Print(&g_MainLog, "  supports sample rates from %u Hz to %u Hz\n",
                static_cast<unsigned>(g_DSCaps.dwMinSecondarySampleRate),
                static_cast<unsigned>(g_DSCaps.dwMaxSecondarySampleRate));
    CLog::Print(&g_MainLog, "  number of unallocated static buffers %u\n",
                static_cast<unsigned>(g_DSCaps.dwFreeHwMixingStaticBuffers));
    CLog::Print(&g_MainLog, "  maximum number of static buffers %u\n",
                static_cast<unsigned>(g_DSCaps.dwMaxHwMixingStaticBuffers));
    CLog::Print(&g_MainLog, "  number of unallocated 3-D buffers %u\n",
                static_cast<unsigned>(g_DSCaps.dwFreeHw3DStaticBuffers));
    CLog::Print(&g_MainLog, "  maximum number of static 3-D buffers %u\n",
                static_cast<unsigned>(g_DSCaps.dwMaxHw3DStaticBuffers));
}

HRESULT CreatePrimaryBuffer()
{
    DSBUFFERDESC description = {};
    description.dwSize = sizeof(description);
    // Volume control is asked for first, so that the volume can be saved and set back. CTRL3D is
    // needed in both attempts, since the listener is queried from this buffer.
    description.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME;
    HRESULT result = g_pDS->CreateSoundBuffer(&description, &g_pDSBPrimary, nullptr);
    if (SUCCEEDED(result))
        return result;
    CLog::Print(&g_MainLog,
                "  InitDirectSound error: CreateSoundBuffer with DSBCAPS_CTRLVOLUME returned %s\n",
                GetErrorText(result));
    // Second try without volume control. GetVolume then fails in OpenDevice, g_PrimaryVolumeSaved
    // stays false, and Release leaves the volume alone.
    description.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D;
    result = g_pDS->CreateSoundBuffer(&description, &g_pDSBPrimary, nullptr);
    if (FAILED(result))
        CLog::Print(&g_MainLog, "  InitDirectSound error: CreateSoundBuffer returned %s\n",
                    GetErrorText(result));
    return result;
}

// describe: log the devices and the capabilities, as at the first opening of the run.
HRESULT OpenDevice(HWND window, bool describe)
{
    // A failure in this function returns at once and leaves what was already made in the globals;
    // Open releases it.
    if (describe)
        DirectSoundEnumerateA(LogSoundDevice, nullptr);
    HRESULT result = DirectSoundCreate8(nullptr, &g_pDS, nullptr);
    if (FAILED(result))
    {
        CLog::Print(&g_MainLog, "  InitDirectSound error: DirectSoundCreate8 returned %s\n",
                    GetErrorText(result));
        return result;
    }
    if (describe)
    {
        LogDeviceCaps();
        CLog::Print(&g_MainLog, "%s\n", GetSoundDeviceSpeakerConfig().c_str());
    }

    // Priority level must be set before SetFormat below: DirectSound refuses to change the primary
    // buffer's format at the normal level.
    result = g_pDS->SetCooperativeLevel(window, DSSCL_PRIORITY);
    if (FAILED(result))
    {
        CLog::Print(&g_MainLog, "  InitDirectSound error: SetCooperativeLevel returned %s\n",
                    GetErrorText(result));
        return result;
    }
    result = CreatePrimaryBuffer();
    if (FAILED(result))
        return result;

    result =
        g_pDSBPrimary->QueryInterface(IID_IDirectSound3DListener8, reinterpret_cast<void**>(&g_pDSListener));
    if (FAILED(result))
    {
        CLog::Print(&g_MainLog,
                    "  InitDirectSound error: QueryInterface( IID_IDirectSound3DListener8 ) returned %s\n",
                    GetErrorText(result));
        return result;
    }
    if (describe)
    {
        // Only the first opening reads the listener's settings and zeroes the position; a
        // reopening keeps both as they are.
        g_DSListenerParams = {};
        g_DSListenerParams.dwSize = sizeof(g_DSListenerParams);
        g_pDSListener->GetAllParameters(&g_DSListenerParams);
        g_ListenerPosition[0] = g_ListenerPosition[1] = g_ListenerPosition[2] = 0;
    }
    else // the distance and roll-off factors the application gave it before
        g_pDSListener->SetAllParameters(&g_DSListenerParams, DS3D_IMMEDIATE);

    // 16-bit stereo at 44100 Hz: a block is 2 channels * 2 bytes = 4 bytes, and a second is 44100
    // * 4 = 176400 bytes. The fields must agree with each other or SetFormat fails.
    WAVEFORMATEX format = {};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = 44100;
    format.wBitsPerSample = 16;
    format.nBlockAlign = 4;
    format.nAvgBytesPerSec = 176400;
    result = g_pDSBPrimary->SetFormat(&format);
    if (FAILED(result))
    {
        LogFailedCall("  InitDirectSound error: SetFormat returned %s\n", result);
        return result;
    }
    // A volume that cannot be read does not fail the opening; it only means that there is nothing
    // to set back.
    g_PrimaryVolumeSaved = SUCCEEDED(g_pDSBPrimary->GetVolume(&g_PrimaryVolume));
    return 0;
}

const char* const kUnknownSpeakers = "unknown speaker config";

// Null for an angle without a text here, which the caller must test before appending.
const char* SpeakerGeometryText(DWORD geometry)
{
    switch (geometry)
    {
    case DSSPEAKER_GEOMETRY_WIDE:
        return "The speakers are directed over an arc of 20 degrees.";
    case DSSPEAKER_GEOMETRY_NARROW:
        return "The speakers are directed over an arc of 10 degrees.";
    case DSSPEAKER_GEOMETRY_MIN:
        return "The speakers are directed over an arc of 5 degrees.";
    case DSSPEAKER_GEOMETRY_MAX:
        return "The speakers are directed over an arc of 180 degrees.";
    default:
        return nullptr;
    }
}

// Indexed by the configuration's low byte.
const char* const kSpeakerTexts[] = {
    "The audio is passed through directly, without being configured for speakers.",
    "The audio is played through headphones.",
    "The audio is played through a single speaker.",
    "The audio is played through quadraphonic speakers.",
    "The audio is played through stereo speakers.",
    "The audio is played through surround speakers.",
    "The audio is played through a speaker arrangement of five surround speakers with a subwoofer.",
    "The audio is played through a speaker arrangement of seven surround speakers with a subwoofer.",
};

HRESULT Open(HWND window, bool describe)
{
    // S_FALSE, for a thread already initialised, counts as success and needs its own
    // CoUninitialize too. A thread set up with another threading model fails here, with nothing to
    // undo.
    HRESULT result = CoInitialize(nullptr);
    if (FAILED(result))
    {
        LogFailedCall("  InitDirectSound error: CoInitialize returned %s\n", result);
        return result;
    }
    result = OpenDevice(window, describe);
    if (FAILED(result))
    {
        // The objects must go before CoUninitialize. After a failed opening the COM call is
        // already balanced, so the caller has nothing to release.
        ReleaseDeviceObjects();
        g_PrimaryVolumeSaved = false;
        CoUninitialize();
    }
    return result;
}

// logged: one line for each interface, as at the end of the run.
void Release(bool logged)
{
    // Without a device no COM initialisation is outstanding, so returning here keeps
    // CoUninitialize from being called once too often.
    if (!g_pDS)
        return;
    // The volume has to be set back while the buffer still exists.
    if (g_pDSBPrimary && g_PrimaryVolumeSaved)
        g_pDSBPrimary->SetVolume(g_PrimaryVolume);
    g_PrimaryVolumeSaved = false;
    // The pointer is taken by reference, so that SafeRelease works on the global itself and not on
    // a copy.
    const auto release = [logged](const char* line, auto*& object)
    {
        if (logged)
            CLog::Print(&g_MainLog, "%s", line);
        SafeRelease(object);
    };
    release(" Release g_pDSBPrimary\n", g_pDSBPrimary);
    release(" Release g_pDSListener\n", g_pDSListener);
    release(" Release g_pDS\n", g_pDS);
    CoUninitialize();
}
} // namespace

HRESULT InitDirectSound(HWND window)
{
    return Open(window, true);
}

void ReleaseDirectSound()
{
    Release(true);
}

void SuspendDirectSound()
{
    Release(false);
}

// Relies on an earlier InitDirectSound that succeeded, since the listener's settings are taken
// from g_DSListenerParams and not read from the device.
HRESULT ReopenDirectSound(HWND window)
{
    return Open(window, false);
}

// The configuration packs two values: the low byte is the speaker arrangement and a higher byte
// the stereo angle. OpenDevice calls this as soon as g_pDS exists, before the other interfaces are
// made.
std::string GetSoundDeviceSpeakerConfig()
{
    if (!g_pDS)
        return kUnknownSpeakers;
    DWORD config = 0;
    const HRESULT result = g_pDS->GetSpeakerConfig(&config);
    if (FAILED(result))
    {
        CLog::Print(&g_MainLog, "  GetSoundDeviceSpeakerConfig error: GetSpeakerConfig returned %s\n",
                    GetErrorText(result));
        return kUnknownSpeakers;
    }
    const DWORD kind = DSSPEAKER_CONFIG(config);
    // The table has eight texts, for 0 to 7. Systems can report higher arrangements, which would
    // read past its end.
    if (kind >= sizeof(kSpeakerTexts) / sizeof(kSpeakerTexts[0]))
        return kUnknownSpeakers;
    std::string text = kSpeakerTexts[kind];
    if (kind == DSSPEAKER_STEREO)
    {
        text += "\n";
        if (const char* geometry = SpeakerGeometryText(DSSPEAKER_GEOMETRY(config)))
            text += geometry;
    }
    return text;
}

int ClampPercent(int percent)
{
    return std::clamp(percent, 0, 100);
}

// Maps 0..100 linearly onto minimum..maximum and drops the fraction: 25 in the range 20..80 gives
// 60 * 0.25 + 20 = 35.
int MapPercentToRange(int percent, int minimum, int maximum)
{
    percent = ClampPercent(percent);
    // The full range needs no scaling, and returning here keeps float rounding from lowering the
    // value by one.
    if (minimum == 0 && maximum == 100)
        return percent;
    return static_cast<int>(static_cast<float>(maximum - minimum) * (static_cast<float>(percent) * 0.01f) +
                            static_cast<float>(minimum));
}

LONG PercentToDirectSoundVolume(int percent)
{
    percent = ClampPercent(percent);
    // The logarithm of 0 is minus infinity, so silence is handled apart.
    if (percent == 0)
        return DSBVOLUME_MIN;
    // Adding 0.5 before floor rounds to the nearest unit: 100 gives 0, and 50 gives 5000 *
    // -0.30103, about -1505. At 1 the result is -10000, already the value of DSBVOLUME_MIN.
    const float volume = std::floor(5000.0f * std::log10(static_cast<float>(percent) * 0.01f) + 0.5f);
    return volume < DSBVOLUME_MIN ? DSBVOLUME_MIN : static_cast<LONG>(volume);
}

DWORD DirectSoundVolumeToPercent(LONG volume)
{
    // The lowest volume stands for silence. The formula would give 1 for it, so a sound set to 1
    // percent reads back as 0.
    if (volume == DSBVOLUME_MIN)
        return 0;
    // The inverse of the curve above, 0.0002 being 1 / 5000: -1505 gives 100 * 10^-0.301, about
    // 50.
    return static_cast<DWORD>(
        std::floor(100.0f * std::pow(10.0f, static_cast<float>(volume) * 0.0002f) + 0.5f));
}
