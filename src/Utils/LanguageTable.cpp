/*
 * Translates interface text through XML tables that stay in memory after parsing.
 * LoadLanguageTable takes a table from a file or, failing that, from a resource, and appends its
 * elements to lists shared by the functions here. SelectLanguage and SelectTextBlock choose the
 * current entries from those lists, and TranslateString looks up a key in the current block for
 * the current language. Without a current language and block, a lookup gives back the key itself.
 * Keys arrive as ANSI text, are compared as UTF-8 and come back in the code page of
 * GetLanguageCodePage.
 */
#include "Utils/LanguageTable.h"

#include "Utils/Log.h"
#include "Utils/ResourceBytes.h"
#include "Utils/XmlNesting.h"

#include <tinyxml.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

namespace
{
// The element pointers point into the trees owned by documents, so a document must outlive every
// pointer taken from it. Later loads only add to the three lists.
struct LanguageTable
{
    std::vector<std::unique_ptr<TiXmlDocument>> documents; // every successful load, kept
    std::vector<const TiXmlElement*> languages;            // Language elements, in document order
    std::vector<const TiXmlElement*> textBlocks;           // TextBlock elements, in document order
    const TiXmlElement* currentLanguage = nullptr;
    const TiXmlElement* currentBlock = nullptr;
};

// Created on first use: programs load the table while their static objects are constructed.
LanguageTable& Table()
{
    static LanguageTable table;
    return table;
}

bool HasAttribute(const TiXmlElement* element, const char* name, const std::string& value)
{
    const char* attribute = element->Attribute(name);
    return attribute && value == attribute;
}

// The first match in load order wins: when two loaded tables use the same tag, the entry of the
// earlier one is found.
const TiXmlElement* FirstWithTag(const std::vector<const TiXmlElement*>& elements, const std::string& tag)
{
    for (const TiXmlElement* element : elements)
    {
        if (HasAttribute(element, "Tag", tag))
            return element;
    }
    return nullptr;
}

void AppendChildren(const TiXmlElement* parent, const char* name, std::vector<const TiXmlElement*>& elements)
{
    for (const TiXmlElement* child = parent->FirstChildElement(name); child;
         child = child->NextSiblingElement(name))
        elements.push_back(child);
}

// The document of a table's text, or null when it does not parse or nests too deep (logged).
std::unique_ptr<TiXmlDocument> ParseTable(const std::string& text, const std::string& origin)
{
    auto document = std::make_unique<TiXmlDocument>();
    int deepRow = 0;
    if (!ParseBoundedXml(*document, text, deepRow))
    {
        CLog::Print(&g_MainLog, "Error: %s nests elements deeper than %u levels at row %d; it is not read.\n",
                    origin.c_str(), unsigned(kMaxXmlDepth), deepRow);
        return nullptr;
    }
    // Syntax errors do not show in the result of ParseBoundedXml but in the document itself; they
    // give null here without a log line.
    return document->Error() ? nullptr : std::move(document);
}

std::unique_ptr<TiXmlDocument> ParseResource(uint16_t resourceNumber)
{
    const CResourceBytes bytes = ReadResourceBytes(nullptr, MAKEINTRESOURCEA(resourceNumber), RT_RCDATA);
    if (!bytes.data || bytes.size == 0)
        return nullptr;
    // Resource bytes carry no terminating zero.
    return ParseTable(std::string(bytes.data, bytes.size), "resource " + std::to_string(resourceNumber));
}

// The file's text with every CR LF and lone CR made a LF, as TinyXML reads a file; false when the
// file cannot be read or is empty.
bool ReadTableFile(const std::string& fileName, std::string& text)
{
    std::ifstream file(fileName, std::ios::binary);
    if (!file)
        return false;
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    text.clear();
    for (size_t i = 0; i < bytes.size(); ++i)
    {
        // A CR is written as LF and the LF of a pair is then skipped, so a pair gives one line
        // break: "a CR LF b CR c" becomes "a LF b LF c".
        text += bytes[i] == '\r' ? '\n' : bytes[i];
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
            ++i;
    }
    return !text.empty();
}

// A file that is missing, empty, too deeply nested or malformed falls back to the resource. One
// that parses but holds no languages does not: it is returned, and LoadLanguageTable then fails.
std::unique_ptr<TiXmlDocument> ParseFileOrResource(const std::string& fileName, uint16_t resourceNumber)
{
    std::string text;
    if (!fileName.empty() && ReadTableFile(fileName, text))
        if (std::unique_ptr<TiXmlDocument> document = ParseTable(text, "\"" + fileName + "\""))
            return document;
    return ParseResource(resourceNumber);
}

// Converts by way of UTF-16, calling each system function once for the length and once for the
// text. Lengths are passed explicitly, so no terminating zero is counted. Empty text gives lengths
// of 0 and an empty result. From Windows-1252 to UTF-8, the byte E9 becomes one wide character and
// then the two bytes C3 A9.
std::string ConvertCodePage(const std::string& text, UINT from, UINT to)
{
    const int length = static_cast<int>(text.size());
    const int wideLength = MultiByteToWideChar(from, 0, text.data(), length, nullptr, 0);
    std::wstring wide(wideLength, L'\0');
    MultiByteToWideChar(from, 0, text.data(), length, wide.data(), wideLength);
    const int convertedLength =
        WideCharToMultiByte(to, 0, wide.data(), wideLength, nullptr, 0, nullptr, nullptr);
    std::string converted(convertedLength, '\0');
    WideCharToMultiByte(to, 0, wide.data(), wideLength, converted.data(), convertedLength, nullptr, nullptr);
    return converted;
}
} // namespace

bool LoadLanguageTable(const std::string& fileName, uint16_t resourceNumber)
{
    LanguageTable& table = Table();
    // Cleared before anything can fail: after a failed load TranslateString returns its keys until
    // both a language and a block are selected again from the tables loaded earlier.
    table.currentLanguage = nullptr;
    table.currentBlock = nullptr;

    std::unique_ptr<TiXmlDocument> document = ParseFileOrResource(fileName, resourceNumber);
    const TiXmlElement* root = document ? document->FirstChildElement("Root") : nullptr;
    const TiXmlElement* languages = root ? root->FirstChildElement("Languages") : nullptr;
    // At least one Language is required, which is what makes the front() of the languages below
    // valid. TextBlock elements are optional.
    if (!languages || !languages->FirstChildElement("Language"))
    {
        CLog::Print(&g_MainLog, "Error: No language table in \"%s\" or in resource %u.\n", fileName.c_str(),
                    resourceNumber);
        return false;
    }
    AppendChildren(languages, "Language", table.languages);
    AppendChildren(root, "TextBlock", table.textBlocks);
    // The lists keep the entries of earlier loads, so front() is the first entry of the earliest
    // table loaded.
    table.currentLanguage = table.languages.front();
    table.currentBlock = table.textBlocks.empty() ? nullptr : table.textBlocks.front();
    // Moving the pointer leaves the document where it is, so the elements listed above stay valid.
    table.documents.push_back(std::move(document));
    return true;
}

// An unknown tag returns false and leaves the current language as it was.
bool SelectLanguage(const std::string& tag)
{
    const TiXmlElement* language = FirstWithTag(Table().languages, tag);
    if (language)
        Table().currentLanguage = language;
    return language != nullptr;
}

void SelectTextBlock(const std::string& tag)
{
    if (const TiXmlElement* block = FirstWithTag(Table().textBlocks, tag))
        Table().currentBlock = block;
}

std::string GetLanguageTag()
{
    const TiXmlElement* language = Table().currentLanguage;
    const char* tag = language ? language->Attribute("Tag") : nullptr;
    return tag ? tag : "";
}

uint32_t GetLanguageCodePage()
{
    return CP_ACP;
}

std::string AnsiToUtf8(const std::string& text)
{
    return ConvertCodePage(text, CP_ACP, CP_UTF8);
}

std::string Utf8ToCodePage(const std::string& text, uint32_t codePage)
{
    return ConvertCodePage(text, CP_UTF8, codePage);
}

bool TranslateString(const std::string& key, std::string& out)
{
    // Set first, so that each return of false leaves the caller with the key as usable text.
    out = key;
    const LanguageTable& table = Table();
    if (!table.currentLanguage || !table.currentBlock)
        return false;

    const std::string utf8Key = AnsiToUtf8(key);
    const TiXmlElement* var = table.currentBlock->FirstChildElement("Var");
    while (var && !HasAttribute(var, "Tag", utf8Key))
        var = var->NextSiblingElement("Var");
    if (!var)
    {
        // Only a key unknown to the block is logged; a key that lacks the current language returns
        // false silently.
        CLog::Print(&g_MainLog, "Can't translate string \"%s\"\n", key.c_str());
        return false;
    }

    const char* language = table.currentLanguage->Attribute("Tag");
    const TiXmlElement* translation = nullptr; // the last String of the language counts
    for (const TiXmlElement* entry = var->FirstChildElement("String"); entry;
         entry = entry->NextSiblingElement("String"))
    {
        if (language && HasAttribute(entry, "Lang", language))
            translation = entry;
    }
    if (!translation)
        return false;
    const char* text = translation->Attribute("Text");
    // A String without a Text attribute counts as translated, to an empty text.
    out = Utf8ToCodePage(text ? text : "", GetLanguageCodePage());
    return true;
}

std::string Translate(const std::string& key)
{
    std::string text;
    TranslateString(key, text);
    return text;
}

namespace
{
void TranslateOwnText(HWND window)
{
    char text[1023];
    // At most 1022 characters and a terminating zero fit, so a longer text is looked up by its
    // beginning. A window whose text has no translation is not written to.
    const int length = GetWindowTextA(window, text, sizeof(text));
    std::string translation;
    if (TranslateString(std::string(text, length > 0 ? length : 0), translation))
        SetWindowTextA(window, translation.c_str());
}
} // namespace

void TranslateWindowText(HWND window)
{
    TranslateOwnText(window);
    // Direct children only: a group box is a sibling of its controls, not their parent.
    for (HWND child = GetTopWindow(window); child; child = GetWindow(child, GW_HWNDNEXT))
        TranslateOwnText(child);
}
