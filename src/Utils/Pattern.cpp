/*
 * Wraps RE2 regular expressions with a limit on their compiled size, and loads lists of
 * expressions from text files. The constructor compiles the expression and keeps an error text if
 * it is refused; FullMatch and Search both run through Match, which finds nothing for an invalid
 * pattern.
 */
#include "Utils/Pattern.h"

#include "Utils/Log.h"
#include "Utils/Storage.h"

#include <re2/re2.h>

namespace
{
re2::RE2::Options OptionsFor(CPattern::ECase letterCase)
{
    re2::RE2::Options options;
    options.set_encoding(re2::RE2::Options::EncodingLatin1); // one byte, one character
    options.set_case_sensitive(letterCase == CPattern::kCaseSensitive);
    options.set_log_errors(false); // the callers log, in their own words
    return options;
}
} // namespace

CPattern::CPattern(const std::string& expression, ECase letterCase)
    : m_Expression(std::make_unique<re2::RE2>(expression, OptionsFor(letterCase)))
{
    // The two refusals leave different states: a malformed expression keeps its RE2 object, while
    // one that is too large drops it. IsValid therefore tests both the pointer and ok().
    if (!m_Expression->ok())
        m_Error = m_Expression->error();
    else if (m_Expression->ProgramSize() > kMaxProgramSize)
    {
        m_Error = "the expression compiles to " + std::to_string(m_Expression->ProgramSize()) +
                  " instructions, more than " + std::to_string(kMaxProgramSize);
        m_Expression.reset();
    }
}

CPattern::CPattern(CPattern&&) noexcept = default;
CPattern& CPattern::operator=(CPattern&&) noexcept = default;
CPattern::~CPattern() = default;

bool CPattern::IsValid() const
{
    return m_Expression && m_Expression->ok();
}

bool CPattern::FullMatch(const std::string& subject, std::vector<std::string>* groups) const
{
    return Match(subject, true, groups);
}

bool CPattern::Search(const std::string& subject, std::vector<std::string>* groups) const
{
    return Match(subject, false, groups);
}

bool CPattern::Match(const std::string& subject, bool whole, std::vector<std::string>* groups) const
{
    if (!IsValid())
        return false;
    // Entry 0 is the whole match, so "(a)(b)" gives three entries. With a count of 0, RE2 only has
    // to report whether there is a match.
    const int count = groups ? 1 + m_Expression->NumberOfCapturingGroups() : 0;
    std::vector<re2::StringPiece> pieces(static_cast<size_t>(count));
    if (!m_Expression->Match(subject, 0, subject.size(), whole ? re2::RE2::ANCHOR_BOTH : re2::RE2::UNANCHORED,
                             pieces.data(), count))
        return false;
    if (groups)
    {
        groups->clear();
        // A group that took no part in the match becomes an empty string, so the positions still
        // follow the group numbers.
        for (const re2::StringPiece& piece : pieces)
            groups->push_back(piece.as_string());
    }
    return true;
}

void LoadExpressionLines(const std::string& fileName, std::vector<std::string>& lines)
{
    LoadTextLines(fileName, lines);
    std::vector<std::string> kept;
    for (size_t i = 0; i < lines.size(); ++i)
    {
        if (lines[i].size() <= kMaxExpressionLineLength)
            kept.push_back(std::move(lines[i]));
        else
            CLog::Print(&g_MainLog, "Error: line %u of \"%s\" has %u characters, more than %u: skipped\n",
                        unsigned(i + 1), fileName.c_str(), unsigned(lines[i].size()),
                        unsigned(kMaxExpressionLineLength));
    }
    // Skipped lines leave no gap, so an index into the result may differ from the line's place in
    // the file.
    lines = std::move(kept);
}
