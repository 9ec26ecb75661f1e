// Limits under which the Lua of one effect text runs, so that no block can hang, exhaust or
// crash the program. One object per Lua state, and a state lives for one text: per text an
// instruction budget and a time limit, a cap on the state's memory and on the printed text; per
// block a budget of C stack, on a stack of its own. A stopped block cannot be kept alive by pcall:
// once stopped, every further instruction raises the stop again until the block has unwound.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

struct lua_State;
struct lua_Debug;

class CLuaRunLimits
{
public:
    enum class Reason
    {
        None,
        Instructions,
        Time,
        Memory,
        Printed,
        Stack,
        Pattern,
    };

    static constexpr uint64_t kInstructionBudget = 100000000; // per text; pattern work counts too
    static constexpr uint32_t kTimeLimitMs = 2000; // per text, for instructions doing bulk work in C
    static constexpr size_t kMemoryLimit = size_t(64) << 20;   // bytes the state may hold
    static constexpr size_t kPrintLimit = size_t(4) << 20;     // bytes a text's blocks may print
    static constexpr size_t kStackBudget = size_t(1) << 20;    // C stack a block may use
    static constexpr size_t kRunStackSize = size_t(256) << 20; // the stack blocks run on

    // Puts a new state, its libraries opened, under the limits: counted allocator, interpreter
    // only, pattern matching charged before it runs, xpcall handlers run where the hook reaches.
    explicit CLuaRunLimits(lua_State* L);
    CLuaRunLimits(const CLuaRunLimits&) = delete;
    CLuaRunLimits& operator=(const CLuaRunLimits&) = delete;
    // Gives the state its own allocator back (lua_close releases its arena only then) and
    // closes it.
    void CloseState();

    // The limits of a state made with them.
    static CLuaRunLimits& Of(lua_State* L);

    // Runs a chunk: its load and protected call, which nothing escapes. The outermost run is a
    // block: it runs on the stack of blocks, and the memory cap and the hook hold only while it
    // runs, so that the program's own calls on the state never fail. A run within it, a module
    // the block loads, counts as the block.
    bool Run(const std::function<bool()>& chunk);

    // Why the current (or last) block was stopped; None when it was not.
    Reason GetStopReason() const { return m_Stop; }
    // "stopped: ..." with the limit, for the log and as the error a stopped block raises.
    const char* DescribeStop() const { return m_Description; }

    // A block's print of this many bytes; raises the stop over the cap.
    void CountPrinted(lua_State* L, size_t bytes);
    // The worst case of a pattern match in matcher steps, counted as instructions; raises the
    // stop when it does not fit into what the text has left.
    void ChargeMatch(lua_State* L, double steps);

private:
    static void* Allocate(void* self, void* block, size_t oldSize, size_t newSize);
    static void Hook(lua_State* L, lua_Debug* debug);
    void OnHook(lua_State* L);
    // Marks the block stopped and makes every further instruction raise it.
    void Stop(Reason reason);
    [[noreturn]] void Raise(lua_State* L);
    size_t StackUsed() const;

    lua_State* m_State;
    void* (*m_BaseAllocate)(void*, void*, size_t, size_t); // the state's own allocator
    void* m_BaseAllocateData;
    size_t m_Bytes;                   // what the state holds
    uint64_t m_Instructions = 0;      // run by this text's blocks
    uint64_t m_StartMs;               // the text's start
    size_t m_Printed = 0;             // by this text's blocks
    const char* m_StackTop = nullptr; // where the running block's stack began
    bool m_Running = false;           // a block
    Reason m_Stop = Reason::None;
    char m_Description[128] = "not stopped";
};
