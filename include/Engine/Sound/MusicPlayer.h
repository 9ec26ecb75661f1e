// The music: an ordered list of tracks played one after another, once or looped, with optional
// fades. Playback is a queue of small commands that Update works through once per frame; a fade
// or a wait is a command that stays current over several frames. Each track plays through BASS
// when "bass.dll" is usable, else through an Ogg stream, a DirectShow graph or a static sound.
// A track's player (with its threads and buffers) is opened when the track plays and freed when
// it stops: a long list holds only names. Main thread only; the stream players keep their own
// threads.
#pragma once

#include "Sound/BassLibrary.h"
#include "Utils/Timer.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

class COggStream;
class DirectShowObject;
class SoundObject;

// The player of a track when BASS is not in use. Any other value is a static sound read with that
// value as its reader kind (SoundObject::Create).
enum MusicTrackKind : int
{
    kWaveTrack = 0,       // a static sound, read whole with the WAVE reader
    kOggStreamTrack = 1,  // an Ogg Vorbis stream, decoded ahead on its own thread
    kDirectShowTrack = 2, // a DirectShow graph: any format the system plays
};

class CMusicTrack
{
public:
    // bass: the player's binding when BASS is in use, else null.
    CMusicTrack(CBassLibrary* bass, std::string name, MusicTrackKind kind)
        : m_pBass(bass), m_Name(std::move(name)), m_Kind(kind)
    {
    }

    // Opens the player, silent and muted when the track is; false (logged by the player that
    // failed) when it cannot be opened.
    bool Open();
    bool IsOpen() const { return m_pSound || m_pDirectShow || m_pOggStream || m_BassStream; }
    // Opens the player when it is not open; a track that cannot be opened does not play.
    void Play(bool loop);
    void Stop();
    void SetVolume(int percent);
    // Sets the player's volume to an already mapped value, leaving m_Volume as it is.
    void ApplyVolume(int volume);
    // Mutes or unmutes the track; a closed track keeps the state for its next opening.
    void ToggleMute();
    bool IsPlaying();
    float GetPosition();
    float GetDuration();
    // Stops and frees the player; the track itself stays in the list.
    void Release();
    const std::string& GetName() const { return m_Name; }

    SoundObject* m_pSound = nullptr;
    DirectShowObject* m_pDirectShow = nullptr;
    COggStream* m_pOggStream = nullptr;
    Bass::HSTREAM m_BassStream = 0;
    int m_SavedBassVolume = 0; // percent x 100, while muted
    bool m_Muted = false;
    int m_RangeMinimum = 0;
    int m_RangeMaximum = 100;
    int m_Volume = 0; // the last mapped volume applied

private:
    bool OpenBassStream();
    bool OpenPlayer();

    CBassLibrary* m_pBass; // the player's binding, used by BASS tracks
    std::string m_Name;    // an RCDATA resource or a file
    MusicTrackKind m_Kind;
};

class CMusicPlayer
{
public:
    enum ECommand
    {
        kStop = 0,
        kPlayOnce = 1,
        kPlayLooped = 2,
        kStartVolume = 4,
        kTargetVolume = 5,
        kFadeOut = 6,
        kFadeIn = 7,
        kNextTrack = 8,
        kWaitForStop = 9,
        kWaitForNearEnd = 10,
        kNone = 11
    };

    // BASS is looked for in libraryFolder (with its trailing "\\") only.
    explicit CMusicPlayer(const std::string& libraryFolder = CBassLibrary::ProgramFolder());
    // Stops, releases every track and frees BASS when it was in use.
    ~CMusicPlayer();
    CMusicPlayer(const CMusicPlayer&) = delete;
    CMusicPlayer& operator=(const CMusicPlayer&) = delete;

    // name: an RCDATA resource or a file; kind: its player without BASS. False (logged) when the
    // name is neither; the track is then not added. Its player is opened when it plays, and a
    // track that cannot be opened then fails to start.
    bool AddTrack(const char* name, MusicTrackKind kind);
    void Play(bool loop, bool fade);
    void Stop();
    void Update();
    void SetVolume(int percent);
    void ToggleMute();
    void PushCommand(int command, int immediate);
    // While nothing can be heard: the playing track's player is freed and the list holds where it
    // is; Play only takes its flags and Update does nothing until Resume.
    void Suspend();
    // Starts the current track again from its beginning, as Play does, when the music had started.
    void Resume();

    bool IsBassInUse() const { return m_BassInUse; }
    CBassLibrary& GetBass() { return m_Bass; }
    const std::vector<CMusicTrack*>& GetTracks() const { return m_Tracks; }
    int GetCurrentCommand() const { return m_CurrentCommand; }
    int GetCurrentIndex() const { return m_CurrentIndex; }
    int GetPlayingIndex() const { return m_PlayingIndex; }
    size_t GetQueueLength() const { return m_Queue.size(); }
    int GetTargetVolume() const { return m_TargetVolume; }

private:
    struct SEntry
    {
        int command;
        int immediate;
    };

    void BindBass(const std::string& folder);
    CMusicTrack* PlayingTrack();
    void QueueSequence();
    void NextPass();
    void Execute(int command);
    void StepCurrentCommand();
    void FadeStep(float time, float length, bool fadingIn);

    CBassLibrary m_Bass;
    bool m_BassInUse = false;
    std::deque<SEntry> m_Queue;
    bool m_RunNext = false;
    int m_CurrentCommand = kStop;
    std::vector<CMusicTrack*> m_Tracks;
    int m_CurrentIndex = -1;
    int m_PlayingIndex = -1;
    bool m_Loop = false;
    bool m_Fade = false;
    bool m_Suspended = false;
    int m_PassStart = 0;         // the index at which a pass of the list began
    bool m_PlayedInPass = false; // a track of the pass started to play
    CAdjustableLocalTimer m_FadeInTimer;
    CAdjustableLocalTimer m_FadeOutTimer;
    float m_FadeInTime = 1.0f;
    float m_FadeOutTime = 2.0f; // also the lead of the near-end wait
    int m_TargetVolume = 100;
    int m_StartVolume = 0;
};
