#include "Sound/MusicPlayer.h"

#include "Sound/DirectShowObject.h"
#include "Sound/OggStream.h"
#include "Sound/SoundDevice.h"
#include "Sound/SoundObject.h"
#include "Utils/Log.h"

#include <algorithm>

namespace
{

// BASS reports -1 for what it cannot tell; a length or position is never negative.
float BassSeconds(CBassLibrary* bass, DWORD handle, Bass::QWORD bytes)
{
    if (bytes == Bass::kUnknown)
        return 0;
    return std::max(0.0f, static_cast<float>(bass->BASS_ChannelBytes2Seconds(handle, bytes)));
}

const char* const kBassPlugins[] = {"basswma.dll", "bassmidi.dll", "bassflac.dll", "bass_aac.dll"};

} // namespace

// ---- CMusicTrack: one track on whichever player holds it ----

// False only when a resource of that name cannot be locked; a track that BASS cannot open is
// left without a stream for the other players.
bool CMusicTrack::OpenBassStream()
{
    SSoundResource resource;
    if (FindSoundResource(0, m_Name.c_str(), &resource))
    {
        if (!resource.data)
        {
            CLog::Print(&g_MainLog, "  CMusicPlayer::AddTrack::LockResource error: returned NULL\n");
            return false;
        }
        // The stream reads the resource in place; it stays valid while the program runs.
        m_BassStream = m_pBass->BASS_StreamCreateFile(TRUE, resource.data, 0, resource.size, 0);
    }
    if (!m_BassStream)
        m_BassStream = m_pBass->BASS_StreamCreateFile(FALSE, m_Name.c_str(), 0, 0, 0);
    if (!m_BassStream)
        CLog::Print(&g_MainLog, "BASS_StreamCreateFile FAILED with error: %d!\n", m_pBass->ErrorCode());
    return true;
}

bool CMusicTrack::OpenPlayer()
{
    if (m_Kind == kDirectShowTrack)
    {
        m_pDirectShow = new DirectShowObject;
        return m_pDirectShow->Open(m_Name.c_str());
    }
    if (m_Kind == kOggStreamTrack)
    {
        m_pOggStream = new COggStream;
        return m_pOggStream->Init() && m_pOggStream->Open(m_Name.c_str());
    }
    CNoLoadingProgress noLoadingScreen; // it opens as it plays
    m_pSound = new SoundObject;
    return SUCCEEDED(m_pSound->Create(m_Name.c_str(), m_Kind));
}

bool CMusicTrack::Open()
{
    bool opened = !m_pBass || OpenBassStream();
    if (opened && !m_BassStream)
        opened = OpenPlayer();
    if (!opened)
    {
        Release();
        return false;
    }
    // Silent until its sequence sets a volume; the stored volume stays as it was. A mute given
    // while the track was closed is given to its player now.
    const bool muted = m_Muted;
    m_Muted = false;
    ApplyVolume(0);
    if (muted)
        ToggleMute();
    return true;
}

void CMusicTrack::Play(bool loop)
{
    if (!IsOpen() && !Open())
        return;
    if (m_pSound)
        m_pSound->PlayBuffer(loop);
    else if (m_pDirectShow)
        m_pDirectShow->Play(loop);
    else if (m_pOggStream)
        m_pOggStream->Play(loop);
    else if (m_BassStream)
    {
        m_pBass->BASS_ChannelFlags(m_BassStream, loop ? Bass::kSampleLoop : 0, Bass::kSampleLoop);
        m_pBass->BASS_ChannelPlay(m_BassStream, TRUE);
    }
}

void CMusicTrack::Stop()
{
    if (m_pSound)
        m_pSound->Stop();
    else if (m_pDirectShow)
        m_pDirectShow->Stop();
    else if (m_pOggStream)
        m_pOggStream->Stop();
    else if (m_BassStream)
        m_pBass->BASS_ChannelStop(m_BassStream);
}

void CMusicTrack::SetVolume(int percent)
{
    m_Volume = MapPercentToRange(percent, m_RangeMinimum, m_RangeMaximum);
    ApplyVolume(m_Volume);
}

void CMusicTrack::ApplyVolume(int volume)
{
    if (m_pSound)
        m_pSound->SetVolume(static_cast<DWORD>(volume));
    else if (m_pDirectShow)
        m_pDirectShow->SetVolume(volume);
    else if (m_pOggStream)
    {
        if (DirectSoundStream* stream = m_pOggStream->GetStream())
            stream->SetVolume(volume);
    }
    else if (m_BassStream)
    {
        // One setting for every BASS stream.
        const int scaled = ClampPercent(volume) * 100;
        if (m_Muted)
            m_SavedBassVolume = scaled;
        else
            m_pBass->BASS_SetConfig(Bass::kConfigGlobalStreamVolume, static_cast<DWORD>(scaled));
    }
}

void CMusicTrack::ToggleMute()
{
    if (m_pSound)
        m_pSound->ToggleMute();
    else if (m_pDirectShow)
        m_pDirectShow->ToggleMute();
    else if (m_pOggStream)
    {
        if (DirectSoundStream* stream = m_pOggStream->GetStream())
            stream->ToggleMute();
    }
    else if (m_BassStream)
    {
        if (m_Muted)
            m_pBass->BASS_SetConfig(Bass::kConfigGlobalStreamVolume, static_cast<DWORD>(m_SavedBassVolume));
        else
        {
            m_SavedBassVolume = static_cast<int>(m_pBass->BASS_GetConfig(Bass::kConfigGlobalStreamVolume));
            m_pBass->BASS_SetConfig(Bass::kConfigGlobalStreamVolume, 0);
        }
    }
    m_Muted = !m_Muted;
}

bool CMusicTrack::IsPlaying()
{
    if (m_pSound)
        return m_pSound->IsPlaying();
    if (m_pDirectShow)
        return m_pDirectShow->GetState() == DirectShowObject::kPlaying;
    if (m_pOggStream)
        return COggStream::IsPlayingState(m_pOggStream->GetState());
    if (m_BassStream)
        return m_pBass->BASS_ChannelIsActive(m_BassStream) == Bass::kActivePlaying;
    return false;
}

float CMusicTrack::GetPosition()
{
    if (m_pSound)
        return 0;
    if (m_pDirectShow)
        return static_cast<float>(m_pDirectShow->GetPosition());
    if (m_pOggStream)
        return m_pOggStream->GetPosition();
    if (m_BassStream)
        return BassSeconds(m_pBass, m_BassStream, m_pBass->BASS_ChannelGetPosition(m_BassStream, 0));
    return 0;
}

float CMusicTrack::GetDuration()
{
    if (m_pSound)
        return m_pSound->m_Length;
    if (m_pDirectShow)
        return static_cast<float>(m_pDirectShow->GetDuration());
    if (m_pOggStream)
        return m_pOggStream->GetDuration();
    if (m_BassStream)
        return BassSeconds(m_pBass, m_BassStream, m_pBass->BASS_ChannelGetLength(m_BassStream, 0));
    return 0;
}

void CMusicTrack::Release()
{
    Stop();
    if (m_pSound)
        m_pSound->Destroy();
    delete m_pDirectShow;
    delete m_pOggStream;
    if (m_BassStream)
        m_pBass->BASS_StreamFree(m_BassStream);
    m_pSound = nullptr;
    m_pDirectShow = nullptr;
    m_pOggStream = nullptr;
    m_BassStream = 0;
}

// ---- CMusicPlayer ----

CMusicPlayer::CMusicPlayer(const std::string& libraryFolder)
{
    BindBass(libraryFolder);
}

CMusicPlayer::~CMusicPlayer()
{
    Stop();
    for (CMusicTrack* track : m_Tracks)
    {
        track->Release();
        delete track;
    }
    if (m_BassInUse)
    {
        m_Bass.BASS_Free();
        m_Bass.Unload();
    }
}

void CMusicPlayer::BindBass(const std::string& folder)
{
    if (!m_Bass.Load(folder))
        return;
    m_BassInUse = true;
    CLog::Print(&g_MainLog, "Using bass library %x\n", static_cast<unsigned>(m_Bass.BASS_GetVersion()));
    if (!m_Bass.BASS_Init(-1, 44100, 0, nullptr, nullptr))
    {
        // The module stays loaded: BASS that failed to start is not asked to unload cleanly.
        CLog::Print(&g_MainLog, "Bass init FAILED with error: %d!\n", m_Bass.ErrorCode());
        m_BassInUse = false;
        return;
    }
    if (!m_Bass.BASS_PluginLoad)
    {
        CLog::Print(&g_MainLog, "Bass: no BASS_PluginLoad function found!\n");
        return;
    }
    // From the library's folder too, by full path.
    for (const char* plugin : kBassPlugins)
        if (!m_Bass.BASS_PluginLoad((folder + plugin).c_str(), 0))
            CLog::Print(&g_MainLog, "Bass: FAILED to load %s with error: %d!\n", plugin, m_Bass.ErrorCode());
}

// A name that is neither a resource nor a file can never play. Only that is asked now: opening
// the player waits until the track plays.
bool CMusicPlayer::AddTrack(const char* name, MusicTrackKind kind)
{
    SSoundResource resource;
    const bool found = name && (FindSoundResource(0, name, &resource) ||
                                (*name && GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES));
    if (!found)
    {
        CLog::Print(&g_MainLog, "CMusicPlayer::AddTrack: %s is no resource and no file\n", name ? name : "");
        return false;
    }
    CMusicTrack* track = new CMusicTrack(m_BassInUse ? &m_Bass : nullptr, name, kind);
    track->m_Volume = 100;
    m_Tracks.push_back(track);
    return true;
}

void CMusicPlayer::PushCommand(int command, int immediate)
{
    m_Queue.push_back({command, immediate});
    if (immediate != 1)
        return;
    while (!m_Queue.empty() && m_Queue.front().immediate == 0)
        m_Queue.pop_front();
    m_RunNext = true;
}

void CMusicPlayer::Play(bool loop, bool fade)
{
    if (m_Tracks.empty())
    {
        Update();
        return;
    }
    if (m_CurrentIndex == -1)
        m_CurrentIndex = 0;
    m_Loop = loop;
    m_Fade = fade;
    if (m_Suspended)
        return; // Resume starts it
    m_PassStart = m_CurrentIndex;
    m_PlayedInPass = false;
    QueueSequence();
    Update();
}

// Drops what is queued and queues the current track's sequence, to run from the next Update pass.
void CMusicPlayer::QueueSequence()
{
    PushCommand(kNone, 1);
    static const std::vector<int> kSequences[2][2] = {
        // [fade][loop]
        {{kStartVolume, kPlayOnce, kTargetVolume, kWaitForStop, kStop, kNextTrack},
         {kStartVolume, kPlayLooped, kTargetVolume}},
        {{kStartVolume, kPlayOnce, kFadeIn, kTargetVolume, kWaitForNearEnd, kFadeOut, kStartVolume, kStop,
          kNextTrack},
         {kStartVolume, kPlayLooped, kFadeIn, kTargetVolume, kWaitForNearEnd}},
    };
    for (int command : kSequences[m_Fade][m_Loop])
        PushCommand(command, 0);
}

void CMusicPlayer::Stop()
{
    if (m_CurrentCommand != kWaitForStop && m_CurrentCommand != kWaitForNearEnd)
        return;
    PushCommand(kNone, 1);
    PushCommand(kStop, 0);
    Update();
}

void CMusicPlayer::SetVolume(int percent)
{
    m_TargetVolume = percent;
    if (CMusicTrack* track = PlayingTrack())
        track->SetVolume(percent);
}

void CMusicPlayer::ToggleMute()
{
    for (CMusicTrack* track : m_Tracks)
        track->ToggleMute();
}

CMusicTrack* CMusicPlayer::PlayingTrack()
{
    if (m_PlayingIndex < 0 || m_PlayingIndex >= static_cast<int>(m_Tracks.size()))
        return nullptr;
    return m_Tracks[static_cast<size_t>(m_PlayingIndex)];
}

void CMusicPlayer::Suspend()
{
    m_Suspended = true;
    for (CMusicTrack* track : m_Tracks)
        track->Release();
    m_Queue.clear();
    m_RunNext = false;
    m_CurrentCommand = kNone;
    m_PlayingIndex = -1;
}

void CMusicPlayer::Resume()
{
    if (!m_Suspended)
        return;
    m_Suspended = false;
    if (m_CurrentIndex != -1)
        Play(m_Loop, m_Fade);
}

void CMusicPlayer::Update()
{
    if (m_CurrentIndex == -1 || m_Suspended)
        return;
    for (;;)
    {
        if (!m_RunNext && m_CurrentCommand != kNone)
        {
            // A finished wait lets the next command run at the next Update.
            if (m_CurrentCommand == kWaitForStop)
            {
                CMusicTrack* track = PlayingTrack();
                if (!track || !track->IsPlaying())
                    m_CurrentCommand = kNone;
            }
            break;
        }
        if (m_Queue.empty())
            break;
        const SEntry entry = m_Queue.front();
        m_Queue.pop_front();
        m_RunNext = !m_Queue.empty() && m_Queue.front().immediate;
        m_CurrentCommand = entry.command;
        Execute(entry.command);
    }
    StepCurrentCommand();
}

void CMusicPlayer::Execute(int command)
{
    CMusicTrack* track = PlayingTrack();
    switch (command)
    {
    case kStop:
        if (track)
            track->Release(); // its threads and buffers go until it plays again
        m_PlayingIndex = -1;
        break;
    case kPlayOnce:
    case kPlayLooped:
        m_PlayingIndex = m_CurrentIndex;
        track = PlayingTrack();
        track->Play(command == kPlayLooped);
        m_PlayedInPass = m_PlayedInPass || track->IsPlaying();
        break;
    case kStartVolume:
        if (track)
            track->SetVolume(m_StartVolume);
        break;
    case kTargetVolume:
        if (track)
            track->SetVolume(m_TargetVolume);
        break;
    case kFadeOut:
        m_FadeOutTimer.SetTime(0);
        return;
    case kFadeIn:
        m_FadeInTimer.SetTime(0);
        return;
    case kNextTrack:
        m_CurrentIndex = (m_CurrentIndex + 1) % static_cast<int>(m_Tracks.size());
        m_CurrentCommand = kNone;
        if (m_Queue.empty())
            NextPass();
        return;
    case kWaitForStop:
    case kWaitForNearEnd:
    case kNone:
        return;
    }
    m_CurrentCommand = kNone;
}

// The list repeats without end while its tracks play. The next sequence is only queued: this
// Update goes on with it, and a track that fails to start leaves its wait finished for the next
// Update, so a list of such tracks takes one per frame instead of recursing within one.
void CMusicPlayer::NextPass()
{
    if (m_CurrentIndex == m_PassStart)
    {
        if (!m_PlayedInPass)
        {
            // Retried, it would fail again every frame and log each time.
            CLog::Print(&g_MainLog, "CMusicPlayer: none of the %u tracks could be played, the music stops\n",
                        static_cast<unsigned>(m_Tracks.size()));
            m_CurrentIndex = -1;
            return;
        }
        m_PlayedInPass = false;
    }
    QueueSequence();
}

void CMusicPlayer::StepCurrentCommand()
{
    CMusicTrack* track = PlayingTrack();
    switch (m_CurrentCommand)
    {
    case kWaitForNearEnd:
        if (!track || !track->IsPlaying() || track->GetPosition() > track->GetDuration() - m_FadeOutTime)
            m_CurrentCommand = kNone;
        break;
    case kFadeIn:
        if (track)
            FadeStep(static_cast<float>(m_FadeInTimer.GetTime()), m_FadeInTime, true);
        break;
    case kFadeOut:
        if (track)
            FadeStep(static_cast<float>(m_FadeOutTimer.GetTime()), m_FadeOutTime, false);
        break;
    default:
        break;
    }
}

void CMusicPlayer::FadeStep(float time, float length, bool fadingIn)
{
    if (time >= length)
    {
        m_CurrentCommand = kNone;
        return;
    }
    const float e = fadingIn ? time / length : 1.0f - time / length;
    PlayingTrack()->SetVolume(static_cast<int>(static_cast<float>(m_StartVolume) * (1.0f - e) +
                                               static_cast<float>(m_TargetVolume) * e));
}
