// The camera groups file and the registration of a scene's cameras: the file's line rules and
// numbers, kinds, periods and speeds from paths and tuning values, the bound callbacks (speed,
// cycle time, field of view, clipping planes) and the per-frame camera step with its field of
// view along the animation, on a real scene and device.
#include "../Graphics/GraphicsTest.h"
#include "../Scene/ScenePackFiles.h"
#include "RendererTestSupport.h"
#include "Scene/Scene.h"
#include "SceneCameras.h"
#include "Utils/TuningControl.h"

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <set>
#include <string>

namespace
{
struct ParseCase
{
    const char* line;
    std::vector<int> numbers;
    bool logged;
};

class IntLists : public testing::TestWithParam<ParseCase>
{
};

TEST_P(IntLists, AreTheDigitRunsOfTheLine)
{
    const ParseCase c = GetParam();
    CLogWatch log;
    EXPECT_EQ(c.numbers, ParseIntList(c.line));
    EXPECT_EQ(c.logged, log.Text().find("too large") != std::string::npos) << log.Text();
}

INSTANTIATE_TEST_SUITE_P(Table, IntLists,
                         testing::Values(ParseCase{"1, 5", {1, 5}, false}, ParseCase{"", {}, false},
                                         ParseCase{"a12b-3c 007", {12, 3, 7}, false},
                                         ParseCase{"Start groups: 1, 5, 3, 7", {1, 5, 3, 7}, false},
                                         ParseCase{"2147483647", {INT_MAX}, false},
                                         ParseCase{"2147483648, 4", {4}, true},
                                         ParseCase{"99999999999999999999999 6", {6}, true}));

TEST(GroupsFile, LineRules)
{
    const CameraGroups groups = ParseCameraGroups({
        "# 1, 2 a comment", "", " # 5 6", "Start groups:", "Start groups: 3", "x Start groups: 4",
        "Groups with fade: 1, 2, 3", "Reversive groups: 2, 3, 3", "Static groups: 2", "Cycled groups: 4, 3",
        "Start groups 9", "Cycled", "7,8"});
    EXPECT_EQ((std::set<int>{3}), groups.startGroups);
    EXPECT_EQ((std::set<int>{2, 3}), groups.reversiveGroups);
    EXPECT_EQ((std::set<int>{2}), groups.staticGroups);
    EXPECT_EQ((std::set<int>{3, 4}), groups.cycledGroups);
    // Lock lists in file order: a blank before "#" makes a lock list, so does a heading that
    // does not start the line, a heading without its colon and a line of no numbers.
    EXPECT_EQ((std::vector<std::vector<int>>{{5, 6}, {4}, {9}, {}, {7, 8}}), groups.lockLists);
    // Static wins over reversive, reversive over cycled.
    EXPECT_EQ(CameraInfo::kNormal, groups.KindOf(2));
    EXPECT_EQ(CameraInfo::kReversive, groups.KindOf(3));
    EXPECT_EQ(CameraInfo::kCycled, groups.KindOf(4));
    EXPECT_EQ(CameraInfo::kNormal, groups.KindOf(1));
}

TEST(GroupsFile, ShippedFileAndAMissingOne)
{
    const CameraGroups shipped = LoadCameraGroupsFile("CameraGroups.txt");
    EXPECT_EQ((std::set<int>{1, 3, 5, 7}), shipped.startGroups);
    EXPECT_EQ((std::set<int>{1, 2, 3, 4, 5, 6, 7, 8}), shipped.reversiveGroups);
    EXPECT_TRUE(shipped.staticGroups.empty());
    EXPECT_TRUE(shipped.cycledGroups.empty());
    EXPECT_EQ((std::vector<std::vector<int>>{{1, 5}, {2, 6}, {3, 7}, {4, 8}, {1, 2, 3, 4}, {5, 6, 7, 8}}),
              shipped.lockLists);

    CLogWatch log;
    const CameraGroups missing = LoadCameraGroupsFile("NoSuchGroups.txt");
    EXPECT_TRUE(missing.startGroups.empty() && missing.lockLists.empty() && missing.reversiveGroups.empty());
    EXPECT_NE(std::string::npos, log.Text().find("NoSuchGroups.txt")) << log.Text();
}

TEST(CameraSpeedSetting, MapsToTheSelectorFactor)
{
    const std::pair<int, float> cases[] = {{0, 0.5f}, {1, 0.75f}, {2, 1.0f}, {3, 1.5f}, {4, 2.0f}, {7, 1.0f}, {-1, 1.0f}};
    for (const auto& [setting, factor] : cases)
        EXPECT_EQ(factor, SceneCameras::SpeedFactorOfSetting(setting)) << setting;
}

// A scene of cameras of every case on the real device; the selector runs on a clock of its own.
class Registration : public CGraphicsTest
{
protected:
    void SetUp() override
    {
        CGraphicsTest::SetUp();
        scene = std::make_unique<Scene>(m_Device.get());
        tuning.GetValuePointer("ControlledCamera.NearPlane", 0.0999999f);
        tuning.GetValuePointer("ControlledCamera.FarPlane", 100);
        tuning.GetValuePointer("CameraSelector.InitialCameraGroup", 1);
    }
    void TearDown() override
    {
        cameras.reset();
        scene.reset();
        CGraphicsTest::TearDown();
    }

    Camera* Add(const ScenePack::Camera& record)
    {
        Camera* camera = new Camera(record);
        scene->AddObject(camera);
        return camera;
    }

    Camera* Find(const std::string& name) { return static_cast<Camera*>(scene->FindObject(name, kCameraKind)); }

    std::shared_ptr<CameraInfo> InfoOf(const std::string& name)
    {
        for (const auto& info : control.GetCameras())
            if (info->camera->m_Name == name)
                return info;
        return nullptr;
    }

    float Value(const std::string& path) { return tuning.GetLeaf(path)->Value(0).current; }

    void Set(const std::string& path, float value)
    {
        tuning.GetLeaf(path)->Value(0).current = value;
        tuning.Notify(path);
    }

    void Load(const CameraGroups& groups, int cameraSpeed = 2)
    {
        cameras = std::make_unique<SceneCameras>(*scene, tuning, control);
        cameras->LoadCameraGroups(groups, 1.6f, cameraSpeed);
    }

    // Changes camera until the named one is on screen, as the frame step does.
    void ShowCamera(const std::string& name)
    {
        for (int i = 0; i < 100 && !(control.GetCurrent() && control.GetCurrent()->camera->m_Name == name); ++i)
        {
            control.Clock().SetTime(1e6f);
            scene->m_CurrentCamera = control.Update();
        }
        ASSERT_EQ(name, scene->m_CurrentCamera->m_Name);
    }

    std::unique_ptr<Scene> scene;
    TuningControl tuning;
    CGlobalDebugTimer clock;
    CameraControl control{&clock};
    std::unique_ptr<SceneCameras> cameras;
};

TEST_F(Registration, EveryKindOfCameraGetsItsRecordAndBindings)
{
    tuning.GetValuePointer("CameraSelector.Speeds.Camera_3_1", 0.1f);
    Add(PathCameraRecord("Camera_3_1", 0, 2));        // group 3 by its unpadded name; 2 units long
    Add(PathCameraRecord("Camera_03_02", -1, 3));     // no tuning line: speed 1
    Add(PathCameraRecord("Camera_03", 0, 1));         // does not match
    Add(PathCameraRecord("Camera_01_01_target", 0, 1)); // a camera named like a target does not either
    Add(PathCameraRecord("Camera_00_01", 0, 1));      // group 0: no record
    Add(PathCameraRecord("Camera_01_01", 0, 0, 0, 1)); // one key
    Add(PathCameraRecord("Camera_01_02", 5, 5));      // keys all at one place
    ScenePack::Camera withFov = PathCameraRecord("Camera_02_01", 0, 1);
    withFov.mutable_object()->set_metadata(R"({"camera_fov_start": 0.5, "camera_fov_end": 1})");
    Add(withFov);
    Add(PathCameraRecord("Camera_04_01", 0, 4)); // cycled, no cycle-time line
    scene->AddObject(new Object(ObjectRecord("Camera_03_01_target")));
    CameraGroups groups = ParseCameraGroups({"Cycled groups: 4", "Reversive groups: 3", "Start groups: 3, 9"});

    CLogWatch log;
    Load(groups, 0);
    const std::string text = log.Text();
    for (const char* name : {"Camera_03\n", "Camera_01_01_target\n"})
        EXPECT_NE(std::string::npos, text.find(std::string("FAILED to match camera name: ") + name)) << text;
    EXPECT_EQ(std::string::npos, text.find("FAILED to match camera name: Camera_03_01_target")) << text;
    EXPECT_NE(std::string::npos, text.find("Camera Camera_01_02: its path has no length")) << text;

    ASSERT_EQ(6u, control.GetCameras().size());
    EXPECT_EQ(nullptr, InfoOf("Camera_00_01"));
    const auto unpadded = InfoOf("Camera_3_1");
    EXPECT_EQ(3, unpadded->group);
    EXPECT_EQ(CameraInfo::kReversive, unpadded->kind);
    EXPECT_FLOAT_EQ(20, unpadded->period);          // 2 units at 0.1 a second
    EXPECT_FLOAT_EQ(33.3f / 20, unpadded->speed);   // 33.3 s of keys played in 20 s
    EXPECT_FLOAT_EQ(4, InfoOf("Camera_03_02")->period);
    for (const char* still : {"Camera_01_01", "Camera_01_02"})
    {
        EXPECT_FLOAT_EQ(30, InfoOf(still)->period) << still;
        EXPECT_FLOAT_EQ(1, InfoOf(still)->speed) << still;
    }
    EXPECT_EQ(CameraInfo::kCycled, InfoOf("Camera_04_01")->kind);
    EXPECT_FLOAT_EQ(4, InfoOf("Camera_04_01")->period); // one pass of its path
    EXPECT_FLOAT_EQ(4, Value("CameraSelector.CycleTimes.Camera_04_01"));

    // Aspect ratio on every camera, matched or not; the planes on the registered ones.
    EXPECT_FLOAT_EQ(1.6f, Find("Camera_03")->aspect);
    EXPECT_FLOAT_EQ(100, Find("Camera_3_1")->farPlane);
    EXPECT_FLOAT_EQ(0.0999999f, Find("Camera_3_1")->nearPlane);
    EXPECT_FLOAT_EQ(0, Find("Camera_03")->farPlane - Find("Camera_03")->farPlane);

    // Field of view: metadata wins and creates no values; the others start at the camera's own.
    const auto& fovs = cameras->GetFovTable();
    EXPECT_EQ(std::make_pair(0.5f, 1.0f), fovs.at(Find("Camera_02_01")));
    EXPECT_FALSE(tuning.Exists("CameraSelector.FOVs.Camera_02_01.Start"));
    EXPECT_NEAR(0.9f, Value("CameraSelector.FOVs.Camera_00_01.Start"), 1e-5f);
    EXPECT_TRUE(fovs.count(Find("Camera_00_01")));

    // Start list: the initial group, then the file's groups that have cameras; factor of setting 0.
    EXPECT_EQ((std::vector<int>{0, 2}), control.StartGroups().items);
    EXPECT_EQ(0.5f, control.GetSpeedFactor());
}

// Group numbers come from the pack's names and lock lines from the groups file: a group beyond
// the selector's last is refused with a log line instead of making every group below it, and a
// lock line keeps only the groups that exist, each once, however long it is.
TEST_F(Registration, AbsurdGroupNumbersAreRefusedAndLockLinesKeepTheGroupsThatExist)
{
    Add(PathCameraRecord("Camera_01_01", 0, 1));
    Add(PathCameraRecord("Camera_1000_01", 0, 1)); // the last group there may be
    for (const char* name : {"Camera_1001_01", "Camera_10000_01", "Camera_99999999999999999999_01"})
        Add(PathCameraRecord(name, 0, 1));
    std::string absent, repeated;
    for (int group = 2; group < 3000; ++group)
        absent += std::to_string(group) + ", "; // 1000 is among them
    for (int i = 0; i < 3000; ++i)
        repeated += "1 ";
    CLogWatch log;
    Load(ParseCameraGroups({absent, repeated, "5, 7"}));

    const std::string text = log.Text();
    for (const char* refused :
         {"Camera Camera_1001_01: group 1001 is above 1000; the camera is not selectable\n",
          "Camera Camera_10000_01: group 10000 is above 1000",
          "Camera Camera_99999999999999999999_01: group 99999999999999999999 is above 1000"})
        EXPECT_NE(std::string::npos, text.find(refused)) << refused << "\n" << text;
    ASSERT_EQ(2u, control.GetCameras().size());
    EXPECT_EQ(1000u, control.GetMainGroups()->items.size());
    EXPECT_EQ(nullptr, InfoOf("Camera_1001_01"));
    EXPECT_FALSE(cameras->GetFovTable().count(Find("Camera_1001_01")))
        << "bound as a camera that does not match";

    // Of the long line only group 1000 exists, and it has no other to lock; so has the repeated 1.
    EXPECT_TRUE(control.GetLocks().empty()) << control.GetLocks().size();
    control.AddLockList({1, 1000, 1, 1000, 4});
    EXPECT_EQ((std::map<int, std::set<int>>{{0, {999}}, {999, {0}}}), control.GetLocks());
}

TEST_F(Registration, CallbacksRetimeTheShotOnScreenAndRefuseBadSpeeds)
{
    Add(PathCameraRecord("Camera_01_01", 0, 2));
    Add(PathCameraRecord("Camera_02_01", 0, 3));
    Add(PathCameraRecord("Camera_03_01", 0, 0, 0, 1));
    Load(ParseCameraGroups({}));
    ShowCamera("Camera_01_01");
    Camera* camera = Find("Camera_01_01");
    EXPECT_FLOAT_EQ(2, control.GetSwitchTime());

    Set("CameraSelector.Speeds.Camera_01_01", 0.5f);
    EXPECT_FLOAT_EQ(4, InfoOf("Camera_01_01")->period);
    EXPECT_FLOAT_EQ(4, control.GetSwitchTime());
    EXPECT_FLOAT_EQ(33.3f / 4, camera->m_Clock.GetSpeed());

    // Another camera's value changes its record only.
    Set("CameraSelector.Speeds.Camera_02_01", 0.25f);
    EXPECT_FLOAT_EQ(12, InfoOf("Camera_02_01")->period);
    EXPECT_FLOAT_EQ(4, control.GetSwitchTime());

    for (float bad : {0.0f, -1.0f, INFINITY, NAN})
    {
        CLogWatch log;
        Set("CameraSelector.Speeds.Camera_01_01", bad);
        EXPECT_FLOAT_EQ(4, InfoOf("Camera_01_01")->period) << bad;
        EXPECT_NE(std::string::npos, log.Text().find("Camera Camera_01_01: speed")) << log.Text();
    }

    Set("CameraSelector.CycleTimes.Camera_03_01", 12);
    EXPECT_FLOAT_EQ(12, InfoOf("Camera_03_01")->period);
}

TEST_F(Registration, PlanesBindOnceAndApplyToEveryRegisteredCamera)
{
    Add(PathCameraRecord("Camera_01_01", 0, 2));
    Add(PathCameraRecord("Camera_02_01", 0, 3));
    Load(ParseCameraGroups({}));
    cameras->BindCameraPlanes(); // as a "CameraSelector" change does
    Set("ControlledCamera.FarPlane", 60);
    for (Camera* camera : cameras->GetRegistered())
    {
        EXPECT_FLOAT_EQ(60, camera->farPlane);
        D3DXMATRIX expected;
        D3DXMatrixPerspectiveFovLH(&expected, camera->fov, 1.6f, 0.0999999f, 60);
        EXPECT_TRUE(MatricesNear(expected, camera->projection));
    }
    // The second call re-read the initial group into the start list.
    EXPECT_EQ((std::vector<int>{0}), control.StartGroups().items);
}

struct FovCase
{
    float clockSeconds;
    bool backwards;
    float expectedFov;
};

class FieldOfView : public Registration, public testing::WithParamInterface<FovCase>
{
};

TEST_P(FieldOfView, FollowsTheAnimationProgress)
{
    const FovCase c = GetParam();
    tuning.GetValuePointer("CameraSelector.FOVs.Camera_01_01.Start", 0.6f);
    tuning.GetValuePointer("CameraSelector.FOVs.Camera_01_01.End", 1.0f);
    tuning.GetValuePointer("CameraSelector.Speeds.Camera_01_01", 0.2f); // speed 1: keys in real time
    Add(PathCameraRecord("Camera_01_01", 0, 2, 10000));
    Load(ParseCameraGroups({}));
    float visibility = 1;
    cameras->UpdateCamera(m_Device.get(), 0, visibility);
    Camera* camera = Find("Camera_01_01");
    ASSERT_EQ(camera, scene->m_CurrentCamera);
    EXPECT_EQ(camera, g_CurrentCamera);
    if (c.backwards)
        camera->m_Clock.SetSpeed(-1);
    camera->m_Clock.SetTime(c.clockSeconds);
    cameras->UpdateCamera(m_Device.get(), 0, visibility);
    EXPECT_NEAR(c.expectedFov, camera->fov, 1e-4f);
    EXPECT_EQ(1, visibility); // the start-up fade owns it during the first 3 s
}

INSTANTIATE_TEST_SUITE_P(Progress, FieldOfView,
                         testing::Values(FovCase{0, false, 0.6f}, FovCase{5, false, 0.8f}, FovCase{9.999f, false, 1.0f},
                                         // Backwards from just below the start: the end first.
                                         FovCase{-0.001f, true, 1.0f}, FovCase{-2.5f, true, 0.9f}));

TEST_F(Registration, EachShotIsLoggedAndFadesInFromBlackAfterTheStartUp)
{
    tuning.GetValuePointer("CameraSelector.BlackTime", 1);
    Add(PathCameraRecord("Camera_01_01", 0, 2)); // 2 units at speed 1: a 2 s shot
    Add(PathCameraRecord("Camera_02_01", 0, 4));
    tuning.GetLeaf("CameraSelector.InitialCameraGroup")->Value(0).current = 2;
    Load(ParseCameraGroups({}));
    CLogWatch log;
    float visibility = 1;
    cameras->UpdateCamera(m_Device.get(), 2.5, visibility);
    EXPECT_EQ(1, visibility) << "the start-up fade owns it";
    control.Clock().SetTime(0.5f);
    cameras->UpdateCamera(m_Device.get(), 3.5, visibility);
    EXPECT_NEAR(0.5f, visibility, 1e-5f) << "half way up the fade in";
    control.Clock().SetTime(4.5f);
    cameras->UpdateCamera(m_Device.get(), 7.0, visibility);
    EXPECT_EQ(Find("Camera_01_01"), scene->m_CurrentCamera);
    EXPECT_EQ(0, visibility) << "black at the change";
    const std::string text = log.Text();
    EXPECT_EQ(std::string::npos, text.find("Camera Camera_01_01 (group 1) at 2.50 s")) << text;
    EXPECT_NE(std::string::npos, text.find("Camera Camera_02_01 (group 2) at 2.50 s for 4.00 s\n")) << text;
    EXPECT_NE(std::string::npos, text.find("Camera Camera_01_01 (group 1) at 7.00 s for 2.00 s\n")) << text;
    EXPECT_EQ(2u, std::count(text.begin(), text.end(), '\n')) << "one line a change: " << text;
}

TEST_F(Registration, NoCameraNoFrameStepBeyondTheFade)
{
    Load(ParseCameraGroups({"1, 2"}));
    float visibility = 0.25f;
    g_CurrentCamera = nullptr;
    cameras->UpdateCamera(m_Device.get(), 5, visibility);
    EXPECT_EQ(nullptr, scene->m_CurrentCamera);
    EXPECT_EQ(nullptr, g_CurrentCamera);
    EXPECT_EQ(1, visibility); // no camera, no black time running
}
} // namespace

namespace
{
// A pack of the tools loaded through the main storage, with the control file or without it.
class PackRegistration : public Registration
{
protected:
    PackRegistration(const char* pack, bool controlFile) : pack(pack), controlFile(controlFile) {}

    void SetUp() override
    {
        Registration::SetUp();
        Storage::CMainStorage::GetInstance()->AddStorage(&content, true);
        if (controlFile)
        {
            ASSERT_TRUE(tuning.LoadControlFile());
        }
        scene->LoadSceneFile(pack, nullptr);
    }
    void TearDown() override
    {
        Registration::TearDown();
        Storage::CMainStorage::GetInstance()->RemoveStorage(&content);
    }

    const char* pack;
    bool controlFile;
    Storage::CDiskStorage content{DUSKMERE_CONTENT_DIR};
};

// The product's pack, groups file and control file together.
class ProductCameras : public PackRegistration
{
protected:
    ProductCameras() : PackRegistration("Duskmere.SSS", true) {}
};

TEST_F(ProductCameras, ThirtyNineRecordsInEightGroupsWithTheirShotLengths)
{
    CLogWatch log;
    Load(LoadCameraGroupsFile("CameraGroups.txt"));
    EXPECT_EQ(std::string::npos, log.Text().find("FAILED")) << log.Text();
    ASSERT_EQ(39u, control.GetCameras().size());
    const std::shared_ptr<GroupSelector> groups = control.GetMainGroups();
    ASSERT_EQ(8u, groups->items.size());
    const size_t sizes[] = {5, 6, 6, 6, 4, 4, 4, 4};
    for (size_t g = 0; g < 8; ++g)
        EXPECT_EQ(sizes[g], groups->items[g]->items.size()) << "group " << g + 1;
    float shortest = 1e9f, longest = 0;
    for (const auto& info : control.GetCameras())
    {
        EXPECT_EQ(CameraInfo::kReversive, info->kind) << info->camera->m_Name;
        EXPECT_TRUE(info->period >= 15 && info->period <= 60) << info->camera->m_Name << " " << info->period;
        shortest = std::min(shortest, info->period);
        longest = std::max(longest, info->period);
        EXPECT_FLOAT_EQ(100, info->camera->farPlane);
    }
    printf("Shots: %.1f to %.1f s\n", double(shortest), double(longest));
    EXPECT_EQ(std::make_pair(1.2012f, 0.9312f), cameras->GetFovTable().at(Find("Camera_05_02")));
    // The start list: the initial group, then 1, 3, 5, 7; the locks of the file.
    EXPECT_EQ((std::vector<int>{0, 0, 2, 4, 6}), control.StartGroups().items);
    EXPECT_EQ((std::set<int>{1, 2, 3, 4}), control.GetLocks().at(0));
    EXPECT_EQ(1.0f, control.GetSpeedFactor());
}
} // namespace

namespace
{
// The tools' pack of the registration's cases: every kind of name, key count and metadata.
class CameraCasesPack : public PackRegistration
{
protected:
    CameraCasesPack() : PackRegistration("CameraCases.sss", false) {}
};

TEST_F(CameraCasesPack, RegistersWhatMatchesAndLogsTheRest)
{
    CLogWatch log;
    Load(ParseCameraGroups({"Start groups: 2, 3"}));
    const std::string text = log.Text();
    EXPECT_NE(std::string::npos, text.find("FAILED to match camera name: Camera_Extra\n")) << text;
    EXPECT_NE(std::string::npos, text.find("Camera Camera_03_03: its path has no length")) << text;

    // 01_01, 3_1, 03_02 (one key), 03_03 (still path) and 04_01; group 0 and the odd name have none.
    ASSERT_EQ(5u, control.GetCameras().size());
    EXPECT_EQ(nullptr, InfoOf("Camera_00_01"));
    EXPECT_FLOAT_EQ(30, InfoOf("Camera_03_02")->period);
    EXPECT_FLOAT_EQ(30, InfoOf("Camera_03_03")->period);
    EXPECT_NEAR(2.0f, InfoOf("Camera_01_01")->period, 0.05f); // 2 units at speed 1
    EXPECT_EQ(std::make_pair(0.5f, 1.0f), cameras->GetFovTable().at(Find("Camera_04_01")));
    // Group 2 has no cameras: it is no start group, and no choice ever falls on it.
    EXPECT_EQ((std::vector<int>{0, 2}), control.StartGroups().items);
    for (int i = 0; i < 200; ++i)
    {
        control.Clock().SetTime(1e6f);
        ASSERT_NE(nullptr, control.Update());
        ASSERT_NE(2, control.GetCurrent()->group);
    }
}
} // namespace
