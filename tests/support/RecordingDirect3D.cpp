/*
 * Stands in for a Direct3D 9 object in tests: interface calls are counted by name and one chosen
 * argument, then forwarded to the real object unless the test has planned another outcome. Record
 * is the centre of this: the forwarding methods call it first, and those returning HRESULT stop
 * there if it hands back a failure. CreateDevice also logs what was asked for and wraps the real
 * device in a CRecordingDevice, so recording goes on at device level. The wrappers belong to this
 * object, and m_EditCaps is shared with them so that both levels report the same edited
 * capabilities.
 */
#include "RecordingDirect3D.h"

// Takes over the caller's reference: there is no AddRef here, yet the destructor releases it.
CRecordingDirect3D::CRecordingDirect3D(IDirect3D9* direct3D) : m_Direct3D(direct3D) {}

CRecordingDirect3D::~CRecordingDirect3D()
{
    // The device wrappers go first, while the Direct3D object that made their real devices is
    // still referenced here.
    m_Devices.clear();
    m_Direct3D->Release();
}

unsigned CRecordingDirect3D::Count(const std::string& kind) const
{
    unsigned calls = 0;
    // Keys sort by kind, then argument, so {kind, 0} is the lowest possible key of a kind and its
    // entries lie side by side. Two calls with argument 21 and one with 22 add up to 3.
    for (auto entry = m_Calls.lower_bound({kind, 0}); entry != m_Calls.end() && entry->first.first == kind; ++entry)
        calls += entry->second;
    return calls;
}

void CRecordingDirect3D::FailCalls(const std::string& kind, HRESULT result, uint64_t argument)
{
    // A success code lifts only the plan stored under this same argument; a plan for kAnyArgument
    // stays in force when a single argument is cleared, and the reverse.
    if (SUCCEEDED(result))
        m_Failures.erase({kind, argument});
    else
        m_Failures[{kind, argument}] = result;
}

void CRecordingDirect3D::FailNext(const std::string& kind, std::vector<HRESULT> results)
{
    // Replaces whatever was still queued for this kind; an empty list therefore cancels the queue.
    m_NextResults[kind].assign(results.begin(), results.end());
}

void CRecordingDirect3D::AnswerCalls(const std::string& kind, HRESULT result, uint64_t argument)
{
    m_Answers[{kind, argument}] = result;
}

// Decides a call's outcome in a fixed order: fixed answer, then queued result, then standing
// failure, then S_OK, which means "ask the real object". The call is counted whichever applies.
HRESULT CRecordingDirect3D::Record(const char* kind, uint64_t argument, bool* answered)
{
    ++m_Calls[{kind, argument}];
    // The exact argument is tried before kAnyArgument, so a specific plan overrides the general
    // one.
    for (uint64_t key : {argument, kAnyArgument})
    {
        const auto answer = m_Answers.find({kind, key});
        // Answers count only for callers that pass the flag. It is needed because an answer may be
        // S_OK, which would otherwise look like "nothing planned" and be forwarded.
        if (answered && answer != m_Answers.end())
        {
            *answered = true;
            return answer->second;
        }
    }
    auto next = m_NextResults.find(kind);
    // Each call uses up one queued result, whatever its argument. A queued success also hides a
    // standing failure: with D3DERR_DEVICELOST and S_OK queued, the first call fails, the second
    // is forwarded, and the third falls back to m_Failures.
    if (next != m_NextResults.end() && !next->second.empty())
    {
        const HRESULT result = next->second.front();
        next->second.pop_front();
        return result;
    }
    for (uint64_t key : {argument, kAnyArgument})
    {
        const auto failure = m_Failures.find({kind, key});
        if (failure != m_Failures.end())
            return failure->second;
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CRecordingDirect3D::QueryInterface(REFIID iid, void** object)
{
    // Hands out this object, not the real one, so that calls through the new pointer are still
    // recorded. Other interfaces are refused rather than passed on, as their pointers would bypass
    // the recording.
    if (iid == IID_IUnknown || iid == IID_IDirect3D9)
    {
        *object = static_cast<IDirect3D9*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE CRecordingDirect3D::AddRef()
{
    // The added 1 stands for the test's own reference, which m_References leaves out.
    return static_cast<ULONG>(++m_References + 1);
}

ULONG STDMETHODCALLTYPE CRecordingDirect3D::Release()
{
    // Only counts; reaching zero destroys nothing.
    return static_cast<ULONG>(--m_References + 1);
}

HRESULT STDMETHODCALLTYPE CRecordingDirect3D::RegisterSoftwareDevice(void* initializeFunction)
{
    // __func__ is the bare method name, without the class, so that is the kind a test must pass to
    // Count or FailCalls.
    const HRESULT planned = Record(__func__);
    return FAILED(planned) ? planned : m_Direct3D->RegisterSoftwareDevice(initializeFunction);
}

UINT STDMETHODCALLTYPE CRecordingDirect3D::GetAdapterCount()
{
    Record(__func__);
    // A count of zero or more replaces the real one, so 0 can simulate a machine without adapters;
    // a negative value asks the real object. Record's result is ignored because this method has no
    // HRESULT to fail with.
    return m_AdapterCount >= 0 ? static_cast<UINT>(m_AdapterCount) : m_Direct3D->GetAdapterCount();
}

HRESULT STDMETHODCALLTYPE CRecordingDirect3D::GetAdapterIdentifier(UINT adapter, DWORD flags,
                                                                   D3DADAPTER_IDENTIFIER9* identifier)
{
    const HRESULT planned = Record(__func__, adapter);
    return FAILED(planned) ? planned : m_Direct3D->GetAdapterIdentifier(adapter, flags, identifier);
}

UINT STDMETHODCALLTYPE CRecordingDirect3D::GetAdapterModeCount(UINT adapter, D3DFORMAT format)
{
    Record(__func__, format);
    return m_Direct3D->GetAdapterModeCount(adapter, format);
}

HRESULT STDMETHODCALLTYPE CRecordingDirect3D::EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode,
                                                               D3DDISPLAYMODE* displayMode)
{
    // Counted by format; neither the adapter nor the mode index can be told apart in the counts.
    const HRESULT planned = Record(__func__, format);
    return FAILED(planned) ? planned : m_Direct3D->EnumAdapterModes(adapter, format, mode, displayMode);
}

HRESULT STDMETHODCALLTYPE CRecordingDirect3D::GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode)
{
    const HRESULT planned = Record(__func__, adapter);
    return FAILED(planned) ? planned : m_Direct3D->GetAdapterDisplayMode(adapter, mode);
}

HRESULT STDMETHODCALLTYPE CRecordingDirect3D::CheckDeviceType(UINT adapter, D3DDEVTYPE type,
                                                              D3DFORMAT displayFormat, D3DFORMAT backBufferFormat,
                                                              BOOL windowed)
{
    const HRESULT planned = Record(__func__, displayFormat);
    return FAILED(planned) ? planned
                           : m_Direct3D->CheckDeviceType(adapter, type, displayFormat, backBufferFormat, windowed);
}

HRESULT STDMETHODCALLTYPE CRecordingDirect3D::CheckDeviceFormat(UINT adapter, D3DDEVTYPE type,
                                                                D3DFORMAT adapterFormat, DWORD usage,
                                                                D3DRESOURCETYPE resourceType,
                                                                D3DFORMAT checkFormat)
{
    bool answered = false;
    // A planned answer, even a success, is returned without asking the real object, so a test can
    // claim support for a format the machine lacks.
    const HRESULT planned = Record(__func__, checkFormat, &answered);
    return FAILED(planned) || answered ? planned
                           : m_Direct3D->CheckDeviceFormat(adapter, type, adapterFormat, usage, resourceType,
                                                           checkFormat);
}

HRESULT STDMETHODCALLTYPE CRecordingDirect3D::CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type,
                                                                         D3DFORMAT surfaceFormat, BOOL windowed,
                                                                         D3DMULTISAMPLE_TYPE multiSampleType,
                                                                         DWORD* qualityLevels)
{
    const HRESULT planned = Record(__func__, multiSampleType);
    return FAILED(planned) ? planned
                           : m_Direct3D->CheckDeviceMultiSampleType(adapter, type, surfaceFormat, windowed,
                                                                    multiSampleType, qualityLevels);
}

HRESULT STDMETHODCALLTYPE CRecordingDirect3D::CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type,
                                                                     D3DFORMAT adapterFormat,
                                                                     D3DFORMAT renderTargetFormat,
                                                                     D3DFORMAT depthStencilFormat)
{
    bool answered = false;
    const HRESULT planned = Record(__func__, depthStencilFormat, &answered);
    return FAILED(planned) || answered ? planned
                           : m_Direct3D->CheckDepthStencilMatch(adapter, type, adapterFormat, renderTargetFormat,
                                                                depthStencilFormat);
}

HRESULT STDMETHODCALLTYPE CRecordingDirect3D::CheckDeviceFormatConversion(UINT adapter, D3DDEVTYPE type,
                                                                          D3DFORMAT sourceFormat,
                                                                          D3DFORMAT targetFormat)
{
    const HRESULT planned = Record(__func__, sourceFormat);
    return FAILED(planned) ? planned
                           : m_Direct3D->CheckDeviceFormatConversion(adapter, type, sourceFormat, targetFormat);
}

HRESULT STDMETHODCALLTYPE CRecordingDirect3D::GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps)
{
    const HRESULT planned = Record(__func__, adapter);
    const HRESULT result = FAILED(planned) ? planned : m_Direct3D->GetDeviceCaps(adapter, type, caps);
    // Edits only what the real call filled in; after a failure the caller's structure is left
    // alone.
    if (SUCCEEDED(result) && m_EditCaps)
        m_EditCaps(*caps);
    return result;
}

HMONITOR STDMETHODCALLTYPE CRecordingDirect3D::GetAdapterMonitor(UINT adapter)
{
    Record(__func__, adapter);
    return m_Direct3D->GetAdapterMonitor(adapter);
}

// Asks the real object directly, so this internal query is not counted and uses up no queued
// result. The same edit is applied, so a test that changes NumberOfAdaptersInGroup also changes
// how many parameter sets CreateDevice reads. A count of 0 is taken as 1.
size_t CRecordingDirect3D::GroupSize(UINT adapter, D3DDEVTYPE type)
{
    D3DCAPS9 caps = {};
    m_Direct3D->GetDeviceCaps(adapter, type, &caps);
    if (m_EditCaps)
        m_EditCaps(caps);
    return caps.NumberOfAdaptersInGroup ? caps.NumberOfAdaptersInGroup : 1;
}

HRESULT STDMETHODCALLTYPE CRecordingDirect3D::CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow,
                                                           DWORD behavior, D3DPRESENT_PARAMETERS* parameters,
                                                           IDirect3DDevice9** device)
{
    CDeviceRequest request = {adapter, type, behavior, {}, S_OK};
    const size_t count = (behavior & D3DCREATE_ADAPTERGROUP_DEVICE) ? GroupSize(adapter, type) : 1;
    // Copied before the real call, which may write back into the parameters, so the log shows what
    // was requested. For an adapter group the caller must pass an array with one element per
    // adapter: a group of 2 reads two.
    request.parameters.assign(parameters, parameters + count);

    HRESULT result = Record(__func__, adapter);
    IDirect3DDevice9* real = nullptr;
    if (SUCCEEDED(result))
        result = m_Direct3D->CreateDevice(adapter, type, focusWindow, behavior, parameters, &real);
    request.result = result;
    // Failed requests are logged too, with their result, and the hook runs before the caller's
    // device pointer is set.
    m_DeviceRequests.push_back(request);
    if (m_OnCreate)
        m_OnCreate(request);
    if (FAILED(result))
    {
        *device = nullptr;
        return result;
    }
    m_Devices.emplace_back(new CRecordingDevice(real));
    // The wrapper holds its own reference, so the one from creation is dropped, leaving the
    // wrapper to decide the real device's lifetime.
    real->Release();
    // A copy: changing this object's m_EditCaps later does not affect devices already made.
    m_Devices.back()->m_EditCaps = m_EditCaps;
    *device = m_Devices.back().get();
    return result;
}
