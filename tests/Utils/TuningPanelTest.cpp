// The tuning panel without drawing: cursor and lines, the filter, value typing and stepping,
// array values, hiding, expansion keys, and the switch of the panel itself.
#include "TuningTestSupport.h"
#include "Utils/TuningControl.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace
{
// The expected line counts and paths in the tests below depend on this tree. Its four top-level
// branches and the root give five lines when collapsed. Arrays of three values and of one are both
// here because removal treats the last value differently.
const char kTree[] = "Tuning.EnableDraw 1 (bool)\n"
                     "ControlledCamera.FOV 60 1 <10, 120>\n"
                     "ControlledCamera.Mode 1 {Near = 1} {Mid = 2} {Far = 3}\n"
                     "Scene.Cameras.Main.x 0\n"
                     "Scene.Lights.Sun 1 (bool)\n"
                     "Misc.CamShake 0.5 0.1 <0, 1>\n"
                     "Misc.Count 3 (int)\n"
                     "Misc.Ramp[] 1; 2; 3\n"
                     "Misc.Single[] 5\n";

// A modifier key held down for the thread while the object lives.
class CHeldKey
{
public:
    // The high bit of a key's state byte means the key is down.
    explicit CHeldKey(int key) : m_Key(key) { Set(0x80); }
    // Releasing in the destructor keeps a failed assertion, which returns early, from leaving the
    // modifier down for the next test.
    ~CHeldKey() { Set(0); }

private:
    // The whole table is read and written back with one entry changed, so the states of the other
    // keys survive.
    void Set(BYTE state)
    {
        BYTE keys[256];
        GetKeyboardState(keys);
        keys[m_Key] = state;
        SetKeyboardState(keys);
    }
    int m_Key;
};

class TuningPanel : public testing::Test
{
protected:
    // Bind calls its callback at once, so loading and binding already fill the list with 1, 5 and
    // 0.5. It is cleared last so that a test sees just the calls it causes.
    void SetUp() override
    {
        ASSERT_TRUE(tuning.LoadControlLines(kTree));
        tuning.Bind("Misc.Ramp", [this](float v) { notified.push_back(v); });
        tuning.Bind("Misc.Single", [this](float v) { notified.push_back(v); });
        tuning.Bind("Misc.CamShake", [this](float v) { notified.push_back(v); });
        notified.clear();
    }

    // Letters are passed as upper-case characters because those equal their virtual-key codes. A
    // modifier is not part of the list; it has to be held by a CHeldKey around the call.
    void Press(std::initializer_list<int> keys)
    {
        for (int key : keys)
            tuning.OnKey(key);
    }

    // An index of -1 selects the line of the node itself, 0 or more a value; a leaf with a single
    // plain value is selected with 0. The assertion inside ends this helper but not the calling
    // test.
    void Select(std::vector<std::string> path, int valueIndex = -1)
    {
        tuning.SelectPath(path, valueIndex);
        ASSERT_EQ(tuning.SelectedValueIndex(), valueIndex);
    }

    // The dotted paths of the panel's lines, top to bottom.
    std::vector<std::string> Lines()
    {
        std::vector<std::string> lines;
        for (int i = 0; i < tuning.Root().CountVisibleLines(); ++i)
        {
            const TuningControl::CLineLocation found = tuning.Root().LocateLine(i, "");
            // IsLeaf has to be tested first, since the cast to CLeaf is valid for leaves alone.
            // Values of plain leaves keep the bare path, so just array elements get an index, as
            // in "Misc.Ramp[1]".
            const bool valueLine = found.node->IsLeaf() && found.valueIndex >= 0 &&
                                   static_cast<TuningControl::CLeaf*>(found.node)->Params().array;
            lines.push_back(valueLine ? found.path + "[" + std::to_string(found.valueIndex) + "]"
                                      : found.path);
        }
        return lines;
    }

    // GetLeaf creates a path that does not exist, so a misspelt path here gives a fresh value of 0
    // instead of a failure.
    TuningControl::CValue& ValueOf(const char* path, size_t index = 0)
    {
        return tuning.GetLeaf(path)->Value(index);
    }

    TuningControl tuning;
    // Three paths share this list and the entries do not say which one was notified, so a test
    // clears it when it moves on to another leaf.
    std::vector<float> notified;
};
} // namespace

TEST_F(TuningPanel, WhileSwitchedOffOnlyXWorks)
{
    *tuning.GetValuePointer("Tuning.EnableDraw", 1) = 0;
    std::vector<float> switched;
    tuning.Bind("Tuning.EnableDraw", [&](float v) { switched.push_back(v); });
    switched.clear();
    Press({'A', VK_F5, 'Z', 'I'});
    EXPECT_EQ(tuning.SelectedLine(), 0);
    EXPECT_EQ(Lines().size(), 5u);
    EXPECT_TRUE(tuning.ShowDetails());
    Press({'X'});
    EXPECT_EQ(switched, std::vector<float>{1});
    // A works again now that X has switched the panel on. The second X switches it off and reports
    // 0.
    Press({'A', 'X'});
    EXPECT_EQ(tuning.SelectedLine(), 1);
    EXPECT_EQ(switched, (std::vector<float>{1, 0}));
}

TEST_F(TuningPanel, CursorStaysWithinTheLines)
{
    // The root has a line of its own with an empty path.
    EXPECT_EQ(Lines(), (std::vector<std::string>{"", "Tuning", "ControlledCamera", "Scene", "Misc"}));
    Press({'Q'});
    EXPECT_EQ(tuning.SelectedLine(), 0);
    EXPECT_EQ(tuning.SelectedNode(), &tuning.Root());
    // Twenty presses on five lines have to stop at index 4 and not wrap round to the top.
    for (int i = 0; i < 20; ++i)
        Press({'A'});
    EXPECT_EQ(tuning.SelectedLine(), 4);
    EXPECT_EQ(tuning.SelectedPath(), "Misc");
    EXPECT_TRUE(tuning.SelectedNode()->m_Selected);

    Press({VK_TAB}); // expands the branch under the cursor, and again collapses it
    // The four leaves of Misc join the five lines; its arrays are still collapsed and take one
    // line each.
    EXPECT_EQ(Lines().size(), 9u);
    Press({VK_TAB});
    EXPECT_EQ(Lines().size(), 5u);
}

TEST_F(TuningPanel, FilterShowsMatchesAndTheBranchesOnTheirWay)
{
    {
        // With Control held, letters go into the filter text. Without it, A would move the cursor.
        CHeldKey control(VK_CONTROL);
        Press({'C', 'A', 'M', VK_OEM_PERIOD});
    }
    EXPECT_EQ(tuning.Filter().Text(), "CAM.");
    // The match ignores case: CAM finds ControlledCamera, Cameras and CamShake. Scene and Misc are
    // listed because they lead to a match, while the children of a matching branch stay folded.
    EXPECT_EQ(Lines(), (std::vector<std::string>{"", "ControlledCamera", "Scene", "Scene.Cameras", "Misc",
                                                 "Misc.CamShake"}));
    Press({VK_F6}); // what the filter revealed stays open
    EXPECT_EQ(Lines().size(), 6u);

    // The keys still work with the switch itself filtered out.
    Press({VK_BACK});
    EXPECT_EQ(tuning.Filter().Text(), "CAM");
    EXPECT_EQ(Lines().size(), 6u);
    {
        CHeldKey control(VK_CONTROL);
        // The minus key types an underscore here, and F5 adds no character.
        Press({VK_OEM_PERIOD, 'S', VK_OEM_MINUS, VK_F5});
    }
    EXPECT_EQ(tuning.Filter().Text(), "CAM.S_");
    // The root line remains even when nothing matches.
    EXPECT_EQ(Lines(), (std::vector<std::string>{""}));
    // Delete without Shift clears the filter, and the branches that the filter had opened are
    // closed again.
    Press({VK_DELETE});
    EXPECT_EQ(tuning.Filter().Text(), "");
    EXPECT_EQ(Lines().size(), 5u);
}

TEST_F(TuningPanel, FilterTextIsRebuiltFromItsWords)
{
    // Periods separate the words, and empty parts and blanks are dropped. "A..B." gives A and B
    // and is rebuilt as "A.B.", since a period at the end is kept; ".." has no words but still
    // leaves one period.
    const struct
    {
        const char* typed;
        const char* rebuilt;
        std::vector<std::string> words;
    } cases[] = {
        {"CAM.", "CAM.", {"CAM"}},
        {"CAM", "CAM", {"CAM"}},
        {"A..B.", "A.B.", {"A", "B"}},
        {"..", ".", {}},
        {"", "", {}},
        {"A. B", "A.B", {"A", "B"}},
    };
    for (const auto& c : cases)
    {
        tuning.Filter().Text() = c.typed;
        tuning.Filter().Apply();
        EXPECT_EQ(tuning.Filter().Text(), c.rebuilt) << c.typed;
        EXPECT_EQ(tuning.Filter().Words(), c.words) << c.typed;
    }
}

TEST_F(TuningPanel, BackspaceOnAnEmptyFilterOnlyReselects)
{
    Select({"Misc", "Count"}, 0);
    // The line is remembered before the key, because the reselection must bring the cursor back to
    // the same place.
    const int line = tuning.SelectedLine();
    Press({VK_BACK});
    EXPECT_EQ(tuning.SelectedPath(), "Misc.Count");
    EXPECT_EQ(tuning.SelectedLine(), line);
}

TEST_F(TuningPanel, ChangesHiddenByTheFilterStillCount)
{
    EXPECT_FALSE(tuning.Root().HasChangedValues());
    Select({"Misc", "Count"}, 0);
    // W raises Count from 3 to 4, which makes it differ from its loaded value.
    Press({'W'});
    {
        CHeldKey control(VK_CONTROL);
        // No path contains QZ, so the changed leaf has no line any more. The search for changes
        // must therefore walk the tree and not the visible lines.
        Press({'Q', 'Z'});
    }
    EXPECT_EQ(Lines().size(), 1u);
    EXPECT_TRUE(tuning.Root().HasChangedValues());
}

TEST_F(TuningPanel, ArrayValuesAreInsertedAndRemoved)
{
    Select({"Misc", "Ramp"});
    Press({VK_ADD}); // collapsed: nothing
    EXPECT_EQ(tuning.GetLeaf("Misc.Ramp")->ValueCount(), 3u);
    Press({VK_TAB});
    // One line for the leaf itself and one for each of its three values.
    EXPECT_EQ(tuning.GetLeaf("Misc.Ramp")->CountVisibleLines(), 4);

    Select({"Misc", "Ramp"}, 1);
    // The new value is 0 and goes in after the selected one: 1; 2; 3 becomes 1; 2; 0; 3, and the
    // cursor moves on to the new value.
    Press({VK_ADD});
    const TuningControl::CLeaf* ramp = tuning.GetLeaf("Misc.Ramp");
    ASSERT_EQ(ramp->ValueCount(), 4u);
    EXPECT_EQ(ramp->Value(2).current, 0);
    EXPECT_EQ(ramp->Value(3).current, 3);
    EXPECT_EQ(tuning.SelectedPath(), "Misc.Ramp");
    EXPECT_EQ(tuning.SelectedValueIndex(), 2);
    // The callback gets the first element of the array, not the inserted 0.
    EXPECT_EQ(notified, std::vector<float>{1});

    {
        CHeldKey shift(VK_SHIFT);
        // With Shift held, Delete removes the selected 0, and the 3 moves back to index 2.
        Press({VK_DELETE});
    }
    ASSERT_EQ(ramp->ValueCount(), 3u);
    EXPECT_EQ(ramp->Value(2).current, 3);

    Select({"Misc", "Single"});
    Press({VK_TAB});
    Select({"Misc", "Single"}, 0);
    notified.clear();
    {
        CHeldKey shift(VK_SHIFT);
        Press({VK_DELETE});
    }
    // An array keeps its last value. The key still leads to a notification with it.
    EXPECT_EQ(tuning.GetLeaf("Misc.Single")->ValueCount(), 1u);
    EXPECT_EQ(notified, std::vector<float>{5});
}

TEST_F(TuningPanel, ShiftDeleteHidesLeavesAndBranches)
{
    Select({"Misc", "Count"}, 0);
    {
        CHeldKey shift(VK_SHIFT);
        Press({VK_DELETE});
        // Hiding a leaf marks it and takes its line away, but the leaf stays in the tree and can
        // still be looked up.
        EXPECT_TRUE(tuning.GetLeaf("Misc.Count")->IsMarked());
        Select({"Scene"});
        // Deleting a branch marks the leaves at every depth below it, here Sun and x.
        Press({VK_DELETE});
    }
    EXPECT_TRUE(tuning.GetLeaf("Scene.Lights.Sun")->IsMarked());
    EXPECT_TRUE(tuning.GetLeaf("Scene.Cameras.Main.x")->IsMarked());
    EXPECT_EQ(Lines(), (std::vector<std::string>{"", "Tuning", "ControlledCamera", "Misc", "Misc.CamShake",
                                                 "Misc.Ramp", "Misc.Single"}));
}

TEST_F(TuningPanel, TypedValuesAreCommittedWithinTheRange)
{
    Select({"Misc", "CamShake"}, 0);
    Press({'1', VK_OEM_PERIOD, '5'});
    EXPECT_EQ(ValueOf("Misc.CamShake").GetText(), "1.5");
    // Typed characters are kept apart from the value, which changes on Return.
    EXPECT_EQ(ValueOf("Misc.CamShake").current, 0.5f);
    Press({VK_RETURN});
    // 1.5 is cut to the upper bound of 1, and the callback gets the bounded value.
    EXPECT_EQ(ValueOf("Misc.CamShake").current, 1);
    EXPECT_EQ(notified, std::vector<float>{1});

    // A lone minus is not a number, so Return drops the text and leaves the value alone.
    Press({VK_SUBTRACT, VK_RETURN});
    EXPECT_EQ(ValueOf("Misc.CamShake").current, 1);
    EXPECT_EQ(ValueOf("Misc.CamShake").typedText, "");

    Press({VK_OEM_MINUS, '0', VK_OEM_PERIOD, '2', VK_RETURN});
    EXPECT_EQ(ValueOf("Misc.CamShake").current, 0);      // clamped to the lower bound
    EXPECT_FALSE(ValueOf("Misc.CamShake").CommitText()); // nothing typed

    // Beyond the float range: no value, so that the file stays readable.
    Select({"ControlledCamera", "FOV"}, 0);
    for (int i = 0; i < 40; ++i)
        Press({'9'});
    Press({VK_RETURN});
    // The rejected number is not clamped either, which would have given 120.
    EXPECT_EQ(ValueOf("ControlledCamera.FOV").current, 60);
    EXPECT_EQ(ValueOf("ControlledCamera.FOV").typedText, "");
}

TEST_F(TuningPanel, StepsFollowTheStepExponentAndTheKind)
{
    Select({"Misc", "Count"}, 0);
    Press({'W'});
    EXPECT_EQ(ValueOf("Misc.Count").current, 4);
    // The step is a power of ten. E raises the exponent from 0 to 1, so W adds 10 to 4.
    Press({'E', 'W'});
    EXPECT_EQ(ValueOf("Misc.Count").current, 14);
    // The first D brings the exponent back to 0 and the second has no effect on an integer, so S
    // subtracts 1 from 14.
    Press({'D', 'D', 'S'});
    EXPECT_EQ(tuning.GetLeaf("Misc.Count")->Params().stepExponent, 0);
    EXPECT_EQ(ValueOf("Misc.Count").current, 13);
    EXPECT_EQ(ValueOf("Misc.Count").GetText(), "13");

    Select({"Misc", "CamShake"}, 0);
    Press({'S'});
    EXPECT_FLOAT_EQ(ValueOf("Misc.CamShake").current, 0.4f);
    // The text has ten decimals, which shows that the float nearest to 0.4 lies slightly above it.
    EXPECT_EQ(ValueOf("Misc.CamShake").GetText(), "0.4000000060");
    // E turns the step of 0.1 into 1, and 1.4 is then cut to the upper bound.
    Press({'E', 'W'});
    EXPECT_EQ(ValueOf("Misc.CamShake").current, 1);
}

TEST_F(TuningPanel, StepsThroughNamedConstants)
{
    Select({"ControlledCamera", "Mode"}, 0);
    TuningControl::CValue& mode = ValueOf("ControlledCamera.Mode");
    ASSERT_TRUE(mode.showConstantName);
    EXPECT_EQ(mode.GetText(), "Near");
    // Stepping wraps round at both ends: down from Near gives Far, and up from Far gives Near and
    // then Mid.
    Press({'S'});
    EXPECT_EQ(mode.current, 3);
    Press({'W', 'W'});
    EXPECT_EQ(mode.current, 2);
    // A value without a constant gets a placeholder text, and the next step up goes to the first
    // constant.
    mode.current = 7;
    EXPECT_EQ(mode.GetText(), "--Undefined--");
    Press({'W'});
    EXPECT_EQ(mode.current, 1);

    // N switches between the name and the number as text; the value itself stays 1.
    Press({'N'});
    EXPECT_EQ(mode.GetText(), "1.0000000000");
    Press({'W'});
    EXPECT_EQ(mode.current, 2);
    Press({'N'});
    EXPECT_EQ(mode.GetText(), "Mid");

    Select({"ControlledCamera", "FOV"}, 0);
    Press({'N'}); // no constants: stays a number
    EXPECT_FALSE(ValueOf("ControlledCamera.FOV").showConstantName);
}

TEST_F(TuningPanel, BooleansShowTrueOrFalse)
{
    TuningControl::CValue& sun = ValueOf("Scene.Lights.Sun");
    EXPECT_EQ(sun.GetText(), "true");
    Select({"Scene", "Lights", "Sun"}, 0);
    Press({'S'});
    EXPECT_EQ(sun.GetText(), "false");
    // A boolean has no step size, so E leaves its exponent at 0.
    Press({'E'});
    EXPECT_EQ(tuning.GetLeaf("Scene.Lights.Sun")->Params().stepExponent, 0);
}

TEST_F(TuningPanel, ExpandAllAndCollapseAll)
{
    Select({"Misc", "Count"}, 0);
    Press({VK_F5});
    EXPECT_EQ(tuning.SelectedLine(), 0);
    // An array gets a line for each value even when it has just one, while a plain leaf is a
    // single line.
    EXPECT_EQ(Lines(), (std::vector<std::string>{"",
                                                 "Tuning",
                                                 "Tuning.EnableDraw",
                                                 "ControlledCamera",
                                                 "ControlledCamera.FOV",
                                                 "ControlledCamera.Mode",
                                                 "Scene",
                                                 "Scene.Cameras",
                                                 "Scene.Cameras.Main",
                                                 "Scene.Cameras.Main.x",
                                                 "Scene.Lights",
                                                 "Scene.Lights.Sun",
                                                 "Misc",
                                                 "Misc.CamShake",
                                                 "Misc.Count",
                                                 "Misc.Ramp",
                                                 "Misc.Ramp[0]",
                                                 "Misc.Ramp[1]",
                                                 "Misc.Ramp[2]",
                                                 "Misc.Single",
                                                 "Misc.Single[0]"}));
    Select({"Misc", "Count"}, 0);
    Press({VK_F6});
    EXPECT_EQ(tuning.SelectedLine(), 0);
    EXPECT_EQ(Lines().size(), 5u);
    // Collapsing leaves the root open; otherwise one line would remain instead of five.
    EXPECT_TRUE(tuning.Root().IsExpanded());
}
