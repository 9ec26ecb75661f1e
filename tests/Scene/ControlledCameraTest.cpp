// The free-fly camera, on the tests' own instances in a temporary working folder: its three
// starting views, bookmarks written at destruction and read back (also from a short file), keys
// set with SetKeyboardState, mouse look from the DirectInput record's totals, and the window
// test that drops input made outside.
#include "Scene/ControlledCamera.h"
#include "SceneTestSupport.h"
#include "TempFolder.h"
#include "Utils/DirectInput.h"

#include <cmath>
#include <fstream>
#include <iterator>

namespace
{
constexpr float kPi = 3.14159265f;

// The thread's keyboard state as GetKeyState reads it, for one scope.
class ScopedKeys
{
public:
    ScopedKeys(const std::vector<int>& down, bool capsLock = false)
    {
        BYTE keys[256] = {};
        for (int key : down)
            keys[key] = 0x80;
        if (capsLock)
            keys[VK_CAPITAL] |= 0x01;
        SetKeyboardState(keys);
    }
    ~ScopedKeys()
    {
        BYTE keys[256] = {};
        SetKeyboardState(keys);
    }
};

class ControlledCamera : public CGraphicsTest
{
protected:
    void SetUp() override
    {
        CGraphicsTest::SetUp();
        GetCurrentDirectoryA(MAX_PATH, m_SavedDirectory);
        ASSERT_TRUE(SetCurrentDirectoryA(m_Folder.Path().c_str()));
        // A window over the whole virtual screen: every cursor position lies inside it.
        m_Window = CreateWindowExA(0, "STATIC", "", WS_POPUP, GetSystemMetrics(SM_XVIRTUALSCREEN) - 10,
                                   GetSystemMetrics(SM_YVIRTUALSCREEN) - 10, GetSystemMetrics(SM_CXVIRTUALSCREEN) + 20,
                                   GetSystemMetrics(SM_CYVIRTUALSCREEN) + 20, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(nullptr, m_Window);
    }
    void TearDown() override
    {
        DestroyWindow(m_Window);
        SetCurrentDirectoryA(m_SavedDirectory);
        CGraphicsTest::TearDown();
    }

    std::unique_ptr<CControlledCamera> Make(Camera* source = nullptr)
    {
        auto camera = std::make_unique<CControlledCamera>(source);
        camera->m_Window = m_Window;
        return camera;
    }

    // One input step with the mouse moved by (dx, dy, dw) since the last one.
    void Step(CControlledCamera& camera, int32_t dx = 0, int32_t dy = 0, int32_t dw = 0)
    {
        DirectInputMouse* mouse = GetDirectInput();
        camera.m_LastMouse[0] = mouse->x;
        camera.m_LastMouse[1] = mouse->y;
        camera.m_LastMouse[2] = mouse->wheel;
        mouse->x += dx;
        mouse->y += dy;
        mouse->wheel += dw;
        camera.ProcessInput();
    }

    std::string FileBytes() const
    {
        std::ifstream file(m_Folder.File(CControlledCamera::kBookmarkFile), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }

    CTempFolder m_Folder;
    char m_SavedDirectory[MAX_PATH] = {};
    HWND m_Window = nullptr;
};
} // namespace

TEST_F(ControlledCamera, StartsAtTheDefaultViewWithoutFileOrSource)
{
    auto camera = Make();
    EXPECT_EQ("ControlledCamera", camera->m_Name);
    EXPECT_EQ(kCameraKind, camera->GetType());
    EXPECT_NEAR(100.0f, camera->nearPlane, 1e-6f);
    EXPECT_NEAR(260000.0f, camera->farPlane, 1e-2f);
    EXPECT_NEAR(kPi / 3, camera->fov, 1e-6f);
    EXPECT_EQ(40.0f, camera->moveStep);
    EXPECT_TRUE(MatricesNear(Perspective(kPi / 3, 4.0f / 3, 100, 260000), camera->projection));
    for (const ControlledCameraState& bookmark : camera->bookmarks)
        EXPECT_EQ(0, bookmark.used);
    camera.reset();
    EXPECT_EQ(1280u, FileBytes().size()); // written at destruction even when empty
}

TEST_F(ControlledCamera, StartsWhereTheSourceStands)
{
    Camera source(CameraRecord("Camera_01_01", LookAt({3, -7, 2}, {3, 0, 2}), Perspective(1, 1.5f, 0.5f, 400)));
    source.UpdateWorldMatrix(IdentityMatrix());
    auto camera = Make(&source);
    EXPECT_TRUE(VectorsNear(D3DXVECTOR3(3, 2, -7), *camera->GetPosition())); // own frame: y vertical
    EXPECT_TRUE(MatricesNear(source.projection, camera->projection));
    EXPECT_NEAR(0.5f, camera->nearPlane, 1e-3f);
    EXPECT_NEAR(400.0f, camera->farPlane, 0.5f);
    EXPECT_NEAR(camera->farPlane * 0.005f, camera->moveStep, 1e-4f);
    EXPECT_TRUE(MatricesNear(IdentityMatrix(), camera->rotation));
    EXPECT_TRUE(VectorsNear(D3DXVECTOR3(3, -7, 2), RowOf(camera->m_World, 3))); // the scene frame
    // The source looks along +Y: s._13 is 0, so both angles come from its rows.
    const D3DXMATRIX& s = source.m_World;
    EXPECT_NEAR(std::atan2(-s._23, s._33) + kPi / 2, camera->GetAngles().x, 1e-5f);
    EXPECT_NEAR(std::atan2(-s._12, s._11), camera->GetAngles().y, 1e-5f);
}

TEST_F(ControlledCamera, BookmarksAreStoredClearedRestoredWrittenAndReadBack)
{
    auto camera = Make();
    camera->position = D3DXVECTOR3(1, 2, 3);
    D3DXMatrixRotationY(&camera->rotation, 0.5f);
    {
        ScopedKeys keys({'3', VK_CONTROL});
        Step(*camera);
    }
    EXPECT_EQ(1, camera->bookmarks[3].used);
    EXPECT_TRUE(VectorsNear(D3DXVECTOR3(1, 2, 3), D3DXVECTOR3(camera->bookmarks[3].position)));
    EXPECT_EQ(camera->fov, camera->bookmarks[3].fov);
    EXPECT_EQ(camera->farPlane, camera->bookmarks[3].farPlane);
    {
        ScopedKeys keys({'3', VK_SHIFT});
        Step(*camera);
    }
    EXPECT_EQ(0, camera->bookmarks[3].used);
    {
        ScopedKeys keys({'3', VK_SHIFT, VK_CONTROL}); // Ctrl is asked first
        Step(*camera);
    }
    EXPECT_EQ(1, camera->bookmarks[3].used);
    {
        ScopedKeys keys({'4'}); // an empty record restores nothing
        Step(*camera);
    }
    EXPECT_TRUE(VectorsNear(D3DXVECTOR3(1, 2, 3), camera->position));

    // Restored: position, rotation and a positive fov.
    camera->bookmarks[3].fov = 0.9f;
    camera->position = D3DXVECTOR3(9, 9, 9);
    D3DXMatrixIdentity(&camera->rotation);
    {
        ScopedKeys keys({'3'});
        Step(*camera);
    }
    EXPECT_TRUE(VectorsNear(D3DXVECTOR3(1, 2, 3), camera->position));
    D3DXMATRIX turned;
    D3DXMatrixRotationY(&turned, 0.5f);
    EXPECT_TRUE(MatricesNear(turned, camera->rotation));
    EXPECT_EQ(0.9f, camera->fov);

    // Bookmark 1 used: the next camera starts there, even with a source.
    camera->bookmarks[1] = camera->bookmarks[3];
    const std::vector<ControlledCameraState> stored = camera->bookmarks;
    camera.reset();
    const std::string bytes = FileBytes();
    ASSERT_EQ(1280u, bytes.size());
    EXPECT_EQ(0, memcmp(bytes.data(), stored.data(), bytes.size()));
    EXPECT_EQ(1, bytes[128 * 3 + 108]);

    Camera source(CameraRecord("Camera_01_01", LookAt({30, 0, 2}, {0, 0, 2}), Perspective(1, 1.5f, 0.5f, 400)));
    source.UpdateWorldMatrix(IdentityMatrix());
    auto again = Make(&source);
    EXPECT_EQ(0, memcmp(again->bookmarks.data(), stored.data(), bytes.size()));
    EXPECT_TRUE(VectorsNear(D3DXVECTOR3(1, 2, 3), *again->GetPosition()));
    EXPECT_TRUE(MatricesNear(turned, again->rotation));
    EXPECT_EQ(0.9f, again->fov);
    EXPECT_NEAR(175.0f, again->moveStep, 1e-3f); // the construction far plane times 0.0025
}

TEST_F(ControlledCamera, ShortFileCoversOnlyItsWholeRecords)
{
    ControlledCameraState first = {};
    first.position = D3DXVECTOR3(5, 6, 7);
    first.used = 1;
    std::string bytes(reinterpret_cast<const char*>(&first), sizeof(first));
    bytes += std::string(72, '\x7f'); // a part of record 1
    ASSERT_TRUE(m_Folder.Write(CControlledCamera::kBookmarkFile, bytes));
    auto camera = Make();
    EXPECT_EQ(1, camera->bookmarks[0].used);
    EXPECT_TRUE(VectorsNear(D3DXVECTOR3(5, 6, 7), D3DXVECTOR3(camera->bookmarks[0].position)));
    const ControlledCameraState constructed = {};
    for (size_t i = 1; i < CControlledCamera::kBookmarkCount; ++i)
        EXPECT_EQ(0, memcmp(&constructed, &camera->bookmarks[i], sizeof(constructed))) << i;
    EXPECT_NEAR(100.0f, camera->nearPlane, 1e-6f); // bookmark 1 is empty: the default view
}

struct CKeyCase
{
    const char* name;
    std::vector<int> keys;
    bool capsLock;
    int32_t dx, dy, dw;
    D3DXVECTOR3 moved; // from the origin, looking along +Z with a step of 40
};

class ControlledCameraKeys : public ControlledCamera, public testing::WithParamInterface<CKeyCase>
{
};

TEST_P(ControlledCameraKeys, MoveTheCamera)
{
    const CKeyCase& c = GetParam();
    auto camera = Make();
    ScopedKeys keys(c.keys, c.capsLock);
    Step(*camera, c.dx, c.dy, c.dw);
    EXPECT_TRUE(VectorsNear(c.moved, camera->position, 1e-3f));
    EXPECT_TRUE(MatricesNear(IdentityMatrix(), camera->rotation)); // no look without its buttons
}

INSTANTIATE_TEST_SUITE_P(
    Input, ControlledCameraKeys,
    testing::Values(CKeyCase{"Left", {VK_LEFT}, false, 0, 0, 0, {-40, 0, 0}},
                    CKeyCase{"Right", {VK_RIGHT}, false, 0, 0, 0, {40, 0, 0}},
                    CKeyCase{"BothArrowsStrafeLeft", {VK_LEFT, VK_RIGHT}, false, 0, 0, 0, {-40, 0, 0}},
                    CKeyCase{"Forward", {VK_UP}, false, 0, 0, 0, {0, 0, 40}},
                    CKeyCase{"Back", {VK_DOWN}, false, 0, 0, 0, {0, 0, -40}},
                    CKeyCase{"UpAndDownGoForward", {VK_UP, VK_DOWN}, false, 0, 0, 0, {0, 0, 40}},
                    CKeyCase{"Raise", {VK_END}, false, 0, 0, 0, {0, 40, 0}},
                    CKeyCase{"RaiseAndLower", {VK_END, VK_INSERT}, false, 0, 0, 0, {0, 0, 0}},
                    CKeyCase{"CapsLockIsAFifth", {VK_UP, VK_LEFT}, true, 0, 0, 0, {-8, 0, 8}},
                    CKeyCase{"WheelInsteadOfForward", {VK_UP}, false, 0, 0, 3, {0, 0, 6}},
                    CKeyCase{"WheelAlone", {}, false, 0, 0, -2, {0, 0, -4}},
                    CKeyCase{"Pan", {VK_RBUTTON}, false, 10, 5, 0, {120, -60, 0}},
                    CKeyCase{"PanWithCapsLock", {VK_RBUTTON}, true, 10, 5, 0, {24, -12, 0}},
                    CKeyCase{"MouseWithoutButtons", {}, false, 50, 50, 0, {0, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ControlledCamera, MouseLookTurnsByTheTotalsAndStopsShortOfStraightUp)
{
    auto camera = Make();
    camera->position = D3DXVECTOR3(0, 0, 10);
    {
        ScopedKeys keys({VK_LBUTTON}, true); // Caps Lock does not slow the look
        Step(*camera, 100, 0);
    }
    D3DXMATRIX yaw;
    D3DXMatrixRotationY(&yaw, 0.2f);
    EXPECT_TRUE(MatricesNear(yaw, camera->rotation));
    EXPECT_TRUE(VectorsNear(D3DXVECTOR3(0, 0, 10), camera->position)); // no orbit

    // Pitch: turns about the horizontal side axis.
    D3DXMatrixIdentity(&camera->rotation);
    {
        ScopedKeys keys({VK_LBUTTON});
        Step(*camera, 0, 250);
    }
    D3DXVECTOR3 forward, z(0, 0, 1);
    D3DXVec3TransformCoord(&forward, &z, &camera->rotation);
    EXPECT_NEAR(std::acos(0.0f) + 0.5f, std::acos(forward.y), 1e-4f);

    // A pitch that would pass straight up is dropped; yaw goes on.
    D3DXMatrixIdentity(&camera->rotation);
    {
        ScopedKeys keys({VK_LBUTTON});
        Step(*camera, 0, -800);
    }
    EXPECT_TRUE(MatricesNear(IdentityMatrix(), camera->rotation));

    // The middle button also orbits the scene origin.
    D3DXMatrixIdentity(&camera->rotation);
    {
        ScopedKeys keys({VK_MBUTTON});
        Step(*camera, 100, 0);
    }
    D3DXVECTOR3 orbited, start(0, 0, 10);
    D3DXVec3TransformCoord(&orbited, &start, &yaw);
    EXPECT_TRUE(VectorsNear(orbited, camera->position));
}

TEST_F(ControlledCamera, InputOutsideTheWindowIsDropped)
{
    auto camera = Make();
    const HWND gone = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    DestroyWindow(gone);
    camera->m_Window = gone; // GetWindowRect fails: outside
    {
        ScopedKeys keys({VK_UP, VK_LBUTTON});
        Step(*camera, 300, 0, 2);
    }
    EXPECT_TRUE(VectorsNear(D3DXVECTOR3(0, 0, 0), camera->position));
    EXPECT_TRUE(MatricesNear(IdentityMatrix(), camera->rotation));
    const DirectInputMouse* mouse = GetDirectInput();
    EXPECT_EQ(mouse->x, camera->m_LastMouse[0]); // the movement made outside is consumed
    EXPECT_EQ(mouse->wheel, camera->m_LastMouse[2]);
}

TEST_F(ControlledCamera, OwnFramePositionAndSceneFrameWorld)
{
    auto camera = Make();
    camera->SetPosition(D3DXVECTOR3(4, 5, 6));
    camera->UpdateViewMatrix();
    EXPECT_TRUE(VectorsNear(D3DXVECTOR3(4, 5, 6), *camera->GetPosition()));
    EXPECT_TRUE(VectorsNear(D3DXVECTOR3(4, 6, 5), RowOf(camera->m_World, 3)));
    // Looking along its own +Z, which is the scene's +Y, from the scene point (4, 6, 5).
    D3DXVECTOR3 ahead(4, 16, 5), inView;
    D3DXVec3TransformCoord(&inView, &ahead, &camera->view);
    EXPECT_TRUE(VectorsNear(D3DXVECTOR3(0, 0, 10), inView, 1e-3f));
}

TEST(ControlledCameraKeysHandled, AreTheCamerasOwn)
{
    CTempFolder folder; // the destructor writes its bookmarks to the working folder
    char saved[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, saved);
    SetCurrentDirectoryA(folder.Path().c_str());
    {
        CControlledCamera camera(nullptr);
        for (int key : {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON, VK_SHIFT, VK_CONTROL, VK_CAPITAL, VK_END, VK_LEFT, VK_UP,
                        VK_RIGHT, VK_DOWN, VK_INSERT, int('0'), int('9'), 255})
            EXPECT_TRUE(camera.IsKeyHandled(key)) << key;
        for (int key : {VK_SPACE, VK_HOME, VK_ESCAPE, VK_F2, int('A'), 254, 47, 58})
            EXPECT_FALSE(camera.IsKeyHandled(key)) << key;
    }
    SetCurrentDirectoryA(saved);
}

TEST_F(ControlledCamera, WithoutAWindowTheDevicesFocusWindowBoundsTheInput)
{
    auto camera = Make();
    camera->m_Window = nullptr;
    RECT rect;
    ASSERT_TRUE(GetWindowRect(m_TestDevice.Window(), &rect));
    const auto cursorAt = [](int x, int y)
    {
        POINT cursor;
        SetCursorPos(x, y);
        return GetCursorPos(&cursor) && cursor.x == x && cursor.y == y;
    };
    if (!cursorAt((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2))
        GTEST_SKIP() << "the cursor cannot be placed on this display";
    ScopedKeys keys({VK_UP});
    Step(*camera);
    EXPECT_TRUE(VectorsNear(D3DXVECTOR3(0, 0, 40), camera->position));
    if (!cursorAt(rect.right + 20, rect.bottom + 20))
        GTEST_SKIP() << "the cursor cannot leave the window on this display";
    Step(*camera);
    EXPECT_TRUE(VectorsNear(D3DXVECTOR3(0, 0, 40), camera->position));
}

TEST_F(ControlledCamera, TheProcessWideCameraStepsFromItsTimer)
{
    Camera source(CameraRecord("Camera_01_01", LookAt({3, -7, 2}, {3, 0, 2}), Perspective(1, 1.5f, 0.5f, 400)));
    source.UpdateWorldMatrix(IdentityMatrix());
    CControlledCamera* camera = CControlledCamera::GetInstance(&source);
    ASSERT_NE(nullptr, camera);
    EXPECT_EQ(camera, CControlledCamera::GetInstance(nullptr)); // later calls ignore the source
    EXPECT_TRUE(VectorsNear(D3DXVECTOR3(3, 2, -7), *camera->GetPosition()));
    camera->m_Window = m_Window;
    const float start = camera->position.y;
    {
        ScopedKeys keys({VK_END});
        // The 20 ms thread timer runs inside the message dispatch.
        for (const DWORD until = GetTickCount() + 1000; GetTickCount() < until && camera->position.y == start;)
        {
            MSG message;
            while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageA(&message);
            Sleep(5);
        }
    }
    EXPECT_GT(camera->position.y, start);
    // The camera lives until the process ends; the fixture's window, once destroyed, counts as
    // outside, so later timer steps move nothing.
}
