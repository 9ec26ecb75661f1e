// The nesting measure of TinyXML texts against TinyXML itself: hand-made texts whose markup
// hides in comments, CDATA, quotes, entities and UTF-8 characters, texts drawn at random from
// such pieces (the measure never reads less nesting than TinyXML builds), the project's language
// table, and the bounded parse of a text far deeper than a stack holds.
#include "Utils/XmlNesting.h"
#include "Utils/ResourceBytes.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <random>

namespace
{

constexpr size_t npos = std::string::npos;

// The deepest element of the tree TinyXML built, walked without recursion.
size_t TreeDepth(const TiXmlNode& document)
{
    size_t deepest = 0, depth = 1;
    const TiXmlNode* node = document.FirstChild();
    while (node)
    {
        if (node->ToElement())
            deepest = std::max(deepest, depth);
        if (node->FirstChild())
        {
            node = node->FirstChild();
            ++depth;
            continue;
        }
        while (node != &document && !node->NextSibling())
        {
            node = node->Parent();
            --depth;
        }
        node = node == &document ? nullptr : node->NextSibling();
    }
    return deepest;
}

// How deep TinyXML nests the text, parsed as the bounded parse parses it.
size_t TinyXmlDepth(const std::string& text)
{
    TiXmlDocument document;
    int row = 0;
    EXPECT_TRUE(ParseBoundedXml(document, text, row)) << text;
    return TreeDepth(document);
}

// The smallest bound the measure lets the text through.
size_t MeasuredDepth(const std::string& text)
{
    size_t depth = 0;
    while (FindXmlTooDeep(text, depth) != npos)
        ++depth;
    return depth;
}

std::string Nested(size_t depth)
{
    std::string text;
    for (size_t i = 0; i < depth; ++i)
        text += "<a>";
    for (size_t i = 0; i < depth; ++i)
        text += "</a>";
    return text;
}

} // namespace

TEST(XmlNesting, MarkupCountsWhereTinyXmlReadsIt)
{
    struct
    {
        const char* what;
        std::string text;
        size_t depth; // as TinyXML builds it
    } const cases[] = {
        {"elements", "<a><b><c/></b><b>text<c></c></b></a>", 3},
        {"end tags at the document level", "</a></a><a><b/></a>", 2},
        {"tags in a comment", "<a><!-- <b><b><b> --><c/></a>", 2},
        {"tags in CDATA", "<a><![CDATA[<b><b><b>]]><c/></a>", 2},
        {"'>' in quoted values", "<a x='>' y=\"/>\"><b/></a>", 2},
        {"a quoted '<!--'", "<a x=\"<!--\"><b><c/></b></a><!-- -->", 3},
        {"spaces around the name", "<a><b\t  x = 'y'  ><c/></b  ></a>", 3},
        {"unknown markup ends at '>'", "<a><!DOCTYPE x <b>><c/></a>", 2},
        {"a processing instruction ends at '>'", "<a><?pi <!-- ?><b/><!-- --></a>", 2},
        {"a declaration's quoted version", "<?xml version=\"><!--\"?><a><b/></a><!-- -->", 2},
        {"a declaration reads other names up to '>'", "<?xml other=\"x><a><b/></a>", 2},
        {"an entity reaching past '<'", "<a>&#x<!--x41;<b><c/></b><!-- --></a>", 3},
        {"a decimal entity reaching past a quote", "<a x='&#'#65;'><b/></a>", 2},
        {"named entities", "<a>&lt;b&gt;&amp;<b/></a>", 2},
        {"text at the document level ends the parse", "<a/>text<a><b/></a>", 1},
        // With a byte-order mark TinyXML reads UTF-8 characters: a lead byte takes what follows.
        {"a lead byte taking a '<'", "\xEF\xBB\xBF<a>\xE0<!--<b><c/></b><!-- --></a>", 3},
        {"a lead byte taking a quote", "\xEF\xBB\xBF<a x='\xC3'><!--'><b><c/></b><!-- --></a>", 3},
        {"byte marks read as blanks", "\xEF\xBB\xBF<a \xEF\xBF\xBE x='>'><b/></a>", 2},
        // Without one, and after a declaration of another encoding, bytes are characters.
        {"lead bytes without a mark", "<a>\xE0<b/></a>", 2},
        {"after a Latin-1 declaration", "<?xml encoding=\"ISO-8859-1\"?><a>\xE0<b><c/></b></a>", 3},
        {"after a UTF-8 declaration", "<?xml encoding=\"UTF-8\"?><a>\xE0<!--<b><c/></b><!-- --></a>", 3},
        {"a zero byte ends the text", std::string("<a><b/>\0<c><c><c>", 17), 2},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(TinyXmlDepth(c.text), c.depth);
        EXPECT_GE(MeasuredDepth(c.text), c.depth);
    }
}

TEST(XmlNesting, NoTextNestsDeeperThanItMeasures)
{
    const char* const pieces[] = {
        "<a>", "</a>", "<b x='1'>", "</b>", "<c/>", "<a y=\"", "\"", "'", ">", "<", "/", "=", " ", "\n", "\r",
        "<!--", "-->", "<![CDATA[", "]]>", "<!", "<?", "?>", "<?xml ", "version=\"", "encoding='UTF-8'",
        "encoding=\"latin1\"", "&#x", "&#", "41;", "x", "#", "&lt;", "&amp", "\xE0", "\xC3", "\xF0", "\xEF\xBB\xBF",
        "\xEF\xBF\xBE", "text", "_", "<_>", "</_>", "< a>", "<a b=c>", "<a\xE0>", "\x7F", "<\x7F>"};
    std::mt19937 random(31);
    std::uniform_int_distribution<size_t> piece(0, std::size(pieces) - 1), length(1, 40);
    for (int round = 0; round < 20000; ++round)
    {
        std::string text;
        for (size_t count = length(random); count > 0; --count)
            text += pieces[piece(random)];
        const size_t depth = TinyXmlDepth(text);
        if (depth > 0)
        {
            ASSERT_NE(FindXmlTooDeep(text, depth - 1), npos) << text;
        }
    }
}

TEST(XmlNesting, TheLanguageTableMeasuresAsItNests)
{
    const CResourceBytes bytes = ReadResourceBytes(nullptr, MAKEINTRESOURCEA(111), RT_RCDATA);
    ASSERT_NE(bytes.data, nullptr);
    const std::string table(bytes.data, bytes.size);
    EXPECT_EQ(MeasuredDepth(table), TinyXmlDepth(table));
}

TEST(XmlNesting, TheBoundedParseRefusesWhatAStackCannotHold)
{
    struct
    {
        std::string text;
        bool parsed;
        int row;
    } const cases[] = {
        {Nested(kMaxXmlDepth), true, 0},
        {Nested(kMaxXmlDepth + 1), false, 1},
        {"<r>\n\n" + Nested(20000) + "</r>", false, 3},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text.size());
        TiXmlDocument document;
        int row = 0;
        EXPECT_EQ(ParseBoundedXml(document, c.text, row), c.parsed);
        EXPECT_EQ(row, c.row);
        EXPECT_EQ(TreeDepth(document), c.parsed ? kMaxXmlDepth : 0u);
    }
}
