/*
 * Passes Direct3D 9 device calls on to a real device while counting them, noting their order and
 * letting a test plan failures. The device methods file each call through Record, draws through
 * RecordDraw; a failing result from there is returned and the real device is not called. While
 * m_Capture is set, the methods that check it first store a closure with its own copy of
 * pointed-to data, for a later replay. Buffers can be wrapped so that their locks are seen too.
 * initguid.h has to stay ahead of the Direct3D declarations, or the interface ids are only
 * declared.
 */
#include <initguid.h> // defines IID_IDirect3DDevice9 here

#include "RecordingDevice.h"

namespace
{
// A vertex or index buffer whose Lock goes through the recording device first.
template <class TInterface, class TDesc> class CWrappedBuffer final : public TInterface
{
public:
    // Takes over the reference that the creation call returned, without an AddRef, so the wrapper
    // holds one reference to the real buffer all its life. The recorder is a plain pointer and
    // must still exist whenever Lock is called.
    CWrappedBuffer(TInterface* buffer, CRecordingDevice* recorder) : m_Buffer(buffer), m_Recorder(recorder) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        return m_Buffer->QueryInterface(iid, object);
    }
    // Counts the wrapper's own references only; the real buffer's count stays as it was. The
    // counter is a plain integer, so a wrapper belongs to one thread at a time.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_References; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        // Kept in a local because the member is gone once the wrapper has deleted itself.
        const ULONG left = --m_References;
        if (left == 0)
        {
            // The wrapper's single reference to the real buffer is given back exactly once, when
            // the last user lets go.
            m_Buffer->Release();
            delete this;
        }
        return left;
    }
    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** device) override { return m_Buffer->GetDevice(device); }
    HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID guid, const void* data, DWORD size, DWORD flags) override
    {
        return m_Buffer->SetPrivateData(guid, data, size, flags);
    }
    HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID guid, void* data, DWORD* size) override
    {
        return m_Buffer->GetPrivateData(guid, data, size);
    }
    HRESULT STDMETHODCALLTYPE FreePrivateData(REFGUID guid) override { return m_Buffer->FreePrivateData(guid); }
    DWORD STDMETHODCALLTYPE SetPriority(DWORD priority) override { return m_Buffer->SetPriority(priority); }
    DWORD STDMETHODCALLTYPE GetPriority() override { return m_Buffer->GetPriority(); }
    void STDMETHODCALLTYPE PreLoad() override { m_Buffer->PreLoad(); }
    D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override { return m_Buffer->GetType(); }
    HRESULT STDMETHODCALLTYPE Lock(UINT offset, UINT size, void** data, DWORD flags) override
    {
        // The size goes to the recorder as the caller passed it, so a lock of the whole buffer
        // written as size 0 arrives as 0. On a planned failure the buffer is not locked and the
        // data pointer is not written, so the caller owes no Unlock.
        const HRESULT planned = m_Recorder->RecordLock(size);
        return FAILED(planned) ? planned : m_Buffer->Lock(offset, size, data, flags);
    }
    HRESULT STDMETHODCALLTYPE Unlock() override { return m_Buffer->Unlock(); }
    HRESULT STDMETHODCALLTYPE GetDesc(TDesc* desc) override { return m_Buffer->GetDesc(desc); }

private:
    TInterface* m_Buffer; // one reference
    CRecordingDevice* m_Recorder;
    // Starts at 1 for the caller of the creation method, who then owns the wrapper as it would
    // have owned the buffer.
    ULONG m_References = 1;
};

// What a kept call points to, copied (count items; none for a null pointer).
template <class T> std::vector<T> Copied(const T* data, size_t count)
{
    // The null test comes first, so a null pointer with a count above 0 gives an empty vector and
    // nothing is read.
    return data ? std::vector<T>(data, data + count) : std::vector<T>();
}

std::vector<uint8_t> CopiedBytes(const void* data, size_t size)
{
    return Copied(static_cast<const uint8_t*>(data), size);
}

// The vertices (or indices) a draw of count primitives of the type reads.
size_t VerticesOf(D3DPRIMITIVETYPE type, UINT count)
{
    // Two triangles read 6 vertices as a list but 4 as a strip or fan; three lines read 6 as a
    // list and 4 as a strip. The default covers point lists, with one vertex per primitive.
    switch (type)
    {
    case D3DPT_LINELIST: return 2 * size_t(count);
    case D3DPT_LINESTRIP: return size_t(count) + 1;
    case D3DPT_TRIANGLELIST: return 3 * size_t(count);
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: return size_t(count) + 2;
    default: return count;
    }
}

template <class T> const T* DataOf(const std::vector<T>& values)
{
    // Turns an empty copy back into a null pointer, so that a call made with null is replayed with
    // null. data() of an empty vector need not be null.
    return values.empty() ? nullptr : values.data();
}

template <class TInterface, class TDesc>
HRESULT Wrap(HRESULT created, bool wrap, TInterface** buffer, CRecordingDevice* recorder)
{
    // The output pointer is read only after success, as it need not hold a buffer otherwise. The
    // caller's pointer is then replaced by the wrapper, which now owns the buffer's reference.
    if (SUCCEEDED(created) && wrap)
        *buffer = new CWrappedBuffer<TInterface, TDesc>(*buffer, recorder);
    return created;
}
} // namespace

CRecordingDevice::CRecordingDevice(IDirect3DDevice9* device) : m_Device(device)
{
    // The recorder's own reference keeps the real device alive even when the test lets go of it
    // first; the destructor gives it back.
    m_Device->AddRef();
}

CRecordingDevice::~CRecordingDevice()
{
    m_Device->Release();
}

unsigned CRecordingDevice::Count(const std::string& kind) const
{
    unsigned calls = 0;
    // The map is sorted by kind and then by argument, so the entries of one kind lie side by side
    // and start at argument 0 or above. With SetTexture called three times for stage 0 and twice
    // for stage 1, the loop adds 3 and 2 and stops at the next kind.
    for (auto entry = m_Calls.lower_bound({kind, 0}); entry != m_Calls.end() && entry->first.first == kind;
         ++entry)
        calls += entry->second;
    return calls;
}

unsigned CRecordingDevice::Count(const std::string& kind, uint64_t argument) const
{
    // Uses find and not the index operator, so asking about a call that was not made adds no entry
    // to the map.
    const auto entry = m_Calls.find({kind, argument});
    return entry == m_Calls.end() ? 0 : entry->second;
}

void CRecordingDevice::FailCalls(const std::string& kind, HRESULT result)
{
    // A success code withdraws the plan. Stored results are therefore failures throughout, and a
    // plan stays in force for later calls until it is withdrawn.
    if (SUCCEEDED(result))
        m_Failures.erase(kind);
    else
        m_Failures[kind] = result;
}

void CRecordingDevice::FailCalls(const std::string& kind, uint64_t argument, HRESULT result)
{
    // Passing success here only removes the plan for this argument. It does not exempt the
    // argument from a failure planned for the whole kind, which Record still finds afterwards.
    if (SUCCEEDED(result))
        m_ArgumentFailures.erase({kind, argument});
    else
        m_ArgumentFailures[{kind, argument}] = result;
}

void CRecordingDevice::Keep(DeviceCall&& call)
{
    // Dereferences m_Capture without a test, so callers check it first. The call is moved in
    // because it may own copied arrays. Replaying through the recorder itself while m_Capture
    // still points to the same list would append to the list being played.
    m_Capture->push_back(std::move(call));
}

HRESULT CRecordingDevice::Record(const char* kind, uint64_t argument)
{
    // With counting off, planned failures are off as well: the call goes straight to the real
    // device and leaves no trace in the counts or the order.
    if (!m_Counting)
        return S_OK;
    // Counted before the plans are looked up, so a call that is made to fail still shows in the
    // counts and in the order.
    ++m_Calls[{kind, argument}];
    m_Order.emplace_back(kind, argument);
    const auto argumentFailure = m_ArgumentFailures.find({kind, argument});
    // The plan for one argument wins over the plan for the kind. With E_FAIL planned for
    // CreateTexture and E_OUTOFMEMORY for CreateTexture with 256, a texture 256 wide gets
    // E_OUTOFMEMORY and the others get E_FAIL.
    if (argumentFailure != m_ArgumentFailures.end())
        return argumentFailure->second;
    const auto failure = m_Failures.find(kind);
    return failure == m_Failures.end() ? S_OK : failure->second;
}

HRESULT CRecordingDevice::RecordDraw(const char* kind, D3DPRIMITIVETYPE type, UINT primitives)
{
    // The hook gets the real device, so what it calls there is neither counted nor kept. It runs
    // before the draw reaches the device, also when counting is off and when the draw is planned
    // to fail.
    if (m_BeforeDraw)
        m_BeforeDraw(m_Device, kind, primitives);
    // Filed under the primitive type, not the number of primitives: lists and strips can be
    // counted apart, large and small draws cannot.
    return Record(kind, type);
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::QueryInterface(REFIID iid, void** object)
{
    // Both ids lead to the recorder and not to the real device; handing out the real one would let
    // later calls pass by unrecorded. Other interfaces are refused with a null output.
    if (iid == IID_IUnknown || iid == IID_IDirect3DDevice9)
    {
        *object = static_cast<IDirect3DDevice9*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE CRecordingDevice::AddRef()
{
    // Touches the recorder's count only, not the real device's. The result is one more than
    // m_References.
    return static_cast<ULONG>(++m_References + 1);
}

ULONG STDMETHODCALLTYPE CRecordingDevice::Release()
{
    // Never deletes the recorder, whatever the count: whoever created it destroys it. When the
    // decrement brings m_References to 0, the caller still sees 1.
    return static_cast<ULONG>(--m_References + 1);
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::GetDeviceCaps(D3DCAPS9* caps)
{
    // __func__ is the bare method name, here "GetDeviceCaps", and that is the kind a test passes
    // to Count and FailCalls. Renaming a kind would silently detach those tests.
    const HRESULT planned = Record(__func__);
    const HRESULT result = FAILED(planned) ? planned : m_Device->GetDeviceCaps(caps);
    // The edit is made only on caps that the device has really filled in. It changes the caller's
    // copy, so a test can pretend to have a weaker or stronger card while the real device stays
    // the same.
    if (SUCCEEDED(result) && m_EditCaps)
        m_EditCaps(*caps);
    return result;
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::TestCooperativeLevel()
{
    // Planning D3DERR_DEVICELOST or D3DERR_DEVICENOTRESET here shows the caller a lost device
    // while the real one goes on working.
    const HRESULT planned = Record(__func__);
    return FAILED(planned) ? planned : m_Device->TestCooperativeLevel();
}

UINT STDMETHODCALLTYPE CRecordingDevice::GetAvailableTextureMem()
{
    // The return value is a size and not an HRESULT, so the result of Record is dropped: a failure
    // planned for this kind has no effect beyond the count.
    Record(__func__);
    return m_Device->GetAvailableTextureMem();
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::EvictManagedResources()
{
    const HRESULT planned = Record(__func__);
    return FAILED(planned) ? planned : m_Device->EvictManagedResources();
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::GetDirect3D(IDirect3D9** direct3D)
{
    const HRESULT planned = Record(__func__);
    // Hands out the real IDirect3D9 object, whose own methods do not pass through the recorder.
    return FAILED(planned) ? planned : m_Device->GetDirect3D(direct3D);
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode)
{
    const HRESULT planned = Record(__func__, swapChain);
    return FAILED(planned) ? planned : m_Device->GetDisplayMode(swapChain, mode);
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* parameters)
{
    const HRESULT planned = Record(__func__);
    return FAILED(planned) ? planned : m_Device->GetCreationParameters(parameters);
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::SetCursorProperties(UINT xHotSpot, UINT yHotSpot,
                                                                IDirect3DSurface9* cursorBitmap)
{
    // Only the horizontal hot spot is in the key; the vertical one and the bitmap cannot be told
    // apart in the counts.
    const HRESULT planned = Record(__func__, xHotSpot);
    return FAILED(planned) ? planned : m_Device->SetCursorProperties(xHotSpot, yHotSpot, cursorBitmap);
}

void STDMETHODCALLTYPE CRecordingDevice::SetCursorPosition(int x, int y, DWORD flags)
{
    // A negative x is converted to a large unsigned key, -1 to the highest 64-bit value. An int
    // passed to Count is converted in the same way, so lookups still match.
    Record(__func__, x);
    m_Device->SetCursorPosition(x, y, flags);
}

BOOL STDMETHODCALLTYPE CRecordingDevice::ShowCursor(BOOL show)
{
    // TRUE is filed as 1 and FALSE as 0, so showing and hiding are counted apart. The returned
    // value is the real device's, whatever failure is planned.
    Record(__func__, show);
    return m_Device->ShowCursor(show);
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::CreateAdditionalSwapChain(
    D3DPRESENT_PARAMETERS* presentationParameters, IDirect3DSwapChain9** swapChain)
{
    const HRESULT planned = Record(__func__);
    // The swap chain comes back unwrapped, so a Present made on it directly is not seen here; only
    // the device's own Present is.
    return FAILED(planned) ? planned : m_Device->CreateAdditionalSwapChain(presentationParameters, swapChain);
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::GetSwapChain(UINT index, IDirect3DSwapChain9** swapChain)
{
    const HRESULT planned = Record(__func__, index);
    return FAILED(planned) ? planned : m_Device->GetSwapChain(index, swapChain);
}

UINT STDMETHODCALLTYPE CRecordingDevice::GetNumberOfSwapChains()
{
    Record(__func__);
    return m_Device->GetNumberOfSwapChains();
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::Reset(D3DPRESENT_PARAMETERS* presentationParameters)
{
    // A planned failure leaves the real device as it was, without a reset. Counts, order and plans
    // are not cleared here, so they run on across a reset.
    const HRESULT planned = Record(__func__);
    return FAILED(planned) ? planned : m_Device->Reset(presentationParameters);
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::Present(const RECT* srcRect, const RECT* dstRect,
                                                    HWND dstWindowOverride, const RGNDATA* dirtyRegion)
{
    // With a failure planned the frame is not shown, and the caller sees the chosen code, for
    // example D3DERR_DEVICELOST, at the moment when a real loss would be reported.
    const HRESULT planned = Record(__func__);
    return FAILED(planned) ? planned : m_Device->Present(srcRect, dstRect, dstWindowOverride, dirtyRegion);
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type,
                                                          IDirect3DSurface9** backBuffer)
{
    // The key is the swap chain and not the index of the back buffer, so requests for different
    // buffers of one chain fall together.
    const HRESULT planned = Record(__func__, swapChain);
    return FAILED(planned) ? planned : m_Device->GetBackBuffer(swapChain, index, type, backBuffer);
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::GetRasterStatus(UINT swapChain, D3DRASTER_STATUS* rasterStatus)
{
    const HRESULT planned = Record(__func__, swapChain);
    return FAILED(planned) ? planned : m_Device->GetRasterStatus(swapChain, rasterStatus);
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::SetDialogBoxMode(BOOL enableDialogs)
{
    const HRESULT planned = Record(__func__, enableDialogs);
    return FAILED(planned) ? planned : m_Device->SetDialogBoxMode(enableDialogs);
}

void STDMETHODCALLTYPE CRecordingDevice::SetGammaRamp(UINT swapchainIdx, DWORD flags,
                                                      const D3DGAMMARAMP* ramp)
{
    // A method without a return value cannot report a planned failure, so the ramp is set on the
    // real device in any case.
    Record(__func__, swapchainIdx);
    m_Device->SetGammaRamp(swapchainIdx, flags, ramp);
}

void STDMETHODCALLTYPE CRecordingDevice::GetGammaRamp(UINT swapChain, D3DGAMMARAMP* ramp)
{
    Record(__func__, swapChain);
    m_Device->GetGammaRamp(swapChain, ramp);
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage,
                                                          D3DFORMAT format, D3DPOOL pool,
                                                          IDirect3DTexture9** texture, HANDLE* sharedHandle)
{
    // The key is the width alone: 256 x 256 and 256 x 64 share an entry. A test can therefore make
    // textures of one width fail and let the others through. On a planned failure the caller's
    // texture pointer is left unwritten.
    const HRESULT planned = Record(__func__, width);
    return FAILED(planned)
               ? planned
               : m_Device->CreateTexture(width, height, levels, usage, format, pool, texture, sharedHandle);
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::CreateVolumeTexture(UINT width, UINT height, UINT depth,
                                                                UINT levels, DWORD usage, D3DFORMAT format,
                                                                D3DPOOL pool,
                                                                IDirect3DVolumeTexture9** volumeTexture,
                                                                HANDLE* sharedHandle)
{
    // Filed under the width, like CreateTexture, but under its own kind: a failure planned for
    // "CreateTexture" does not touch volume textures.
    const HRESULT planned = Record(__func__, width);
    return FAILED(planned) ? planned
                           : m_Device->CreateVolumeTexture(width, height, depth, levels, usage, format, pool,
                                                           volumeTexture, sharedHandle);
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::CreateCubeTexture(UINT edgeLength, UINT levels, DWORD usage,
                                                              D3DFORMAT format, D3DPOOL pool,
                                                              IDirect3DCubeTexture9** cubeTexture,
                                                              HANDLE* sharedHandle)
{
    // A cube face is square, so the edge length takes the place that the width has for the other
    // textures.
    const HRESULT planned = Record(__func__, edgeLength);
    return FAILED(planned) ? planned
                           : m_Device->CreateCubeTexture(edgeLength, levels, usage, format, pool, cubeTexture,
                                                         sharedHandle);
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf,
                                                               D3DPOOL pool,
                                                               IDirect3DVertexBuffer9** vertexBuffer,
                                                               HANDLE* sharedHandle)
{
    // The key is the length in bytes. A planned failure returns before Wrap is reached, so there
    // is no wrapper and the output is untouched.
    const HRESULT planned = Record(__func__, length);
    // The real buffer is created while the arguments are evaluated, so Wrap finds the finished
    // result and the filled pointer. The caller gets either the real buffer or the wrapper,
    // depending on m_WrapBuffers at this moment; changing the flag later does not alter buffers
    // already handed out.
    return FAILED(planned) ? planned
                           : Wrap<IDirect3DVertexBuffer9, D3DVERTEXBUFFER_DESC>(
                                 m_Device->CreateVertexBuffer(length, usage, fvf, pool, vertexBuffer, sharedHandle),
                                 m_WrapBuffers, vertexBuffer, this);
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format,
                                                              D3DPOOL pool,
                                                              IDirect3DIndexBuffer9** indexBuffer,
                                                              HANDLE* sharedHandle)
{
    // Same scheme as for vertex buffers. The two kinds are separate, so buffers of equal length do
    // not mix in the counts.
    const HRESULT planned = Record(__func__, length);
    return FAILED(planned) ? planned
                           : Wrap<IDirect3DIndexBuffer9, D3DINDEXBUFFER_DESC>(
                                 m_Device->CreateIndexBuffer(length, usage, format, pool, indexBuffer, sharedHandle),
                                 m_WrapBuffers, indexBuffer, this);
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::CreateRenderTarget(UINT width, UINT height, D3DFORMAT format,
                                                               D3DMULTISAMPLE_TYPE multiSample,
                                                               DWORD multisampleQuality, BOOL lockable,
                                                               IDirect3DSurface9** surface,
                                                               HANDLE* sharedHandle)
{
    // Filed under the width; format and multisampling are not in the key, so a plan for one width
    // fails plain and multisampled targets alike.
    const HRESULT planned = Record(__func__, width);
    return FAILED(planned)
               ? planned
               : m_Device->CreateRenderTarget(width, height, format, multiSample, multisampleQuality,
                                              lockable, surface, sharedHandle);
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::CreateDepthStencilSurface(
    UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample, DWORD multisampleQuality,
    BOOL discard, IDirect3DSurface9** surface, HANDLE* sharedHandle)
{
    // Has its own kind, so a test can let the colour target of some size be created and make the
    // depth buffer of the same width fail.
    const HRESULT planned = Record(__func__, width);
    return FAILED(planned)
               ? planned
               : m_Device->CreateDepthStencilSurface(width, height, format, multiSample, multisampleQuality,
                                                     discard, surface, sharedHandle);
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::UpdateSurface(IDirect3DSurface9* srcSurface, const RECT* srcRect,
                                                          IDirect3DSurface9* dstSurface,
                                                          const POINT* dstPoint)
{
    // No argument is recorded, so a plan for this kind fails all surface updates at once.
    const HRESULT planned = Record(__func__);
    return FAILED(planned) ? planned : m_Device->UpdateSurface(srcSurface, srcRect, dstSurface, dstPoint);
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::UpdateTexture(IDirect3DBaseTexture9* sourceTexture,
                                                          IDirect3DBaseTexture9* destinationTexture)
{
    const HRESULT planned = Record(__func__);
    return FAILED(planned) ? planned : m_Device->UpdateTexture(sourceTexture, destinationTexture);
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::GetRenderTargetData(IDirect3DSurface9* renderTarget,
                                                                IDirect3DSurface9* destSurface)
{
    // A planned failure leaves the destination surface as it was, so the caller must not read a
    // picture from it without checking the result.
    const HRESULT planned = Record(__func__);
    return FAILED(planned) ? planned : m_Device->GetRenderTargetData(renderTarget, destSurface);
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::GetFrontBufferData(UINT swapChain, IDirect3DSurface9* destSurface)
{
    const HRESULT planned = Record(__func__, swapChain);
    return FAILED(planned) ? planned : m_Device->GetFrontBufferData(swapChain, destSurface);
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::StretchRect(IDirect3DSurface9* srcSurface, const RECT* srcRect,
                                                        IDirect3DSurface9* dstSurface, const RECT* dstRect,
                                                        D3DTEXTUREFILTERTYPE filter)
{
    // Neither the rectangles nor the filter are in the key; the count tells how many copies were
    // made, not which.
    const HRESULT planned = Record(__func__);
    return FAILED(planned) ? planned
                           : m_Device->StretchRect(srcSurface, srcRect, dstSurface, dstRect, filter);
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::ColorFill(IDirect3DSurface9* surface, const RECT* rect,
                                                      D3DCOLOR color)
{
    const HRESULT planned = Record(__func__);
    return FAILED(planned) ? planned : m_Device->ColorFill(surface, rect, color);
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::CreateOffscreenPlainSurface(UINT width, UINT height,
                                                                        D3DFORMAT format, D3DPOOL pool,
                                                                        IDirect3DSurface9** surface,
                                                                        HANDLE* sharedHandle)
{
    // Filed under the width like the other creation calls, with a kind of its own.
    const HRESULT planned = Record(__func__, width);
    return FAILED(planned)
               ? planned
               : m_Device->CreateOffscreenPlainSurface(width, height, format, pool, surface, sharedHandle);
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::SetRenderTarget(DWORD renderTargetIndex,
                                                            IDirect3DSurface9* renderTarget)
{
    // Kept before Record is asked, so the capture also holds calls that are planned to fail, and
    // holds them when counting is off. The surface is kept as a plain pointer without a reference
    // and must still exist at the replay. Setting target 0 also resets the viewport in Direct3D 9,
    // so a replay depends on the kept order of this call and SetViewport.
    if (m_Capture)
        Keep([=](IDirect3DDevice9* device) { device->SetRenderTarget(renderTargetIndex, renderTarget); });
    const HRESULT planned = Record(__func__, renderTargetIndex);
    return FAILED(planned) ? planned : m_Device->SetRenderTarget(renderTargetIndex, renderTarget);
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::GetRenderTarget(DWORD renderTargetIndex,
                                                            IDirect3DSurface9** renderTarget)
{
    const HRESULT planned = Record(__func__, renderTargetIndex);
    return FAILED(planned) ? planned : m_Device->GetRenderTarget(renderTargetIndex, renderTarget);
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::SetDepthStencilSurface(IDirect3DSurface9* newZStencil)
{
    // A null surface, which takes the depth buffer away, is kept as null and replayed as such. Any
    // other surface has to outlive the capture.
    if (m_Capture)
        Keep([=](IDirect3DDevice9* device) { device->SetDepthStencilSurface(newZStencil); });
    const HRESULT planned = Record(__func__);
    return FAILED(planned) ? planned : m_Device->SetDepthStencilSurface(newZStencil);
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::GetDepthStencilSurface(IDirect3DSurface9** zStencilSurface)
{
    const HRESULT planned = Record(__func__);
    return FAILED(planned) ? planned : m_Device->GetDepthStencilSurface(zStencilSurface);
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::BeginScene()
{
    // The closure needs nothing but the device it is given. A capture that includes this call
    // brings its own scene, so it has to be replayed outside an open one.
    if (m_Capture)
        Keep([](IDirect3DDevice9* device) { device->BeginScene(); });
    const HRESULT planned = Record(__func__);
    return FAILED(planned) ? planned : m_Device->BeginScene();
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::EndScene()
{
    // Kept like BeginScene, so that a capture of a whole frame has both ends of the scene.
    if (m_Capture)
        Keep([](IDirect3DDevice9* device) { device->EndScene(); });
    const HRESULT planned = Record(__func__);
    return FAILED(planned) ? planned : m_Device->EndScene();
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::Clear(DWORD rectCount, const D3DRECT* rects, DWORD flags,
                                                  D3DCOLOR color, float z, DWORD stencil)
{
    // The rectangles are copied because the caller's array may be gone by the time of the replay.
    // With no rectangles, DataOf yields null again, which together with the count 0 clears the
    // whole viewport.
    if (m_Capture)
        Keep([=, r = Copied(rects, rectCount)](IDirect3DDevice9* device) {
            device->Clear(rectCount, DataOf(r), flags, color, z, stencil);
        });
    // The key is the number of rectangles, so clears of the whole viewport are found under 0. The
    // flags are not in it: colour and depth clears count together.
    const HRESULT planned = Record(__func__, rectCount);
    return FAILED(planned) ? planned : m_Device->Clear(rectCount, rects, flags, color, z, stencil);
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix)
{
    // The matrix is copied by value, as callers often build it in a local or reuse it for the next
    // object; keeping the pointer would replay the last contents for all of them.
    if (m_Capture)
        Keep([state, m = Copied(matrix, 1)](IDirect3DDevice9* device) { device->SetTransform(state, DataOf(m)); });
    // Filed under the transform, for example D3DTS_WORLD, so changes of world, view and projection
    // can be counted or made to fail apart.
    const HRESULT planned = Record(__func__, state);
    return FAILED(planned) ? planned : m_Device->SetTransform(state, matrix);
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix)
{
    const HRESULT planned = Record(__func__, state);
    return FAILED(planned) ? planned : m_Device->GetTransform(state, matrix);
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::MultiplyTransform(D3DTRANSFORMSTATETYPE state,
                                                              const D3DMATRIX* matrix)
{
    // Shares its argument with SetTransform but not its kind, so a count of "SetTransform" does
    // not include multiplications.
    const HRESULT planned = Record(__func__, state);
    return FAILED(planned) ? planned : m_Device->MultiplyTransform(state, matrix);
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::SetViewport(const D3DVIEWPORT9* viewport)
{
    // A single structure is handled as an array of length 1, so one helper serves structures and
    // arrays alike and null stays null.
    if (m_Capture)
        Keep([v = Copied(viewport, 1)](IDirect3DDevice9* device) { device->SetViewport(DataOf(v)); });
    const HRESULT planned = Record(__func__);
    return FAILED(planned) ? planned : m_Device->SetViewport(viewport);
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::GetViewport(D3DVIEWPORT9* viewport)
{
    const HRESULT planned = Record(__func__);
    return FAILED(planned) ? planned : m_Device->GetViewport(viewport);
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::SetMaterial(const D3DMATERIAL9* material)
{
    // Copied for the same reason as a matrix: the caller may change the material before the
    // capture is played.
    if (m_Capture)
        Keep([m = Copied(material, 1)](IDirect3DDevice9* device) { device->SetMaterial(DataOf(m)); });
    const HRESULT planned = Record(__func__);
    return FAILED(planned) ? planned : m_Device->SetMaterial(material);
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::GetMaterial(D3DMATERIAL9* material)
{
    const HRESULT planned = Record(__func__);
    return FAILED(planned) ? planned : m_Device->GetMaterial(material);
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::SetLight(DWORD index, const D3DLIGHT9* light)
{
    // The light's description is copied while the index is kept as a number. Whether the light is
    // on is a state of its own, kept by LightEnable.
    if (m_Capture)
        Keep([index, l = Copied(light, 1)](IDirect3DDevice9* device) { device->SetLight(index, DataOf(l)); });
    const HRESULT planned = Record(__func__, index);
    return FAILED(planned) ? planned : m_Device->SetLight(index, light);
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::GetLight(DWORD index, D3DLIGHT9* light)
{
    const HRESULT planned = Record(__func__, index);
    return FAILED(planned) ? planned : m_Device->GetLight(index, light);
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::LightEnable(DWORD index, BOOL enable)
{
    if (m_Capture)
        Keep([=](IDirect3DDevice9* device) { device->LightEnable(index, enable); });
    // The key is the light's index and not the flag, so turning light 0 on and off again counts as
    // two calls under 0.
    const HRESULT planned = Record(__func__, index);
    return FAILED(planned) ? planned : m_Device->LightEnable(index, enable);
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::GetLightEnable(DWORD index, BOOL* enable)
{
    const HRESULT planned = Record(__func__, index);
    return FAILED(planned) ? planned : m_Device->GetLightEnable(index, enable);
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::SetClipPlane(DWORD index, const float* plane)
{
    // A plane is four floats, the factors of its equation, so exactly four are read from the
    // caller's pointer.
    if (m_Capture)
        Keep([index, p = Copied(plane, 4)](IDirect3DDevice9* device) { device->SetClipPlane(index, DataOf(p)); });
    const HRESULT planned = Record(__func__, index);
    return FAILED(planned) ? planned : m_Device->SetClipPlane(index, plane);
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::GetClipPlane(DWORD index, float* plane)
{
    const HRESULT planned = Record(__func__, index);
    return FAILED(planned) ? planned : m_Device->GetClipPlane(index, plane);
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::SetRenderState(D3DRENDERSTATETYPE state, DWORD value)
{
    // State and value are plain numbers, so nothing has to outlive the capture.
    if (m_Capture)
        Keep([=](IDirect3DDevice9* device) { device->SetRenderState(state, value); });
    // The value is not in the key. Setting D3DRS_ZENABLE to TRUE and then to FALSE gives a count
    // of 2 under D3DRS_ZENABLE, and m_Order shows the two calls alike.
    const HRESULT planned = Record(__func__, state);
    return FAILED(planned) ? planned : m_Device->SetRenderState(state, value);
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value)
{
    const HRESULT planned = Record(__func__, state);
    return FAILED(planned) ? planned : m_Device->GetRenderState(state, value);
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::CreateStateBlock(D3DSTATEBLOCKTYPE type,
                                                             IDirect3DStateBlock9** sb)
{
    // The block comes from the real device, so applying it later changes the device without
    // passing through the recorder: nothing is counted then.
    const HRESULT planned = Record(__func__, type);
    return FAILED(planned) ? planned : m_Device->CreateStateBlock(type, sb);
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::BeginStateBlock()
{
    // On the real device the state calls that follow go into the block instead of taking effect.
    // They still come through this class, so they are counted as usual.
    const HRESULT planned = Record(__func__);
    return FAILED(planned) ? planned : m_Device->BeginStateBlock();
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::EndStateBlock(IDirect3DStateBlock9** sb)
{
    // A planned failure here does not reach the real device, which therefore goes on recording its
    // block until EndStateBlock gets through.
    const HRESULT planned = Record(__func__);
    return FAILED(planned) ? planned : m_Device->EndStateBlock(sb);
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::SetClipStatus(const D3DCLIPSTATUS9* clipStatus)
{
    const HRESULT planned = Record(__func__);
    return FAILED(planned) ? planned : m_Device->SetClipStatus(clipStatus);
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::GetClipStatus(D3DCLIPSTATUS9* clipStatus)
{
    const HRESULT planned = Record(__func__);
    return FAILED(planned) ? planned : m_Device->GetClipStatus(clipStatus);
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::GetTexture(DWORD stage, IDirect3DBaseTexture9** texture)
{
    // Reads are counted under their own kind, so a test can tell whether code asks the device for
    // its state instead of remembering it.
    const HRESULT planned = Record(__func__, stage);
    return FAILED(planned) ? planned : m_Device->GetTexture(stage, texture);
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::SetTexture(DWORD stage, IDirect3DBaseTexture9* texture)
{
    // Holds the texture without a reference: a texture released between capture and replay would
    // leave a dangling pointer in the list. Null, which empties the stage, is kept as it is.
    if (m_Capture)
        Keep([=](IDirect3DDevice9* device) { device->SetTexture(stage, texture); });
    const HRESULT planned = Record(__func__, stage);
    return FAILED(planned) ? planned : m_Device->SetTexture(stage, texture);
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type,
                                                                 DWORD* value)
{
    // Pair joins stage and state into one argument, so a lookup or plan for this kind has to build
    // its argument with the same call.
    const HRESULT planned = Record(__func__, Pair(stage, type));
    return FAILED(planned) ? planned : m_Device->GetTextureStageState(stage, type, value);
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type,
                                                                 DWORD value)
{
    if (m_Capture)
        Keep([=](IDirect3DDevice9* device) { device->SetTextureStageState(stage, type, value); });
    // The joined key keeps the colour operation of stage 0 apart from that of stage 1; the value
    // set is not part of it.
    const HRESULT planned = Record(__func__, Pair(stage, type));
    return FAILED(planned) ? planned : m_Device->SetTextureStageState(stage, type, value);
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type,
                                                            DWORD* value)
{
    const HRESULT planned = Record(__func__, Pair(sampler, type));
    return FAILED(planned) ? planned : m_Device->GetSamplerState(sampler, type, value);
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type,
                                                            DWORD value)
{
    // Three plain numbers, copied by the default capture.
    if (m_Capture)
        Keep([=](IDirect3DDevice9* device) { device->SetSamplerState(sampler, type, value); });
    // Sampler and state make up the key in the order that Pair gets them. Swapping the two in a
    // lookup would ask for another entry.
    const HRESULT planned = Record(__func__, Pair(sampler, type));
    return FAILED(planned) ? planned : m_Device->SetSamplerState(sampler, type, value);
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::ValidateDevice(DWORD* numPasses)
{
    const HRESULT planned = Record(__func__);
    return FAILED(planned) ? planned : m_Device->ValidateDevice(numPasses);
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::SetPaletteEntries(UINT paletteIdx, const PALETTEENTRY* entries)
{
    // Filed under the palette's number; a planned failure leaves the real palette unchanged.
    const HRESULT planned = Record(__func__, paletteIdx);
    return FAILED(planned) ? planned : m_Device->SetPaletteEntries(paletteIdx, entries);
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::GetPaletteEntries(UINT paletteNumber, PALETTEENTRY* entries)
{
    const HRESULT planned = Record(__func__, paletteNumber);
    return FAILED(planned) ? planned : m_Device->GetPaletteEntries(paletteNumber, entries);
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::SetCurrentTexturePalette(UINT paletteNumber)
{
    // Filed under the palette selected, so a test can see which ones are used.
    const HRESULT planned = Record(__func__, paletteNumber);
    return FAILED(planned) ? planned : m_Device->SetCurrentTexturePalette(paletteNumber);
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::GetCurrentTexturePalette(UINT* paletteNumber)
{
    const HRESULT planned = Record(__func__);
    return FAILED(planned) ? planned : m_Device->GetCurrentTexturePalette(paletteNumber);
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::SetScissorRect(const RECT* rect)
{
    // The rectangle is copied, so a caller that reuses one RECT for several areas still gets each
    // area replayed with its own edges.
    if (m_Capture)
        Keep([r = Copied(rect, 1)](IDirect3DDevice9* device) { device->SetScissorRect(DataOf(r)); });
    const HRESULT planned = Record(__func__);
    return FAILED(planned) ? planned : m_Device->SetScissorRect(rect);
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::GetScissorRect(RECT* rect)
{
    const HRESULT planned = Record(__func__);
    return FAILED(planned) ? planned : m_Device->GetScissorRect(rect);
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::SetSoftwareVertexProcessing(BOOL software)
{
    // The flag is the key, so switching software processing on (1) and off (0) can be counted and
    // made to fail separately.
    const HRESULT planned = Record(__func__, software);
    return FAILED(planned) ? planned : m_Device->SetSoftwareVertexProcessing(software);
}

BOOL STDMETHODCALLTYPE CRecordingDevice::GetSoftwareVertexProcessing()
{
    // Returns a flag, so a planned failure cannot be reported and only the count is kept.
    Record(__func__);
    return m_Device->GetSoftwareVertexProcessing();
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::SetNPatchMode(float segments)
{
    // The segment number is a float and is left out of the key; calls with different values fall
    // together.
    const HRESULT planned = Record(__func__);
    return FAILED(planned) ? planned : m_Device->SetNPatchMode(segments);
}

float STDMETHODCALLTYPE CRecordingDevice::GetNPatchMode()
{
    Record(__func__);
    return m_Device->GetNPatchMode();
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::DrawPrimitive(D3DPRIMITIVETYPE primitiveType, UINT startVertex,
                                                          UINT primitiveCount)
{
    // Keeps the numbers of the draw, not the vertices. They are read from the bound buffer at the
    // replay, so a buffer refilled in between is drawn with its new contents.
    if (m_Capture)
        Keep([=](IDirect3DDevice9* device) { device->DrawPrimitive(primitiveType, startVertex, primitiveCount); });
    // The draw is already in the capture when RecordDraw calls the hook, and a failure planned for
    // this primitive type skips the real draw.
    const HRESULT planned = RecordDraw(__func__, primitiveType, primitiveCount);
    return FAILED(planned) ? planned : m_Device->DrawPrimitive(primitiveType, startVertex, primitiveCount);
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::DrawIndexedPrimitive(D3DPRIMITIVETYPE primitiveType,
                                                                 INT baseVertexIndex, UINT minVertexIndex,
                                                                 UINT numVertices, UINT startIndex,
                                                                 UINT primCount)
{
    // Indices and vertices stay in their buffers, so index and vertex buffer contents must be
    // unchanged at the replay for the same picture. The base index is signed and is kept with its
    // sign.
    if (m_Capture)
        Keep([=](IDirect3DDevice9* device) {
            device->DrawIndexedPrimitive(primitiveType, baseVertexIndex, minVertexIndex, numVertices, startIndex, primCount);
        });
    const HRESULT planned = RecordDraw(__func__, primitiveType, primCount);
    return FAILED(planned) ? planned
                           : m_Device->DrawIndexedPrimitive(primitiveType, baseVertexIndex, minVertexIndex,
                                                            numVertices, startIndex, primCount);
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::DrawPrimitiveUP(D3DPRIMITIVETYPE primitiveType,
                                                            UINT primitiveCount, const void* data,
                                                            UINT stride)
{
    // The vertices come from the caller's memory and have to be copied here. Two triangles as a
    // list with a stride of 24 read 6 vertices, so 144 bytes are taken; as a strip it would be 4
    // vertices and 96 bytes.
    if (m_Capture)
        Keep([=, v = CopiedBytes(data, VerticesOf(primitiveType, primitiveCount) * stride)](
                 IDirect3DDevice9* device) { device->DrawPrimitiveUP(primitiveType, primitiveCount, DataOf(v), stride); });
    const HRESULT planned = RecordDraw(__func__, primitiveType, primitiveCount);
    return FAILED(planned) ? planned : m_Device->DrawPrimitiveUP(primitiveType, primitiveCount, data, stride);
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE primitiveType,
                                                                   UINT minVertexIdx, UINT vertexCount,
                                                                   UINT primitiveCount, const void* indexData,
                                                                   D3DFORMAT indexFormat, const void* data,
                                                                   UINT stride)
{
    // Indices take 4 bytes each with D3DFMT_INDEX32 and 2 otherwise: two triangles as a list make
    // 6 indices, or 12 bytes with 16-bit ones. The vertex data is copied from its start and not
    // from minVertexIdx, because the indices count from the start. With a minimum of 4, 8 vertices
    // and a stride of 20, (4 + 8) * 20 = 240 bytes are copied.
    if (m_Capture)
        Keep([=, i = CopiedBytes(indexData, VerticesOf(primitiveType, primitiveCount) *
                                                (indexFormat == D3DFMT_INDEX32 ? 4 : 2)),
              v = CopiedBytes(data, (minVertexIdx + vertexCount) * stride)](IDirect3DDevice9* device) {
            device->DrawIndexedPrimitiveUP(primitiveType, minVertexIdx, vertexCount, primitiveCount, DataOf(i),
                                           indexFormat, DataOf(v), stride);
        });
    // The real draw below gets the caller's own pointers; the copies serve the capture alone.
    const HRESULT planned = RecordDraw(__func__, primitiveType, primitiveCount);
    return FAILED(planned)
               ? planned
               : m_Device->DrawIndexedPrimitiveUP(primitiveType, minVertexIdx, vertexCount, primitiveCount,
                                                  indexData, indexFormat, data, stride);
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::ProcessVertices(UINT srcStartIndex, UINT destIndex,
                                                            UINT vertexCount,
                                                            IDirect3DVertexBuffer9* destBuffer,
                                                            IDirect3DVertexDeclaration9* vertexDecl,
                                                            DWORD flags)
{
    // Filed under the first source vertex, the number of vertices being left out.
    const HRESULT planned = Record(__func__, srcStartIndex);
    return FAILED(planned) ? planned
                           : m_Device->ProcessVertices(srcStartIndex, destIndex, vertexCount, destBuffer,
                                                       vertexDecl, flags);
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                                                    IDirect3DVertexDeclaration9** declaration)
{
    // Declarations have no argument in the key, so a plan for this kind fails all of them.
    const HRESULT planned = Record(__func__);
    return FAILED(planned) ? planned : m_Device->CreateVertexDeclaration(elements, declaration);
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::SetVertexDeclaration(IDirect3DVertexDeclaration9* decl)
{
    // The declaration is kept as a plain pointer and has to stay alive until the replay.
    if (m_Capture)
        Keep([=](IDirect3DDevice9* device) { device->SetVertexDeclaration(decl); });
    const HRESULT planned = Record(__func__);
    return FAILED(planned) ? planned : m_Device->SetVertexDeclaration(decl);
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::GetVertexDeclaration(IDirect3DVertexDeclaration9** decl)
{
    const HRESULT planned = Record(__func__);
    return FAILED(planned) ? planned : m_Device->GetVertexDeclaration(decl);
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::SetFVF(DWORD fvf)
{
    if (m_Capture)
        Keep([=](IDirect3DDevice9* device) { device->SetFVF(fvf); });
    // The whole format code is the key, so a test can count how often one vertex format is chosen.
    // In Direct3D 9 this replaces the current vertex declaration, so the kept order of the two
    // calls matters.
    const HRESULT planned = Record(__func__, fvf);
    return FAILED(planned) ? planned : m_Device->SetFVF(fvf);
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::GetFVF(DWORD* fvf)
{
    const HRESULT planned = Record(__func__);
    return FAILED(planned) ? planned : m_Device->GetFVF(fvf);
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::CreateVertexShader(const DWORD* byteCode,
                                                               IDirect3DVertexShader9** shader)
{
    // Nothing of the byte code is recorded. A planned failure refuses all vertex shaders, for
    // example to see how the caller copes without them, and leaves pixel shaders alone.
    const HRESULT planned = Record(__func__);
    return FAILED(planned) ? planned : m_Device->CreateVertexShader(byteCode, shader);
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::SetVertexShader(IDirect3DVertexShader9* shader)
{
    // A null shader, which returns to the fixed pipeline, is replayed as null. Other shaders must
    // outlive the capture.
    if (m_Capture)
        Keep([=](IDirect3DDevice9* device) { device->SetVertexShader(shader); });
    const HRESULT planned = Record(__func__);
    return FAILED(planned) ? planned : m_Device->SetVertexShader(shader);
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::GetVertexShader(IDirect3DVertexShader9** shader)
{
    const HRESULT planned = Record(__func__);
    return FAILED(planned) ? planned : m_Device->GetVertexShader(shader);
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::SetVertexShaderConstantF(UINT regIdx, const float* data,
                                                                     UINT count)
{
    // Each float register has four components, so count 3 copies 12 floats. The copy is needed
    // because callers commonly fill one array again for each object.
    if (m_Capture)
        Keep([regIdx, count, v = Copied(data, 4 * count)](IDirect3DDevice9* device) {
            device->SetVertexShaderConstantF(regIdx, DataOf(v), count);
        });
    // Only the first register is the key. A call that sets registers 0 to 3 is filed under 0, so
    // asking for register 2 does not find it.
    const HRESULT planned = Record(__func__, regIdx);
    return FAILED(planned) ? planned : m_Device->SetVertexShaderConstantF(regIdx, data, count);
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::GetVertexShaderConstantF(UINT startRegister, float* constantData,
                                                                     UINT vector4fCount)
{
    const HRESULT planned = Record(__func__, startRegister);
    return FAILED(planned) ? planned
                           : m_Device->GetVertexShaderConstantF(startRegister, constantData, vector4fCount);
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::SetVertexShaderConstantI(UINT regIdx, const int* data, UINT count)
{
    // Integer registers have four components as well, so count registers mean 4 * count ints.
    if (m_Capture)
        Keep([regIdx, count, v = Copied(data, 4 * count)](IDirect3DDevice9* device) {
            device->SetVertexShaderConstantI(regIdx, DataOf(v), count);
        });
    const HRESULT planned = Record(__func__, regIdx);
    return FAILED(planned) ? planned : m_Device->SetVertexShaderConstantI(regIdx, data, count);
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::GetVertexShaderConstantI(UINT startRegister, int* constantData,
                                                                     UINT vector4iCount)
{
    const HRESULT planned = Record(__func__, startRegister);
    return FAILED(planned) ? planned
                           : m_Device->GetVertexShaderConstantI(startRegister, constantData, vector4iCount);
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::SetVertexShaderConstantB(UINT regIdx, const BOOL* data,
                                                                     UINT count)
{
    // Boolean registers hold one value each, so the copy is count long and not 4 * count; reading
    // four times as much would run past the caller's array.
    if (m_Capture)
        Keep([regIdx, count, v = Copied(data, count)](IDirect3DDevice9* device) {
            device->SetVertexShaderConstantB(regIdx, DataOf(v), count);
        });
    const HRESULT planned = Record(__func__, regIdx);
    return FAILED(planned) ? planned : m_Device->SetVertexShaderConstantB(regIdx, data, count);
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::GetVertexShaderConstantB(UINT startRegister, BOOL* constantData,
                                                                     UINT boolCount)
{
    const HRESULT planned = Record(__func__, startRegister);
    return FAILED(planned) ? planned
                           : m_Device->GetVertexShaderConstantB(startRegister, constantData, boolCount);
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::SetStreamSource(UINT streamNumber,
                                                            IDirect3DVertexBuffer9* streamData,
                                                            UINT offsetInBytes, UINT stride)
{
    // Offset and stride are kept as numbers, the buffer as a plain pointer. Its contents are not
    // copied, so the buffer has to exist and still hold the same vertices when the capture is
    // played.
    if (m_Capture)
        Keep([=](IDirect3DDevice9* device) { device->SetStreamSource(streamNumber, streamData, offsetInBytes, stride); });
    // Filed under the stream, so bindings of a second stream can be counted apart from those of
    // stream 0.
    const HRESULT planned = Record(__func__, streamNumber);
    return FAILED(planned) ? planned
                           : m_Device->SetStreamSource(streamNumber, streamData, offsetInBytes, stride);
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::GetStreamSource(UINT streamNumber,
                                                            IDirect3DVertexBuffer9** streamData,
                                                            UINT* offsetInBytes, UINT* stride)
{
    const HRESULT planned = Record(__func__, streamNumber);
    return FAILED(planned) ? planned
                           : m_Device->GetStreamSource(streamNumber, streamData, offsetInBytes, stride);
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::SetStreamSourceFreq(UINT streamNumber, UINT divider)
{
    // The divider is not in the key; calls for one stream fall together, whatever the frequency.
    const HRESULT planned = Record(__func__, streamNumber);
    return FAILED(planned) ? planned : m_Device->SetStreamSourceFreq(streamNumber, divider);
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::GetStreamSourceFreq(UINT streamNumber, UINT* divider)
{
    const HRESULT planned = Record(__func__, streamNumber);
    return FAILED(planned) ? planned : m_Device->GetStreamSourceFreq(streamNumber, divider);
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::SetIndices(IDirect3DIndexBuffer9* indexData)
{
    // The index buffer is bound by pointer as in SetStreamSource, with the same need to outlive
    // the capture.
    if (m_Capture)
        Keep([=](IDirect3DDevice9* device) { device->SetIndices(indexData); });
    const HRESULT planned = Record(__func__);
    return FAILED(planned) ? planned : m_Device->SetIndices(indexData);
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::GetIndices(IDirect3DIndexBuffer9** indexData)
{
    const HRESULT planned = Record(__func__);
    return FAILED(planned) ? planned : m_Device->GetIndices(indexData);
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::CreatePixelShader(const DWORD* byteCode,
                                                              IDirect3DPixelShader9** shader)
{
    // Independent of "CreateVertexShader", so a test can plan a device that accepts vertex shaders
    // and refuses pixel shaders.
    const HRESULT planned = Record(__func__);
    return FAILED(planned) ? planned : m_Device->CreatePixelShader(byteCode, shader);
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::SetPixelShader(IDirect3DPixelShader9* shader)
{
    // Only the binding is kept. The shader's constants come from the SetPixelShaderConstant calls,
    // which are kept in their place between the draws.
    if (m_Capture)
        Keep([=](IDirect3DDevice9* device) { device->SetPixelShader(shader); });
    const HRESULT planned = Record(__func__);
    return FAILED(planned) ? planned : m_Device->SetPixelShader(shader);
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::GetPixelShader(IDirect3DPixelShader9** shader)
{
    const HRESULT planned = Record(__func__);
    return FAILED(planned) ? planned : m_Device->GetPixelShader(shader);
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::SetPixelShaderConstantF(UINT regIdx, const float* data,
                                                                    UINT count)
{
    // Four floats for each register, as for vertex shaders. The closure holds its own array, so
    // several kept calls for the same register each replay their own values.
    if (m_Capture)
        Keep([regIdx, count, v = Copied(data, 4 * count)](IDirect3DDevice9* device) {
            device->SetPixelShaderConstantF(regIdx, DataOf(v), count);
        });
    // Filed under the first register of the range, apart from the vertex shader's constants, whose
    // kind differs.
    const HRESULT planned = Record(__func__, regIdx);
    return FAILED(planned) ? planned : m_Device->SetPixelShaderConstantF(regIdx, data, count);
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::GetPixelShaderConstantF(UINT startRegister, float* constantData,
                                                                    UINT vector4fCount)
{
    const HRESULT planned = Record(__func__, startRegister);
    return FAILED(planned) ? planned
                           : m_Device->GetPixelShaderConstantF(startRegister, constantData, vector4fCount);
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::SetPixelShaderConstantI(UINT regIdx, const int* data, UINT count)
{
    // With count 2 the copy holds 8 ints; a null pointer gives an empty one and is replayed as
    // null.
    if (m_Capture)
        Keep([regIdx, count, v = Copied(data, 4 * count)](IDirect3DDevice9* device) {
            device->SetPixelShaderConstantI(regIdx, DataOf(v), count);
        });
    const HRESULT planned = Record(__func__, regIdx);
    return FAILED(planned) ? planned : m_Device->SetPixelShaderConstantI(regIdx, data, count);
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::GetPixelShaderConstantI(UINT startRegister, int* constantData,
                                                                    UINT vector4iCount)
{
    const HRESULT planned = Record(__func__, startRegister);
    return FAILED(planned) ? planned
                           : m_Device->GetPixelShaderConstantI(startRegister, constantData, vector4iCount);
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::SetPixelShaderConstantB(UINT regIdx, const BOOL* data, UINT count)
{
    // One BOOL for each register, so the count is used without a factor.
    if (m_Capture)
        Keep([regIdx, count, v = Copied(data, count)](IDirect3DDevice9* device) {
            device->SetPixelShaderConstantB(regIdx, DataOf(v), count);
        });
    const HRESULT planned = Record(__func__, regIdx);
    return FAILED(planned) ? planned : m_Device->SetPixelShaderConstantB(regIdx, data, count);
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::GetPixelShaderConstantB(UINT startRegister, BOOL* constantData,
                                                                    UINT boolCount)
{
    const HRESULT planned = Record(__func__, startRegister);
    return FAILED(planned) ? planned
                           : m_Device->GetPixelShaderConstantB(startRegister, constantData, boolCount);
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::DrawRectPatch(UINT handle, const float* segmentCount,
                                                          const D3DRECTPATCH_INFO* patchInfo)
{
    // Filed under the patch handle and through Record, not RecordDraw, so the hook before draws is
    // not called for patches.
    const HRESULT planned = Record(__func__, handle);
    return FAILED(planned) ? planned : m_Device->DrawRectPatch(handle, segmentCount, patchInfo);
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::DrawTriPatch(UINT handle, const float* segmentCount,
                                                         const D3DTRIPATCH_INFO* patchInfo)
{
    const HRESULT planned = Record(__func__, handle);
    return FAILED(planned) ? planned : m_Device->DrawTriPatch(handle, segmentCount, patchInfo);
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::DeletePatch(UINT handle)
{
    // Uses the same handle as the patch draws, so a test can match a deletion with the draws of
    // that patch.
    const HRESULT planned = Record(__func__, handle);
    return FAILED(planned) ? planned : m_Device->DeletePatch(handle);
}

HRESULT STDMETHODCALLTYPE CRecordingDevice::CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** query)
{
    // The type is the key, so a test can refuse occlusion queries alone by planning a failure for
    // D3DQUERYTYPE_OCCLUSION. A query that is created comes back unwrapped, and its Issue and
    // GetData calls are not recorded.
    const HRESULT planned = Record(__func__, type);
    return FAILED(planned) ? planned : m_Device->CreateQuery(type, query);
}
