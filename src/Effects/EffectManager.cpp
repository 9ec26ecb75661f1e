#include "Engine/EffectManager.h"

#include "Engine/EffectXmlReader.h"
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
    ~EffectManagerHolder() { EffectManager::Release(); }
};

EffectManagerHolder s_Holder;

// The value of the first text or CDATA child; empty without one.
std::string FirstText(const pugi::xml_node& node)
{
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)
            return child.value();
    return std::string();
}

// The line (from 1) of a byte offset.
long LineOf(const char* text, ptrdiff_t offset)
{
    return 1 + long(std::count(text, text + offset, '\n'));
}

// Equal as multisets: each requested map stands for one condition map of its own.
bool SameMaps(std::vector<std::string> requested, std::vector<std::string> conditions)
{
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

EffectFile::EffectFile(EffectFile&& other) noexcept
    : m_Storage(other.m_Storage), m_File(other.m_File), m_Environment(other.m_Environment),
      m_FileName(std::move(other.m_FileName)), m_Name(std::move(other.m_Name)),
      m_ConditionMaps(std::move(other.m_ConditionMaps)), m_Effect(std::move(other.m_Effect)),
      m_Header(std::move(other.m_Header))
{
    other.m_File = nullptr;
}

EffectFile::~EffectFile()
{
    if (m_File)
        m_Storage->CloseFile(m_File);
}

const char* EffectFile::Content(uint32_t& size)
{
    size = m_File ? m_File->GetSize() : 0;
    return m_File ? static_cast<const char*>(m_File->GetData(size)) : nullptr;
}

bool EffectFile::ReadHeader()
{
    if (m_File)
        m_Storage->CloseFile(m_File);
    m_File = m_Storage->OpenFile(m_FileName);
    uint32_t size = 0;
    const char* content = Content(size);
    if (!content)
    {
        CLog::Print(&g_MainLog, "Error: effect file %s cannot be read\n", m_FileName.c_str());
        return false;
    }
    m_Header = std::make_shared<pugi::xml_document>();
    const pugi::xml_parse_result parsed = m_Header->load_buffer(content, size);

    const pugi::xml_node effect =
        m_Header->find_child([](const pugi::xml_node& node) { return node.type() == pugi::node_element; });
    m_Name = FirstText(effect.child("Name"));
    if (m_Name.size() > kMaxNameLength)
    {
        CLog::Print(&g_MainLog, "Error: effect file %s names an effect of %u characters, more than %u: left out\n",
                    m_FileName.c_str(), unsigned(m_Name.size()), unsigned(kMaxNameLength));
        return false;
    }
    m_ConditionMaps.clear();
    const pugi::xml_node condition = effect.child("Condition");
    for (pugi::xml_node texture = condition.child("Texture"); texture;
         texture = texture.next_sibling("Texture"))
        m_ConditionMaps.push_back(FirstText(texture));
    // A meta effect's Lua may not be XML: only an error before the end of the condition counts.
    if (!parsed && !(effect.child("Name") && condition && condition.next_sibling()))
        CLog::Print(&g_MainLog, "Error in effect file %s, line %ld: %s\n", m_FileName.c_str(),
                    LineOf(content, parsed.offset), parsed.description());
    m_Effect.reset();
    return true;
}

std::shared_ptr<Effect> EffectFile::GetEffect()
{
    if (m_Effect)
        return m_Effect;
    m_Effect = std::make_shared<Effect>();
    m_Effect->GetMetaText().SetEnvironment(m_Environment);
    m_Effect->SetFileName(m_FileName);
    uint32_t size = 0;
    const char* content = Content(size);
    if (!content || m_Effect->SetSourceText(content, size))
        return m_Effect;
    EffectXmlReader reader;
    reader.ParseText(content, size, *m_Effect);
    reader.LogMessages("Messages on load effect file %s:\n", m_FileName);
    return m_Effect;
}

// ---- EffectManager ----

EffectManager* EffectManager::Instance(Storage::IStorage* storage)
{
    if (!s_Holder.manager)
        s_Holder.manager = new EffectManager(storage);
    return s_Holder.manager;
}

EffectManager* EffectManager::Existing()
{
    return s_Holder.manager;
}

void EffectManager::Release()
{
    EffectManager* manager = s_Holder.manager;
    s_Holder.manager = nullptr;
    delete manager;
}

EffectManager::EffectManager(Storage::IStorage* storage) : m_Storage(storage)
{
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
    m_MaterialSetName = name;
}

void EffectManager::LoadEffectFiles()
{
    if (m_CatalogueLoaded)
        return;
    std::vector<std::string> names;
    m_Storage->FindFiles(".*\\.xml", &names);
    for (const std::string& name : names)
    {
        EffectFile file(m_Storage, name, &m_LuaEnvironment);
        if (file.ReadHeader())
            m_EffectFiles.push_back(std::move(file));
    }
    m_CatalogueLoaded = true;
}

Effect* EffectManager::FindEffect(const std::vector<std::string>& maps, const std::string& pattern)
{
    LoadEffectFiles();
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

Effect* EffectManager::GetFirefliesEffect()
{
    LoadEffectFiles();
    for (const std::string& name : {m_MaterialSetName + ".Fireflies", std::string("Fireflies")})
        for (EffectFile& file : m_EffectFiles)
            if (file.GetName() == name)
                return file.GetEffect().get();
    return nullptr;
}

Effect* EffectManager::FindStoredEffect(const std::string& fileName,
                                        const std::map<std::string, int32_t>& values)
{
    const auto found = m_CompiledMetaEffects.find({fileName, values});
    return found == m_CompiledMetaEffects.end() ? nullptr : &found->second;
}

void EffectManager::StoreEffect(const std::string& fileName, const std::map<std::string, int32_t>& values,
                                const Effect& effect)
{
    m_CompiledMetaEffects[{fileName, values}] = effect;
}
