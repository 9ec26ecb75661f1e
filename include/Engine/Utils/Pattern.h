// The one regular-expression matcher of the renderer, for expressions of its own code and for those
// it takes from files and packs alike. An expression is compiled once (RE2); a match takes no stack
// per character and at most the subject's length times the program's size in steps, so no subject
// and no expression can exhaust the stack or backtrack for ever. Every byte is one character:
// names are compared as the bytes they are, whatever their code page. The grammar is ECMAScript's
// common ground (classes, \d \w \s and their negations, anchors, greedy and lazy repeats, groups);
// backreferences and lookaround do not compile, and a dot also takes a carriage return.
// Threading: a compiled pattern may be matched from any thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace re2
{
class RE2;
}

class CPattern
{
public:
    enum ECase
    {
        kCaseSensitive,
        kIgnoreCase,
    };

    explicit CPattern(const std::string& expression, ECase letterCase = kCaseSensitive);
    CPattern(CPattern&&) noexcept;
    CPattern& operator=(CPattern&&) noexcept;
    ~CPattern();

    // The most instructions an expression may compile to: a match costs up to this many steps per
    // character. Fifty times the product's largest (36); "(a?){1000}a{1000}" has 5004.
    static constexpr int kMaxProgramSize = 2000;

    // False when the expression did not compile, or compiled to more than kMaxProgramSize
    // instructions; such a pattern matches nothing.
    bool IsValid() const;
    // Why the expression did not compile; empty when it did.
    const std::string& GetError() const { return m_Error; }

    // The whole subject matches. With a list, it receives the whole match and then every group in
    // order (a group that took no part is empty).
    bool FullMatch(const std::string& subject, std::vector<std::string>* groups = nullptr) const;
    // Some part of the subject matches: the leftmost match, in the same form.
    bool Search(const std::string& subject, std::vector<std::string>* groups = nullptr) const;

private:
    bool Match(const std::string& subject, bool whole, std::vector<std::string>* groups) const;

    std::unique_ptr<re2::RE2> m_Expression;
    std::string m_Error;
};

// The longest line a file of expressions may hold; the product's files hold expressions of six
// characters.
constexpr size_t kMaxExpressionLineLength = 1024;

// The longest object or effect name a scene pack or an effect file may give: the product's longest
// is 22 characters. A longer name is refused at load (logged). With kMaxProgramSize it bounds one
// match of an expression from a file to half a million steps.
constexpr size_t kMaxNameLength = 256;

// LoadTextLines, then every line longer than kMaxExpressionLineLength taken out with a log line
// that names the file and the line's number.
void LoadExpressionLines(const std::string& fileName, std::vector<std::string>& lines);
