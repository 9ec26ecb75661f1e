#include "Effects/Effect.h"

#include "Effects/EffectXmlReader.h"
#include "Utils/Log.h"
#include "Utils/XmlNesting.h"

#include <tinyxml.h>

#include <algorithm>
#include <string_view>

namespace
{

// Where the first element of that name written on one line starts, from a position on, and
// its length with both tags; npos when there is none. When the first opening tag of a line has
// no closing tag on that line, no later one of the line has: the search goes on with the next
// line, so every character is read a bounded number of times.
size_t FindOneLineElement(const std::string& text, const std::string& tag, size_t from, size_t& length)
{
    const std::string open = "<" + tag + ">", close = "</" + tag + ">";
    for (size_t start = text.find(open, from); start != std::string::npos; start = text.find(open, start))
    {
        const size_t lineEnd = std::min(text.find_first_of("\r\n", start), text.size());
        const size_t end = std::string_view(text).substr(0, lineEnd).find(close, start + open.size());
        if (end != std::string::npos)
        {
            length = end + close.size() - start;
            return start;
        }
        start = lineEnd;
    }
    return std::string::npos;
}

} // namespace

bool Effect::ReadOneLineBlock(const std::string& tag, const std::function<void(const TiXmlElement*)>& read)
{
    const std::string& source = m_MetaText.GetSource();
    size_t length = 0;
    const size_t start = FindOneLineElement(source, tag, 0, length);
    if (start == std::string::npos)
        return false;
    TiXmlDocument document;
    int deepRow = 0;
    if (!ParseBoundedXml(document, source.substr(start, length), deepRow))
        CLog::Print(&g_MainLog, "Error: %s block of meta effect %s nests elements deeper than %u levels\n", tag.c_str(),
                    m_FileName.c_str(), unsigned(kMaxXmlDepth));
    else if (const TiXmlElement* element = document.FirstChildElement())
        read(element);
    size_t secondLength = 0;
    return FindOneLineElement(source, tag, start + length, secondLength) != std::string::npos;
}

bool Effect::SetSourceText(const char* text, size_t length)
{
    m_MetaText.SetSource(std::string(text, length));
    if (m_MetaText.GetBlocks().empty())
        return false;
    m_Name.clear();
    m_Techniques.clear();
    m_Conditions.clear();
    m_IsMeta = true;
    ReadOneLineBlock("Name", [this](const TiXmlElement* element) { m_Name = GetElementText(element); });
    EffectXmlReader reader;
    const bool second = ReadOneLineBlock("Condition", [this, &reader](const TiXmlElement* element)
                                         { reader.ReadCondition(element, *this); });
    if (second)
        CLog::Print(&g_MainLog, "Error: second %s block in meta effect \n", "Condition");
    return true;
}

void Effect::ParseExpandedText()
{
    m_Conditions.clear();
    m_Techniques.clear();
    EffectXmlReader reader;
    const std::string& text = m_MetaText.GetOutput();
    reader.ParseText(text.data(), text.size(), *this);
    reader.LogMessages("Messages on load meta effect %s:\n", m_Name);
    m_Compiled = true;
}

void Effect::AddCondition(const std::string& mapName, const std::string& type)
{
    m_Conditions.push_back({mapName, type});
}

void Effect::AddTechnique(const Technique& technique)
{
    m_Techniques.push_back(technique);
    m_Techniques.back().SetEffectName(m_Name);
}
