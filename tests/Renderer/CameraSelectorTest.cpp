// The camera selector over real scene cameras: group and camera choice over thousands of changes
// of the shipped groups file (locks, least used, no repeats), the first group's distribution over
// many seeds, reversive direction limits, the fade curve, speed-factor changes, empty groups, a
// start group while the rotation offers the first selector, and cycled cameras that resume.
#include "RendererTestSupport.h"
#include "Utils/Timer.h"
#include "Utils/TuningControl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <map>
#include <set>

namespace
{
constexpr float kPi = 3.14159265f;

// A selector on a clock of its own, with cameras the fixture owns.
class Selector : public testing::Test
{
protected:
    Selector() : control(&clock) {}

    Camera* AddCamera(const std::string& name, int group, int kind = CameraInfo::kNormal, float period = 0,
                      bool forward = true)
    {
        cameras.push_back(PathCamera(name, 0, 1));
        CameraInfo info;
        info.camera = cameras.back().get();
        info.group = group;
        info.kind = kind;
        info.period = period;
        info.forward = forward;
        control.AddCamera(info);
        return info.camera;
    }

    // The forest's 39 cameras with the shipped file's kinds, locks and start groups.
    void AddShippedForest()
    {
        const CameraGroups groups = LoadCameraGroupsFile("CameraGroups.txt");
        ASSERT_EQ(6u, groups.lockLists.size());
        for (const std::string& name : ForestCameraNames())
            AddCamera(name, GroupOfForestName(name), groups.KindOf(GroupOfForestName(name)), 0, rand() & 1);
        tuning.GetValuePointer("CameraSelector.InitialCameraGroup", 1);
        control.RegisterTuning(tuning);
        for (int g : groups.startGroups)
            control.AddStartGroup(g);
        for (const std::vector<int>& locks : groups.lockLists)
            control.AddLockList(locks);
    }

    CameraInfo* InfoOf(const Camera* camera)
    {
        for (const auto& info : control.GetCameras())
            if (info->camera == camera)
                return info.get();
        return nullptr;
    }

    // Runs the change and returns the direction the camera plays ('F' or 'B').
    char Play()
    {
        Camera* camera = control.Update();
        return camera->m_Clock.GetSpeed() > 0 ? 'F' : 'B';
    }

    CGlobalDebugTimer clock;
    CameraControl control;
    TuningControl tuning;
    std::vector<std::unique_ptr<Camera>> cameras;
};

TEST_F(Selector, ThousandsOfChangesKeepLocksLeastUseAndNeverRepeat)
{
    srand(20);
    AddShippedForest();
    const std::shared_ptr<GroupSelector> groups = control.GetMainGroups();
    ASSERT_EQ(8u, groups->items.size());
    int previousGroup = -1;
    const Camera* previousCamera = nullptr;
    std::map<const Camera*, int> shown;
    for (int change = 0; change < 5000; ++change)
    {
        const std::vector<int> countsBefore = groups->useCounts;
        const Camera* camera = control.Update();
        ASSERT_NE(nullptr, camera);
        const int group = control.GetCurrent()->group - 1;
        ASSERT_NE(previousCamera, camera) << "change " << change;
        if (previousGroup >= 0)
        {
            const auto locked = control.GetLocks().find(previousGroup);
            ASSERT_TRUE(locked == control.GetLocks().end() || !locked->second.count(group))
                << "group " << group + 1 << " followed " << previousGroup + 1;
            // Least used among the groups allowed at this step.
            int least = INT_MAX;
            for (int g = 0; g < 8; ++g)
                if (g != previousGroup && !control.GetLocks().at(previousGroup).count(g))
                    least = std::min(least, countsBefore[g]);
            ASSERT_EQ(least, countsBefore[group]) << "change " << change;
        }
        previousGroup = group;
        previousCamera = camera;
        ++shown[camera];
    }
    EXPECT_EQ(5000, control.GetSwitchCount());
    // The cameras of a group are used in turn: their counts differ by one at most.
    for (int g = 1; g <= 8; ++g)
    {
        int low = INT_MAX, high = 0;
        for (const auto& info : control.GetCameras())
            if (info->group == g)
                low = std::min(low, info->uses), high = std::max(high, info->uses);
        EXPECT_LE(high - low, 1) << "group " << g;
    }
    EXPECT_EQ(39u, shown.size());
}

TEST(SelectorStart, FirstGroupIsAStartGroupAndGroupOneAboutTwoFifths)
{
    std::map<int, int> firsts;
    const int runs = 2000;
    for (int seed = 1; seed <= runs; ++seed)
    {
        srand(unsigned(seed));
        CGlobalDebugTimer clock;
        CameraControl control(&clock);
        TuningControl tuning;
        std::vector<std::unique_ptr<Camera>> cameras;
        for (const std::string& name : ForestCameraNames())
        {
            cameras.push_back(std::make_unique<Camera>(name, 0.9f, 1.25f, 0.1f, 100.0f));
            CameraInfo info;
            info.camera = cameras.back().get();
            info.group = GroupOfForestName(name);
            control.AddCamera(info);
        }
        tuning.GetValuePointer("CameraSelector.InitialCameraGroup", 1);
        control.RegisterTuning(tuning);
        for (int g : {1, 3, 5, 7})
            control.AddStartGroup(g);
        control.Update();
        ++firsts[control.GetCurrent()->group];
        EXPECT_TRUE(control.StartGroups().items.empty());
    }
    for (const auto& [group, count] : firsts)
        EXPECT_TRUE(group == 1 || group == 3 || group == 5 || group == 7) << "group " << group;
    EXPECT_NEAR(0.4, double(firsts[1]) / runs, 0.04);
    EXPECT_NEAR(0.2, double(firsts[3]) / runs, 0.04);
}

// Every group shows within a run's first twelve shots, whatever the seed: the locks and the
// least-used rule leave no group out for long.
TEST_F(Selector, TheFirstTwelveShotsOfTheShippedFileFilmEveryGroup)
{
    AddShippedForest();
    int mostShots = 0;
    for (unsigned seed = 1; seed <= 2000; ++seed)
    {
        srand(seed);
        CGlobalDebugTimer seedClock;
        CameraControl run(&seedClock);
        TuningControl runTuning;
        for (const auto& info : control.GetCameras())
            run.AddCamera(*info);
        runTuning.GetValuePointer("CameraSelector.InitialCameraGroup", 1);
        run.RegisterTuning(runTuning);
        for (int g : {1, 3, 5, 7})
            run.AddStartGroup(g);
        for (const std::vector<int>& locks : LoadCameraGroupsFile("CameraGroups.txt").lockLists)
            run.AddLockList(locks);
        std::set<int> seen;
        int shots = 0;
        while (seen.size() < 8 && shots < 100)
        {
            run.Update();
            seen.insert(run.GetCurrent()->group);
            ++shots;
        }
        ASSERT_EQ(8u, seen.size()) << "seed " << seed;
        mostShots = std::max(mostShots, shots);
    }
    // Three in four seeds need only eight shots; the locks make a few wait for twelve.
    EXPECT_LE(mostShots, 12);
    EXPECT_GT(mostShots, 8);
}

TEST_F(Selector, AReversiveCameraAlternatesItsOwnDirection)
{
    srand(1);
    AddCamera("Camera_01_01", 1, CameraInfo::kReversive);
    AddCamera("Camera_02_01", 2, CameraInfo::kReversive);
    std::string directions;
    for (int i = 0; i < 8; ++i)
        directions += Play();
    // Each camera flips on every play of its own; the run never reaches a limit here.
    EXPECT_EQ("FFBBFFBB", directions);
}

struct RunLimits
{
    int minForwards, maxForwards, minBackwards, maxBackwards;
};

class ReversiveLimits : public Selector, public testing::WithParamInterface<RunLimits>
{
};

// Over the shipped file's forest, every run of one direction stays inside the limits.
TEST_P(ReversiveLimits, BoundEveryRunOfOneDirection)
{
    const RunLimits limits = GetParam();
    srand(7);
    tuning.GetValuePointer("CameraSelector.MinConsecutiveForwards", float(limits.minForwards));
    tuning.GetValuePointer("CameraSelector.MaxConsecutiveForwards", float(limits.maxForwards));
    tuning.GetValuePointer("CameraSelector.MinConsecutiveBackwards", float(limits.minBackwards));
    tuning.GetValuePointer("CameraSelector.MaxConsecutiveBackwards", float(limits.maxBackwards));
    AddShippedForest();
    std::string directions;
    for (int i = 0; i < 3000; ++i)
        directions += Play();
    std::vector<std::pair<char, int>> runs;
    for (char d : directions)
        if (runs.empty() || runs.back().first != d)
            runs.push_back({d, 1});
        else
            ++runs.back().second;
    ASSERT_GT(runs.size(), 100u);
    // The first and the last run may be cut short.
    for (size_t i = 1; i + 1 < runs.size(); ++i)
    {
        const auto [d, n] = runs[i];
        if (d == 'F')
            EXPECT_TRUE(n >= std::max(1, limits.minForwards) && n <= limits.maxForwards) << "forward run " << n;
        else
            EXPECT_TRUE(n >= std::max(1, limits.minBackwards) && n <= limits.maxBackwards) << "backward run " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(Limits, ReversiveLimits,
                         testing::Values(RunLimits{0, 3, 0, 2}, RunLimits{0, 1, 0, 1}, RunLimits{2, 3, 2, 2},
                                         RunLimits{0, 5, 0, 4}));

TEST_F(Selector, RunLimitsFollowTheirTuningValuesAfterARegistrationAgain)
{
    srand(1);
    tuning.GetValuePointer("CameraSelector.MaxConsecutiveForwards", 2);
    AddCamera("Camera_01_01", 1, CameraInfo::kReversive);
    AddCamera("Camera_02_01", 2, CameraInfo::kReversive);
    control.RegisterTuning(tuning);
    control.RegisterTuning(tuning); // as the change handler does
    tuning.GetLeaf("CameraSelector.MaxConsecutiveForwards")->Value(0).current = 1;
    tuning.Notify("CameraSelector.MaxConsecutiveForwards");
    std::string directions;
    for (int i = 0; i < 8; ++i)
        directions += Play();
    // After one forward play the next camera is forced back, its own flag left as it was.
    EXPECT_EQ("FBBFBBFB", directions);
}

struct FadeCase
{
    float blackTime, period, t, expected;
};

class Fade : public Selector, public testing::WithParamInterface<FadeCase>
{
};

float SCurve(float x)
{
    return (std::sin(x * kPi - kPi / 2) + 1) * 0.5f;
}

TEST_P(Fade, FollowsTheSCurveAroundAChange)
{
    const FadeCase c = GetParam();
    AddCamera("Camera_01_01", 1, CameraInfo::kNormal, c.period);
    control.SetBlackTime(c.blackTime);
    control.Update();
    control.Clock().SetTime(c.t);
    EXPECT_NEAR(c.expected, control.GetFadeFactor(), 1e-5f);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Fade,
    testing::Values(FadeCase{1, 10, 0, 0}, FadeCase{1, 10, 0.5f, 0.5f}, FadeCase{1, 10, 0.25f, SCurve(0.25f)},
                    FadeCase{1, 10, 1, 1}, FadeCase{1, 10, 5, 1}, FadeCase{1, 10, 9.5f, 0.5f}, FadeCase{1, 10, 10, 0},
                    FadeCase{1, 10, 12, 0},
                    // No black time: never dark.
                    FadeCase{0, 10, 0, 1}, FadeCase{0, 10, 10, 1},
                    // Shorter than two black times: fade in until T, then the fade out.
                    FadeCase{1, 1.5f, 0.5f, 0.5f}, FadeCase{1, 1.5f, 1.2f, SCurve(0.3f)}));

TEST_F(Selector, SpeedFactorKeepsTheFractionAndTheDirection)
{
    srand(3);
    Camera* camera = AddCamera("Camera_01_01", 1, CameraInfo::kReversive, 10, false);
    control.Update();
    InfoOf(camera)->speed = 0.5f;
    const float playing = camera->m_Clock.GetSpeed();
    ASSERT_LT(playing, 0); // forward flag false: it plays backwards
    control.Clock().SetTime(4);

    control.SetSpeedFactor(2);
    EXPECT_FLOAT_EQ(5, control.GetSwitchTime());
    EXPECT_FLOAT_EQ(2, float(control.Clock().GetTime()));
    EXPECT_FLOAT_EQ(-1.0f, camera->m_Clock.GetSpeed());

    control.SetSpeedFactor(-0.5f); // a negative factor: the magnitude scales the period
    EXPECT_FLOAT_EQ(20, control.GetSwitchTime());
    EXPECT_FLOAT_EQ(8, float(control.Clock().GetTime()));

    control.SetSpeedFactor(0);
    EXPECT_EQ(FLT_EPSILON, control.GetSpeedFactor());
    EXPECT_FLOAT_EQ(10 / FLT_EPSILON, control.GetSwitchTime());
    EXPECT_NEAR(0.4, control.Clock().GetTime() / control.GetSwitchTime(), 1e-4);
}

TEST_F(Selector, NoCamerasNoGroupGapsNoStartInAGap)
{
    EXPECT_EQ(nullptr, control.Update());
    EXPECT_EQ(0, control.GetSwitchCount());

    srand(5);
    AddCamera("Camera_01_01", 1);
    AddCamera("Camera_03_01", 3);
    AddCamera("Camera_03_02", 3);
    tuning.GetValuePointer("CameraSelector.InitialCameraGroup", 2);
    control.RegisterTuning(tuning);
    control.AddStartGroup(2);
    control.AddStartGroup(9);
    EXPECT_TRUE(control.StartGroups().items.empty());
    control.AddLockList({1, 3}); // every choice must fall back on the last one
    for (int i = 0; i < 300; ++i)
    {
        ASSERT_NE(nullptr, control.Update());
        ASSERT_NE(2, control.GetCurrent()->group);
    }
}

// With a camera in the first selector the rotation offers that selector on every other change; a
// start group, checked against the main selector, is still counted in and taken from the main one.
TEST_F(Selector, AStartGroupComesFromTheMainSelectorWhicheverTheRotationOffers)
{
    srand(3);
    AddCamera("Camera_01_01", 1, CameraInfo::kFirstSelector);
    AddCamera("Camera_01_02", 1);
    AddCamera("Camera_02_01", 2);
    Camera* third = AddCamera("Camera_03_01", 3);
    ASSERT_NE(nullptr, control.Update()); // offered the main selector
    control.AddStartGroup(3);
    const int usesBefore = control.GetMainGroups()->useCounts[2];
    EXPECT_EQ(third, control.Update()) << "offered the first selector, which has one group only";
    EXPECT_EQ(usesBefore + 1, control.GetMainGroups()->useCounts[2]);
    EXPECT_TRUE(control.StartGroups().items.empty());
}

TEST_F(Selector, AOneCameraGroupShowsItsCameraEveryTime)
{
    srand(9);
    Camera* lone = AddCamera("Camera_01_01", 1);
    AddCamera("Camera_02_01", 2);
    AddCamera("Camera_02_02", 2);
    int loneShown = 0;
    for (int i = 0; i < 100; ++i)
        if (control.Update() == lone)
            ++loneShown;
    EXPECT_EQ(50, loneShown); // the groups alternate, the previous one being excluded
}

TEST_F(Selector, ACycledCameraResumesWhereItWasFrozen)
{
    srand(11);
    Camera* cycled = AddCamera("Camera_01_01", 1, CameraInfo::kCycled);
    AddCamera("Camera_02_01", 2);
    ASSERT_EQ(cycled, control.Update());
    EXPECT_EQ(-1, cycled->m_LoopCount);
    cycled->m_Clock.SetTime(12.5f);
    control.Update(); // away: frozen, nearly still
    EXPECT_FLOAT_EQ(0.0001f, cycled->m_Clock.GetSpeed());
    EXPECT_TRUE(cycled->IsAnimationStarted(true));
    ASSERT_EQ(cycled, control.Update());
    EXPECT_NEAR(12.5, cycled->m_Clock.GetTime(), 1e-3);
    EXPECT_FLOAT_EQ(1.0f, cycled->m_Clock.GetSpeed());
}

TEST_F(Selector, RunThroughTakesTheCamerasInRegistrationOrder)
{
    Camera* first = AddCamera("Camera_02_01", 2, CameraInfo::kNormal, 5);
    Camera* second = AddCamera("Camera_01_01", 1, CameraInfo::kNormal, 5);
    EXPECT_EQ(first, control.UpdateRunThrough());
    EXPECT_EQ(first, control.UpdateRunThrough()); // within its period
    control.Clock().SetTime(5);
    EXPECT_EQ(second, control.UpdateRunThrough());
    control.Clock().SetTime(5);
    EXPECT_EQ(first, control.UpdateRunThrough());
    EXPECT_EQ(3, control.GetSwitchCount());
}

TEST(SelectorChoice, FindLeastUsedSkipsExcludedAndTheLastChoiceRepeatsOnlyAlone)
{
    CRandomSelector<int> selector;
    for (int i = 0; i < 4; ++i)
        selector.Add(i);
    selector.useCounts = {2, 1, 1, 3};
    selector.excluded = {2};
    EXPECT_EQ((std::vector<int>{1}), selector.FindLeastUsed());
    selector.current = 1;
    EXPECT_EQ((std::vector<int>{0}), selector.GetCandidates());
    EXPECT_EQ((std::vector<int>{2}), selector.excluded);
    selector.excluded = {0, 2, 3};
    EXPECT_EQ((std::vector<int>{1}), selector.GetCandidates());
    selector.current = -1;
    selector.excluded = {0, 1, 2, 3};
    EXPECT_TRUE(selector.GetCandidates().empty());
    srand(1);
    const int chosen = selector.Choose(); // nothing allowed and no last choice: any item
    EXPECT_TRUE(chosen >= 0 && chosen < 4);
    EXPECT_EQ(7 + 1, selector.useCounts[0] + selector.useCounts[1] + selector.useCounts[2] + selector.useCounts[3]);
}
} // namespace
