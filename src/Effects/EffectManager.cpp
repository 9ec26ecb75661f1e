/*
 * Finds effects by a name pattern and a set of texture maps. LoadEffectFiles scans the storage
 * once and makes an EffectFile of each readable XML file, taking just its name and condition maps;
 * the whole text waits in m_Content until GetEffect first needs it. FindEffect and
 * GetFirefliesEffect search that catalogue in its order and return pointers to effects the
 * catalogue entries hold. Expanded meta effects are kept apart, under file name and values, by
 * StoreEffect and FindStoredEffect. One manager, held in s_Holder, serves callers from the first
 * Instance to Release.
 */
#include "Effects/EffectManager.h"

#include "Effects/EffectXmlReader.h"
#include "Utils/Log.h"
#include "Utils/Pattern.h"
#include "Utils/Storage.h"

#include <pugixml.hpp>

#include <algorithm>

namespace
{

// Deletes a manager still alive when the process ends.
struct EffectManagerHolder
{
    EffectManager* manager = nullptr;
    // After an earlier Release the pointer is already null, so this deletes nothing a second time.
    ~EffectManagerHolder() { EffectManager::Release(); }
};

EffectManagerHolder s_Holder;

// The value of the first text or CDATA child; empty without one.
std::string FirstText(const pugi::xml_node& node)
{
    // A null node has no children, so a missing element gives an empty string too. Text after a
    // comment or nested element is not joined on: A<!-- x -->B gives "A".
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)
            return child.value();
    return std::string();
}

// The value of a code unit of 1, 2 or 4 bytes.
uint32_t CodeUnit(const std::string& content, size_t at, size_t size, bool bigEndian)
{
    // The caller makes sure that at + size stays within the content. The bytes 0A 00 give 10 in
    // little-endian order and 0x0A00 in big-endian order; the cast to uint8_t keeps bytes from
    // 0x80 up from being sign-extended over the others.
    uint32_t value = 0;
    for (size_t i = 0; i < size; ++i)
        value |= uint32_t(uint8_t(content[at + i])) << (8 * (bigEndian ? size - 1 - i : i));
    return value;
}

// The line (from 1) of an offset into the parser's UTF-8 copy of the content: the content is
// walked in its own encoding, each character counting the bytes the parser made of it, until
// the offset is reached. A lone surrogate, which the parser drops, counts nothing.
long LineAtConvertedOffset(const std::string& content, pugi::xml_encoding encoding, ptrdiff_t offset)
{
    const bool utf16 = encoding == pugi::encoding_utf16_le || encoding == pugi::encoding_utf16_be;
    const bool utf32 = encoding == pugi::encoding_utf32_le || encoding == pugi::encoding_utf32_be;
    const bool bigEndian = encoding == pugi::encoding_utf16_be || encoding == pugi::encoding_utf32_be;
    // UTF-8 and Latin-1 are walked byte by byte. They part ways below: a UTF-8 byte counts as
    // itself, while a Latin-1 character such as 0xE9 becomes two bytes in the parser's copy.
    const size_t unit = utf16 ? 2 : utf32 ? 4 : 1;
    long line = 1;
    ptrdiff_t converted = 0;
    for (size_t at = 0; at + unit <= content.size() && converted < offset; at += unit)
    {
        const uint32_t code = CodeUnit(content, at, unit, bigEndian);
        line += code == '\n' ? 1 : 0;
        if (encoding == pugi::encoding_utf8)
            converted += 1;
        else if (utf16 && code >= 0xD800 && code < 0xE000)
        {
            // A high surrogate (0xD800 to 0xDBFF) makes a pair only with a low one right after it.
            // The size test comes first so that the second unit is not read past the end.
            const bool pair = code < 0xDC00 && at + 2 * unit <= content.size() &&
                              (CodeUnit(content, at + unit, unit, bigEndian) & 0xFC00) == 0xDC00;
            converted += pair ? 4 : 0;
            // Steps over the low surrogate, which the pair's 4 bytes have already counted.
            at += pair ? unit : 0;
        }
        else
            converted += code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
    }
    return line;
}

// A meta effect's techniques come with each material's expansion: its text counts as usable.
bool HasUsableTechnique(const Effect& effect)
{
    return effect.IsMeta() || !effect.GetTechniques().empty();
}

// Equal as multisets: each requested map stands for one condition map of its own.
bool SameMaps(std::vector<std::string> requested, std::vector<std::string> conditions)
{
    // Both lists come by value, so sorting leaves the callers' order alone. {"a", "b", "b"} equals
    // {"b", "a", "b"} but not {"a", "b"}; two empty lists are equal.
    std::sort(requested.begin(), requested.end());
    std::sort(conditions.begin(), conditions.end());
    return requested == conditions;
}

} // namespace

// ---- EffectFile ----

EffectFile::EffectFile(Storage::IStorage* storage, const std::string& fileName, LuaEnvironment* environment)
    : m_Storage(storage), m_Environment(environment), m_FileName(fileName)
{
}

// Leaves content as it was when it returns false. The bytes are copied before the file is closed,
// because they are read through the open file.
bool EffectFile::ReadContent(std::string& content) const
{
    Storage::IStorageFile* file = m_Storage->OpenFile(m_FileName);
    const uint32_t size = file ? file->GetSize() : 0;
    const void* data = file ? file->GetData(size) : nullptr;
    if (data)
        content.assign(static_cast<const char*>(data), size);
    if (file)
        m_Storage->CloseFile(file);
    return data != nullptr;
}

// Returns false for an unreadable file or an overlong name, and then changes no member. A parse
// error is merely logged, since the parser keeps the nodes it read before the error and a meta
// effect need not be valid XML throughout.
bool EffectFile::ReadHeader()
{
    std::string content;
    if (!ReadContent(content))
    {
        CLog::Print(&g_MainLog, "Error: effect file %s cannot be read\n", m_FileName.c_str());
        return false;
    }
    auto header = std::make_shared<pugi::xml_document>();
    const pugi::xml_parse_result parsed = header->load_buffer(content.data(), content.size());

    // The first element at the top level is taken whatever it is called; declarations and comments
    // before it are skipped.
    const pugi::xml_node effect =
        header->find_child([](const pugi::xml_node& node) { return node.type() == pugi::node_element; });
    std::string name = FirstText(effect.child("Name"));
    if (name.size() > kMaxNameLength)
    {
        CLog::Print(&g_MainLog, "Error: effect file %s names an effect of %u characters, more than %u: left out\n",
                    m_FileName.c_str(), unsigned(name.size()), unsigned(kMaxNameLength));
        return false;
    }
    std::vector<std::string> conditionMaps;
    const pugi::xml_node condition = effect.child("Condition");
    for (pugi::xml_node texture = condition.child("Texture"); texture;
         texture = texture.next_sibling("Texture"))
        conditionMaps.push_back(FirstText(texture));
    // A meta effect's Lua may not be XML: only an error before the end of the condition counts.
    if (!parsed && !(effect.child("Name") && condition && condition.next_sibling()))
        CLog::Print(&g_MainLog, "Error in effect file %s, line %ld: %s\n", m_FileName.c_str(),
                    LineAtConvertedOffset(content, parsed.encoding, parsed.offset), parsed.description());

    // m_Effect is set once GetEffect has run. Before that, the new text just replaces m_Content
    // and is parsed on demand.
    if (m_Effect)
    {
        // Read again while its effect is in use: a broken edit does not take a working effect away.
        std::shared_ptr<Effect> replacement = ReadEffect(content);
        if (!HasUsableTechnique(*replacement) && HasUsableTechnique(*m_Effect))
        {
            CLog::Print(&g_MainLog, "Error: effect file %s has no usable technique; the effect read before is kept\n",
                        m_FileName.c_str());
            // The old name, maps and header stay along with the old effect, so the entry never
            // mixes two readings of the file.
            return true;
        }
        m_Effect = std::move(replacement);
    }
    else
        m_Content = std::move(content);
    // The members change together down here, after the last early return.
    m_Name = std::move(name);
    m_ConditionMaps = std::move(conditionMaps);
    m_Header = std::move(header);
    return true;
}

// Builds an effect from the text without touching this object, which lets ReadHeader judge a
// replacement before taking it.
std::shared_ptr<Effect> EffectFile::ReadEffect(const std::string& content) const
{
    auto effect = std::make_shared<Effect>();
    // The environment and file name go in before the text, because SetSourceText already parses
    // blocks and names the file in its messages.
    effect->GetMetaText().SetEnvironment(m_Environment);
    effect->SetFileName(m_FileName);
    // True means the text has meta blocks and stays unexpanded for now; otherwise it is parsed as
    // a plain effect below.
    if (effect->SetSourceText(content.data(), content.size()))
        return effect;
    EffectXmlReader reader;
    reader.ParseText(content.data(), content.size(), *effect);
    reader.LogMessages("Messages on load effect file %s:\n", m_FileName);
    return effect;
}

std::shared_ptr<Effect> EffectFile::GetEffect()
{
    if (!m_Effect)
    {
        m_Effect = ReadEffect(m_Content);
        // Swapping with an empty temporary gives the memory back, which clear() need not do.
        std::string().swap(m_Content); // the effect holds what it needs of it
    }
    return m_Effect;
}

// ---- EffectManager ----

EffectManager* EffectManager::Instance(Storage::IStorage* storage)
{
    // The storage counts just for the call that creates the manager; later calls ignore it.
    if (!s_Holder.manager)
        s_Holder.manager = new EffectManager(storage);
    return s_Holder.manager;
}

// Null before the first Instance and after Release; it never creates a manager.
EffectManager* EffectManager::Existing()
{
    return s_Holder.manager;
}

void EffectManager::Release()
{
    EffectManager* manager = s_Holder.manager;
    // Cleared before the delete, so Existing gives null while the manager is being destroyed.
    s_Holder.manager = nullptr;
    delete manager;
}

EffectManager::EffectManager(Storage::IStorage* storage) : m_Storage(storage)
{
    // The context is shared, so creating a manager redirects its file searches to this storage.
    MetaTextContext& context = MetaTextContext::Instance();
    context.storage = storage;
    context.searchList = {"?.lua", "?"};
}

EffectManager::~EffectManager() = default;

void EffectManager::SetMaterialSetName(const std::string& name)
{
    if (!m_MaterialSetName.empty())
        CLog::Print(&g_MainLog,
                    "EffectManager::SetMaterialSetName(): Material set name is already set. Loaded "
                    "materials won't be changed.\n");
    // The new name replaces the old one even after the message and applies to later searches.
    m_MaterialSetName = name;
}

void EffectManager::LoadEffectFiles()
{
    // A scan that finds no file still counts as loaded and is not repeated.
    if (m_CatalogueLoaded)
        return;
    std::vector<std::string> names;
    m_Storage->FindFiles(".*\\.xml", &names);
    for (const std::string& name : names)
    {
        // The file keeps a pointer to this manager's Lua environment, so it must not outlive the
        // manager.
        EffectFile file(m_Storage, name, &m_LuaEnvironment);
        if (file.ReadHeader())
            m_EffectFiles.push_back(std::move(file));
    }
    m_CatalogueLoaded = true;
}

Effect* EffectManager::FindEffect(const std::vector<std::string>& maps, const std::string& pattern)
{
    LoadEffectFiles();
    // The pattern with the set's prefix is tried on the whole catalogue before the plain one. With
    // set "Winter" and pattern "Stone", an effect named Winter.Stone wins over one named Stone
    // wherever it stands.
    std::vector<std::string> patterns;
    if (!m_MaterialSetName.empty())
        patterns.push_back(m_MaterialSetName + "\\." + pattern);
    patterns.push_back(pattern);
    for (const std::string& text : patterns)
    {
        const CPattern expression(text);
        if (!expression.IsValid())
        {
            CLog::Print(&g_MainLog, "Error: effect pattern \"%s\" is not a valid regular expression: %s\n",
                        text.c_str(), expression.GetError().c_str());
            return nullptr;
        }
        for (EffectFile& file : m_EffectFiles)
            if (expression.FullMatch(file.GetName()) && SameMaps(maps, file.GetConditionMaps()))
                return file.GetEffect().get();
    }
    return nullptr;
}

// Compares names literally, as no pattern is involved, and ignores condition maps. The set's own
// effect is preferred to the common one.
Effect* EffectManager::GetFirefliesEffect()
{
    LoadEffectFiles();
    for (const std::string& name : {m_MaterialSetName + ".Fireflies", std::string("Fireflies")})
        for (EffectFile& file : m_EffectFiles)
            if (file.GetName() == name)
                return file.GetEffect().get();
    return nullptr;
}

// Both the file name and every value must match. The pointer leads to the stored entry itself, not
// to a copy.
Effect* EffectManager::FindStoredEffect(const std::string& fileName,
                                        const std::map<std::string, int32_t>& values)
{
    const auto found = m_CompiledMetaEffects.find({fileName, values});
    return found == m_CompiledMetaEffects.end() ? nullptr : &found->second;
}

void EffectManager::StoreEffect(const std::string& fileName, const std::map<std::string, int32_t>& values,
                                const Effect& effect)
{
    // Stores a copy; an entry with the same file name and values is overwritten.
    m_CompiledMetaEffects[{fileName, values}] = effect;
}
