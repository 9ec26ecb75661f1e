// The matcher: the product's expressions keep their meaning, groups and searches, constructs the
// matcher lacks and programs too large fail to compile, hostile expressions and subjects from
// files finish at once, and the lines of an expression file are bounded.
#include "Utils/Pattern.h"
#include "MainLogCount.h"
#include "TempFolder.h"
#include "Utils/DiskStorage.h"
#include "Utils/Storage.h"

#include <gtest/gtest.h>

#include <chrono>

namespace
{
// The text repeated as often as it fits in the length.
std::string Repeated(const std::string& text, size_t length)
{
    std::string repeated;
    // Adds whole copies only, so the result may be shorter than the length: "(.*)*" in 1024
    // characters gives 204 copies, 1020 characters. The text must not be empty, or the loop would
    // not end.
    while (repeated.size() + text.size() <= length)
        repeated += text;
    return repeated;
}

struct MatchCase
{
    std::string expression;
    std::string subject;
    // The expected result of FullMatch, which must take the whole subject. Case matters unless a
    // row names kIgnoreCase.
    bool full;
    CPattern::ECase letterCase = CPattern::kCaseSensitive;
};

// Every expression the product's code and files hold, and the ECMAScript rules they rely on.
const MatchCase kMatchCases[] = {
    {".*\\.xml", "FOO.XML", true, CPattern::kIgnoreCase},
    {".*\\.xml", "FOO.XML", false},
    {".*\\.xml", "FOO.XML.BAK", false, CPattern::kIgnoreCase},
    {"BumpVS\\.lua", "BUMPVS.LUA", true, CPattern::kIgnoreCase},
    {"Basic.*", "BasicDiffuse", true},
    {"Basic", "BasicDiffuse", false}, // the whole name, not its beginning
    {"DM\\.MatDiffMix.*", "DM.MatDiffMix_Diffuse", true},
    {"DM\\.MatDiffMix.*", "DMxMatDiffMix_Diffuse", false},
    {"VertexColorLeaves.*", "VertexColorLeavesDL_MatDiffMix", true},
    {"MatDiffMix_SunRay", "DM.MatDiffMix_SunRay", false},
    {".*", "", true},
    {"Fern.*", "Fern_01", true},
    {"Rock.*", "xRock", false},
    {"Ground", "Ground", true},
    {"Camera_(\\d+)_(\\d+)", "Camera_03_01", true},
    {"Camera_(\\d+)_(\\d+)", "Camera_03_01_target", false},
    {"Camera_(\\d+)_(\\d+)", "Camera_03", false},
    {"Leaffall_(\\D+)(\\d+)", "Leaffall_Oak12", true},
    {"Leaffall_(\\D+)(\\d+)", "Leaffall_12", false},
    {"Dummy_Firefly\\d+", "Dummy_Firefly07", true},
    {"bb_Ray_\\d+", "bb_Ray_x", false},
    {".*Materials\\.[Bb]ump_(.+?)_.+\\.(.+)", "Scene.Materials.bump_Moss_x.Scale", true},
    {"([^%]|%%)*%[-+ #0]*[0-9]*(\\.[0-9]*)?[id]([^%]|%%)*", "Loading... %.1i%%", true},
    {"([^%]|%%)*%[-+ #0]*[0-9]*(\\.[0-9]*)?[id]([^%]|%%)*", "%s %i", false},
    {"([^%]|%%)*%[-+ #0]*[0-9]*(\\.[0-9]*)?[id]([^%]|%%)*", "two\nlines %i", true},
    {".", "\n", false},           // a dot takes no line feed
    {".", "\r", true},            // but a carriage return (ECMAScript's does not)
    {"[\\s\\S]*", "a\nb", true},  // a class does
    {".", "\xE9", true},          // one byte is one character, whatever the code page
    {"..", "\xC3\xA9", true},
    {"\\w+", "Oak_01", true},
    {"A", "a", false},
    {"A", "a", true, CPattern::kIgnoreCase},
    {"^a$", "a", true},
    {"a{2,3}", "aaa", true},
    {"(?:ab)+", "abab", true},
    {"a|b", "b", true},
};

TEST(Pattern, TheProductsExpressionsKeepTheirMeaning)
{
    for (const MatchCase& c : kMatchCases)
    {
        const CPattern pattern(c.expression, c.letterCase);
        // Stops at an expression that does not compile. Its FullMatch would return false, and the
        // rows that expect false would pass for the wrong reason.
        ASSERT_TRUE(pattern.IsValid()) << c.expression << ": " << pattern.GetError();
        EXPECT_EQ(c.full, pattern.FullMatch(c.subject)) << c.expression << " on " << c.subject;
    }
}

TEST(Pattern, GroupsAndSearches)
{
    std::vector<std::string> groups;
    // The lazy (.+?) stops at the first underscore that lets the rest match, so it gives "Moss"; a
    // greedy group would take "Moss_big". Entry 0 is the whole match and the groups follow from 1.
    EXPECT_TRUE(CPattern(".*Materials\\.[Bb]ump_(.+?)_.+\\.(.+)")
                    .FullMatch("Scene.Materials.Bump_Moss_big_x.Scale", &groups));
    EXPECT_EQ((std::vector<std::string>{"Scene.Materials.Bump_Moss_big_x.Scale", "Moss", "Scale"}), groups);
    // The same vector is passed again: a match replaces the earlier contents, here three entries
    // by three others.
    EXPECT_TRUE(CPattern("(a)|(b)").FullMatch("b", &groups));
    EXPECT_EQ((std::vector<std::string>{"b", "", "b"}), groups) << "a group that took no part is empty";

    const CPattern position("\\((\\d+),(\\d+)\\):");
    // Search finds the expression anywhere, and entry 0 is only the part that matched, not the
    // subject. FullMatch fails on the same text because "shader.fx" stands before the position.
    EXPECT_TRUE(position.Search("shader.fx(4,13): error X3004", &groups));
    EXPECT_EQ((std::vector<std::string>{"(4,13):", "4", "13"}), groups);
    EXPECT_FALSE(position.FullMatch("shader.fx(4,13): error X3004"));
    EXPECT_TRUE(CPattern("/TESTINGMODE=(\\d+),(\\d+),(\\d+)").Search("/w /TESTINGMODE=3,1,4", &groups));
    EXPECT_EQ((std::vector<std::string>{"/TESTINGMODE=3,1,4", "3", "1", "4"}), groups);
    // In a search, "^" still ties the match to the start of the subject, so the "x " in front
    // prevents it.
    EXPECT_FALSE(CPattern("^<anonymous>:(\\d+)").Search("x <anonymous>:4"));
}

// What ECMAScript has and this matcher has not, and programs too large to match in bounded time:
// such an expression in a file is skipped.
TEST(Pattern, BackreferencesLookaroundBadSyntaxAndLargeProgramsDoNotCompile)
{
    for (const char* expression : {"(a)\\1", "a(?=b)", "a(?!b)", "(?<=a)b", "(", "a)", "[b", "*", "\\u0041"})
    {
        // An expression that does not compile still gives a usable object: it holds an error text
        // and matches nothing. "ab" would satisfy "a(?=b)" if lookahead were supported, so the
        // false from Search shows the refusal.
        const CPattern pattern(expression);
        EXPECT_FALSE(pattern.IsValid()) << expression;
        EXPECT_FALSE(pattern.GetError().empty()) << expression;
        EXPECT_FALSE(pattern.FullMatch("a")) << expression;
        EXPECT_FALSE(pattern.Search("ab")) << expression;
    }
    EXPECT_TRUE(CPattern("a").GetError().empty());
    // The limit applies to the compiled program, not to the length of the text: 17 characters
    // become 5004 instructions here. The count is part of the expected message, so a change in how
    // repeats are compiled changes this line too.
    EXPECT_EQ("the expression compiles to 5004 instructions, more than 2000",
              CPattern("(a?){1000}a{1000}").GetError());
}

// Expressions and subjects that exhausted the stack or backtracked for ever finish at once.
TEST(Pattern, HostileExpressionsAndSubjectsFinishAtOnce)
{
    // The count constructor makes a string of 100000 real zero bytes. Expression and subject are
    // passed as std::string, so a zero does not end them.
    const std::string longName(100000, 'a'), zeros(100000, '\0');
    struct HostileCase
    {
        const char* what;
        std::string expression, subject;
        // Whether the expression compiles, and the expected results of FullMatch and Search, in
        // that order.
        bool valid, full, found;
    };
    // The subjects of the nested and overlapping rows lack the final "x" or "b", so a matcher that
    // backtracks would try every way to split the run of "a" before it fails. In the position row
    // the match is at the very end: Search finds it and FullMatch does not. A literal of 1024 zero
    // bytes still compiles, while one of 100000 is refused. The long literal equals its subject
    // and yet both results are false, because a refused expression matches nothing.
    const HostileCase cases[] = {
        {"a whole match over a long name", ".*", longName, true, true, true},
        {"nested stars", "(.*)*(.*)*(.*)*x", longName, true, false, false},
        {"alternatives that overlap", "(a|aa)*b", longName, true, false, false},
        {"the loading text's grammar", "([^%]|%%)*%[-+ #0]*[0-9]*(\\.[0-9]*)?[id]([^%]|%%)*", longName, true,
         false, false},
        {"a compiler position", "\\((\\d+),(\\d+)\\):", longName + "(1,2):", true, false, true},
        {"a zero-filled subject", ".*", zeros, true, true, true},
        {"nested stars at the bounds", Repeated("(.*)*", kMaxExpressionLineLength) + "x",
         std::string(kMaxNameLength, 'a'), true, false, false},
        {"overlapping alternatives at the bounds", Repeated("(a|aa)", kMaxExpressionLineLength) + "x",
         std::string(kMaxNameLength, 'a'), true, false, false},
        {"a zero-filled expression", std::string(kMaxExpressionLineLength, '\0'), "Oak_01", true, false, false},
        // Too large a program to match in bounded time: refused.
        {"a long zero-filled expression", zeros, "Oak_01", false, false, false},
        {"a long literal", longName, longName, false, false, false},
        {"counted repeats", "(a?){1000}a{1000}", std::string(kMaxNameLength, 'a'), false, false, false},
        {"deep nesting", std::string(100000, '('), "a", false, false, false},
        {"deep balanced nesting", std::string(5000, '(') + "a" + std::string(5000, ')'), "a", false, false, false},
    };
    for (const HostileCase& c : cases)
    {
        // The clock starts before the constructor, so the time to compile or refuse an expression
        // counts as well as both matches.
        const auto start = std::chrono::steady_clock::now();
        const CPattern pattern(c.expression);
        std::vector<std::string> groups;
        EXPECT_EQ(c.valid, pattern.IsValid()) << c.what << ": " << pattern.GetError();
        // Passing groups makes the matcher record where each group lies as well as answer yes or
        // no, so that work is within the time limit too.
        EXPECT_EQ(c.full, pattern.FullMatch(c.subject, &groups)) << c.what;
        EXPECT_EQ(c.found, pattern.Search(c.subject, &groups)) << c.what;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(seconds, 2.0) << c.what;
        printf("%s: %.1f ms\n", c.what, seconds * 1000);
    }
}

TEST(LoadExpressionLines, LinesOverTheBoundAreSkippedWithALogLine)
{
    CTempFolder folder;
    // The bound itself is allowed: 1024 characters are loaded and 1025 are skipped.
    const std::string atBound(kMaxExpressionLineLength, 'x'), overBound(kMaxExpressionLineLength + 1, 'x');
    ASSERT_TRUE(folder.Write("expressions.txt", "Fern.*\n" + std::string(100000, 'a') + "\n" + atBound + "\n" +
                                                    std::string(200000, '\0') + "\n" + overBound + "\nRock.*"));
    Storage::CDiskStorage disk(folder.Path());
    // The main storage gets a pointer to a local object, so RemoveStorage has to run before this
    // test returns. An ASSERT between the two calls would return early and leave the pointer
    // behind.
    Storage::CMainStorage::GetInstance()->AddStorage(&disk, true);
    // Line numbers start at 1 and skipped lines count. The 1024 is written out here, so these
    // texts must change together with kMaxExpressionLineLength.
    const std::string skipped[] = {
        "Error: line 2 of \"expressions.txt\" has 100000 characters, more than 1024: skipped\n",
        "Error: line 4 of \"expressions.txt\" has 200000 characters, more than 1024: skipped\n",
        "Error: line 5 of \"expressions.txt\" has 1025 characters, more than 1024: skipped\n",
    };
    // The main log may already hold the same lines from earlier in the process, so the counts are
    // taken first and each must grow by exactly one.
    std::vector<size_t> before;
    for (const std::string& line : skipped)
        before.push_back(CountInMainLog(line));
    std::vector<std::string> lines;
    LoadExpressionLines("expressions.txt", lines);
    Storage::CMainStorage::GetInstance()->RemoveStorage(&disk);
    EXPECT_EQ((std::vector<std::string>{"Fern.*", atBound, "Rock.*"}), lines);
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(before[i] + 1, CountInMainLog(skipped[i])) << skipped[i];
}
} // namespace
