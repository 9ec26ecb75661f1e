// The free-fly camera for inspecting the scene: steered with the mouse (DirectInput totals) and
// the arrow keys (GetKeyState) from a 20 ms thread timer, with ten view bookmarks on the digit
// keys kept in "ControlledCameraStates.bin" in the working folder (read at creation, written at
// destruction). Its own frame has y vertical: its (x, y, z) is the scene's (x, z, y). One
// process-wide instance, made by GetInstance and deleted at exit; it belongs to no scene.
// Main thread only: the timer runs inside the message dispatch, between frames.
#pragma once

#include "Scene/Camera.h"

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <vector>

struct DirectInputMouse;

// One bookmark, exactly as the file stores it (little-endian, 128 bytes).
struct ControlledCameraState
{
    D3DVECTOR position; // own frame
    uint8_t unused1[24];
    D3DMATRIX rotation;
    uint8_t reserved1[8]; // zero
    uint8_t used;         // 1 when the record holds a view
    uint8_t unused2[3];
    float farPlane; // written, never read back
    float nearPlane;
    float fov; // radians; 0 or less keeps the current one
    uint8_t reserved2[4];
};
static_assert(sizeof(ControlledCameraState) == 128, "bookmark records are 128 bytes");
static_assert(offsetof(ControlledCameraState, rotation) == 36 && offsetof(ControlledCameraState, used) == 108 &&
                  offsetof(ControlledCameraState, farPlane) == 112 && offsetof(ControlledCameraState, fov) == 120,
              "bookmark fields sit where the file has them");

class CControlledCamera : public Camera
{
public:
    static constexpr size_t kBookmarkCount = 10;
    static constexpr const char* kBookmarkFile = "ControlledCameraStates.bin";

    // The process-wide camera, made on the first call (starting at bookmark 1, else where the
    // source stands, else at the default view) with its input timer; later calls ignore source.
    static CControlledCamera* GetInstance(Camera* source);
    // The creation steps without the timer: bookmarks read, starting view chosen.
    explicit CControlledCamera(Camera* source);
    // Writes the bookmarks.
    ~CControlledCamera() override;

    const D3DXVECTOR3* GetPosition() const override { return &position; }
    void SetPosition(const D3DXVECTOR3& newPosition) override { position = newPosition; }
    // The view of position and rotation; the world matrix becomes the scene-frame position.
    void UpdateViewMatrix() override;

    // One input step: mouse look, orbit, pan, strafe, forward, height and bookmarks.
    virtual void ProcessInput();
    // Whether the key steers the camera (so it does not end the screensaver).
    virtual bool IsKeyHandled(uint32_t key) const;
    virtual D3DXVECTOR2 GetAngles() const { return m_Angles; }

    D3DXVECTOR3 position = D3DXVECTOR3(0, 0, 0); // own frame
    D3DXMATRIX rotation;                          // own frame; its third row is the view direction
    float moveStep = 40;
    std::vector<ControlledCameraState> bookmarks; // one per digit key
    int32_t m_LastMouse[3] = {};                  // totals seen by the last step
    HWND m_Window = nullptr;                      // bounds the input; null: the device's focus window

private:
    void StartAtBookmark(const ControlledCameraState& bookmark);
    void StartAtSource(Camera& source);
    void ReadBookmarks();
    bool CursorInsideWindow(const POINT& cursor) const;
    void PinCursor(bool buttonDown, const POINT& cursor);
    void Look(int32_t dx, int32_t dy, bool orbit);
    void Move(float step, int32_t dx, int32_t dy, int32_t dw);
    void HandleBookmarks();

    D3DXVECTOR2 m_Angles = D3DXVECTOR2(0, 0);
    bool m_CursorCaptured = false;
    POINT m_CapturedCursor = {0, 0};
};

// The timer callback: one input step of the process-wide camera, when it exists.
void CALLBACK ControlledCameraTimerProc(HWND window, UINT message, UINT_PTR id, DWORD time);

// Adds the mouse's movement since the last read to the record's totals and returns them; a
// failed read (no device, not acquired) leaves them as they were.
const DirectInputMouse& ReadMouseDeltas(DirectInputMouse* mouse);
