// Lua meta text: expansion, the shared run context, the sandboxed state, modules loaded as
// text only from the built-in names, and errors that say where.
#include "Engine/LuaMetaText.h"
#include "TempFolder.h"
#include "Utils/DiskStorage.h"
#include "Utils/Log.h"

#include <gtest/gtest.h>
#include <lua.hpp>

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
               "module", "collectgarbage"}
local out = {}
for _, name in ipairs(names) do out[#out + 1] = type(_G[name]) end
for _, name in ipairs({"dump"}) do out[#out + 1] = type(string[name]) end
for _, name in ipairs({"execute", "remove", "rename", "tmpname", "getenv", "exit", "setlocale", "date"}) do
  out[#out + 1] = type(os[name])
end
for _, name in ipairs({"clock", "time", "difftime"}) do out[#out + 1] = type(os[name]) end
result = table.concat(out, " ")
)";
// dofile .. module are absent; collectgarbage stays, as do the three clocks.
const char kProbeResult[] = "nil nil nil nil nil nil nil nil nil nil function nil "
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
