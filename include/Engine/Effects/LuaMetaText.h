// Lua meta text: an effect text whose "<lua>" ... "</lua>" blocks are run and replaced by what
// they print. Blocks read material settings through the table "Variable" and load the built-in
// modules with "require". Every Lua state is made by one function: the base, table, math,
// string and os libraries without anything that reaches files, processes or bytecode, run under
// the limits of CLuaRunLimits. Blocks and modules load as text only. Main thread only; Update
// must not be re-entered.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

struct lua_State;
class CLuaRunLimits;
typedef int (*lua_CFunction)(lua_State* L);

namespace Storage
{
class IStorage;
}

// The run context that "print", "PrintToLog", "require" and "Variable" share with the Update in
// progress. One per process.
struct MetaTextContext
{
    Storage::IStorage* storage = nullptr;      // where modules are found; not owned
    std::vector<std::string> searchList;       // module file patterns, "?" the name
    std::string printBuffer;                   // what the running block printed
    std::set<std::string> loadedModules;       // candidates tried during this Update
    std::map<std::string, int32_t*> variables; // what "Variable" exposes
    std::set<std::string> missingNames;        // names read that variables lacks
    int32_t blockNumber = -1;                  // of the running block, from 0
    std::string effectName;                    // of the effect file being compiled

    static MetaTextContext& Instance();
};

class LuaEnvironment
{
public:
    // A first state, with "PrintToLog", "require" and "print".
    LuaEnvironment();
    ~LuaEnvironment();
    LuaEnvironment(const LuaEnvironment&) = delete;
    LuaEnvironment& operator=(const LuaEnvironment&) = delete;

    void RegisterFunction(lua_CFunction function, const char* name);
    // The global table "Variable", whose reads go through the context's variables.
    void CreateVariableTable();
    // Closes the state and makes a fresh one, with fresh limits.
    void ResetState();
    lua_State* GetState() const { return m_State; }

private:
    // The one function that makes every state.
    void NewState();
    void CloseState();

    lua_State* m_State = nullptr;
    std::unique_ptr<CLuaRunLimits> m_Limits;                        // of the state
    std::vector<std::pair<lua_CFunction, std::string>> m_Functions; // globals of every state
    std::string m_VariableTableName = "Variable";
};

// "text\n" -> "text\r\n"; a "\r\n" stays.
std::string ToCrLfLineEnds(const std::string& text);
// The pattern with every "?" replaced by the name.
std::string ExpandModulePattern(const std::string& pattern, const std::string& name);

class CLuaMetaText
{
public:
    struct MetaTextBlock
    {
        std::string code;
        std::string printed; // by the last Update, with CR LF line ends
    };
    struct MetaTextSegment
    {
        bool isBlock;
        size_t index; // into the pieces or the blocks
    };

    CLuaMetaText() = default;

    void SetEnvironment(LuaEnvironment* environment) { m_Environment = environment; }
    LuaEnvironment* GetEnvironment() const { return m_Environment; }
    // A new source: not updated, split into pieces and blocks.
    void SetSource(const std::string& source);
    void Parse();
    // Runs the blocks with these variables and joins the output; returns the names read from
    // "Variable" that the map lacks (valid until the next Update).
    const std::set<std::string>& Update(const std::map<std::string, int32_t*>& variables);

    bool IsUpdated() const { return m_Updated; }
    const std::string& GetSource() const { return m_Source; }
    const std::string& GetOutput() const { return m_Output; }
    const std::vector<MetaTextBlock>& GetBlocks() const { return m_Blocks; }

private:
    void RunBlock(size_t index);

    bool m_Updated = false;
    LuaEnvironment* m_Environment = nullptr; // shared; not owned
    std::string m_OpenTag = "<lua>";
    std::string m_CloseTag = "</lua>";
    std::string m_Source;
    std::string m_Output; // valid while updated
    std::vector<std::string> m_Pieces;
    std::vector<MetaTextBlock> m_Blocks;
    std::vector<MetaTextSegment> m_Sequence;
};
