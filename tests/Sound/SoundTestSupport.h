// What the sound tests share: PCM, WAVE and Ogg files made in memory (Ogg through libvorbisenc),
// the reader's whole decode, the bytes a DirectSound buffer holds, and a fixture that opens the
// process's DirectSound device on the ALSA null device once for all tests.
#pragma once

#include "Sound/SoundRead.h"

#include <gtest/gtest.h>

#include <dsound.h>

#include <cstdint>
#include <functional>
#include <string>

WAVEFORMATEX PcmFormat(WORD channels, DWORD rate);
// 16-bit samples of a pattern that never repeats within 32768 frames, so that a misplaced block
// shows.
std::string MakePcm(uint32_t frames, WORD channels);
// One RIFF chunk; claimedSize replaces the true size in its header when given.
std::string Chunk(const char* id, const std::string& body, int64_t claimedSize = -1);
// claimedSize replaces the true RIFF size when given.
std::string Riff(const std::string& chunks, int64_t claimedSize = -1);
std::string FormatChunkBody(const WAVEFORMATEX& format);
std::string MakeWave(const WAVEFORMATEX& format, const std::string& pcm);
// The 40-byte record of WAVE_FORMAT_EXTENSIBLE for 16-bit PCM of the given channels and rate.
std::string ExtensiblePcmFormatBody(WORD channels, DWORD rate);
// A sine of the given frequency over soft noise, encoded at quality 0.4.
std::string MakeOgg(uint32_t frames, int channels, long rate, float frequency = 440.0f);
// The file with 64 bytes in its middle spoilt: the decoder meets one hole there.
std::string DamageMiddle(std::string file);

// The threads of this process.
size_t ThreadCount();

// Runs work on a thread of its own and waits up to milliseconds for it: a loop that never ends
// must fail its test, not hang it. False when it did not end; the work then goes on with what it
// holds, which the caller must leave alive.
bool RunsWithin(DWORD milliseconds, std::function<void()> work);

// Reads until the reader delivers nothing; the result of the last read goes to *result.
std::string ReadAll(CSoundRead& reader, uint32_t step = 100000, HRESULT* result = nullptr);
// The bytes at the start of a DirectSound buffer.
std::string BufferBytes(IDirectSoundBuffer* buffer, DWORD offset, DWORD size);

class SoundDeviceTest : public testing::Test
{
protected:
    static void SetUpTestSuite();
};
