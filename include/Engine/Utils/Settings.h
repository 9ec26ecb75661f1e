// The settings tree: named entries addressed by "/"-separated paths, each a child node, a float,
// an integer, a text or empty. The application declares its settings with typed defaults, then
// loads the registry key over them; the shell edits the same tree and writes it back.
// Child nodes are owned by the tree and freed only by DeleteNodeTree (a node's destructor leaves
// them). Main thread only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <string>

class Node;

// One entry. Assigning an entry replaces all of its members at once.
struct SettingValue
{
    enum Kind : uint32_t
    {
        kNode = 0,
        kFloat = 1,
        kInteger = 2,
        kText = 3,
        kEmpty = 4,
    };

    SettingValue() = default;
    explicit SettingValue(Node* node) : child(node), kind(kNode) {}
    explicit SettingValue(float value) : floatValue(value), kind(kFloat) {}
    explicit SettingValue(int32_t value) : intValue(value), kind(kInteger) {}
    explicit SettingValue(const std::string& value) : text(value), kind(kText) {}

    // The text of a text entry; empty for every other kind.
    std::string GetString() const;
    // The integer of an integer entry; 0 for every other kind.
    int32_t GetInt() const;

    Node* child = nullptr; // kNode only
    float floatValue = 0;  // kFloat
    int32_t intValue = 0;  // kInteger
    std::string text;      // kText
    uint32_t kind = kEmpty;
};

class Node
{
public:
    // Thrown by At for a path through an entry that is not a child node.
    struct KeyNotFound
    {
    };

    Node();
    Node(const Node&) = delete; // a copy would share the children it does not own
    Node& operator=(const Node&) = delete;

    // The entry of the path, creating the missing nodes and an empty last entry.
    SettingValue& At(const std::string& path);
    // True when the path exists through child nodes and its last entry has the kind. Never throws.
    bool Has(const std::string& path, uint32_t kind) const;
    // Reads root\subKey over this node's entries (in the 64-bit view under WOW64). Entries the
    // registry does not name keep their values. A stored value where this node has a child node,
    // or a sub-key where it has a value, is skipped with a log line. False when a key cannot be
    // opened or queried; what was read before stays.
    bool Load(HKEY root, const char* subKey);
    // Writes the tree under parent\subKey in the form Load reads (in the 64-bit view under
    // WOW64): child nodes as sub-keys, values as "<kind>: <value>" texts; empty entries and empty
    // texts are not stored, and nothing stored is ever deleted. False at the first failure; what
    // was written before stays.
    bool SaveTreeToRegistry(HKEY parent, const char* subKey) const;
    // At(path), unless that entry is empty (just made): then At(fallbackPath). The empty entry
    // stays in the tree, and is never stored.
    SettingValue& AtWithFallback(const std::string& path, const std::string& fallbackPath);

    std::map<std::string, SettingValue> entries; // by name, byte-wise

private:
    bool LoadSubKeys(HKEY key, DWORD maxNameLength);
    void LoadValues(HKEY key, DWORD count, DWORD maxNameLength, DWORD maxDataSize);
    void LoadValue(const std::string& name, const std::string& stored);
    bool SaveEntries(HKEY key) const;

    const bool m_Use64BitView; // fixed when the node is made
};

// Deletes every child node below the node, then empties it; the node itself stays.
void DeleteNodeTree(Node* node);
