/*
 * Finds the readable name of a display device by asking WMI for the connected monitors.
 * GetMonitorFriendlyName cuts the model code out of the device ID, runs the query and compares
 * that code with the one in each result's instance name; the first match has its character codes
 * turned into text. COM must already be initialised on the calling thread, since nothing here does
 * it. Failures end in an empty name, not an error.
 */
#include "MonitorNames.h"

#include "Utils/Failure.h"

#include <oleauto.h>
#include <wbemidl.h>

#include <algorithm>

namespace
{
std::wstring Widened(const char* text)
{
    // Given -1, the call counts the terminator too: "ABC" returns 4 and makes a string of 3. An
    // empty text returns 1 and needs no second call.
    const int length = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    std::wstring wide(length > 0 ? length - 1 : 0, L'\0');
    if (length > 1)
        MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), length);
    return wide;
}

std::wstring StringProperty(IWbemClassObject* object, const wchar_t* name)
{
    VARIANT value;
    VariantInit(&value);
    std::wstring text;
    if (SUCCEEDED(object->Get(name, 0, &value, nullptr, nullptr)) && value.vt == VT_BSTR && value.bstrVal)
        text = value.bstrVal;
    // Clearing frees the BSTR, so the text has to be copied out before this.
    VariantClear(&value);
    return text;
}

// A null or missing number counts as 0.
uint32_t NumberProperty(IWbemClassObject* object, const wchar_t* name)
{
    VARIANT value;
    VariantInit(&value);
    uint32_t number = 0;
    if (SUCCEEDED(object->Get(name, 0, &value, nullptr, nullptr)) &&
        SUCCEEDED(VariantChangeType(&value, &value, 0, VT_UI4)))
        number = value.ulVal;
    VariantClear(&value);
    return number;
}

// Element types that fit the integer part of a VARIANT.
bool IsIntegerType(VARTYPE type)
{
    switch (type)
    {
    case VT_I1: case VT_UI1: case VT_I2: case VT_UI2: case VT_I4: case VT_UI4: case VT_INT: case VT_UINT:
        return true;
    default:
        return false;
    }
}

std::vector<int32_t> NumberArrayProperty(IWbemClassObject* object, const wchar_t* name)
{
    VARIANT value;
    VariantInit(&value);
    std::vector<int32_t> numbers;
    if (SUCCEEDED(object->Get(name, 0, &value, nullptr, nullptr)) && (value.vt & VT_ARRAY) && value.parray &&
        IsIntegerType(static_cast<VARTYPE>(value.vt & VT_TYPEMASK)))
    {
        // These starting bounds describe an empty range, so the loop doesn't run if neither bound
        // can be read.
        LONG lower = 0, upper = -1;
        SafeArrayGetLBound(value.parray, 1, &lower);
        SafeArrayGetUBound(value.parray, 1, &upper);
        for (LONG index = lower; index <= upper; ++index)
        {
            VARIANT element;
            VariantInit(&element);
            // SafeArrayGetElement copies just the raw element, so the type has to be set by hand
            // for VariantChangeType to know how many bytes to read and whether they are signed.
            element.vt = static_cast<VARTYPE>(value.vt & VT_TYPEMASK);
            // Read into the variant's value, whatever its integer width.
            if (SUCCEEDED(SafeArrayGetElement(value.parray, &index, &element.llVal)) &&
                SUCCEEDED(VariantChangeType(&element, &element, 0, VT_I4)))
                numbers.push_back(element.lVal);
            VariantClear(&element);
        }
    }
    VariantClear(&value);
    return numbers;
}

// The caller releases both the returned enumerator and services. services can be set even when the
// result is null, as the connection may succeed and the query fail.
IEnumWbemClassObject* QueryMonitorIds(IWbemServices*& services)
{
    IWbemLocator* locator = nullptr;
    if (FAILED(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                reinterpret_cast<void**>(&locator))))
        return nullptr;
    BSTR space = SysAllocString(L"ROOT\\WMI");
    const HRESULT connected = locator->ConnectServer(space, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services);
    SysFreeString(space);
    SafeRelease(locator);
    if (FAILED(connected))
        return nullptr;
    IEnumWbemClassObject* objects = nullptr;
    BSTR language = SysAllocString(L"WQL");
    BSTR query = SysAllocString(L"SELECT * FROM WmiMonitorID");
    // The proxy settings must be in place before ExecQuery, because they let the WMI service act
    // under the caller's identity. The query returns before its results are ready; the waiting
    // happens in the caller's Next.
    const bool ran =
        SUCCEEDED(CoSetProxyBlanket(services, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                                    RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE)) &&
        SUCCEEDED(services->ExecQuery(language, query, WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY,
                                      nullptr, &objects));
    SysFreeString(query);
    SysFreeString(language);
    if (!ran)
        SafeRelease(objects);
    return objects;
}
} // namespace

// Returns the second non-empty part between backslashes: "MONITOR\ABC1234\{id}\0001" and
// "DISPLAY\ABC1234\5&1_0" both give "ABC1234", which makes the two kinds of identifier comparable.
// With fewer than two parts the result is empty.
std::wstring GetMonitorModelCode(const std::wstring& identifier)
{
    int components = 0;
    size_t start = 0;
    while (start <= identifier.size())
    {
        // A search without a hit gives npos, which min turns into the end of the text; start then
        // moves past the size and ends the loop.
        const size_t end = std::min(identifier.find(L'\\', start), identifier.size());
        if (end > start && ++components == 2)
            return identifier.substr(start, end - start);
        start = end + 1;
    }
    return std::wstring();
}

std::string MonitorNameFromCodes(uint32_t length, const std::vector<int32_t>& codes)
{
    // The smallest of the three limits wins, so a reported length beyond the array can't read past
    // its end. A length of 3 with the codes 65, 66, 67, 0 gives "ABC", without the padding zero.
    const size_t count = std::min<size_t>({length, 64, codes.size()});
    std::string name;
    for (size_t index = 0; index < count; ++index)
        name += static_cast<char>(codes[index] & 0xFF);
    return name;
}

std::string GetMonitorFriendlyName(const DISPLAY_DEVICEA& displayDevice)
{
    const std::wstring model = GetMonitorModelCode(Widened(displayDevice.DeviceID));
    IWbemServices* services = nullptr;
    // An empty model skips the query; it would otherwise match a result whose instance name has no
    // second part.
    IEnumWbemClassObject* objects = model.empty() ? nullptr : QueryMonitorIds(services);
    std::string name;
    bool matched = false; // two monitors of one model share a code: the first one names it
    IWbemClassObject* object = nullptr;
    ULONG returned = 0;
    while (objects && !matched && objects->Next(WBEM_INFINITE, 1, &object, &returned) == WBEM_S_NO_ERROR &&
           returned == 1)
    {
        matched = GetMonitorModelCode(StringProperty(object, L"InstanceName")) == model;
        if (matched)
            name = MonitorNameFromCodes(NumberProperty(object, L"UserFriendlyNameLength"),
                                        NumberArrayProperty(object, L"UserFriendlyName"));
        // Each object is released before Next stores another in the same pointer, matched or not.
        SafeRelease(object);
    }
    SafeRelease(objects);
    SafeRelease(services);
    return name;
}
