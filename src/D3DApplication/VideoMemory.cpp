/*
 * Finds out how much video memory a card has, in two independent ways. GetVideoMemoryWMI goes from
 * a monitor to its DirectDraw driver name, from there to the display device id, and then to the
 * WMI controller whose PNP id contains it. QueryDirectDrawVideoMemory skips the monitor and asks
 * the default DirectDraw device. DirectDraw is loaded at run time in both, so a missing library or
 * export ends in a failure result or 0.
 */
#include "D3DApplication/VideoMemory.h"

#include "Utils/Failure.h"

#include <ddraw.h>
#include <wbemcli.h>

#include <cstring>
#include <cwchar>

namespace {

using DirectDrawEnumerateExAFunction = HRESULT(WINAPI*)(LPDDENUMCALLBACKEXA, LPVOID, DWORD);
using DirectDrawCreateExFunction = HRESULT(WINAPI*)(GUID*, LPVOID*, REFIID, IUnknown*);
using CoSetProxyBlanketFunction = HRESULT(WINAPI*)(IUnknown*, DWORD, DWORD, OLECHAR*, DWORD,
                                                   DWORD, RPC_AUTH_IDENTITY_HANDLE, DWORD);

// Gives null when the library lacks the export, so callers test the pointer before using it.
template <typename Function> Function LookUp(HMODULE library, const char* name)
{
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

// The desktop display device (attached, no mirroring driver) named like the DirectDraw driver.
bool FindDisplayDeviceId(const char* driverName, wchar_t (&deviceId)[512])
{
    DISPLAY_DEVICEA device = {};
    // EnumDisplayDevicesA requires the structure size to be set beforehand.
    device.cb = sizeof(device);
    for (DWORD i = 0; EnumDisplayDevicesA(nullptr, i, &device, 0); ++i)
    {
        const bool attached = (device.StateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP) != 0;
        const bool mirroring = (device.StateFlags & DISPLAY_DEVICE_MIRRORING_DRIVER) != 0;
        if (attached && !mirroring && lstrcmpiA(device.DeviceName, driverName) == 0)
        {
            MultiByteToWideChar(CP_ACP, 0, device.DeviceID, -1, deviceId, 512);
            // A conversion that fills the buffer writes no terminator, so the last element is set
            // by hand.
            deviceId[511] = 0;
            return true;
        }
    }
    return false;
}

// WMI calls need a proxy that lets the service impersonate the caller. Without ole32 or the
// export, the proxy keeps its default security and the query is still tried.
void SetProxySecurity(IUnknown* proxy)
{
    HMODULE ole = LoadLibraryW(L"ole32.dll");
    if (!ole)
        return;
    if (auto setBlanket = LookUp<CoSetProxyBlanketFunction>(ole, "CoSetProxyBlanket"))
        setBlanket(proxy, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                   RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
    FreeLibrary(ole);
}

// WMI hands the 32-bit AdapterRAM over as a signed integer: cards of 2 GB and more come
// negative, so the bits are taken as they are.
HRESULT ReadAdapterRam(IWbemClassObject* controller, int32_t& bytes)
{
    VARIANT ram;
    VariantInit(&ram);
    HRESULT result = controller->Get(L"AdapterRAM", 0, &ram, nullptr, nullptr);
    // VT_UI4 is let through because it shares its four bytes with lVal, whereas converting a value
    // above 2147483647 to VT_I4 would overflow and fail. For example 3221225472 (3 GB) arrives in
    // bytes as -1073741824, and a cast to uint32_t restores it.
    if (SUCCEEDED(result) && ram.vt != VT_I4 && ram.vt != VT_UI4)
        result = VariantChangeType(&ram, &ram, 0, VT_I4);
    if (SUCCEEDED(result))
        bytes = ram.lVal;
    VariantClear(&ram);
    return SUCCEEDED(result) ? S_OK : E_FAIL;
}

// The AdapterRAM of the first controller whose PNPDeviceID contains the device id.
HRESULT QueryControllers(IWbemServices* services, const wchar_t* deviceId, int32_t& bytes)
{
    IEnumWbemClassObject* controllers = nullptr;
    BSTR className = SysAllocString(L"Win32_VideoController");
    HRESULT result = services->CreateInstanceEnum(className, 0, nullptr, &controllers);
    SysFreeString(className);
    if (FAILED(result))
        return result;

    controllers->Reset();
    IWbemClassObject* objects[10] = {};
    ULONG count = 0;
    // Waits up to 5 seconds for at most 10 controllers. The return value isn't needed: count tells
    // how many arrived, and with 0 the loop is skipped and E_FAIL stays.
    controllers->Next(5000, 10, objects, &count);
    result = E_FAIL;
    for (ULONG i = 0; i < count; ++i)
    {
        VARIANT id;
        VariantInit(&id);
        // E_FAIL doubles as "still searching". After a successful read the remaining objects are
        // no longer queried but are still released, and a match whose memory can't be read lets a
        // later match try.
        if (result == E_FAIL && SUCCEEDED(objects[i]->Get(L"PNPDeviceID", 0, &id, nullptr, nullptr)) &&
            id.vt == VT_BSTR && id.bstrVal && wcsstr(id.bstrVal, deviceId))
        {
            result = ReadAdapterRam(objects[i], bytes);
        }
        VariantClear(&id);
        SafeRelease(objects[i]);
    }
    SafeRelease(controllers);
    return result;
}

} // namespace

BOOL WINAPI DirectDrawEnumCallback(GUID* guid, LPSTR, LPSTR driverName, LPVOID context,
                                   HMONITOR monitor)
{
    auto* search = static_cast<DirectDrawDeviceSearch*>(context);
    if (monitor == search->monitor)
    {
        search->found = true;
        lstrcpynA(search->driverName, driverName ? driverName : "", sizeof(search->driverName));
        if (guid)
            search->guid = *guid;
    }
    // TRUE keeps the enumeration going even after a hit, so a later entry with the same monitor
    // would overwrite the earlier one.
    return TRUE;
}

HRESULT FindDirectDrawDevice(HMONITOR monitor, wchar_t (&deviceId)[512])
{
    // Emptied first so that the id is a valid empty string on the early failures too.
    // GetVideoMemoryWMI tests the id and ignores the result.
    deviceId[0] = 0;
    HMODULE ddraw = LoadLibraryA("ddraw.dll");
    if (!ddraw)
        return E_FAIL;

    DirectDrawDeviceSearch search = {};
    search.monitor = monitor;
    if (auto enumerate = LookUp<DirectDrawEnumerateExAFunction>(ddraw, "DirectDrawEnumerateExA"))
        enumerate(DirectDrawEnumCallback, &search, DDENUM_ATTACHEDSECONDARYDEVICES);
    const bool found = search.found && FindDisplayDeviceId(search.driverName, deviceId);
    // Nothing of DirectDraw is used after the search, so the library goes in every case.
    FreeLibrary(ddraw);
    return found ? S_OK : E_FAIL;
}

HRESULT GetVideoMemoryWMI(HMONITOR monitor, int32_t& bytes)
{
    bytes = 0;
    wchar_t deviceId[512];
    FindDirectDrawDevice(monitor, deviceId);
    // An empty id is a substring of every controller's id: it would report any card.
    if (deviceId[0] == 0)
        return E_FAIL;

    // CoUninitialize must balance successful calls only, and S_FALSE for an already initialised
    // thread counts as one. If the thread already uses another COM mode, this call fails but COM
    // remains usable, so the query goes on.
    const bool comInitialised = SUCCEEDED(CoInitialize(nullptr));
    IWbemLocator* locator = nullptr;
    IWbemServices* services = nullptr;
    HRESULT result = CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_IWbemLocator, reinterpret_cast<void**>(&locator));
    if (SUCCEEDED(result))
    {
        BSTR path = SysAllocString(L"\\\\.\\root\\cimv2");
        result = locator->ConnectServer(path, nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                                        &services);
        SysFreeString(path);
    }
    if (SUCCEEDED(result))
    {
        // The blanket has to be set on the services proxy before the first query goes through it.
        SetProxySecurity(services);
        result = QueryControllers(services, deviceId, bytes);
    }
    // Both interfaces are released before CoUninitialize, since they must not be used once COM is
    // shut down.
    SafeRelease(services);
    SafeRelease(locator);
    if (comInitialised)
        CoUninitialize();
    return SUCCEEDED(result) ? S_OK : E_FAIL;
}

// Returns the total in bytes, or 0 when the library, the export, the device or the query fails.
uint32_t QueryDirectDrawVideoMemory()
{
    HMODULE ddraw = LoadLibraryA("DDRAW.DLL");
    if (!ddraw)
        return 0;
    uint32_t total = 0;
    IDirectDraw7* directDraw = nullptr;
    auto create = LookUp<DirectDrawCreateExFunction>(ddraw, "DirectDrawCreateEx");
    if (create && SUCCEEDED(create(nullptr, reinterpret_cast<void**>(&directDraw), IID_IDirectDraw7,
                                   nullptr)))
    {
        DDSCAPS2 caps = {};
        caps.dwCaps = DDSCAPS_VIDEOMEMORY;
        DWORD totalBytes = 0;
        DWORD freeBytes = 0;
        if (SUCCEEDED(directDraw->GetAvailableVidMem(&caps, &totalBytes, &freeBytes)))
            total = totalBytes;
        // The object's code lives in the library, so it must be released before FreeLibrary.
        SafeRelease(directDraw);
    }
    FreeLibrary(ddraw);
    return total;
}
