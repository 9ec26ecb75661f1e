// Lua meta text: expansion, the shared run context, the sandboxed state, modules loaded as
// text only from the built-in names, errors that say where, and the limits that stop a block.
#include "Effects/LuaMetaText.h"
#include "Effects/LuaRunLimits.h"
#include "TempFolder.h"
#include "Utils/DiskStorage.h"
#include "Utils/Log.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <chrono>

namespace
{

class LuaMetaTextTest : public testing::Test
{
protected:
    void SetUp() override
    {
        MetaTextContext& context = MetaTextContext::Instance();
        context.storage = &m_Modules;
        context.searchList = {"?.lua", "?"};
        context.effectName = "TEST.XML";
        m_Text.SetEnvironment(&m_Environment);
        m_LogMark = g_MainLog.GetText().size();
    }

    std::string Expand(const std::string& source, const std::map<std::string, int32_t*>& variables = {})
    {
        m_Text.SetSource(source);
        m_Text.Update(variables);
        return m_Text.GetOutput();
    }

    std::string NewLog() const { return g_MainLog.GetText().substr(m_LogMark); }

    struct CBlockCase
    {
        const char* code;
        const char* printed;
    };
    // Each code, as a text of one block, expands to what it printed, and nothing is logged.
    void ExpectEachBlockPrints(std::initializer_list<CBlockCase> cases)
    {
        for (const CBlockCase& test : cases)
            EXPECT_EQ(Expand(std::string("<lua>") + test.code + "</lua>"), test.printed) << test.code;
        EXPECT_EQ(NewLog(), "");
    }

    CTempFolder m_Folder;
    Storage::CDiskStorage m_Modules{m_Folder.Path()};
    LuaEnvironment m_Environment;
    CLuaMetaText m_Text;
    size_t m_LogMark = 0;
};

// Lua 5.1 bytecode of a chunk, made by a separate plain state.
std::string Bytecode(const char* code)
{
    lua_State* L = luaL_newstate();
    std::string bytes;
    luaL_loadstring(L, code);
    lua_dump(
        L,
        [](lua_State*, const void* data, size_t size, void* out)
        {
            static_cast<std::string*>(out)->append(static_cast<const char*>(data), size);
            return 0;
        },
        &bytes);
    lua_close(L);
    return bytes;
}

// Prints the type of each global path the sandbox must not offer, then of the kept clocks.
const char kProbe[] = R"(
local names = {"dofile", "loadfile", "load", "loadstring", "io", "debug", "jit", "ffi", "package",
               "module", "newproxy", "collectgarbage"}
local out = {}
for _, name in ipairs(names) do out[#out + 1] = type(_G[name]) end
for _, name in ipairs({"dump"}) do out[#out + 1] = type(string[name]) end
for _, name in ipairs({"execute", "remove", "rename", "tmpname", "getenv", "exit", "setlocale", "date"}) do
  out[#out + 1] = type(os[name])
end
for _, name in ipairs({"clock", "time", "difftime"}) do out[#out + 1] = type(os[name]) end
result = table.concat(out, " ")
)";
// dofile .. newproxy are absent; collectgarbage stays, as do the three clocks.
const char kProbeResult[] = "nil nil nil nil nil nil nil nil nil nil nil function nil "
                            "nil nil nil nil nil nil nil nil function function function";

} // namespace

TEST_F(LuaMetaTextTest, BlocksAreReplacedByWhatTheyPrint)
{
    struct Case
    {
        std::string source;
        std::string output;
    };
    const Case cases[] = {
        {"<Effect>plain</Effect>", "<Effect>plain</Effect>"},
        {"x<lua>print('a')</lua><lua>print('b')</lua>y", "xaby"},
        {"left <lua>local quiet = 1</lua> right", "left  right"},
        {"<lua>print('one\\ntwo')</lua>", "one\r\ntwo"},
        {"<lua>print('one\\r\\ntwo\\n')</lua>", "one\r\ntwo\r\n"},
        {"<LUA>print('a')</LUA>", "<LUA>print('a')</LUA>"},
        {"a<lua>print('b')", "a<lua>print('b')"},
        {"<lua>print(1, 'x', 2.5)</lua>", "1x2.5"},
        {"<lua>print('kept'); print(nil); print('lost')</lua>!", "kept!"},
    };
    for (const Case& test : cases)
        EXPECT_EQ(Expand(test.source), test.output) << test.source;
    EXPECT_TRUE(m_Text.IsUpdated());
    EXPECT_NE(NewLog().find("TEST.XML block 0:1: incorrect argument"), std::string::npos) << NewLog();
}

TEST_F(LuaMetaTextTest, TextWithoutBlocksLeavesTheStateAlone)
{
    lua_State* before = m_Environment.GetState();
    Expand("no blocks");
    EXPECT_EQ(m_Environment.GetState(), before);
}

TEST_F(LuaMetaTextTest, BlocksOfOneUpdateShareAStateThatTheNextUpdateReplaces)
{
    EXPECT_EQ(Expand("<lua>shared = 'set'</lua><lua>print(shared)</lua>"), "set");
    m_Text.SetSource("<lua>print(type(shared))</lua>");
    m_Text.Update({});
    EXPECT_EQ(m_Text.GetOutput(), "nil");
    // Each block leaves an empty stack, whatever it returned.
    Expand("<lua>return 1, 2, 3</lua>");
    EXPECT_EQ(lua_gettop(m_Environment.GetState()), 0);
}

TEST_F(LuaMetaTextTest, VariableReadsTheContextsValues)
{
    int32_t power = 8;
    const std::map<std::string, int32_t*> variables = {{"SpecularPow", &power}, {"Unset", nullptr}};
    m_Text.SetSource("<lua>print(Variable.SpecularPow, ' ', Variable.Absent, ' ', Variable.Unset)</lua>");
    const std::set<std::string>& missing = m_Text.Update(variables);
    EXPECT_EQ(m_Text.GetOutput(), "8 0 0");
    EXPECT_EQ(missing, std::set<std::string>{"Absent"});
}

TEST_F(LuaMetaTextTest, FailedBlocksAreLoggedWithFileBlockAndLine)
{
    const std::string output =
        Expand("<lua>print('a')</lua>-<lua>print('b')\nlocal x = = 1</lua>-<lua>print('c')</lua>"
               "<lua>error({})</lua><lua>\nprint('d')\nundefined()</lua>");
    EXPECT_EQ(output, "a--cd");
    const std::string log = NewLog();
    EXPECT_NE(log.find("Error CLuaMetaText::Update in block:\nprint('b')\nlocal x = = 1\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Error message: TEST.XML block 1:2: "), std::string::npos) << log;
    EXPECT_NE(log.find("Error message: (error value of type table)\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Error message: TEST.XML block 4:3: attempt to call global 'undefined'"),
              std::string::npos)
        << log;
}

TEST_F(LuaMetaTextTest, PrintToLogNamesTheEffectAndBlock)
{
    Expand("<lua></lua><lua></lua><lua>PrintToLog('hello')</lua>");
    EXPECT_NE(NewLog().find(" - TEST.XML(2) - hello \n"), std::string::npos) << NewLog();
}

TEST_F(LuaMetaTextTest, TheSandboxOffersNothingThatReachesFilesProcessesOrBytecode)
{
    EXPECT_EQ(Expand(std::string("<lua>") + kProbe + "print(result)</lua>"), kProbeResult);
    ASSERT_TRUE(m_Folder.Write("UTILS.LUA", kProbe));
    EXPECT_EQ(Expand("<lua>require('Utils') print(result)</lua>"), kProbeResult);
}

TEST_F(LuaMetaTextTest, BytecodeBlocksAndModulesAreRefused)
{
    const std::string bytecode = Bytecode("print('ran')");
    ASSERT_FALSE(bytecode.empty());
    EXPECT_EQ(Expand("<lua>" + bytecode + "</lua>"), "");
    EXPECT_NE(NewLog().find("Error CLuaMetaText::Update in block:\n(bytecode)\n"), std::string::npos)
        << NewLog();

    ASSERT_TRUE(m_Folder.Write("BUMPVS.LUA", bytecode));
    EXPECT_EQ(Expand("<lua>require('BumpVS') print('after')</lua>"), "after");
    EXPECT_NE(NewLog().find("Error LoadLuaLibraries in file 'BUMPVS.LUA' = 1 \n"), std::string::npos)
        << NewLog();
    EXPECT_NE(NewLog().find("Error message: BUMPVS.LUA: bytecode refused"), std::string::npos) << NewLog();
}

TEST_F(LuaMetaTextTest, RequireLoadsOnlyTheBuiltInModulesOncePerUpdate)
{
    ASSERT_TRUE(m_Folder.Write("BUMPPS.LUA", "loads = (loads or 0) + 1"));
    ASSERT_TRUE(m_Folder.Write("BLENDMATHFP.LUA", "function Blend() return 'blend' end"));
    ASSERT_TRUE(m_Folder.Write("LIGHTING.LUA", "local x = \n error('inside lighting')"));
    const std::string twice = "<lua>require('bumpps')</lua><lua>require('BUMPPS.lua') print(loads)</lua>";
    EXPECT_EQ(Expand(twice), "1");
    EXPECT_EQ(Expand(twice), "1"); // a fresh state loads it again
    EXPECT_EQ(Expand("<lua>require('BlendMathFP.lua') print(Blend())</lua>"), "blend");

    Expand("<lua>require('Lighting')</lua>");
    EXPECT_NE(NewLog().find("Error LoadLuaLibraries in file 'LIGHTING.LUA' = 1 \n"), std::string::npos);
    EXPECT_NE(NewLog().find("Error message: LIGHTING.LUA:2: inside lighting"), std::string::npos) << NewLog();

    // Names are matched literally: a pattern or any other module is a Lua error with its line.
    for (const char* name : {"UTILS.*", "Evil", "..\\\\UTILS", "UTILS.LUA.LUA"})
    {
        m_LogMark = g_MainLog.GetText().size();
        EXPECT_EQ(Expand(std::string("<lua>print('x')\nrequire('") + name + "')</lua>"), "x");
        EXPECT_NE(NewLog().find(std::string("TEST.XML block 0:2: require: unknown module '")),
                  std::string::npos)
            << NewLog();
    }
}

// Blocks of every kind that once hung, exhausted or crashed the program. Each is stopped with an
// error that names the effect, its block and the limit, and no pcall lets it go on; what it
// printed before stays, as for any failed block; the next text runs as if nothing had happened.
TEST_F(LuaMetaTextTest, BlocksOverALimitAreStoppedAndTheNextTextRunsNormally)
{
    ASSERT_TRUE(m_Folder.Write("UTILS.LUA", "while true do end"));
    struct Case
    {
        const char* what;
        const char* code;
        const char* stop;
    };
    const char* const instructions = "the text's blocks ran more than 100000000 instructions";
    const char* const memory = "the text's Lua would hold more than 67108864 bytes";
    const char* const pattern =
        "a pattern match that could take longer than the rest of the text's 100000000 instructions";
    const char* const stack = "calls nested deeper than 1048576 bytes of stack";
    const Case cases[] = {
        {"a plain loop", "while true do end", instructions},
        {"a loop inside pcall", "pcall(function() while true do end end) print('not reached')", instructions},
        {"a looping xpcall handler",
         "while true do xpcall(function() while true do end end, function() while true do end end) end",
         instructions},
        {"a coroutine that loops", "coroutine.wrap(function() while true do end end)()", instructions},
        {"looping coroutines resumed again and again",
         "while true do coroutine.resume(coroutine.create(function() while true do end end)) end",
         instructions},
        {"a required module that loops", "require('Utils')", instructions},
        {"exponential backtracking", "string.find(string.rep('a', 40), string.rep('a*', 40) .. 'b')",
         pattern},
        {"polynomial backtracking inside pcall",
         "pcall(string.gsub, string.rep('a', 5000), '.-.-.-b', '') print('not reached')", pattern},
        {"backtracking over a long subject", "for word in string.rep(' ', 100000):gmatch('%s*%s*x') do end",
         pattern},
        {"a growing table", "local t = {} while true do t[#t + 1] = {} end", memory},
        {"a doubling string", "local s = 'x' while true do s = s .. s end", memory},
        {"one huge string inside pcall", "pcall(string.rep, 'x', 2 ^ 30) print('not reached')", memory},
        {"gsub calling itself", "local function f() string.gsub('a', '.', f) end f()", stack},
        {"coroutines resuming coroutines", "local function f() coroutine.wrap(f)() end f()", stack},
        {"sort comparing with sort",
         "local function less(a, b) table.sort({2, 1}, less) return a < b end less(1, 2)", stack},
        {"bulk work in C", "local s = string.rep('x', 2 ^ 23) while true do local u = s:upper() end",
         "the text's blocks ran longer than 2000 ms"},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.what);
        m_LogMark = g_MainLog.GetText().size();
        const std::string code = std::string("print('kept ')\n") + test.code;
        EXPECT_EQ(Expand("a<lua>" + code + "</lua>b"), "akept b");
        const std::string log = NewLog();
        EXPECT_NE(log.find("Error CLuaMetaText::Update in block:\n" + code + "\n"), std::string::npos) << log;
        EXPECT_NE(log.find(std::string("Error message: TEST.XML block 0: stopped: ") + test.stop + "\n"),
                  std::string::npos)
            << log;

        m_LogMark = g_MainLog.GetText().size();
        EXPECT_EQ(Expand("<lua>local n = 0 for i = 1, 100000 do n = n + #string.rep('x', 100) end\n"
                         "print(n, ' ', select(2, string.gsub('a b c', '%s', '')))</lua>"),
                  "10000000 2");
        EXPECT_EQ(NewLog(), "");
    }
}

// Calls nested through C functions alone run no instruction, so no hook sees them; they run on
// the blocks' own stack, deep enough for them to end at Lua's own limits, or to finish.
TEST_F(LuaMetaTextTest, CallsNestedThroughCFunctionsAloneEndAtLuasOwnLimits)
{
    struct Case
    {
        const char* what;
        const char* code;
        const char* printed;
        const char* error; // the error message logged, or none
    };
    const Case cases[] = {
        {"coroutines resuming coroutines, 90000 deep",
         "local f = print for i = 1, 90000 do f = coroutine.wrap(f) end f('deep')", "deep", nullptr},
        {"os.time reading its table through os.time",
         "local t = setmetatable({}, {}) getmetatable(t).__index = os.time os.time(t)", "", "stack overflow"},
        {"xpcall calling xpcall",
         "local t = {} for i = 1, 3500 do t[#t + 1] = xpcall t[#t + 1] = print end\n"
         "print(tostring((xpcall(unpack(t)))))",
         "stack overflowtrue", nullptr},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.what);
        m_LogMark = g_MainLog.GetText().size();
        EXPECT_EQ(Expand(std::string("<lua>") + test.code + "</lua>"), test.printed);
        if (test.error)
            EXPECT_NE(NewLog().find(std::string("Error message: ") + test.error + "\n"), std::string::npos)
                << NewLog();
        else
            EXPECT_EQ(NewLog(), "");
        EXPECT_EQ(Expand("<lua>print('next')</lua>"), "next");
    }
}

// The instruction budget, the time and the printed text are the text's: a block after a stopped
// one runs, but draws on what its text has left. The memory cap holds for the state as it stands,
// the stack budget for each block.
TEST_F(LuaMetaTextTest, TheBlocksAfterAStoppedOneRunWithWhatTheTextHasLeft)
{
    // What the stopped block left is collected before the next block asks for most of the memory:
    // a 24 MB string and the 32 MB buffer it is made in.
    EXPECT_EQ(Expand("<lua>local s = 'x' while true do s = s .. s end</lua>-"
                     "<lua>print(#string.rep('y', 3 * 2 ^ 23))</lua>"),
              "-25165824");
    EXPECT_EQ(Expand("<lua>local function f() string.gsub('a', '.', f) end f()</lua>-"
                     "<lua>local function g(n) return n == 0 and 0 or 1 + g(n - 1) end print(g(1000))</lua>"),
              "-1000");
    m_LogMark = g_MainLog.GetText().size();
    EXPECT_EQ(Expand("<lua>while true do end</lua>-<lua>for i = 1, 1000 do end print('too late')</lua>"),
              "-");
    EXPECT_NE(NewLog().find("Error message: TEST.XML block 1: stopped: the text's blocks ran more than"),
              std::string::npos)
        << NewLog();
}

// What the blocks print is kept up to the limit, summed over the text; the block that would print
// past it is stopped with what it printed before.
TEST_F(LuaMetaTextTest, ATextPrintsUpToItsLimit)
{
    const size_t half = CLuaRunLimits::kPrintLimit / 2;
    const std::string fill = "<lua>print(string.rep('x', " + std::to_string(half) + "))</lua>";
    EXPECT_EQ(Expand(fill + fill).size(), CLuaRunLimits::kPrintLimit);
    EXPECT_EQ(NewLog(), "");

    // Compared whole, not printed: a failure would fill the screen.
    const std::string output = Expand(fill + "-<lua>print('kept ') while true do print('x') end</lua>");
    EXPECT_EQ(output.size(), CLuaRunLimits::kPrintLimit + 1);
    EXPECT_TRUE(output == std::string(half, 'x') + "-kept " + std::string(half - 5, 'x'));
    EXPECT_NE(
        NewLog().find("Error message: TEST.XML block 1: stopped: the text's blocks would print more than "
                      "4194304 bytes\n"),
        std::string::npos)
        << NewLog();
}

// The matchers run whenever the worst case of a call fits: ordinary patterns over long subjects.
TEST_F(LuaMetaTextTest, PatternMatchesOfOrdinarySizeRun)
{
    ExpectEachBlockPrints({
        {"local r, n = string.rep('a  ', 40000):gsub('%s+', ' ') print(#r, ' ', n)", "80000 40000"},
        {"local n = 0\n"
         "for k, v in string.rep('key=value;', 1000):gmatch('(%w+)=(%w+)') do n = n + 1 end\n"
         "print(n)",
         "1000"},
        {"print(#(' ' .. string.rep('word ', 200) .. '  '):match('^%s*(.-)%s*$'))", "999"},
        {"print(tostring(string.rep('a', 2 ^ 20):find('ab', 1, true)))", "nil"},
        {"print(('f(a(b)c) (d)'):match('%b()'), ' ', ('abcabc'):find('(abc)%1'))", "(a(b)c) 16abc"},
        {"print(('[x]'):find('[]]'), ('a.b'):find('.', 1, true), ('x-y'):match('%a%-(%a)'))", "32y"},
    });
}

// Estimating a call measures the subject once per repetition in the pattern, which is charged
// first: a long pattern over a huge subject is refused before anything is measured.
TEST_F(LuaMetaTextTest, APatternIsRefusedBeforeItsEstimateTakesLong)
{
    const auto start = std::chrono::steady_clock::now();
    Expand("<lua>string.find(string.rep('a', 2 ^ 24), string.rep('%a*', 100) .. 'b')</lua>");
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count(), 1000);
    EXPECT_NE(
        NewLog().find("Error message: TEST.XML block 0: stopped: a pattern match that could take longer"),
        std::string::npos)
        << NewLog();
}

// xpcall runs its handler after the failed call has unwound; what it returns is as before.
TEST_F(LuaMetaTextTest, XpcallReturnsWhatItAlwaysReturned)
{
    ExpectEachBlockPrints({
        {"print(select('#', xpcall(function(a, b) return a, b, nil end, error, 'x', 'y')))", "4"},
        {"local function echo(a) return a end\n"
         "print(tostring(xpcall(echo, error, 'v')), select(2, xpcall(echo, error, 'v')))",
         "truev"},
        {"local function handler(m) return 'handled ' .. m end\n"
         "local ok, message = xpcall(function() error('failed', 0) end, handler)\n"
         "print(tostring(ok), ' ', message)",
         "false handled failed"},
        {"local ok, message = xpcall(error, function() error('again') end)\n"
         "print(tostring(ok), ' ', message)",
         "false error in error handling"},
    });
}

// No finalizer can be left in a state: they would run with the hook off when the state closes.
TEST_F(LuaMetaTextTest, NoBlockCanLeaveAFinalizer)
{
    Expand("<lua>local proxy = newproxy(true) getmetatable(proxy).__gc = function() while true do end end "
           "kept = proxy</lua>");
    EXPECT_NE(NewLog().find("TEST.XML block 0:1: attempt to call global 'newproxy' (a nil value)"),
              std::string::npos)
        << NewLog();
    // A table's __gc is not a finalizer in this Lua: the next Update closes the state at once.
    EXPECT_EQ(
        Expand("<lua>kept = setmetatable({}, {__gc = function() while true do end end}) print('set')</lua>"),
        "set");
    EXPECT_EQ(Expand("<lua>print('next')</lua>"), "next");
}
