#include "Effects/LuaMetaText.h"

#include "Effects/LuaRunLimits.h"
#include "Utils/Log.h"
#include "Utils/Storage.h"

#include <lua.hpp>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace
{

// The modules that the renderer carries; "require" loads no other.
const char* const kBuiltInModules[] = {"UTILS",  "LIGHTING",          "BLENDMATHFP",      "BUMPVS",
                                       "BUMPPS", "ENVIRONMENTBUMPVS", "ENVIRONMENTBUMPPS"};

// What os keeps: clocks only.
const char* const kKeptOsFunctions[] = {"clock", "time", "difftime"};

// Base functions that reach files or load chunks (LuaJIT runs unverified bytecode), and newproxy,
// whose userdata alone can carry a finalizer: finalizers run with the hook off.
const char* const kRemovedGlobals[] = {"dofile", "loadfile", "load", "loadstring", "newproxy"};

MetaTextContext& Context()
{
    return MetaTextContext::Instance();
}

std::string ToUpper(std::string text)
{
    for (char& c : text)
        c = char(toupper(static_cast<unsigned char>(c)));
    return text;
}

// The text with every regular-expression special character escaped: module names are
// looked up literally.
std::string EscapeRegex(const std::string& text)
{
    std::string escaped;
    for (char c : text)
    {
        if (strchr("\\^$.|?*+()[]{}", c))
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

// Logs why the chunk failed: the limit that stopped it, with the effect and block, or the error
// value on the top of the stack: its text, or its type when it has none.
void LogLuaError(lua_State* L)
{
    const CLuaRunLimits& limits = CLuaRunLimits::Of(L);
    if (limits.GetStopReason() != CLuaRunLimits::Reason::None)
        CLog::Print(&g_MainLog, "Error message: %s block %i: %s\n", Context().effectName.c_str(),
                    Context().blockNumber, limits.DescribeStop());
    else if (lua_isstring(L, -1))
        CLog::Print(&g_MainLog, "Error message: %s\n", lua_tostring(L, -1));
    else
        CLog::Print(&g_MainLog, "Error message: (error value of type %s)\n", luaL_typename(L, -1));
}

bool IsBytecode(const std::string& code)
{
    return !code.empty() && code[0] == LUA_SIGNATURE[0];
}

// Loads text as a chunk, never bytecode (LuaJIT does not verify it), and runs it under the
// state's limits; false with the error on the stack. Chunk names start with "=": errors then read
// "<name>:<line>: ...".
bool RunChunk(lua_State* L, const std::string& code, const std::string& chunkName)
{
    const bool text = !IsBytecode(code);
    const bool ran = CLuaRunLimits::Of(L).Run(
        [&]
        {
            return text && luaL_loadbufferx(L, code.data(), code.size(), chunkName.c_str(), "t") == 0 &&
                   lua_pcall(L, 0, LUA_MULTRET, 0) == 0;
        });
    // Pushed where the memory cap no longer holds: outside a protected call a refusal would
    // end the process.
    if (!text)
        lua_pushfstring(L, "%s: bytecode refused, Lua is loaded as text only", chunkName.c_str() + 1);
    return ran;
}

// Each argument's text, in order; a non-string argument raises "incorrect argument".
template <class Use> void ForEachStringArgument(lua_State* L, Use use)
{
    const int count = lua_gettop(L);
    for (int i = 1; i <= count; ++i)
    {
        if (!lua_isstring(L, i))
            luaL_error(L, "incorrect argument");
        use(lua_tostring(L, i));
    }
}

int LuaPrint(lua_State* L)
{
    ForEachStringArgument(L,
                          [L](const char* text)
                          {
                              CLuaRunLimits::Of(L).CountPrinted(L, strlen(text));
                              Context().printBuffer += text;
                          });
    return 0;
}

int LuaPrintToLog(lua_State* L)
{
    ForEachStringArgument(L,
                          [](const char* text)
                          {
                              CLog::Print(&g_MainLog, "%s(%i) ", Context().effectName.c_str(),
                                          Context().blockNumber);
                              CLog::Print(&g_MainLog, "- %s \n", text);
                          });
    return 0;
}

// Runs every storage file that matches a candidate of the module not tried yet in this Update.
void LoadModule(lua_State* L, const std::string& module)
{
    MetaTextContext& context = Context();
    for (const std::string& pattern : context.searchList)
    {
        const std::string candidate = ExpandModulePattern(pattern, module);
        if (!context.storage || !context.loadedModules.insert(candidate).second)
            continue;
        std::vector<std::string> files;
        context.storage->FindFiles(EscapeRegex(candidate), &files);
        for (const std::string& name : files)
        {
            Storage::IStorageFile* file = context.storage->OpenFile(name);
            if (!file)
                continue;
            std::string text(file->GetSize(), '\0');
            text.resize(file->Read(&text[0], uint32_t(text.size())));
            context.storage->CloseFile(file);
            const int top = lua_gettop(L);
            if (!RunChunk(L, text, "=" + name))
            {
                CLog::Print(&g_MainLog, "Error LoadLuaLibraries in file '%s' = %i \n", name.c_str(), 1);
                LogLuaError(L);
            }
            lua_settop(L, top);
        }
    }
}

// Loads one of the built-in modules, named in any case with or without ".lua"; false for any
// other name.
bool RequireBuiltInModule(lua_State* L, const char* text)
{
    std::string module = ToUpper(text);
    if (module.size() > 4 && module.compare(module.size() - 4, 4, ".LUA") == 0)
        module.resize(module.size() - 4);
    if (std::find(std::begin(kBuiltInModules), std::end(kBuiltInModules), module) ==
        std::end(kBuiltInModules))
        return false;
    LoadModule(L, module);
    return true;
}

// A Lua error may unwind past C++ frames without running their destructors: it is raised where
// no C++ object lives.
int LuaRequire(lua_State* L)
{
    ForEachStringArgument(L,
                          [L](const char* text)
                          {
                              if (!RequireBuiltInModule(L, text))
                                  luaL_error(L, "require: unknown module '%s'", text);
                          });
    return 0;
}

// The __index of "Variable": the context's value of the name, 0 for a missing one.
int LuaVariableIndex(lua_State* L)
{
    const int type = lua_type(L, 2);
    if (type != LUA_TSTRING && type != LUA_TNUMBER)
    {
        lua_pushvalue(L, 2);
        return 1;
    }
    const std::string name = lua_tostring(L, 2);
    MetaTextContext& context = Context();
    const auto found = context.variables.find(name);
    if (found == context.variables.end())
    {
        context.missingNames.insert(name);
        lua_pushinteger(L, 0);
    }
    else
        lua_pushinteger(L, found->second ? *found->second : 0);
    return 1;
}

void OpenLibrary(lua_State* L, lua_CFunction open, const char* name)
{
    lua_pushcfunction(L, open);
    lua_pushstring(L, name);
    lua_call(L, 1, 0);
}

// Sets every field of the global table to nil except the kept ones.
template <size_t N> void KeepOnly(lua_State* L, const char* table, const char* const (&kept)[N])
{
    lua_getglobal(L, table);
    std::vector<std::string> removed;
    lua_pushnil(L);
    while (lua_next(L, -2))
    {
        lua_pop(L, 1); // the value; the key stays for the next step
        const char* name = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : nullptr;
        if (name && std::none_of(std::begin(kept), std::end(kept),
                                 [&](const char* k) { return strcmp(k, name) == 0; }))
            removed.push_back(name);
    }
    for (const std::string& name : removed)
    {
        lua_pushnil(L);
        lua_setfield(L, -2, name.c_str());
    }
    lua_pop(L, 1);
}

} // namespace

MetaTextContext& MetaTextContext::Instance()
{
    static MetaTextContext context;
    return context;
}

std::string ToCrLfLineEnds(const std::string& text)
{
    std::string converted;
    converted.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            converted += '\r';
        converted += text[i];
    }
    return converted;
}

std::string ExpandModulePattern(const std::string& pattern, const std::string& name)
{
    std::string expanded;
    for (char c : pattern)
        expanded += c == '?' ? name : std::string(1, c);
    return expanded;
}

// ---- LuaEnvironment ----

LuaEnvironment::LuaEnvironment()
{
    NewState();
    RegisterFunction(LuaPrintToLog, "PrintToLog");
    RegisterFunction(LuaRequire, "require");
    RegisterFunction(LuaPrint, "print");
}

LuaEnvironment::~LuaEnvironment()
{
    CloseState();
}

void LuaEnvironment::NewState()
{
    m_State = luaL_newstate();
    OpenLibrary(m_State, luaopen_base, "");
    OpenLibrary(m_State, luaopen_table, LUA_TABLIBNAME);
    OpenLibrary(m_State, luaopen_math, LUA_MATHLIBNAME);
    OpenLibrary(m_State, luaopen_string, LUA_STRLIBNAME);
    OpenLibrary(m_State, luaopen_os, LUA_OSLIBNAME);
    for (const char* name : kRemovedGlobals)
    {
        lua_pushnil(m_State);
        lua_setglobal(m_State, name);
    }
    lua_getglobal(m_State, LUA_STRLIBNAME);
    lua_pushnil(m_State);
    lua_setfield(m_State, -2, "dump");
    lua_pop(m_State, 1);
    KeepOnly(m_State, LUA_OSLIBNAME, kKeptOsFunctions);
    m_Limits = std::make_unique<CLuaRunLimits>(m_State);
    CreateVariableTable();
    for (const auto& [function, name] : m_Functions)
        lua_register(m_State, name.c_str(), function);
}

void LuaEnvironment::CloseState()
{
    m_Limits->CloseState();
    m_Limits.reset();
}

void LuaEnvironment::ResetState()
{
    CloseState();
    NewState();
}

void LuaEnvironment::RegisterFunction(lua_CFunction function, const char* name)
{
    m_Functions.emplace_back(function, name);
    lua_register(m_State, name, function);
}

void LuaEnvironment::CreateVariableTable()
{
    if (m_VariableTableName.empty())
        return;
    lua_newtable(m_State);
    lua_register(m_State, "__variable_index", LuaVariableIndex);
    lua_newtable(m_State); // the metatable
    lua_pushcfunction(m_State, LuaVariableIndex);
    lua_setfield(m_State, -2, "__index");
    lua_setmetatable(m_State, -2);
    lua_setglobal(m_State, m_VariableTableName.c_str());
}

// ---- CLuaMetaText ----

void CLuaMetaText::SetSource(const std::string& source)
{
    m_Source = source;
    m_Updated = false;
    Parse();
}

void CLuaMetaText::Parse()
{
    m_Pieces.clear();
    m_Blocks.clear();
    m_Sequence.clear();
    // A plain search: a regular expression recurses per character and overflows the stack on
    // long blocks.
    size_t position = 0;
    for (;;)
    {
        const size_t open = m_Source.find(m_OpenTag, position);
        if (open == std::string::npos)
            break;
        const size_t codeStart = open + m_OpenTag.size();
        const size_t close = m_Source.find(m_CloseTag, codeStart);
        if (close == std::string::npos)
            break; // an open tag without a close tag is literal text
        if (open > position)
        {
            m_Sequence.push_back({false, m_Pieces.size()});
            m_Pieces.push_back(m_Source.substr(position, open - position));
        }
        m_Sequence.push_back({true, m_Blocks.size()});
        m_Blocks.push_back({m_Source.substr(codeStart, close - codeStart), std::string()});
        position = close + m_CloseTag.size();
    }
    if (position < m_Source.size())
    {
        m_Sequence.push_back({false, m_Pieces.size()});
        m_Pieces.push_back(m_Source.substr(position));
    }
}

const std::set<std::string>& CLuaMetaText::Update(const std::map<std::string, int32_t*>& variables)
{
    MetaTextContext& context = Context();
    if (!m_Blocks.empty() && m_Environment)
        m_Environment->ResetState();
    context.loadedModules.clear();
    context.variables = variables;
    context.missingNames.clear();
    for (size_t i = 0; i < m_Blocks.size(); ++i)
        RunBlock(i);
    m_Output.clear();
    for (const MetaTextSegment& segment : m_Sequence)
        m_Output += segment.isBlock ? m_Blocks[segment.index].printed : m_Pieces[segment.index];
    m_Updated = true;
    return context.missingNames;
}

void CLuaMetaText::RunBlock(size_t index)
{
    MetaTextContext& context = Context();
    MetaTextBlock& block = m_Blocks[index];
    context.blockNumber = int32_t(index);
    context.printBuffer.clear();
    if (m_Environment)
    {
        lua_State* L = m_Environment->GetState();
        const std::string chunkName = "=" + context.effectName + " block " + std::to_string(index);
        if (!RunChunk(L, block.code, chunkName))
        {
            CLog::Print(&g_MainLog, "Error CLuaMetaText::Update in block:\n");
            g_MainLog.Write(((IsBytecode(block.code) ? "(bytecode)" : block.code) + "\n").c_str());
            LogLuaError(L);
        }
        lua_settop(L, 0);
    }
    block.printed = ToCrLfLineEnds(context.printBuffer);
}
