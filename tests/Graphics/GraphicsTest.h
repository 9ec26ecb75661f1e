// The fixture of the graphics tests: a real device behind a recording one, bound to the
// process-wide state manager for the test. At the end every device object lets go of its device
// resources, so that nothing of this test's device outlives it. Log lines are read from a mark.
#pragma once

#include "Graphics/StateManager.h"
#include "RecordingDevice.h"
#include "TestDevice.h"
#include "Utils/Log.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

// One point drawn through the state cache, in a scene of its own, with whatever the device has
// bound: the states set so far reach the device (before the device takes the draw, as with every
// draw), so that a test can read them there.
inline void DrawPoint(IDirect3DDevice9* device)
{
    const float point[4] = {0, 0, 0.5f, 1};
    const bool ownScene = SUCCEEDED(device->BeginScene());
    CStateManager::Instance()->DrawPrimitiveUP(D3DPT_POINTLIST, 1, point, sizeof(point));
    if (ownScene)
        device->EndScene();
}

class CGraphicsTest : public testing::Test
{
protected:
    explicit CGraphicsTest(UINT width = 256, UINT height = 256) : m_TestDevice(width, height) {}

    void SetUp() override
    {
        ASSERT_TRUE(m_TestDevice.IsValid());
        m_Device.reset(new CRecordingDevice(m_TestDevice.Device()));
        m_Manager->SetDevice(m_Device.get());
        m_Device->Forget();
        m_LogMark = g_MainLog.GetText().size();
    }

    void TearDown() override { m_Manager->ReleaseDeviceObjects(); }

    // What the main log received since the test began.
    std::string NewLogText() const { return g_MainLog.GetText().substr(m_LogMark); }

    DWORD RealRenderState(D3DRENDERSTATETYPE state) const
    {
        DWORD value = 0xDEADBEEF;
        m_TestDevice.Device()->GetRenderState(state, &value);
        return value;
    }

    static DWORD Bits(float value)
    {
        DWORD bits;
        memcpy(&bits, &value, sizeof(bits));
        return bits;
    }

    CTestDevice m_TestDevice;
    std::unique_ptr<CRecordingDevice> m_Device;
    CStateManager* const m_Manager = CStateManager::Instance();
    size_t m_LogMark = 0;
};
