// The clocks. Time is seconds as double. One process-wide global clock advances once per frame
// (CTimer::Update) and measures the frame time; every animated thing owns a local clock derived
// from it with a speed and a start of its own. In testing mode the global clock is a
// deterministic one that advances by a fixed step, and every raw source follows it.
// Threading: no locks; every clock is used from the main thread only.
#pragma once

#include <cstdint>

struct _SYSTEMTIME;

class CTimer
{
public:
    virtual void SetSpeed(float) {}
    virtual float GetSpeed() { return 0; }
    virtual void Update() {}
    virtual double GetTime() = 0;
    virtual void SetTime(float) {}
    virtual float GetFrameTime() { return 0; }
    virtual float GetAverageFrameTime() { return 0; }
    virtual void SetFrameTime(float) {}
    virtual void Pause() {}
    virtual void Resume() {}

protected:
    ~CTimer() = default; // clocks are never deleted through the base
};

// Raw source on timeGetTime; also the framework's plain stopwatch.
class CMultimediaTimer : public CTimer
{
public:
    CMultimediaTimer();
    double GetTime() override;
    void SetTime(float seconds) override;
    void SetSpeed(float speed) override;

private:
    uint32_t Reading() const;

    uint32_t m_Reference = 0; // reading at the last restart, ms
    uint32_t m_Period = 1;    // timer resolution raised around each reading
    float m_Base = 0;
    float m_Speed = 1.0f;
};

// Raw source on the performance counter.
class CQueryPerformanceTimer : public CTimer
{
public:
    CQueryPerformanceTimer();
    double GetTime() override;
    void SetTime(float seconds) override;

private:
    int64_t Count() const;

    int64_t m_Reference = 0;
    int64_t m_Frequency = 1;
    double m_InverseFrequency = 1;
    double m_Base = 0;
};

// The global frame clock over a raw source. Raw readings stay in double precision: rounded to
// float, frame times would become 0 or jump after a day or two of uptime.
template <class TSource> class CGlobalRealTimer : public CTimer
{
public:
    CGlobalRealTimer() : m_LastRawReading(m_Source.GetTime()) {}

    void SetSpeed(float speed) override { m_Speed = speed; }
    float GetSpeed() override { return static_cast<float>(m_Speed); }

    void Update() override
    {
        if (m_Paused)
            return;
        const double reading = m_Source.GetTime();
        ++m_FrameCount;
        m_FrameTime = (reading - m_LastRawReading) * m_Speed;
        m_LastRawReading = reading;
        m_Time += m_FrameTime;
    }

    double GetTime() override { return m_Time; }

    void SetTime(float seconds) override
    {
        m_FrameTime = 0;
        m_Time = seconds;
        m_WindowStart = seconds;
        m_LastRawReading = m_Source.GetTime();
        m_FrameCount = 0;
        m_PausedRawReading = 0;
    }

    float GetFrameTime() override { return static_cast<float>(m_FrameTime); }

    float GetAverageFrameTime() override
    {
        return m_FrameCount ? static_cast<float>((m_Time - m_WindowStart) / m_FrameCount) : 0.0f;
    }

    void SetFrameTime(float seconds) override { m_FrameTime = seconds; }

    void Pause() override
    {
        m_Paused = true;
        m_FrameTime = 0;
        m_PausedRawReading = m_Source.GetTime();
    }

    // The paused span never enters the clock's time.
    void Resume() override
    {
        m_Paused = false;
        m_LastRawReading = m_Source.GetTime();
    }

private:
    TSource m_Source;
    double m_Speed = 1.0;
    double m_Time = 0;           // scaled, accumulated clock time
    double m_LastRawReading = 0; // raw source time at the last update
    double m_FrameTime = 0;      // scaled time added by the last update
    double m_PausedRawReading = 0;
    bool m_Paused = false;
    uint32_t m_FrameCount = 0; // updates since the last SetTime
    double m_WindowStart = 0;  // time set by the last SetTime
};

// The global clock of testing mode: a fixed step per update.
class CGlobalDebugTimer : public CTimer
{
public:
    void SetSpeed(float step) override { m_Step = step; }
    void Update() override { m_Time += m_Step; }
    double GetTime() override { return m_Time; }
    void SetTime(float seconds) override { m_Time = seconds; }
    float GetFrameTime() override { return static_cast<float>(m_Step); }

private:
    double m_Step = 0.01f;
    double m_Time = 0;
};

// A clock derived from a parent clock; reading it brings it up to date.
class CLocalTimer : public CTimer
{
public:
    explicit CLocalTimer(CTimer* parent = nullptr);

    double GetTime() override;
    void SetSpeed(float speed) override;
    float GetSpeed() override { return m_Speed; }
    void SetTime(float seconds) override;
    float GetFrameTime() override;
    float GetAverageFrameTime() override;

protected:
    float m_Speed = 1.0f;
    double m_Time = 0;
    double m_LastParentReading;
    CTimer* m_Parent;
};

// A local clock whose speed change also applies to the span since its last reading.
class CAdjustableLocalTimer : public CLocalTimer
{
public:
    using CLocalTimer::CLocalTimer;

    void SetSpeed(float speed) override { m_Speed = speed; }
    float GetAverageFrameTime() override { return 0; }
};

// Set by the framework from the command line before the global clock is first requested.
extern bool g_TestingMode;

// The process-wide global clock, created on first use and never destroyed.
CTimer* GetGlobalTimer();

// The local date and time; in testing mode a fixed moment plus the global clock's seconds.
void GetEngineLocalTime(_SYSTEMTIME* time);
