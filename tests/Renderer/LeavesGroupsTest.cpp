// The leaves groups file: a table of texts over a scene of mesh-less objects, the bad expression
// skipped with its log line, hostile lines that finish at once, and the delivered file as the
// program carries it.
#include "FeaturesTestSupport.h"
#include "LeavesGroups.h"

#include "Scene/Light.h"
#include "Utils/Pattern.h"
#include "Utils/Storage.h"

#include <chrono>

namespace
{
struct Expected
{
    std::string name;
    std::vector<std::string> objects;
};

std::vector<Expected> Read(const std::vector<std::string>& lines, const Scene& scene)
{
    std::vector<Expected> result;
    for (const LeavesGroup& group : ReadLeavesGroups(lines, scene))
    {
        result.push_back({group.name, {}});
        for (const GeomObject* object : group.objects)
            result.back().objects.push_back(object->GetName());
    }
    return result;
}

bool operator==(const Expected& a, const Expected& b)
{
    return a.name == b.name && a.objects == b.objects;
}

void PrintTo(const Expected& group, std::ostream* out)
{
    *out << "[" << group.name << "]";
    for (const std::string& name : group.objects)
        *out << " " << name;
}

class CLeavesGroups : public testing::Test
{
protected:
    void SetUp() override
    {
        for (const char* name : {"Fern_02", "Fern_01", "FernGroup", "Moss_01", "xFern_03"})
            AddEmptyObject(m_Scene, name);
        m_Scene.AddObject(new Object(std::string("Fern_Dummy"))); // not geometry
        m_LogMark = g_MainLog.GetText().size();
    }

    Scene m_Scene;
    size_t m_LogMark = 0;
};
} // namespace

TEST_F(CLeavesGroups, TableOfTexts)
{
    struct Case
    {
        std::vector<std::string> lines;
        std::vector<Expected> groups;
    };
    const std::vector<std::string> ferns = {"Fern_01", "Fern_02"};
    const Case cases[] = {
        {{"[Fern]", "Fern_.*"}, {{"Fern", ferns}}},
        {{"[AB", "Fern_.*"}, {{"A", ferns}}},                         // the last character is cut
        {{"[]", "Fern_01", "[", "Moss.*"}, {{"", {"Fern_01", "Moss_01"}}}}, // too short: ignored
        {{"[First]", "[Second]", "Moss.*"}, {{"Second", {"Moss_01"}}}},      // an empty group is dropped
        {{"Moss.*", "[Fern]", "Fern_01"}, {{"", {"Moss_01"}}, {"Fern", {"Fern_01"}}}},
        {{"[Fern]", "", "Fern_01", "Fern_0.", "[Empty]", "Nothing.*"}, {{"Fern", {"Fern_01", "Fern_01", "Fern_02"}}}},
        {{"[Fern]", "Fern"}, {}}, // a whole-name match only
        {{"[Fern]", "Fern.*"}, {{"Fern", {"FernGroup", "Fern_01", "Fern_02"}}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.groups, Read(c.lines, m_Scene)) << testing::PrintToString(c.lines);
}

TEST_F(CLeavesGroups, ABadExpressionIsSkippedWithALogLine)
{
    EXPECT_EQ((std::vector<Expected>{{"Fern", {"Fern_01", "Moss_01"}}}),
              Read({"[Fern]", "Fern_01", "Fern_(", "Moss.*"}, m_Scene));
    const std::string log = g_MainLog.GetText().substr(m_LogMark);
    EXPECT_NE(std::string::npos, log.find("\"Fern_(\"")) << log;
}

// Lines that exhausted the stack or backtracked for ever, over names as long as a pack may give.
TEST_F(CLeavesGroups, HostileLinesFinishAtOnce)
{
    const std::string longFern = "Fern_" + std::string(kMaxNameLength - 5, 'a');
    AddEmptyObject(m_Scene, longFern);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ((std::vector<Expected>{{"Fern", {"Fern_01", longFern}}}),
              Read({"[Fern]", std::string(100000, 'F'), "(.*)*(.*)*(.*)*x", std::string(100000, '\0'), "Fern_.1|Fern_a+"},
                   m_Scene));
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 2.0);
}

TEST_F(CLeavesGroups, TheDeliveredFileGivesOneGroupOfFerns)
{
    std::vector<std::string> lines;
    LoadTextLines("Leaves.txt", lines);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ("Fern.*", lines.back()) << "no line end after the last line";
    EXPECT_EQ((std::vector<Expected>{{"Fern", {"FernGroup", "Fern_01", "Fern_02"}}}), Read(lines, m_Scene));
}
