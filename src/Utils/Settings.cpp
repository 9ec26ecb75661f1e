/*
 * Keeps settings in a tree of named entries, addressed by paths with "/" between the names, and
 * moves the tree to and from the registry. A child node becomes a registry key and a value becomes
 * a REG_SZ text whose first digit tells its kind, so ParseStoredSetting and StoredSetting must
 * agree on the form. Saving adds or overwrites and deletes nothing. Loading merges into the
 * entries already present, first the subkeys and then the values of each key. Child nodes hang on
 * raw pointers, which DeleteNodeTree frees.
 */
#include "Utils/Settings.h"

#include "Utils/Log.h"
#include "Utils/Registry.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace
{
// Head before the first "/", rest after it; without a "/" the head is the whole path.
std::pair<std::string, std::string> SplitPath(const std::string& path)
{
    const size_t slash = path.find('/');
    if (slash == std::string::npos)
        return {path, std::string()};
    return {path.substr(0, slash), path.substr(slash + 1)};
}

// Null for a value or an empty entry, so callers test and descend in one step.
Node* ChildNode(const SettingValue& entry)
{
    return entry.kind == SettingValue::kNode ? entry.child : nullptr;
}

// An empty entry is no value, which lets LoadSubKeys turn it into a node.
bool IsValue(const SettingValue& entry)
{
    return entry.kind == SettingValue::kFloat || entry.kind == SettingValue::kInteger ||
           entry.kind == SettingValue::kText;
}

// The entry of a stored text "<kind>: <value>"; false when the text is not of that form, and
// (logged) when the value is not wholly a number or is not finite: no setting can use "nan" or
// "inf". Integers are decimal, as they are written: "010" is ten, "0x10" no number.
bool ParseStoredSetting(const std::string& name, const std::string& stored, SettingValue& entry)
{
    // The size test comes first because the others index the text. The shortest accepted form is
    // "3: ", an empty text.
    if (stored.size() < 3 || stored[0] < '1' || stored[0] > '3' || stored.compare(1, 2, ": ") != 0)
        return false;
    // Without a TAB, find gives npos, and npos - 3 still exceeds what is left, so substr takes the
    // whole rest. "2: 15<TAB>x" finds the TAB at 5 and takes 2 characters, "15".
    const std::string value = stored.substr(3, stored.find('\t', 3) - 3); // a TAB ends the value
    char* end = nullptr;
    switch (stored[0])
    {
    case '1':
        entry = SettingValue(strtof(value.c_str(), &end));
        break;
    case '2':
        entry = SettingValue(static_cast<int32_t>(strtol(value.c_str(), &end, 10)));
        break;
    default:
        entry = SettingValue(value);
        return true;
    }
    // end still at the start means that no digit was read, as in "1: "; a character left at end
    // means trailing text, as in "2: 12abc". A float too large for its type comes back from strtof
    // as infinity and fails the last test.
    if (end != value.c_str() && *end == '\0' &&
        (entry.kind != SettingValue::kFloat || std::isfinite(entry.floatValue)))
        return true;
    CLog::Print(&g_MainLog, "Warning: Registry value \"%s\" holds no number; skipped.\n", name.c_str());
    return false;
}

// The stored text of a value entry, the form ParseStoredSetting reads; empty when the entry is
// not stored (an empty entry, an empty text, a child node).
std::string StoredSetting(const SettingValue& entry)
{
    char number[64];
    switch (entry.kind)
    {
    case SettingValue::kFloat:
        // The longest float takes 47 characters with its sign, so the buffer holds it. Six
        // decimals are kept: 0.25 becomes "1: 0.250000".
        snprintf(number, sizeof(number), "%f", static_cast<double>(entry.floatValue));
        return "1: " + std::string(number);
    case SettingValue::kInteger:
        snprintf(number, sizeof(number), "%i", static_cast<int>(entry.intValue));
        return "2: " + std::string(number);
    case SettingValue::kText:
        return entry.text.empty() ? std::string() : "3: " + entry.text;
    default:
        return std::string();
    }
}
} // namespace

// No conversion: an integer or float entry gives the empty string, not its digits.
std::string SettingValue::GetString() const
{
    return kind == kText ? text : std::string();
}

int32_t SettingValue::GetInt() const
{
    return kind == kInteger ? intValue : 0;
}

// Saving and loading both add KEY_WOW64_64KEY by this flag, so they reach the same registry view.
// Child nodes set it in this constructor too.
Node::Node() : m_Use64BitView(IsWow64()) {}

// Looking up creates what is missing: At("a/b") on an empty node makes the node "a" and in it an
// empty entry "b". A trailing "/" changes nothing, since the rest is then empty. Use Has to ask
// without creating.
SettingValue& Node::At(const std::string& path)
{
    const auto [head, rest] = SplitPath(path);
    auto found = entries.find(head);
    if (found == entries.end())
    {
        if (rest.empty())
            return entries[head];
        found = entries.emplace(head, SettingValue(new Node)).first;
    }
    else if (rest.empty())
        return found->second;

    Node* child = ChildNode(found->second);
    // An entry in the middle of the path that is no node cannot be descended into, and it is not
    // replaced, so that its value is not lost.
    if (!child)
        throw KeyNotFound();
    return child->At(rest);
}

// Creates nothing and does not throw; a path that runs through a value is simply not there. The
// kind must match exactly.
bool Node::Has(const std::string& path, uint32_t kind) const
{
    const auto [head, rest] = SplitPath(path);
    const auto found = entries.find(head);
    if (found == entries.end())
        return false;
    if (rest.empty())
        return found->second.kind == kind;
    const Node* child = ChildNode(found->second);
    return child && child->Has(rest, kind);
}

// A missing first path is left behind as an empty entry. The result may be the fallback's own
// entry, so writing through it changes the fallback.
SettingValue& Node::AtWithFallback(const std::string& path, const std::string& fallbackPath)
{
    SettingValue& entry = At(path);
    return entry.kind == SettingValue::kEmpty ? At(fallbackPath) : entry;
}

bool Node::SaveTreeToRegistry(HKEY parent, const char* subKey) const
{
    HKEY key;
    char noClass[] = "";
    const LONG status = RegCreateKeyExA(parent, subKey, 0, noClass, REG_OPTION_NON_VOLATILE,
                                        KEY_SET_VALUE | (m_Use64BitView ? KEY_WOW64_64KEY : 0), nullptr, &key,
                                        nullptr);
    if (status != ERROR_SUCCESS)
    {
        CLog::Print(&g_MainLog, "Error: Can't create the registry key \"%s\" (error %ld).\n", subKey, status);
        return false;
    }
    // The result is held until the key is closed, so a failed write does not leak the handle.
    const bool saved = SaveEntries(key);
    RegFlushKey(key);
    RegCloseKey(key);
    return saved;
}

// The first failure ends the save, also for the callers up the tree; what was written before it
// stays in the registry.
bool Node::SaveEntries(HKEY key) const
{
    for (const auto& [name, entry] : entries)
    {
        if (const Node* child = ChildNode(entry))
        {
            if (!child->SaveTreeToRegistry(key, name.c_str()))
                return false;
            continue;
        }
        const std::string stored = StoredSetting(entry);
        // Nothing is written or deleted here, so a value stored earlier under this name stays.
        if (stored.empty())
            continue;
        // Stored without a terminating zero: the length is the text's own.
        const LONG status = RegSetValueExA(key, name.c_str(), 0, REG_SZ,
                                           reinterpret_cast<const BYTE*>(stored.data()),
                                           static_cast<DWORD>(stored.size()));
        if (status != ERROR_SUCCESS)
        {
            CLog::Print(&g_MainLog, "Error: Can't write the registry value \"%s\" (error %ld).\n",
                        name.c_str(), status);
            return false;
        }
    }
    return true;
}

// False when the key cannot be opened or listed, here or in a subkey; entries read until then stay
// in the tree. A single unusable value is only skipped.
bool Node::Load(HKEY root, const char* subKey)
{
    HKEY key;
    if (RegOpenKeyExA(root, subKey, 0, KEY_READ | (m_Use64BitView ? KEY_WOW64_64KEY : 0), &key) !=
        ERROR_SUCCESS)
        return false;
    DWORD maxSubKeyLength = 0, valueCount = 0, maxValueNameLength = 0, maxDataSize = 0;
    bool loaded =
        RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, &maxSubKeyLength, nullptr, &valueCount,
                         &maxValueNameLength, &maxDataSize, nullptr, nullptr) == ERROR_SUCCESS;
    // Subkeys go first: when a new subkey and a value share a name, the node exists by the time
    // LoadValue looks, and the value is the one skipped.
    loaded = loaded && LoadSubKeys(key, maxSubKeyLength);
    if (loaded)
        LoadValues(key, valueCount, maxValueNameLength, maxDataSize);
    RegCloseKey(key);
    return loaded;
}

bool Node::LoadSubKeys(HKEY key, DWORD maxNameLength)
{
    // The maximum does not count the terminating zero, which the call also writes.
    std::vector<char> name(maxNameLength + 1);
    for (DWORD index = 0;; ++index)
    {
        // The call overwrites length with the length of the name it found, so each pass must set
        // it back to the buffer's size.
        DWORD length = static_cast<DWORD>(name.size());
        const LONG status =
            RegEnumKeyExA(key, index, name.data(), &length, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS)
            return true;
        if (status != ERROR_SUCCESS)
            return false;
        const std::string childName(name.data(), length);
        SettingValue& entry = entries[childName];
        // The values of this key are not read yet, so a value found here was in the tree before
        // this load, and it wins over the subkey.
        if (IsValue(entry))
        {
            CLog::Print(&g_MainLog,
                        "Warning: Registry key \"%s\" has the name of a setting value; skipped.\n",
                        childName.c_str());
            continue;
        }
        // An existing child node is kept and merged into; a new one belongs to the tree until
        // DeleteNodeTree.
        if (!ChildNode(entry))
            entry = SettingValue(new Node);
        if (!entry.child->Load(key, childName.c_str()))
            return false;
    }
}

void Node::LoadValues(HKEY key, DWORD count, DWORD maxNameLength, DWORD maxDataSize)
{
    // Sized from the key's own maxima, so no stored value is too long to read.
    std::vector<char> name(maxNameLength + 1);
    // The extra byte keeps the buffer from being empty when the key's largest value has no data.
    std::vector<BYTE> data(maxDataSize + 1);
    for (DWORD index = 0; index < count; ++index)
    {
        // Both sizes are input and output, so they are set anew for each value.
        DWORD nameLength = static_cast<DWORD>(name.size());
        DWORD size = static_cast<DWORD>(data.size());
        DWORD type = REG_NONE;
        const LONG status =
            RegEnumValueA(key, index, name.data(), &nameLength, nullptr, &type, data.data(), &size);
        if (status != ERROR_SUCCESS)
        {
            CLog::Print(&g_MainLog, "Warning: Can't read registry value %lu of the settings; skipped.\n",
                        index);
            continue;
        }
        if (type == REG_SZ)
            LoadValue(std::string(name.data(), nameLength), RegistryText(data.data(), size));
    }
}

void Node::LoadValue(const std::string& name, const std::string& stored)
{
    SettingValue entry;
    if (!ParseStoredSetting(name, stored, entry))
        return;
    const auto found = entries.find(name);
    if (found != entries.end() && found->second.kind == SettingValue::kNode)
    {
        CLog::Print(&g_MainLog, "Warning: Registry value \"%s\" has the name of a settings node; skipped.\n",
                    name.c_str());
        return;
    }
    entries[name] = entry; // a value of another kind is replaced
}

// Frees the nodes below, deepest first, but not the node passed in, which stays the caller's.
// Clearing the entries afterwards leaves no pointer to a freed child.
void DeleteNodeTree(Node* node)
{
    for (auto& [name, entry] : node->entries)
    {
        if (Node* child = ChildNode(entry))
        {
            DeleteNodeTree(child);
            delete child;
        }
    }
    node->entries.clear();
}
