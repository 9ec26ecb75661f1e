// Frame pacing of the run loop: a windowed application that only clears its frames runs under
// the frame limiter. At 30 frames per second over 10 s the table gets the median and 99th
// percentile of the interval between frames, against the limit's interval (the baseline); at
// 25 and 60 the log gets the mean interval, the deviation from the limit's interval, the drift
// of the frame count against the clock and the processor time per second. Then the idle costs:
// processor time and loop wake-ups per second while not active and while frames may not be shown.
#include "BenchSupport.h"
#include "D3DApplication/D3DApplication.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

const float kTableLimit = 30.0f;
const char* const kGroup = "Pacing (30 fps cap)";

class CPacingApplication : public CD3DApplication
{
public:
    CPacingApplication(double seconds, bool canRender) : CD3DApplication(""), m_Seconds(seconds), m_CanRender(canRender) {}

    int RenderFrame() override
    {
        m_FrameTimes.push_back(Bench::NowMilliseconds());
        m_pd3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(20, 40, 60), 1.0f, 0);
        return 0;
    }

    bool CanRender() override { return m_CanRender; }

    void OnIdle() override
    {
        ++m_Wakeups;
        if (m_Start == 0)
        {
            m_Start = Bench::NowMilliseconds();
            m_StartCpu = Bench::ProcessCpuMilliseconds();
        }
        else if (!m_Closing && Bench::NowMilliseconds() - m_Start >= m_Seconds * 1000.0)
        {
            m_Closing = true;
            m_ElapsedMs = Bench::NowMilliseconds() - m_Start;
            m_CpuMs = Bench::ProcessCpuMilliseconds() - m_StartCpu;
            m_Active = 0;
            PostMessageA(m_MainWindow, WM_CLOSE, 0, 0);
        }
    }

    double m_Seconds;
    bool m_CanRender;
    std::vector<double> m_FrameTimes;
    double m_Start = 0, m_StartCpu = 0, m_ElapsedMs = 0, m_CpuMs = 0;
    long m_Wakeups = 0;
    bool m_Closing = false;
};

double Percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[static_cast<size_t>(fraction * (values.size() - 1))];
}

void MeasurePacing(float limit, double seconds)
{
    CPacingApplication application(seconds, true);
    if (application.Create(GetModuleHandleA(nullptr)) != 0)
    {
        printf("limit %.0f: no device\n", limit);
        if (limit == kTableLimit)
            Bench::Skip(kGroup, "no Direct3D device");
        return;
    }
    application.SetFrameRateLimit(limit);
    application.Run();

    const double target = 1000.0 / limit;
    std::vector<double> intervals, deviations;
    const std::vector<double>& times = application.m_FrameTimes;
    for (size_t i = 2; i < times.size(); ++i) // the first frames wait for the clock to start
    {
        intervals.push_back(times[i] - times[i - 1]);
        deviations.push_back(std::fabs(intervals.back() - target));
    }
    const double span = times.size() > 2 ? times.back() - times[1] : 0;
    const double mean = times.size() > 2 ? span / (times.size() - 2) : 0;
    const double expectedFrames = span / target;
    printf("limit %2.0f fps: mean interval %.3f ms (%.4f of %.3f ms), deviation p50 %.3f ms p99 %.3f ms, "
           "drift %+.2f frames over %.1f s, CPU %.1f ms/s\n",
           limit, mean, mean / target, target, Percentile(deviations, 0.5), Percentile(deviations, 0.99),
           static_cast<double>(times.size() - 2) - expectedFrames, span / 1000.0,
           application.m_CpuMs / (application.m_ElapsedMs / 1000.0));
    if (limit == kTableLimit)
    {
        Bench::Figure(kGroup, "frame interval p50", "ms", Percentile(intervals, 0.5), "limit's interval", target);
        Bench::Figure(kGroup, "frame interval p99", "ms", Percentile(intervals, 0.99), "limit's interval", target);
    }
}

void MeasureIdle(const char* what, bool active, bool canRender, double seconds)
{
    CPacingApplication application(seconds, canRender);
    if (application.Create(GetModuleHandleA(nullptr)) != 0)
        return;
    if (!active)
        application.m_Active = 0;
    application.Run();
    const double perSecond = 1000.0 / application.m_ElapsedMs;
    printf("%s: CPU %.2f ms/s, %.1f wake-ups/s, %zu frames drawn\n", what, application.m_CpuMs * perSecond,
           application.m_Wakeups * perSecond, application.m_FrameTimes.size());
}

} // namespace

int main(int argc, char** argv)
{
    setvbuf(stdout, nullptr, _IONBF, 0);
    const bool quick = Bench::IsQuick(argc, argv);
    for (float limit : {25.0f, kTableLimit, 60.0f})
        MeasurePacing(limit, limit == kTableLimit && !quick ? 10.0 : 2.0);
    MeasureIdle("not active", false, true, 1.0);
    MeasureIdle("frames may not be shown", true, false, 1.0);
    return 0;
}
