/*
 * Reports the machine and its graphics adapter to the main log, and turns system and DirectDraw
 * structures into simpler values. The Windows version takes two steps: GetWindowsVersionText
 * collects the raw facts in a record, and BuildWindowsVersionText words them from that record
 * alone. The texture and depth format lists share one template, which asks Direct3D about each
 * entry of a candidate table and logs the accepted ones. The last functions describe a DirectDraw
 * surface's pixel layout and lock the surface for writing.
 */
#include "D3DApplication/SystemInfo.h"

#include "D3DApplication/D3DApplication.h"
#include "D3DApplication/VideoMemory.h"
#include "Utils/Log.h"
#include "Utils/Timer.h"

#include <cpuid.h>
#include <powrprof.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The per-processor record of CallNtPowerInformation(ProcessorInformation), which the
// headers at hand do not declare.
struct ProcessorPowerRecord
{
    // The order and size of these fields must match what the system writes: six ULONGs, 24 bytes
    // for each processor.
    ULONG Number;
    ULONG MaxMhz;
    ULONG CurrentMhz;
    ULONG MhzLimit;
    ULONG MaxIdleState;
    ULONG CurrentIdleState;
};

// One row of a lookup table that is searched by FindName.
struct CNamedValue
{
    DWORD value;
    const char* name;
};

// An unknown value gives an empty string rather than null, so callers can append the result
// without a test.
const char* FindName(const CNamedValue* table, size_t count, DWORD value)
{
    for (size_t i = 0; i < count; ++i)
        if (table[i].value == value)
            return table[i].name;
    return "";
}

// Editions of Windows 10 and 11 by product type.
const CNamedValue kWindows10Editions[] = {
    {4, "Enterprise"},
    {27, "Enterprise N"},
    {48, "Pro"},
    {49, "Pro N"},
    {70, "Enterprise E"},
    {72, "Enterprise Evaluation "},
    {84, "Enterprise N Evaluation "},
    {98, "Home N"},
    {99, "Home China"},
    {100, "Home Single Language"},
    {101, "Home"},
    {121, "Education"},
    {122, "Education N"},
    {123, "IoT Core"},
    {125, "Enterprise 2015 LTSB "},
    {126, "Enterprise 2015 LTSB N"},
    {129, "Enterprise 2015 LTSB Evaluation"},
    {130, "Enterprise 2015 LTSB N Evaluation"},
    {161, "Pro for Workstations"},
    {162, "Pro for Workstations N"},
};

// Editions of Windows Vista to 8.1 by product type.
const CNamedValue kWindows6Editions[] = {
    {1, "Ultimate Edition"},
    {2, "Home Basic Edition"},
    {3, "Home Premium Edition"},
    {4, "Enterprise Edition"},
    {6, "Business Edition"},
    {7, "Standard Edition"},
    {8, "Datacenter Edition"},
    {9, "Small Business Server"},
    {10, "Enterprise Edition"},
    {11, "Starter Edition"},
    {12, "Datacenter Edition (core installation)"},
    {13, "Standard Edition (core installation)"},
    {14, "Enterprise Edition (core installation)"},
    {15, "Enterprise Edition for Itanium-based Systems"},
    {17, "Web Server Edition"},
    {18, "Cluster Server Edition"},
    {25, "Small Business Server Premium Edition"},
    {48, "Professional"},
};

// The length is deduced from the array, so rows can be added to a table without changing a count.
template <size_t N> const char* Edition(const CNamedValue (&table)[N], DWORD productType)
{
    return FindName(table, N, productType);
}

// Windows 6.x by minor version: workstation and server names.
const char* Windows6Name(DWORD minor, bool workstation)
{
    // The names end in a blank because the edition is appended directly. An unknown minor version
    // adds nothing.
    switch (minor)
    {
    case 0: return workstation ? "Windows Vista " : "Windows Server 2008 ";
    case 1: return workstation ? "Windows 7 " : "Windows Server 2008 R2 ";
    case 2: return workstation ? "Windows 8 " : "Windows Server 2012 ";
    case 3: return workstation ? "Windows 8.1 " : "Windows Server 2012 R2 ";
    default: return "";
    }
}

// Several suite bits can be set at once, so the order of the tests decides: Datacenter is asked
// before Enterprise on each architecture. The plain Standard name is what remains when no tested
// bit is set, except on Itanium, which then gets no edition.
std::string Server2003Edition(const WindowsVersionRecord& record)
{
    const WORD suite = record.version.wSuiteMask;
    if (record.processorArchitecture == PROCESSOR_ARCHITECTURE_IA64)
    {
        if (suite & VER_SUITE_DATACENTER)
            return "Datacenter Edition for Itanium-based Systems";
        if (suite & VER_SUITE_ENTERPRISE)
            return "Enterprise Edition for Itanium-based Systems";
        return "";
    }
    if (record.processorArchitecture == PROCESSOR_ARCHITECTURE_AMD64)
    {
        if (suite & VER_SUITE_DATACENTER)
            return "Datacenter x64 Edition";
        if (suite & VER_SUITE_ENTERPRISE)
            return "Enterprise x64 Edition";
        return "Standard x64 Edition";
    }
    if (suite & VER_SUITE_COMPUTE_SERVER)
        return "Compute Cluster Edition";
    if (suite & VER_SUITE_DATACENTER)
        return "Datacenter Edition";
    if (suite & VER_SUITE_ENTERPRISE)
        return "Enterprise Edition";
    if (suite & VER_SUITE_BLADE)
        return "Web Edition";
    return "Standard Edition";
}

// Version 5.2 is shared by several products, so the number alone does not name one. The R2 mark is
// tested first and wins over the suite bits. A workstation on AMD64 is Windows XP x64, whose name
// is already complete.
std::string Windows52Name(const WindowsVersionRecord& record)
{
    const OSVERSIONINFOEXA& version = record.version;
    const bool workstation = version.wProductType == VER_NT_WORKSTATION;
    std::string text;
    if (record.serverR2)
        text = "Windows Server 2003 R2, ";
    else if (version.wSuiteMask & VER_SUITE_STORAGE_SERVER)
        text = "Windows Storage Server 2003";
    else if (version.wSuiteMask & VER_SUITE_WH_SERVER)
        text = "Windows Home Server";
    else if (workstation && record.processorArchitecture == PROCESSOR_ARCHITECTURE_AMD64)
        text = "Windows XP Professional x64 Edition";
    else
        text = "Windows Server 2003, ";
    // Only servers get an edition; a workstation's text ends here.
    if (!workstation)
        text += Server2003Edition(record);
    return text;
}

// A workstation is settled before the suite bits are looked at, since these only tell the server
// editions apart.
std::string Windows50Name(const OSVERSIONINFOEXA& version)
{
    std::string text = "Windows 2000 ";
    if (version.wProductType == VER_NT_WORKSTATION)
        return text + "Professional";
    if (version.wSuiteMask & VER_SUITE_DATACENTER)
        return text + "Datacenter Server";
    if (version.wSuiteMask & VER_SUITE_ENTERPRISE)
        return text + "Advanced Server";
    return text + "Server";
}

// Looking the function up at run time lets the program start on a Windows that lacks it; the
// result is then null and the caller must test it. The handle needs no release, because
// GetModuleHandle does not raise the module's reference count. The step through void* keeps the
// compiler from warning about the change of function type.
template <typename Function> Function LookUpKernel32(const char* name)
{
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), name)));
}

// Logs the name, the features and the clock rates. The CPUID registers are reused by every query,
// so what is needed later is saved or used before the next one.
void LogProcessor()
{
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // Leaf 0 gives the highest basic leaf in eax and the vendor's twelve letters in ebx, edx, ecx,
    // in that order. "GenuineIntel" arrives as "Genu", "ineI" and "ntel", which is why edx is
    // copied before ecx. The thirteenth byte stays zero and ends the text.
    __cpuid(0, eax, ebx, ecx, edx);
    const unsigned highestBasic = eax;
    char vendor[13] = {};
    memcpy(vendor, &ebx, 4);
    memcpy(vendor + 4, &edx, 4);
    memcpy(vendor + 8, &ecx, 4);
    const bool amd = strcmp(vendor, "AuthenticAMD") == 0;
    const bool intel = strcmp(vendor, "GenuineIntel") == 0;

    // This leaf tells the highest extended leaf. The brand text needs the three leaves up to
    // 0x80000004, so an older processor is logged by its vendor only.
    __cpuid(0x80000000, eax, ebx, ecx, edx);
    const unsigned highestExtended = eax;
    if (highestExtended >= 0x80000004)
    {
        // Three leaves of 16 bytes make 48 characters, and one more byte ends the text.
        char brand[49] = {};
        for (unsigned leaf = 0; leaf < 3; ++leaf)
        {
            unsigned registers[4];
            // Leaf 0x80000003, for example, has index 1 and fills bytes 16 to 31.
            __cpuid(0x80000002 + leaf, registers[0], registers[1], registers[2], registers[3]);
            memcpy(brand + leaf * 16, registers, 16);
        }
        // Padding blanks at the end are cut. The length test stops the loop on a text made only of
        // blanks.
        size_t length = strlen(brand);
        while (length > 0 && brand[length - 1] == ' ')
            brand[--length] = 0;
        CLog::Print(&g_MainLog, "CPU: %s (%s)\n", brand, vendor);
    }
    else
        CLog::Print(&g_MainLog, "CPU: %s\n", vendor);

    if (highestBasic > 0)
    {
        std::string features;
        __cpuid(1, eax, ebx, ecx, edx);
        // The rows point at the register variables instead of copying them, so the table must be
        // read before the next CPUID query overwrites edx and ecx. Rows marked onlyIntel are
        // skipped for other vendors.
        const struct
        {
            const unsigned* word;
            unsigned bit;
            const char* name;
            bool onlyIntel;
        } kFeatures[] = {{&edx, 0, "FPU ", false},  {&edx, 23, "MMX ", false},  {&edx, 25, "SSE ", false},
                         {&edx, 26, "SSE2 ", false}, {&ecx, 0, "SSE3 ", false},  {&ecx, 9, "SSSE3 ", true},
                         {&ecx, 7, "EST ", true},    {&edx, 28, "HTT ", false}};
        // The shift binds tighter than the mask: for SSE2, edx is moved down by 26 and its lowest
        // bit is tested.
        for (const auto& feature : kFeatures)
            if ((!feature.onlyIntel || intel) && (*feature.word >> feature.bit & 1))
                features += feature.name;
        // Leaf 0x80000001 is asked only if the processor reports it. It replaces edx, so this has
        // to follow the loop above.
        if (amd && highestExtended > 0x80000000)
        {
            __cpuid(0x80000001, eax, ebx, ecx, edx);
            if (edx >> 31 & 1)
                features += "3DNow! ";
            if (edx >> 30 & 1)
                features += "Ex3DNow! ";
            if (edx >> 22 & 1)
                features += "MmxExt ";
        }
        if (!features.empty())
            CLog::Print(&g_MainLog, " features: %s\n", features.c_str());
    }

    SYSTEM_INFO system = {};
    GetSystemInfo(&system);
    // The call fills one record per processor and fails if the buffer is too small for them.
    std::vector<ProcessorPowerRecord> processors(system.dwNumberOfProcessors);
    const LONG status =
        CallNtPowerInformation(ProcessorInformation, nullptr, 0, processors.data(),
                               static_cast<ULONG>(processors.size() * sizeof(ProcessorPowerRecord)));
    if (status == 0)
    {
        // With the system's figures logged the work is done; the lines after this block are the
        // fallback.
        for (size_t i = 0; i < processors.size(); ++i)
            CLog::Print(&g_MainLog, " core %i frequency: current %u Mhz, maximum %u Mhz\n", static_cast<int>(i),
                        static_cast<unsigned>(processors[i].CurrentMhz), static_cast<unsigned>(processors[i].MaxMhz));
        return;
    }
    CLog::Print(&g_MainLog, "CallNtPowerInformation call failed (error: %x).\n", static_cast<unsigned>(status));
    // -1 is logged when CPUID cannot give a rate either.
    int frequency = -1;
    // Leaf 0x16 holds the base frequency in MHz in eax. It is a nominal figure, not a measurement.
    if (highestBasic >= 0x16)
    {
        __cpuid(0x16, eax, ebx, ecx, edx);
        frequency = static_cast<int>(eax);
    }
    CLog::Print(&g_MainLog, "CPU ~ %i Mhz.\n", frequency);
}

// Tells whether the process acts with administrator rights now, not whether the user belongs to
// the group. Under User Account Control an administrator's program that was not elevated gets
// false, because the group is not enabled in its token.
bool IsAdministrator()
{
    SID_IDENTIFIER_AUTHORITY authority = SECURITY_NT_AUTHORITY;
    PSID administrators = nullptr;
    BOOL member = FALSE;
    // Two sub-authorities, the built-in domain and the administrators alias, make up the group's
    // identifier; the zeros fill the unused places.
    if (AllocateAndInitializeSid(&authority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0,
                                 0, &administrators))
    {
        // The null token stands for the caller's own. A failed check counts as "no".
        if (!CheckTokenMembership(nullptr, administrators, &member))
            member = FALSE;
        // An identifier from AllocateAndInitializeSid has to be given back with FreeSid.
        FreeSid(administrators);
    }
    return member != FALSE;
}

// A Direct3D format with the name written to the log.
struct CFormatEntry
{
    D3DFORMAT format;
    const char* name;
};

// The name is made from the constant itself, so value and text cannot drift apart.
#define FORMAT_ENTRY(name) {name, #name}

// The order here is the order in the log. A format that is not listed is not asked about, even if
// the device supports it.
const CFormatEntry kTextureCandidates[] = {
    FORMAT_ENTRY(D3DFMT_R8G8B8),   FORMAT_ENTRY(D3DFMT_A8R8G8B8), FORMAT_ENTRY(D3DFMT_X8R8G8B8),
    FORMAT_ENTRY(D3DFMT_R5G6B5),   FORMAT_ENTRY(D3DFMT_X1R5G5B5), FORMAT_ENTRY(D3DFMT_A1R5G5B5),
    FORMAT_ENTRY(D3DFMT_A4R4G4B4), FORMAT_ENTRY(D3DFMT_R3G3B2),   FORMAT_ENTRY(D3DFMT_A8),
    FORMAT_ENTRY(D3DFMT_A8R3G3B2), FORMAT_ENTRY(D3DFMT_X4R4G4B4), FORMAT_ENTRY(D3DFMT_A8P8),
    FORMAT_ENTRY(D3DFMT_P8),       FORMAT_ENTRY(D3DFMT_L8),       FORMAT_ENTRY(D3DFMT_A8L8),
    FORMAT_ENTRY(D3DFMT_A4L4),     FORMAT_ENTRY(D3DFMT_V8U8),     FORMAT_ENTRY(D3DFMT_L6V5U5),
    FORMAT_ENTRY(D3DFMT_X8L8V8U8), FORMAT_ENTRY(D3DFMT_Q8W8V8U8), FORMAT_ENTRY(D3DFMT_V16U16),
    FORMAT_ENTRY(D3DFMT_UYVY),     FORMAT_ENTRY(D3DFMT_YUY2),     FORMAT_ENTRY(D3DFMT_DXT1),
    FORMAT_ENTRY(D3DFMT_DXT2),     FORMAT_ENTRY(D3DFMT_DXT3),     FORMAT_ENTRY(D3DFMT_DXT4),
    FORMAT_ENTRY(D3DFMT_DXT5),
};

// The depth and stencil formats that LogDepthStencilFormats asks about.
const CFormatEntry kDepthCandidates[] = {
    FORMAT_ENTRY(D3DFMT_D16_LOCKABLE), FORMAT_ENTRY(D3DFMT_D32),   FORMAT_ENTRY(D3DFMT_D15S1),
    FORMAT_ENTRY(D3DFMT_D24S8),        FORMAT_ENTRY(D3DFMT_D16),   FORMAT_ENTRY(D3DFMT_D24X8),
    FORMAT_ENTRY(D3DFMT_D24X4S4),      FORMAT_ENTRY(D3DFMT_D24FS8), FORMAT_ENTRY(D3DFMT_D32F_LOCKABLE),
};

// Every format the display-format names cover.
const CFormatEntry kDisplayFormatNames[] = {
    FORMAT_ENTRY(D3DFMT_UNKNOWN),      FORMAT_ENTRY(D3DFMT_R8G8B8),       FORMAT_ENTRY(D3DFMT_A8R8G8B8),
    FORMAT_ENTRY(D3DFMT_X8R8G8B8),     FORMAT_ENTRY(D3DFMT_R5G6B5),       FORMAT_ENTRY(D3DFMT_X1R5G5B5),
    FORMAT_ENTRY(D3DFMT_A1R5G5B5),     FORMAT_ENTRY(D3DFMT_A4R4G4B4),     FORMAT_ENTRY(D3DFMT_R3G3B2),
    FORMAT_ENTRY(D3DFMT_A8),           FORMAT_ENTRY(D3DFMT_A8R3G3B2),     FORMAT_ENTRY(D3DFMT_X4R4G4B4),
    FORMAT_ENTRY(D3DFMT_A8P8),         FORMAT_ENTRY(D3DFMT_P8),           FORMAT_ENTRY(D3DFMT_L8),
    FORMAT_ENTRY(D3DFMT_A8L8),         FORMAT_ENTRY(D3DFMT_A4L4),         FORMAT_ENTRY(D3DFMT_V8U8),
    FORMAT_ENTRY(D3DFMT_L6V5U5),       FORMAT_ENTRY(D3DFMT_X8L8V8U8),     FORMAT_ENTRY(D3DFMT_Q8W8V8U8),
    FORMAT_ENTRY(D3DFMT_V16U16),       FORMAT_ENTRY(D3DFMT_D16_LOCKABLE),
    FORMAT_ENTRY(D3DFMT_D32),          FORMAT_ENTRY(D3DFMT_D15S1),        FORMAT_ENTRY(D3DFMT_D24S8),
    FORMAT_ENTRY(D3DFMT_D24X8),        FORMAT_ENTRY(D3DFMT_D24X4S4),      FORMAT_ENTRY(D3DFMT_D16),
    FORMAT_ENTRY(D3DFMT_L16),          {D3DFORMAT(84), "D3DFMT_D32_LOCKABLE"}, {D3DFORMAT(85), "D3DFMT_S8_LOCKABLE"},
    FORMAT_ENTRY(D3DFMT_VERTEXDATA),   FORMAT_ENTRY(D3DFMT_INDEX16),      FORMAT_ENTRY(D3DFMT_INDEX32),
    FORMAT_ENTRY(D3DFMT_Q16W16V16U16), FORMAT_ENTRY(D3DFMT_R16F),         FORMAT_ENTRY(D3DFMT_G16R16F),
    FORMAT_ENTRY(D3DFMT_A16B16G16R16F), FORMAT_ENTRY(D3DFMT_R32F),        FORMAT_ENTRY(D3DFMT_G32R32F),
    FORMAT_ENTRY(D3DFMT_A32B32G32R32F), FORMAT_ENTRY(D3DFMT_CxV8U8),      FORMAT_ENTRY(D3DFMT_UYVY),
    FORMAT_ENTRY(D3DFMT_YUY2),         FORMAT_ENTRY(D3DFMT_DXT1),         FORMAT_ENTRY(D3DFMT_DXT2),
    FORMAT_ENTRY(D3DFMT_DXT3),         FORMAT_ENTRY(D3DFMT_DXT4),         FORMAT_ENTRY(D3DFMT_DXT5),
    FORMAT_ENTRY(D3DFMT_MULTI2_ARGB8),
};

#undef FORMAT_ENTRY

// Asks the hardware device of adapter 0 whether it takes each candidate for this usage and
// resource type while the display runs in adapterFormat. Accepted names are logged one to a line
// and their number is returned.
template <size_t N>
int LogAcceptedFormats(CD3DApplication& application, const CFormatEntry (&candidates)[N], DWORD usage,
                       D3DRESOURCETYPE type, D3DFORMAT adapterFormat)
{
    int count = 0;
    for (const CFormatEntry& candidate : candidates)
        if (SUCCEEDED(application.m_pD3D->CheckDeviceFormat(0, D3DDEVTYPE_HAL, adapterFormat, usage, type,
                                                            candidate.format)))
        {
            CLog::Print(&g_MainLog, "%s\n", candidate.name);
            ++count;
        }
    return count;
}

// Splits a channel mask into its position, its largest value and the bits it lacks to eight. Green
// in a 5-6-5 format, mask 0x07E0, gives shift 5, maximum 63 and loss 2. An absent channel, mask 0,
// gives shift 0, maximum 0 and loss 8.
void DescribeMask(DWORD mask, uint8_t& shift, uint8_t& maximum, int8_t& loss)
{
    int bits = 0;
    shift = 0;
    if (mask)
    {
        // The search for the lowest set bit would find no end on an empty mask, hence the test
        // around it.
        while (!(mask >> shift & 1))
            ++shift;
        // Each pass clears the lowest set bit, so the loop runs once per bit of the channel.
        for (DWORD rest = mask; rest; rest &= rest - 1)
            ++bits;
    }
    // A channel wider than eight bits does not fit: ten bits give 1023, which is stored as 255.
    maximum = static_cast<uint8_t>((1u << bits) - 1);
    // The loss is signed because it falls below zero for wide channels; ten bits give -2.
    loss = static_cast<int8_t>(8 - bits);
}

} // namespace

bool BuildWindowsVersionText(const WindowsVersionRecord& record, char* buffer)
{
    const OSVERSIONINFOEXA& version = record.version;
    if (version.dwPlatformId != VER_PLATFORM_WIN32_NT || version.dwMajorVersion <= 4)
        return false;
    const bool workstation = version.wProductType == VER_NT_WORKSTATION;
    std::string text = "Microsoft ";
    // Windows 10 and 11 both report version 10.0, so the build number has to separate them; 22000
    // is the first build of Windows 11.
    if (version.dwMajorVersion == 10 && version.dwMinorVersion == 0)
    {
        if (workstation)
            text += version.dwBuildNumber >= 22000 ? "Windows 11 " : "Windows 10 ";
        else
            text += "Windows Server 2016 ";
        // A product type that is not in the table adds no edition.
        text += Edition(kWindows10Editions, record.productType);
    }
    else if (version.dwMajorVersion == 6)
    {
        text += Windows6Name(version.dwMinorVersion, workstation);
        text += Edition(kWindows6Editions, record.productType);
    }
    else if (version.dwMajorVersion == 5 && version.dwMinorVersion == 2)
        text += Windows52Name(record);
    else if (version.dwMajorVersion == 5 && version.dwMinorVersion == 1)
        text += std::string("Windows XP ") + ((version.wSuiteMask & VER_SUITE_PERSONAL) ? "Home Edition" : "Professional");
    else if (version.dwMajorVersion == 5 && version.dwMinorVersion == 0)
        text += Windows50Name(version);

    // The service pack's text, empty when none is installed.
    if (version.szCSDVersion[0])
        text += std::string(" ") + version.szCSDVersion;
    text += " (build " + std::to_string(version.dwBuildNumber) + ")";
    // The word size is added from Vista on. Other architectures than these two get no such ending.
    if (version.dwMajorVersion >= 6)
    {
        if (record.processorArchitecture == PROCESSOR_ARCHITECTURE_AMD64)
            text += ", 64-bit";
        else if (record.processorArchitecture == PROCESSOR_ARCHITECTURE_INTEL)
            text += ", 32-bit";
    }
    // At most 255 characters are copied, and the terminating zero is put in even if the text is
    // cut.
    lstrcpynA(buffer, text.c_str(), 256);
    return true;
}

// Collects the facts from the system and leaves the wording to BuildWindowsVersionText. False
// means that the version could not be read or is not supported.
bool GetWindowsVersionText(char* buffer)
{
    // Zeroed, so the product type stays 0 if it cannot be queried; neither edition table has a 0,
    // and no edition is named.
    WindowsVersionRecord record = {};
    // The size must be set before the call: it tells the system that the longer, extended
    // structure is passed.
    record.version.dwOSVersionInfoSize = sizeof(record.version);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    // From Windows 8.1 on, this call reports a newer version only to a program whose manifest
    // declares support for it.
    if (!GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&record.version)))
        return false;
#pragma GCC diagnostic pop
    SYSTEM_INFO system = {};
    using NativeSystemInfoFunction = void(WINAPI*)(SYSTEM_INFO*);
    // In a 32-bit process on 64-bit Windows, GetSystemInfo would report the emulated x86
    // processor. The native call gives the real one, on which the "64-bit" ending depends.
    if (auto native = LookUpKernel32<NativeSystemInfoFunction>("GetNativeSystemInfo"))
        native(&system);
    else
        GetSystemInfo(&system);
    record.processorArchitecture = system.wProcessorArchitecture;
    using ProductInfoFunction = BOOL(WINAPI*)(DWORD, DWORD, DWORD, DWORD, DWORD*);
    // GetProductInfo exists only from Vista on. Earlier versions get their edition from the suite
    // bits instead.
    if (auto productInfo = LookUpKernel32<ProductInfoFunction>("GetProductInfo"))
        productInfo(record.version.dwMajorVersion, record.version.dwMinorVersion, 0, 0, &record.productType);
    record.serverR2 = GetSystemMetrics(SM_SERVERR2);
    return BuildWindowsVersionText(record, buffer);
}

// Only returns the text; LogSystemInfo writes it. An unreadable version gives a fixed phrase, so
// the result is not empty.
std::string LogWindowsVersion()
{
    char buffer[256];
    return GetWindowsVersionText(buffer) ? buffer : "Unsupported Windows version";
}

// Each part stands alone: a query that fails costs at most its own line.
void LogSystemInfo()
{
    SYSTEMTIME now = {};
    GetEngineLocalTime(&now);
    // The fourth number is the day of the week, with 0 for Sunday. The two digits are a minimum
    // width, so the year is printed in full.
    CLog::Print(&g_MainLog, "Local date/time: %02u.%02u.%02u %02u %02u:%02u:%02u\n", now.wDay, now.wMonth,
                now.wYear, now.wDayOfWeek, now.wHour, now.wMinute, now.wSecond);
    LogProcessor();
    CLog::Print(&g_MainLog, "%s\n", LogWindowsVersion().c_str());
    CLog::Print(&g_MainLog, "User has administrative rights: %s\n", IsAdministrator() ? "yes" : "no");
    // The two screensaver lines are left out when the system does not answer, so that no made-up
    // value gets into the log.
    BOOL active = FALSE;
    if (SystemParametersInfoA(SPI_GETSCREENSAVEACTIVE, 0, &active, 0))
        CLog::Print(&g_MainLog, "Screensaver active: %s\n", active ? "yes" : "no");
    // The timeout is in seconds.
    int timeout = 0;
    if (SystemParametersInfoA(SPI_GETSCREENSAVETIMEOUT, 0, &timeout, 0))
        CLog::Print(&g_MainLog, "Screensaver timeout: %i\n", timeout);
}

void LogAdapterInfo(CD3DApplication& application, const D3DADAPTER_IDENTIFIER9& identifier)
{
    CLog::Print(&g_MainLog, "Adapter description: %s\n", identifier.Description);
    // The shift by 20 turns bytes into megabytes: 536870912 becomes 512.
    CLog::Print(&g_MainLog, "Free video memory: %uMB\n", GetDirectDrawVideoMemory(application) >> 20);
    // The values and the format strings below are paired by index, so both lists must keep the
    // same order. Each number is printed in decimal and in hexadecimal.
    const unsigned values[] = {static_cast<unsigned>(identifier.VendorId), static_cast<unsigned>(identifier.DeviceId),
                               static_cast<unsigned>(identifier.SubSysId), static_cast<unsigned>(identifier.Revision)};
    const char* const formats[] = {"Chipset VendorId: %u(%x)\n", "Chipset DeviceId: %u(%x)\n",
                                   "Chipset SubSysId: %u(%x)\n", "Chipset Revision: %u(%x)\n"};
    for (int i = 0; i < 4; ++i)
        CLog::Print(&g_MainLog, formats[i], values[i], values[i]);
    CLog::Print(&g_MainLog, "Driver description: %s\n", identifier.Driver);
    CLog::Print(&g_MainLog, "Driver WHQLLevel: %u\n", static_cast<unsigned>(identifier.WHQLLevel));
    // The driver version packs four 16-bit numbers into 64 bits, from the product down to the
    // build. A high part of 0x0008000F and a low part of 0x000B2222 give product 8, version 15.11
    // and build 8738.
    const DWORD high = static_cast<DWORD>(identifier.DriverVersion.HighPart);
    const DWORD low = identifier.DriverVersion.LowPart;
    CLog::Print(&g_MainLog, "Product ID: %u\n", static_cast<unsigned>(HIWORD(high)));
    CLog::Print(&g_MainLog, "Version: %u.%u\n", static_cast<unsigned>(LOWORD(high)), static_cast<unsigned>(HIWORD(low)));
    CLog::Print(&g_MainLog, "Build: %u\n", static_cast<unsigned>(LOWORD(low)));
}

// Writes the device capabilities one to a line, as raw numbers; the flag words are not split into
// their bits.
void LogCapabilities(const D3DCAPS9& caps)
{
    // One helper for each type of field, because the print format must fit the argument.
    auto u = [](const char* name, DWORD value) { CLog::Print(&g_MainLog, "%s = %u\n", name, static_cast<unsigned>(value)); };
    auto i = [](const char* name, INT value) { CLog::Print(&g_MainLog, "%s = %i\n", name, value); };
    auto f = [](const char* name, float value) { CLog::Print(&g_MainLog, "%s = %f\n", name, value); };
    // The low word of a shader version holds the major number in its upper byte and the minor in
    // its lower: 0xFFFE0300 is printed as 3.0.
    auto version = [](const char* name, DWORD value) {
        CLog::Print(&g_MainLog, "%s = %u.%u\n", name, static_cast<unsigned>(value >> 8 & 0xFF),
                    static_cast<unsigned>(value & 0xFF));
    };
// Takes the label from the field's own name, so the two cannot disagree. It suits DWORD fields
// only; floats and signed numbers go through the other helpers.
#define CAP_U(field) u(#field, caps.field)
    CAP_U(Caps); CAP_U(Caps2); CAP_U(Caps3); CAP_U(CursorCaps); CAP_U(DevCaps); CAP_U(PrimitiveMiscCaps);
    CAP_U(RasterCaps); CAP_U(ZCmpCaps); CAP_U(SrcBlendCaps); CAP_U(DestBlendCaps); CAP_U(AlphaCmpCaps);
    CAP_U(ShadeCaps); CAP_U(TextureCaps); CAP_U(TextureFilterCaps); CAP_U(CubeTextureFilterCaps);
    CAP_U(VolumeTextureFilterCaps); CAP_U(TextureAddressCaps); CAP_U(VolumeTextureAddressCaps); CAP_U(LineCaps);
    CAP_U(MaxTextureWidth); CAP_U(MaxTextureHeight); CAP_U(MaxVolumeExtent); CAP_U(MaxTextureRepeat);
    CAP_U(MaxTextureAspectRatio); CAP_U(MaxAnisotropy);
    f("MaxVertexW", caps.MaxVertexW);
    CLog::Print(&g_MainLog, "GuardBand Left,Top,Right,Botton = %f,%f,%f,%f\n", caps.GuardBandLeft, caps.GuardBandTop,
                caps.GuardBandRight, caps.GuardBandBottom);
    f("ExtentsAdjust", caps.ExtentsAdjust);
    CAP_U(StencilCaps); CAP_U(FVFCaps); CAP_U(TextureOpCaps); CAP_U(MaxTextureBlendStages);
    CAP_U(MaxSimultaneousTextures); CAP_U(VertexProcessingCaps); CAP_U(MaxActiveLights); CAP_U(MaxUserClipPlanes);
    CAP_U(MaxVertexBlendMatrices); CAP_U(MaxVertexBlendMatrixIndex);
    f("MaxPointSize", caps.MaxPointSize);
    CAP_U(MaxPrimitiveCount); CAP_U(MaxVertexIndex); CAP_U(MaxStreams); CAP_U(MaxStreamStride);
    version("VertexShaderVersion", caps.VertexShaderVersion);
    CAP_U(MaxVertexShaderConst);
    version("PixelShaderVersion", caps.PixelShaderVersion);
    f("PixelShader1xMaxValue", caps.PixelShader1xMaxValue);
    CAP_U(DevCaps2); CAP_U(MasterAdapterOrdinal); CAP_U(AdapterOrdinalInGroup); CAP_U(NumberOfAdaptersInGroup);
    CAP_U(DeclTypes); CAP_U(NumSimultaneousRTs); CAP_U(StretchRectFilterCaps);
    u("VS20Caps.Caps", caps.VS20Caps.Caps);
    // The depths and counts of the 2.x shader capabilities are signed, unlike the flag words
    // beside them.
    i("VS20Caps.DynamicFlowControlDepth", caps.VS20Caps.DynamicFlowControlDepth);
    i("VS20Caps.NumTemps", caps.VS20Caps.NumTemps);
    i("VS20Caps.StaticFlowControlDepth", caps.VS20Caps.StaticFlowControlDepth);
    u("PS20Caps.Caps", caps.PS20Caps.Caps);
    i("PS20Caps.DynamicFlowControlDepth", caps.PS20Caps.DynamicFlowControlDepth);
    i("PS20Caps.NumTemps", caps.PS20Caps.NumTemps);
    i("PS20Caps.StaticFlowControlDepth", caps.PS20Caps.StaticFlowControlDepth);
    i("PS20Caps.NumInstructionSlots", caps.PS20Caps.NumInstructionSlots);
    CAP_U(VertexTextureFilterCaps); CAP_U(MaxVShaderInstructionsExecuted); CAP_U(MaxPShaderInstructionsExecuted);
    CAP_U(MaxVertexShader30InstructionSlots); CAP_U(MaxPixelShader30InstructionSlots);
#undef CAP_U
}

// Usage 0 asks for ordinary textures, and D3DUSAGE_RENDERTARGET for textures that can be drawn
// into. The candidates are the same for both.
int LogSupportedFormats(CD3DApplication& application, DWORD usage, D3DFORMAT adapterFormat)
{
    return LogAcceptedFormats(application, kTextureCandidates, usage, D3DRTYPE_TEXTURE, adapterFormat);
}

// Acceptance here says only that such a surface can exist in this display format. Whether it works
// together with a certain render target is a separate question to Direct3D.
int LogDepthStencilFormats(CD3DApplication& application, D3DFORMAT adapterFormat)
{
    return LogAcceptedFormats(application, kDepthCandidates, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, adapterFormat);
}

// The result is a constant string, not to be freed. A format outside the table gets a fixed text,
// so it is not null.
const char* GetDisplayFormatName(D3DFORMAT format)
{
    for (const CFormatEntry& entry : kDisplayFormatNames)
        if (entry.format == format)
            return entry.name;
    return "UNKNOWN FORMAT";
}

// The application's own figure is preferred; -1 and 0 both count as not known. The queried value
// is not stored here, so the query is repeated on each call until the field is set elsewhere.
uint32_t GetDirectDrawVideoMemory(CD3DApplication& application)
{
    if (application.m_VideoMemory != -1 && application.m_VideoMemory != 0)
        return static_cast<uint32_t>(application.m_VideoMemory);
    return QueryDirectDrawVideoMemory();
}

// The format must not be the one inside info, because info is cleared before it is read.
void DescribePixelFormat(const DDPIXELFORMAT& format, PixelFormatInfo& info)
{
    info = {};
    info.format = format;
    // Whole bytes only: 32 bits give 4 and 16 bits give 2.
    info.bytesPerPixel = static_cast<uint8_t>(format.dwRGBBitCount / 8);
    // This order fixes the meaning of the index in the shift, maximum and loss arrays: red, green,
    // blue, alpha.
    const DWORD masks[4] = {format.dwRBitMask, format.dwGBitMask, format.dwBBitMask, format.dwRGBAlphaBitMask};
    for (int c = 0; c < 4; ++c)
        DescribeMask(masks[c], info.shift[c], info.maximum[c], info.loss[c]);
}

// The info is cleared first, so after a failure it holds zeros and no older description.
HRESULT DescribeSurfacePixelFormat(IDirectDrawSurface7* surface, PixelFormatInfo& info)
{
    info = {};
    DDPIXELFORMAT format = {};
    // DirectDraw checks this size and refuses a structure without it.
    format.dwSize = sizeof(format);
    const HRESULT result = surface->GetPixelFormat(&format);
    if (FAILED(result))
        return result;
    DescribePixelFormat(format, info);
    return result;
}

// Locks the whole surface and returns its first byte, or null with the pitch unchanged. After a
// success the caller must unlock the surface. The memory is for writing only, so what is read from
// it is undefined.
void* LockSurfaceForWriting(IDirectDrawSurface7* surface, LONG& pitch)
{
    DDSURFACEDESC2 description = {};
    description.dwSize = sizeof(description);
    if (FAILED(surface->Lock(nullptr, &description, DDLOCK_WRITEONLY, nullptr)))
        return nullptr;
    // The pitch is the distance in bytes from one row to the next and can be larger than the width
    // times the pixel size, so rows must be stepped by it.
    pitch = description.lPitch;
    return description.lpSurface;
}
