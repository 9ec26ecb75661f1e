/*
 * Steers a free-flying camera from a thread timer and keeps its bookmarks in a file between runs.
 * GetInstance makes the one camera and its timer; each tick runs ProcessInput, which turns mouse
 * totals into deltas, then looks, pins the cursor, moves and handles the bookmarks, in that order.
 * These steps change only position, rotation and fov in the camera's own frame, and
 * UpdateViewMatrix later converts the first two to the scene's frame. The holder deletes the
 * camera at exit, which writes the file.
 */
#include "Scene/ControlledCamera.h"

#include "Graphics/StateManager.h"
#include "Utils/DirectInput.h"

#include <cmath>
#include <cstdio>

namespace
{
struct CControlledCameraHolder
{
    CControlledCamera* camera = nullptr;
    ~CControlledCameraHolder() { delete camera; } // writes the bookmarks at exit
};
CControlledCameraHolder s_Holder;

constexpr float kHalfPi = 1.5707964f;

bool IsDown(int key)
{
    // The high bit of GetKeyState says the key is down; the low bit, the toggle state, is masked
    // out.
    return (GetKeyState(key) & 0xF000) != 0;
}

D3DXVECTOR3 Normalized(const D3DXVECTOR3& v)
{
    D3DXVECTOR3 unit;
    D3DXVec3Normalize(&unit, &v);
    return unit;
}

// The camera's viewing direction: its own +Z turned by the rotation.
D3DXVECTOR3 Forward(const D3DXMATRIX& rotation)
{
    const D3DXVECTOR3 z(0, 0, 1);
    D3DXVECTOR3 f;
    D3DXVec3TransformCoord(&f, &z, &rotation);
    return f;
}

// Horizontal and to the right of a direction.
D3DXVECTOR3 Side(const D3DXVECTOR3& f)
{
    // Looking along (0, 0, 1) gives (1, 0, 0). A vertical direction would give a zero vector,
    // which the elevation limit in Look keeps away from.
    return Normalized(D3DXVECTOR3(f.z, 0, -f.x));
}
} // namespace

CControlledCamera* CControlledCamera::GetInstance(Camera* source)
{
    if (!s_Holder.camera)
    {
        s_Holder.camera = new CControlledCamera(source);
        // A null window makes this a timer of the calling thread, so the first call must come from
        // a thread that dispatches messages.
        SetTimer(nullptr, 0, 20, ControlledCameraTimerProc);
    }
    return s_Holder.camera;
}

void CALLBACK ControlledCameraTimerProc(HWND, UINT, UINT_PTR, DWORD)
{
    if (s_Holder.camera)
        s_Holder.camera->ProcessInput();
}

CControlledCamera::CControlledCamera(Camera* source)
    : Camera("ControlledCamera", 1.0471976f, 1.3333334f, 2.0f, 70000.0f), bookmarks(kBookmarkCount)
{
    orthoWidth = orthoHeight = 1;
    D3DXMatrixIdentity(&rotation);
    ReadBookmarks();
    // A stored bookmark 1 wins over the source camera, so a saved view decides where the next run
    // starts.
    if (bookmarks[1].used)
        StartAtBookmark(bookmarks[1]);
    else if (source)
        StartAtSource(*source);
    else
    {
        nearPlane = 100;
        UpdateProjection();
        farPlane = 260000;
        UpdateProjection();
    }
}

CControlledCamera::~CControlledCamera()
{
    // Opening with "wb" replaces the old file with ten records, 1280 bytes. If it cannot be
    // opened, the bookmarks of this run are dropped without a message.
    if (FILE* file = fopen(kBookmarkFile, "wb"))
    {
        fwrite(bookmarks.data(), sizeof(ControlledCameraState), kBookmarkCount, file);
        fclose(file);
    }
}

// Whole records only: a short file leaves the rest as constructed.
void CControlledCamera::ReadBookmarks()
{
    FILE* file = fopen(kBookmarkFile, "rb");
    if (!file)
        return;
    // Read into a separate buffer, because fread may leave part of a record behind: a file of 300
    // bytes gives two records, and the last 44 bytes are ignored.
    std::vector<ControlledCameraState> read(kBookmarkCount);
    const size_t count = fread(read.data(), sizeof(ControlledCameraState), kBookmarkCount, file);
    fclose(file);
    std::copy(read.begin(), read.begin() + count, bookmarks.begin());
}

void CControlledCamera::StartAtBookmark(const ControlledCameraState& bookmark)
{
    rotation = bookmark.rotation;
    UpdateViewMatrix();
    SetPosition(D3DXVECTOR3(bookmark.position));
    if (bookmark.fov > 0)
        fov = bookmark.fov;
    // Only the constructor calls this, with farPlane still at 70000, so the step is 175 units.
    moveStep = farPlane * 0.0025f;
}

// Where the source stands, looking along the scene's +Y, with the source's projection.
void CControlledCamera::StartAtSource(Camera& source)
{
    source.UpdateViewMatrix();
    projection = source.projection;
    const D3DXMATRIX& s = source.m_World;
    // The scene's y and z change places: a source at scene (1, 2, 3) stands at (1, 3, 2) in the
    // own frame.
    SetPosition(D3DXVECTOR3(s._41, s._43, s._42));
    // At _13 of 1 or -1 a rotation has zeros in _11, _12, _23 and _33, which the general case
    // needs, so the angle comes from _21 and _22 there.
    if (s._13 >= 1)
        m_Angles = D3DXVECTOR2(atan2f(s._21, s._22) + kHalfPi, 0);
    else if (s._13 > -1)
        m_Angles = D3DXVECTOR2(atan2f(-s._23, s._33) + kHalfPi, atan2f(-s._12, s._11));
    else
        m_Angles = D3DXVECTOR2(-atan2f(s._21, s._22) + kHalfPi, 0);
    UpdateViewMatrix();
    // Recovers the planes of a perspective matrix: _33 = 1.25 and _43 = -1.25 give near = 1 and
    // far = 1.25 / 0.25 = 5.
    nearPlane = -projection._43 / projection._33;
    farPlane = projection._33 * nearPlane / (projection._33 - 1);
    moveStep = farPlane * 0.005f;
}

void CControlledCamera::UpdateViewMatrix()
{
    // Own frame to scene frame: y and z exchanged.
    D3DXMATRIX exchange;
    // The quarter turn about X sends y to -z and z to y; negating the third column makes that a
    // plain exchange of y and z.
    D3DXMatrixRotationX(&exchange, -kHalfPi);
    exchange._13 = -exchange._13;
    exchange._23 = -exchange._23;
    exchange._33 = -exchange._33;
    exchange._43 = -exchange._43;
    D3DXMATRIX translation;
    D3DXMatrixTranslation(&translation, position.x, position.y, position.z);
    // Row vectors apply the factors from left to right: turn, move, then exchange the axes. The
    // view is the inverse of the whole.
    const D3DXMATRIX cameraToScene = rotation * translation * exchange;
    D3DXMatrixInverse(&view, nullptr, &cameraToScene);
    up = D3DXVECTOR3(view._12, view._22, view._32);
    // The world matrix carries only the position, already in scene order; the rotation is not in
    // it.
    D3DXMatrixTranslation(&m_World, position.x, position.z, position.y);
}

bool CControlledCamera::CursorInsideWindow(const POINT& cursor) const
{
    // An explicit m_Window comes first, then the device's focus window. With neither, the cursor
    // counts as outside and the input step ends early.
    HWND window = m_Window;
    D3DDEVICE_CREATION_PARAMETERS parameters;
    IDirect3DDevice9* device = CStateManager::Instance()->GetDevice();
    if (!window && device && SUCCEEDED(device->GetCreationParameters(&parameters)))
        window = parameters.hFocusWindow;
    RECT rect;
    if (!window || !GetWindowRect(window, &rect))
        return false;
    return cursor.x >= rect.left && cursor.x <= rect.right && cursor.y >= rect.top && cursor.y <= rect.bottom;
}

void CControlledCamera::ProcessInput()
{
    POINT cursor = {0, 0};
    GetCursorPos(&cursor);
    const DirectInputMouse& totals = ReadMouseDeltas(GetDirectInput());
    // Movement made outside the window is read and dropped.
    const int32_t dx = int32_t(uint32_t(totals.x) - uint32_t(m_LastMouse[0]));
    const int32_t dy = int32_t(uint32_t(totals.y) - uint32_t(m_LastMouse[1]));
    const int32_t dw = int32_t(uint32_t(totals.wheel) - uint32_t(m_LastMouse[2]));
    m_LastMouse[0] = totals.x;
    m_LastMouse[1] = totals.y;
    m_LastMouse[2] = totals.wheel;
    if (!CursorInsideWindow(cursor))
        return;

    // The low bits hold the toggle state: while Caps Lock is on, movement runs at a fifth of the
    // speed.
    const float step = moveStep * ((GetKeyState(VK_CAPITAL) & 0x000F) ? 0.2f : 1.0f);
    const bool looking = IsDown(VK_LBUTTON) || IsDown(VK_MBUTTON);
    if (looking)
        Look(dx, dy, IsDown(VK_MBUTTON));
    PinCursor(looking, cursor);
    Move(step, dx, dy, dw);
    // Last, so that a stored view includes this step's movement and a restored one is not moved
    // again at once.
    HandleBookmarks();
}

void CControlledCamera::Look(int32_t dx, int32_t dy, bool orbit)
{
    const float yaw = float(dx) * 0.002f;
    float pitch = float(dy) * 0.002f;
    const D3DXVECTOR3 f = Normalized(Forward(rotation));
    // The angle is measured from straight up, and a positive pitch looks further down. Past either
    // limit the pitch is dropped whole, while the yaw still applies.
    const float elevation = acosf(f.y) + pitch; // never within 0.01 of straight up or down
    if (elevation < 0.01f || elevation > 3.1315928f)
        pitch = 0;
    const D3DXVECTOR3 axis = Side(f);
    D3DXMATRIX aboutAxis, aboutY;
    D3DXMatrixRotationAxis(&aboutAxis, &axis, pitch);
    D3DXMatrixRotationY(&aboutY, yaw);
    // Multiplied on the right of rotation, so both turns are about axes of the own frame. Orbiting
    // applies the same turn to the position, so the origin keeps its place in the view.
    const D3DXMATRIX turn = aboutAxis * aboutY;
    rotation = rotation * turn;
    if (orbit) // about the scene origin
        D3DXVec3TransformCoord(&position, &position, &turn);
}

// While a look button is held the cursor stays where it was pressed, so the mouse moves on
// without limit; it is put back once more when the buttons are let go.
void CControlledCamera::PinCursor(bool buttonDown, const POINT& cursor)
{
    if (buttonDown && !m_CursorCaptured)
    {
        m_CursorCaptured = true;
        m_CapturedCursor = cursor;
    }
    else if (!buttonDown && !m_CursorCaptured)
        return;
    else if (!buttonDown)
        m_CursorCaptured = false;
    SetCursorPos(m_CapturedCursor.x, m_CapturedCursor.y);
}

void CControlledCamera::Move(float step, int32_t dx, int32_t dy, int32_t dw)
{
    const D3DXVECTOR3 f = Forward(rotation);
    const D3DXVECTOR3 side = Side(f);
    if (IsDown(VK_RBUTTON))
    {
        D3DXVECTOR3 u;
        // This vector points down: (1, 0, 0) x (0, 0, 1) = (0, -1, 0). A mouse drawn downwards,
        // with positive dy, therefore lowers the camera.
        D3DXVec3Cross(&u, &side, &f);
        position += side * (step * float(dx) * 0.3f) + Normalized(u) * (step * float(dy) * 0.3f);
    }
    const float strafe = IsDown(VK_LEFT) ? -1.0f : IsDown(VK_RIGHT) ? 1.0f : 0.0f;
    position += side * step * strafe;
    const D3DXVECTOR3 d = Normalized(f);
    // The wheel takes the place of the arrow keys for this step; a delta of 120 moves six steps.
    if (dw != 0)
        position += d * (step * float(dw) * 0.05f);
    else if (IsDown(VK_UP))
        position += d * step;
    else if (IsDown(VK_DOWN))
        position -= d * step;
    if (IsDown(VK_END))
        position.y += step;
    if (IsDown(VK_INSERT))
        position.y -= step;
}

// Ctrl+digit stores the view, Shift+digit clears it, the digit alone restores it; held keys
// repeat every step.
void CControlledCamera::HandleBookmarks()
{
    for (size_t i = 0; i < kBookmarkCount; ++i)
    {
        if (!IsDown(int('0' + i)))
            continue;
        ControlledCameraState& bookmark = bookmarks[i];
        // Ctrl is tested first, so Ctrl+Shift+digit stores.
        if (IsDown(VK_CONTROL))
        {
            bookmark.position = position;
            bookmark.rotation = rotation;
            bookmark.nearPlane = nearPlane;
            bookmark.farPlane = farPlane;
            bookmark.fov = fov;
            bookmark.used = 1;
        }
        else if (IsDown(VK_SHIFT))
            bookmark.used = 0;
        else if (bookmark.used)
        {
            rotation = bookmark.rotation;
            position = D3DXVECTOR3(bookmark.position);
            if (bookmark.fov > 0)
                fov = bookmark.fov;
        }
    }
}

bool CControlledCamera::IsKeyHandled(uint32_t key) const
{
    switch (key)
    {
    case VK_LBUTTON: case VK_RBUTTON: case VK_MBUTTON: case VK_SHIFT: case VK_CONTROL: case VK_CAPITAL:
    case VK_END: case VK_LEFT: case VK_UP: case VK_RIGHT: case VK_DOWN: case VK_INSERT: case 255:
        return true;
    default:
        // The virtual key codes of the digit keys equal their characters, as HandleBookmarks also
        // assumes.
        return key >= '0' && key <= '9';
    }
}

const DirectInputMouse& ReadMouseDeltas(DirectInputMouse* mouse)
{
    DIMOUSESTATE state;
    // The record itself must exist; only its device may be null.
    if (mouse->device && SUCCEEDED(mouse->device->GetDeviceState(sizeof(state), &state)))
    {
        mouse->x += state.lX;
        mouse->y += state.lY;
        mouse->wheel += state.lZ;
    }
    return *mouse;
}
