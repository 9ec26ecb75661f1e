#include "Effects/LuaRunLimits.h"

#include "Utils/Log.h"

#include <windows.h>

#include <lua.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace
{

// Instructions between two hook calls. A block overshoots its stack budget by no more than the
// calls made in between: a gsub that calls itself takes about 1.4 KB and eight instructions a
// level.
constexpr int kHookInterval = 100;

// ---- Pattern matching: the worst case of a call, charged before it runs ----

enum class Matcher
{
    Find,
    Match,
    GMatch,
    GSub,
};

const struct
{
    const char* name;
    Matcher kind;
} kMatchers[] = {
    {"find", Matcher::Find}, {"match", Matcher::Match}, {"gmatch", Matcher::GMatch}, {"gsub", Matcher::GSub}};

// The matcher's class escapes: "%" and the letter, in upper case the complement.
const struct
{
    char escape;
    int (*member)(int);
} kClassEscapes[] = {{'a', ::isalpha},
                     {'c', ::iscntrl},
                     {'d', ::isdigit},
                     {'g', ::isgraph},
                     {'l', ::islower},
                     {'p', ::ispunct},
                     {'s', ::isspace},
                     {'u', ::isupper},
                     {'w', ::isalnum},
                     {'x', ::isxdigit},
                     {'z', [](int c) { return int(c == 0); }}};

// Whether a byte may belong to the class of "%" and this character. The matcher's classes are
// ASCII only; a byte past ASCII is taken as a member of every class, so that the runs measured
// below are never shorter than the matcher's.
bool MayMatchEscape(unsigned char byte, char escape)
{
    if (byte >= 0x80)
        return true;
    const int lower = tolower(static_cast<unsigned char>(escape));
    for (const auto& escapeClass : kClassEscapes)
        if (escapeClass.escape == lower)
            return (escapeClass.member(byte) != 0) != (lower != escape);
    return byte == static_cast<unsigned char>(escape); // an escaped character stands for itself
}

// The longest run of subject bytes that the single-character class at item[0..] may match:
// the whole subject for "." and for a set.
size_t LongestRun(const char* subject, size_t n, const char* item)
{
    if (item[0] == '.' || item[0] == '[')
        return n;
    size_t longest = 0;
    for (size_t i = 0, run = 0; i < n; ++i)
    {
        const unsigned char byte = static_cast<unsigned char>(subject[i]);
        const bool member =
            item[0] == '%' ? MayMatchEscape(byte, item[1]) : byte == static_cast<unsigned char>(item[0]);
        run = member ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

// Past the set that opens at p[i], as the matcher reads it: a "]" right after "[" or "[^" is a
// member.
size_t SetEnd(const char* p, size_t m, size_t i)
{
    size_t j = i + 1;
    if (j < m && p[j] == '^')
        ++j;
    do
        j += p[j] == '%' ? 2 : 1; // p[m] is the string's terminating NUL
    while (j < m && p[j] != ']');
    return std::min(j + 1, m);
}

bool OnlyCapturesCloseAfter(const char* p, size_t m, size_t i)
{
    return std::all_of(p + std::min(i, m), p + m, [](char c) { return c == ')'; });
}

// What one start of the matcher may cost. A repetition with more pattern after it tries every
// length the subject allows, and each length runs the rest again; an optional item doubles the
// paths; a balance or back reference scans the subject once per path. A repetition at the very
// end succeeds with its first try. Along one path the items and the repetitions' scans of the
// subject cost at most twice the pattern's length.
struct MatchCost
{
    double paths;        // at most, from one start
    double stepsPerPath; // at most
};

MatchCost CostOfOneStart(const char* subject, size_t n, const char* p, size_t m, size_t i)
{
    int repetitions = 0, scans = 0;
    double runProduct = 1, optional = 1;
    while (i < m)
    {
        const char c = p[i];
        if (c == '(' || c == ')')
        {
            ++i;
            continue;
        }
        size_t end = i + 1; // past the item's class
        if (c == '%' && i + 1 < m)
        {
            const char escape = p[i + 1];
            if (escape == 'b' || isdigit(static_cast<unsigned char>(escape)))
            {
                ++scans;
                i += escape == 'b' ? 4 : 2;
                continue;
            }
            if (escape == 'f')
            {
                i = i + 2 < m ? SetEnd(p, m, i + 2) : m;
                continue;
            }
            end = i + 2;
        }
        else if (c == '[')
            end = SetEnd(p, m, i);
        if (end < m && p[end] != '\0' && strchr("*+-?", p[end]))
        {
            if (!OnlyCapturesCloseAfter(p, m, end + 1))
            {
                if (p[end] == '?')
                    optional *= 2;
                else
                {
                    ++repetitions;
                    runProduct *= double(LongestRun(subject, n, p + i)) + 1;
                }
            }
            ++end;
        }
        i = end;
    }
    // The repetitions' lengths add up to no more than the subject: C(n + k, k) choices.
    double compositions = 1;
    for (int k = 1; k <= repetitions; ++k)
        compositions *= (double(n) + k) / k;
    return {optional * std::min(runProduct, compositions),
            2 * double(m) + repetitions + 1 + scans * double(n)};
}

// Worst-case matcher steps from every start of a call over a subject of n bytes; a plain find
// (memchr and memcmp) costs no more than the scans charged before.
double StartSteps(lua_State* L, Matcher kind, const char* subject, size_t n, const char* pattern, size_t m)
{
    if (kind == Matcher::Find && lua_toboolean(L, 4))
        return 0;
    const bool anchored = kind != Matcher::GMatch && m > 0 && pattern[0] == '^';
    const MatchCost cost = CostOfOneStart(subject, n, pattern, m, anchored ? 1 : 0);
    return (anchored ? 1 : double(n) + 1) * cost.paths * cost.stepsPerPath;
}

// string.find, match, gmatch and gsub: the library's own function (upvalue 1) once the worst
// case of the call (upvalue 2 the kind) fits into the instructions the text has left. One scan
// of the subject per pattern byte is charged first: it bounds a repetition at the end, whose
// matches the call consumes, and the runs that the estimate measures, so that estimating never
// costs more than the text has left. A step as counted here costs less than an instruction: 1 to
// 1.5 ns against 2.4 ns, measured on the worst subjects of each kind of pattern.
int GuardedMatcher(lua_State* L)
{
    const Matcher kind = static_cast<Matcher>(lua_tointeger(L, lua_upvalueindex(2)));
    size_t n = 0, m = 0;
    const char* subject = lua_tolstring(L, 1, &n);
    const char* pattern = lua_tolstring(L, 2, &m);
    if (subject && pattern) // else the function itself refuses the arguments
    {
        CLuaRunLimits& limits = CLuaRunLimits::Of(L);
        limits.ChargeMatch(L, double(n) * (double(m) + 1));
        limits.ChargeMatch(L, StartSteps(L, kind, subject, n, pattern, m));
    }
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

void GuardMatchers(lua_State* L)
{
    lua_getglobal(L, LUA_STRLIBNAME);
    for (const auto& matcher : kMatchers)
    {
        lua_getfield(L, -1, matcher.name);
        lua_pushinteger(L, lua_Integer(matcher.kind));
        lua_pushcclosure(L, GuardedMatcher, 2);
        lua_setfield(L, -2, matcher.name);
    }
    lua_pop(L, 1);
}

// xpcall(f, handler, ...): the base library runs the handler where the error was raised, which
// for a stop raised by the hook is inside the hook, where no hook can stop the handler. Here it
// runs after f has unwound.
int LuaXpcall(lua_State* L)
{
    luaL_checkany(L, 2);
    const int arguments = lua_gettop(L) - 2;
    lua_pushvalue(L, 1);
    for (int i = 3; i < 3 + arguments; ++i)
        lua_pushvalue(L, i);
    const int base = lua_gettop(L) - arguments;
    if (lua_pcall(L, arguments, LUA_MULTRET, 0) == 0)
    {
        lua_pushboolean(L, 1);
        lua_insert(L, base);
        return lua_gettop(L) - base + 1;
    }
    lua_pushvalue(L, 2);
    lua_insert(L, -2);
    if (lua_pcall(L, 1, 1, 0) != 0)
    {
        lua_pop(L, 1);
        lua_pushliteral(L, "error in error handling");
    }
    lua_pushboolean(L, 0);
    lua_insert(L, -2);
    return 2;
}

// What each stop says, by Reason.
const struct
{
    const char* format;
    unsigned long long limit;
} kStops[] = {
    {"not stopped", 0},
    {"stopped: the text's blocks ran more than %llu instructions", CLuaRunLimits::kInstructionBudget},
    {"stopped: the text's blocks ran longer than %llu ms", CLuaRunLimits::kTimeLimitMs},
    {"stopped: the text's Lua would hold more than %llu bytes", CLuaRunLimits::kMemoryLimit},
    {"stopped: the text's blocks would print more than %llu bytes", CLuaRunLimits::kPrintLimit},
    {"stopped: calls nested deeper than %llu bytes of stack", CLuaRunLimits::kStackBudget},
    {"stopped: a pattern match that could take longer than the rest of the text's %llu instructions",
     CLuaRunLimits::kInstructionBudget},
};
static_assert(std::size(kStops) == size_t(CLuaRunLimits::Reason::Pattern) + 1);

uint64_t NowMs()
{
    return GetTickCount64();
}

// The stack that blocks run on: a fiber of the main thread with a stack of its own. The hook
// keeps a block within its budget of it; calls nested through C functions alone, which run no
// instruction and so meet no hook (a metamethod that calls os.time, coroutines resuming
// coroutines), end at Lua's own limits (the slots of a Lua stack, the memory cap) long before
// this stack does. One per process, kept to the end.
class CRunStack
{
public:
    static CRunStack& Instance()
    {
        static CRunStack stack;
        return stack;
    }

    // Runs the job on this stack, or on the caller's when there is none. The main thread becomes
    // a fiber on the first run and stays one.
    bool Run(const std::function<bool()>& job)
    {
        if (!m_Caller)
            m_Caller = ConvertThreadToFiber(nullptr);
        if (!m_Fiber || !m_Caller)
            return job();
        m_Job = &job;
        SwitchToFiber(m_Fiber);
        return m_Result;
    }

private:
    CRunStack()
        : m_Fiber(CreateFiberEx(0, CLuaRunLimits::kRunStackSize, FIBER_FLAG_FLOAT_SWITCH, FiberMain, this))
    {
        if (!m_Fiber)
            CLog::Print(&g_MainLog,
                        "Error: no stack of %u MB for Lua blocks (error %lu); they run on the thread's own\n",
                        unsigned(CLuaRunLimits::kRunStackSize >> 20), GetLastError());
    }

    static void WINAPI FiberMain(void* self)
    {
        CRunStack& stack = *static_cast<CRunStack*>(self);
        for (;;)
        {
            stack.m_Result = (*stack.m_Job)();
            SwitchToFiber(stack.m_Caller);
        }
    }

    void* m_Fiber;
    void* m_Caller = nullptr;
    const std::function<bool()>* m_Job = nullptr;
    bool m_Result = false;
};

} // namespace

CLuaRunLimits::CLuaRunLimits(lua_State* L)
    : m_State(L), m_Bytes(size_t(lua_gc(L, LUA_GCCOUNT, 0)) * 1024 + size_t(lua_gc(L, LUA_GCCOUNTB, 0))),
      m_StartMs(NowMs())
{
    m_BaseAllocate = lua_getallocf(L, &m_BaseAllocateData);
    lua_setallocf(L, Allocate, this);
    // Count hooks do not run inside compiled traces. The compiler is switched on only by the jit
    // library, which the state never opens; the mode keeps it off whatever opens it.
    luaJIT_setmode(L, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);
    GuardMatchers(L);
    lua_register(L, "xpcall", LuaXpcall);
}

void CLuaRunLimits::CloseState()
{
    lua_setallocf(m_State, m_BaseAllocate, m_BaseAllocateData);
    lua_close(m_State);
}

CLuaRunLimits& CLuaRunLimits::Of(lua_State* L)
{
    void* self = nullptr;
    lua_getallocf(L, &self);
    return *static_cast<CLuaRunLimits*>(self);
}

bool CLuaRunLimits::Run(const std::function<bool()>& chunk)
{
    if (m_Running)
        return chunk();
    m_Running = true;
    m_Stop = Reason::None;
    lua_sethook(m_State, Hook, LUA_MASKCOUNT, kHookInterval);
    const bool ran = CRunStack::Instance().Run(
        [&]
        {
            const char top = 0;
            m_StackTop = &top;
            return chunk();
        });
    lua_sethook(m_State, nullptr, 0, 0);
    m_Running = false;
    // What a stopped block left behind is garbage; the next block starts without it.
    if (m_Stop != Reason::None)
        lua_gc(m_State, LUA_GCCOLLECT, 0);
    return ran;
}

void CLuaRunLimits::CountPrinted(lua_State* L, size_t bytes)
{
    if (bytes > kPrintLimit - m_Printed)
    {
        Stop(Reason::Printed);
        Raise(L);
    }
    m_Printed += bytes;
}

void CLuaRunLimits::ChargeMatch(lua_State* L, double steps)
{
    if (steps > double(kInstructionBudget - std::min(m_Instructions, kInstructionBudget)))
    {
        Stop(Reason::Pattern);
        Raise(L);
    }
    m_Instructions += uint64_t(steps);
}

void* CLuaRunLimits::Allocate(void* self, void* block, size_t oldSize, size_t newSize)
{
    CLuaRunLimits& limits = *static_cast<CLuaRunLimits*>(self);
    if (newSize > oldSize && limits.m_Running &&
        newSize - oldSize > kMemoryLimit - std::min(limits.m_Bytes, kMemoryLimit))
    {
        limits.Stop(Reason::Memory);
        return nullptr; // Lua raises its memory error
    }
    void* result = limits.m_BaseAllocate(limits.m_BaseAllocateData, block, oldSize, newSize);
    if (result || newSize == 0)
        limits.m_Bytes = limits.m_Bytes - oldSize + newSize;
    return result;
}

void CLuaRunLimits::Hook(lua_State* L, lua_Debug*)
{
    Of(L).OnHook(L);
}

void CLuaRunLimits::OnHook(lua_State* L)
{
    if (m_Stop == Reason::None)
    {
        m_Instructions += kHookInterval;
        if (m_Instructions > kInstructionBudget)
            Stop(Reason::Instructions);
        else if (NowMs() - m_StartMs > kTimeLimitMs)
            Stop(Reason::Time);
        else if (StackUsed() > kStackBudget)
            Stop(Reason::Stack);
    }
    if (m_Stop != Reason::None)
        Raise(L);
}

void CLuaRunLimits::Stop(Reason reason)
{
    if (m_Stop == Reason::None)
    {
        m_Stop = reason;
        const auto& stop = kStops[size_t(reason)];
        snprintf(m_Description, sizeof m_Description, stop.format, stop.limit);
    }
    lua_sethook(m_State, Hook, LUA_MASKCOUNT, 1);
}

void CLuaRunLimits::Raise(lua_State* L)
{
    lua_pushstring(L, DescribeStop());
    lua_error(L);
    __builtin_unreachable();
}

size_t CLuaRunLimits::StackUsed() const
{
    const char probe = 0;
    return size_t(m_StackTop - &probe);
}
