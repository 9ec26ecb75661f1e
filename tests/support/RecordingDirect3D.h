// A Direct3D 9 object for tests: it forwards every call to the real one, counts the calls by
// kind and first integer argument, hands out CRecordingDevices wrapping the real devices, keeps
// the present parameters and behaviour flags of every CreateDevice, fails chosen calls (always,
// or the next few in turn, of any argument or one) and edits the capabilities it and its devices
// report. AddRef and Release only count: the test (or the process end) owns the object.
#pragma once

#include "RecordingDevice.h"

#include <d3d9.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class CRecordingDirect3D final : public IDirect3D9
{
public:
    static constexpr uint64_t kAnyArgument = ~uint64_t(0);

    struct CDeviceRequest
    {
        UINT adapter;
        D3DDEVTYPE type;
        DWORD behavior;
        std::vector<D3DPRESENT_PARAMETERS> parameters; // one per adapter of a group device
        HRESULT result;
    };

    explicit CRecordingDirect3D(IDirect3D9* direct3D);
    ~CRecordingDirect3D();
    CRecordingDirect3D(const CRecordingDirect3D&) = delete;
    CRecordingDirect3D& operator=(const CRecordingDirect3D&) = delete;

    unsigned Count(const std::string& kind) const;
    // Every later call of the kind (with that first argument) fails with the result; S_OK ends it.
    void FailCalls(const std::string& kind, HRESULT result, uint64_t argument = kAnyArgument);
    // Every later call of the kind (with that first argument) answers the result, success too,
    // without asking the real object: the test decides what the adapter supports.
    void AnswerCalls(const std::string& kind, HRESULT result, uint64_t argument = kAnyArgument);
    // The next calls of the kind return these results in turn (S_OK lets one through).
    void FailNext(const std::string& kind, std::vector<HRESULT> results);

    const std::vector<CDeviceRequest>& DeviceRequests() const { return m_DeviceRequests; }
    // The wrapper of the last device handed out, none before the first.
    CRecordingDevice* LastDevice() const { return m_Devices.empty() ? nullptr : m_Devices.back().get(); }

    std::function<void(D3DCAPS9&)> m_EditCaps;             // what GetDeviceCaps reports, here and on devices
    std::function<void(const CDeviceRequest&)> m_OnCreate; // told of every CreateDevice
    int m_AdapterCount = -1;                                // what GetAdapterCount reports, -1 the real count

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // IDirect3D9
    HRESULT STDMETHODCALLTYPE RegisterSoftwareDevice(void* initializeFunction) override;
    UINT STDMETHODCALLTYPE GetAdapterCount() override;
    HRESULT STDMETHODCALLTYPE GetAdapterIdentifier(UINT adapter, DWORD flags,
                                                   D3DADAPTER_IDENTIFIER9* identifier) override;
    UINT STDMETHODCALLTYPE GetAdapterModeCount(UINT adapter, D3DFORMAT format) override;
    HRESULT STDMETHODCALLTYPE EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode,
                                               D3DDISPLAYMODE* displayMode) override;
    HRESULT STDMETHODCALLTYPE GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) override;
    HRESULT STDMETHODCALLTYPE CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT displayFormat,
                                              D3DFORMAT backBufferFormat, BOOL windowed) override;
    HRESULT STDMETHODCALLTYPE CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                                DWORD usage, D3DRESOURCETYPE resourceType,
                                                D3DFORMAT checkFormat) override;
    HRESULT STDMETHODCALLTYPE CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT surfaceFormat,
                                                         BOOL windowed, D3DMULTISAMPLE_TYPE multiSampleType,
                                                         DWORD* qualityLevels) override;
    HRESULT STDMETHODCALLTYPE CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                                     D3DFORMAT renderTargetFormat,
                                                     D3DFORMAT depthStencilFormat) override;
    HRESULT STDMETHODCALLTYPE CheckDeviceFormatConversion(UINT adapter, D3DDEVTYPE type, D3DFORMAT sourceFormat,
                                                          D3DFORMAT targetFormat) override;
    HRESULT STDMETHODCALLTYPE GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) override;
    HMONITOR STDMETHODCALLTYPE GetAdapterMonitor(UINT adapter) override;
    HRESULT STDMETHODCALLTYPE CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behavior,
                                           D3DPRESENT_PARAMETERS* parameters,
                                           IDirect3DDevice9** device) override;

private:
    // The planned result of a call: a failure, an answer (*answered) or S_OK to forward it.
    HRESULT Record(const char* kind, uint64_t argument = 0, bool* answered = nullptr);
    size_t GroupSize(UINT adapter, D3DDEVTYPE type); // present parameter records of a group device

    IDirect3D9* m_Direct3D;
    long m_References = 0;
    std::map<std::pair<std::string, uint64_t>, unsigned> m_Calls;
    std::map<std::pair<std::string, uint64_t>, HRESULT> m_Failures;
    std::map<std::pair<std::string, uint64_t>, HRESULT> m_Answers;
    std::map<std::string, std::deque<HRESULT>> m_NextResults;
    std::vector<CDeviceRequest> m_DeviceRequests;
    std::vector<std::unique_ptr<CRecordingDevice>> m_Devices;
};
