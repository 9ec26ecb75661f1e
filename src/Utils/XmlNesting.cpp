#include "Utils/XmlNesting.h"

#include <tinyxml.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace
{

constexpr size_t npos = std::string::npos;

// TinyXML's character classes: every byte from 127 on counts as a letter.
bool IsWhiteSpace(unsigned char c)
{
    return isspace(c) || c == '\n' || c == '\r';
}

bool IsNameStart(unsigned char c)
{
    return c >= 127 || isalpha(c) || c == '_';
}

bool IsNameChar(unsigned char c)
{
    return c >= 127 || isalnum(c) || c == '_' || c == '-' || c == '.' || c == ':';
}

// One walk over a text as TinyXML's parse reads it: the same steps over the same bytes, so that
// markup is found where TinyXML finds it. Where TinyXML would stop with an error the walk stops
// too (npos); nothing after that point is ever parsed.
class CTinyXmlWalk
{
public:
    // utf8AfterDeclaration: whether the first declaration of the document level switches the
    // walk to UTF-8 characters, as TinyXML does when it names UTF-8 (or no encoding).
    CTinyXmlWalk(const std::string& text, bool utf8AfterDeclaration)
        : m_Text(reinterpret_cast<const unsigned char*>(text.c_str())), m_Length(strlen(text.c_str())),
          m_Utf8AfterDeclaration(utf8AfterDeclaration)
    {
    }

    size_t FindTooDeep(size_t maxDepth)
    {
        m_Utf8 = StartsWith(0, "\xEF\xBB\xBF", false);
        bool encodingKnown = m_Utf8;
        size_t depth = 0;
        for (size_t i = SkipWhiteSpace(0); i < m_Length; i = SkipWhiteSpace(i))
        {
            if (m_Text[i] != '<')
            {
                if (depth == 0)
                    return npos; // the document level ends at text
                i = SkipText(i, '<');
                continue;
            }
            const size_t start = i;
            if (StartsWith(i, "</", false))
            {
                i = After(i + 2, ">");
                depth -= depth > 0 ? 1 : 0;
            }
            else if (StartsWith(i, "<?xml", true))
            {
                i = SkipDeclaration(i + 5);
                if (depth == 0 && !encodingKnown)
                {
                    encodingKnown = true;
                    m_Utf8 = m_Utf8AfterDeclaration;
                }
            }
            else if (StartsWith(i, "<!--", false))
                i = After(i + 4, "-->");
            else if (StartsWith(i, "<![CDATA[", false))
                i = After(i + 9, "]]>");
            else if (StartsWith(i, "<!", false) || !IsNameStart(At(i + 1)))
                i = After(i + 1, ">");
            else
            {
                if (depth + 1 > maxDepth)
                    return start;
                bool opens = false;
                i = SkipTag(i + 1, opens);
                depth += opens ? 1 : 0;
            }
            if (i == npos)
                return npos;
        }
        return npos;
    }

private:
    unsigned char At(size_t i) const { return i < m_Length ? m_Text[i] : 0; }

    bool StartsWith(size_t i, const char* tag, bool ignoreCase) const
    {
        for (; *tag; ++tag, ++i)
        {
            const unsigned char c = At(i), t = static_cast<unsigned char>(*tag);
            if (c == 0 || (ignoreCase ? tolower(c) != tolower(t) : c != t))
                return false;
        }
        return true;
    }

    // TinyXML skips the byte-order mark and two non-characters as blanks in UTF-8.
    size_t SkipWhiteSpace(size_t i) const
    {
        while (i < m_Length)
        {
            if (m_Utf8 && (StartsWith(i, "\xEF\xBB\xBF", false) || StartsWith(i, "\xEF\xBF\xBE", false) ||
                           StartsWith(i, "\xEF\xBF\xBF", false)))
                i += 3;
            else if (IsWhiteSpace(m_Text[i]))
                ++i;
            else
                break;
        }
        return i;
    }

    // The bytes of the character at i as TinyXML steps over text, 0 where it stops: a UTF-8 lead
    // byte takes its continuation bytes with it, whatever they are, and an entity reaches to
    // its ';'.
    size_t CharacterLength(size_t i) const
    {
        const unsigned char c = m_Text[i];
        if (c == '&')
            return EntityLength(i);
        if (!m_Utf8 || c < 0xC2 || c > 0xF4)
            return 1;
        return c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    }

    // "&#x...;" and "&#...;" reach to the first ';', checked back only to the last 'x' or '#'
    // before it; the five named entities; else the '&' alone.
    size_t EntityLength(size_t i) const
    {
        if (At(i + 1) == '#' && At(i + 2) != 0)
        {
            const bool hex = At(i + 2) == 'x';
            const size_t digits = i + (hex ? 3 : 2);
            const size_t end = After(digits, ";");
            if (end == npos || (hex && At(digits) == 0))
                return 0;
            for (size_t q = end - 2; m_Text[q] != (hex ? 'x' : '#'); --q)
                if (!(hex ? isxdigit(m_Text[q]) : isdigit(m_Text[q])))
                    return 0;
            return end - i;
        }
        for (const char* entity : {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"})
            if (StartsWith(i, entity, false))
                return strlen(entity);
        return 1;
    }

    // The position after the first end found from i on, byte by byte.
    size_t After(size_t i, const char* end) const
    {
        const char* text = reinterpret_cast<const char*>(m_Text);
        const char* found = std::search(text + std::min(i, m_Length), text + m_Length, end, end + strlen(end));
        return found == text + m_Length ? npos : size_t(found - text) + strlen(end);
    }

    // The position of the end character, stepping character by character from i.
    size_t SkipText(size_t i, unsigned char end) const
    {
        while (i < m_Length && m_Text[i] != end)
        {
            const size_t length = CharacterLength(i);
            if (length == 0)
                return npos;
            i += length;
        }
        return i < m_Length ? i : npos;
    }

    size_t SkipName(size_t i) const
    {
        while (i < m_Length && IsNameChar(m_Text[i]))
            ++i;
        return i;
    }

    // name = "value", name = 'value' or name = value; the position after it.
    size_t SkipAttribute(size_t i) const
    {
        i = SkipWhiteSpace(i);
        if (!IsNameStart(At(i)))
            return npos;
        i = SkipWhiteSpace(SkipName(i));
        if (At(i) != '=')
            return npos;
        i = SkipWhiteSpace(i + 1);
        const unsigned char quote = At(i);
        if (quote == '"' || quote == '\'')
        {
            const size_t end = SkipText(i + 1, quote);
            return end == npos || end + 1 >= m_Length ? npos : end + 1;
        }
        for (; i < m_Length && !IsWhiteSpace(m_Text[i]) && m_Text[i] != '/' && m_Text[i] != '>'; ++i)
            if (m_Text[i] == '"' || m_Text[i] == '\'')
                return npos;
        return i;
    }

    // After the '<' of a start tag: its name and attributes up to "/>" or ">" (opens).
    size_t SkipTag(size_t i, bool& opens) const
    {
        i = SkipWhiteSpace(i);
        if (!IsNameStart(At(i)))
            return npos;
        for (i = SkipName(i);;)
        {
            i = SkipWhiteSpace(i);
            if (i >= m_Length)
                return npos;
            if (m_Text[i] == '/')
                return At(i + 1) == '>' ? i + 2 : npos;
            if (m_Text[i] == '>')
            {
                opens = true;
                return i + 1;
            }
            i = SkipAttribute(i);
            if (i == npos)
                return npos;
        }
    }

    // After "<?xml": TinyXML reads three attributes by their quotes and steps over anything
    // else up to a blank or the first '>'.
    size_t SkipDeclaration(size_t i) const
    {
        while (i < m_Length)
        {
            if (m_Text[i] == '>')
                return i + 1;
            i = SkipWhiteSpace(i);
            if (StartsWith(i, "version", true) || StartsWith(i, "encoding", true) || StartsWith(i, "standalone", true))
            {
                i = SkipAttribute(i);
                if (i == npos)
                    return npos;
            }
            else
                while (i < m_Length && m_Text[i] != '>' && !IsWhiteSpace(m_Text[i]))
                    ++i;
        }
        return npos;
    }

    const unsigned char* m_Text;
    size_t m_Length; // up to the first zero byte, where TinyXML stops
    bool m_Utf8 = false;
    bool m_Utf8AfterDeclaration;
};

} // namespace

size_t FindXmlTooDeep(const std::string& text, size_t maxDepth)
{
    // Which characters follow a declaration depends on its encoding, which the walk does not
    // decode: both readings are measured.
    const size_t bytes = CTinyXmlWalk(text, false).FindTooDeep(maxDepth);
    const size_t utf8 = CTinyXmlWalk(text, true).FindTooDeep(maxDepth);
    return std::min(bytes, utf8);
}

bool ParseBoundedXml(TiXmlDocument& document, const std::string& text, int& deepRow)
{
    const size_t tooDeep = FindXmlTooDeep(text, kMaxXmlDepth);
    if (tooDeep != npos)
    {
        deepRow = 1 + int(std::count(text.begin(), text.begin() + ptrdiff_t(tooDeep), '\n'));
        return false;
    }
    // TinyXML steps over a UTF-8 lead byte's continuation bytes without looking for the end:
    // zero bytes after the text keep the step inside it.
    const std::string padded = text + std::string(4, '\0');
    document.Parse(padded.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
    return true;
}
