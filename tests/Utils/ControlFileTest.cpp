// The control file: every form of the line grammar, the built-in file, the writer's round trip,
// its backups and its failures.
#include "TempFolder.h"
#include "TuningTestSupport.h"
#include "Utils/TuningControl.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// A file that cannot be opened reads as "", the same as an empty one, so the tests that need a
// file to be absent ask GetFileAttributesA instead.
std::string ReadText(const std::string& path)
{
    std::ifstream file(path); // text mode: CR LF reads as LF
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

// The tree as Save writes it.
std::string Saved(TuningControl& tuning)
{
    CTempFolder folder;
    // EXPECT and not ASSERT: a fatal gtest assertion returns without a value, which a function
    // returning a string cannot do. A failed save therefore goes on and is compared as "".
    EXPECT_TRUE(tuning.Save(folder.File("values.txt")));
    return ReadText(folder.File("values.txt"));
}

// Logged when a path without "[]" is given several values. The last one is kept: "A.b 1; 2" is
// saved as 2.
const char kNonVector[] = "невекторный параметр содержит более одного значения";
const char kUnknownKind[] = "неизвестный тип параметра: fixed";
// A case appends the column and "]". Columns count from 1 and point just behind the last element
// that was understood, not at the stray text: in "A.b 1 stray" the "1" is column 5, so the report
// says 6. A tab advances to the next stop of four columns: in "\tA.b\t1\tstray" the path starts at
// column 5, the value stands at 9, and the report says 10.
const char kStray[] = "Get : Error: Expected command or object tag [Line: 1; Column: ";

// One line of input with all that it must leave behind. With an empty path the fields saved,
// stepExponent, precision and marked are not looked at, so those rows fill them with placeholders.
struct LineCase
{
    const char* line;
    // What ParseLine returns. An unreadable tail does not refuse a line: "A.b 1 stray" is
    // accepted, makes its leaf and logs the tail. The refused lines in the table log nothing
    // themselves; the report with the line number comes from LoadControlFile.
    bool accepted;
    const char* path;  // the leaf the line makes, or "" for none
    const char* saved; // how the writer puts that leaf (unbound, so always with "#")
    // The power of ten nearest to the step on a logarithmic scale, not the step itself: 0.05 has a
    // logarithm of about -1.3, gives -1 and is saved as 0.1, while 0.5 (about -0.3) gives 0. A
    // step of 1 is left out of the saved line. A negative step gives 0 too, and so does 0.1 on an
    // (int) leaf.
    int stepExponent;
    // Taken from a number in parentheses, so "(-3)" gives -3. (bool) and (int) give 0, and a line
    // that names neither a number nor one of these kinds gets -5.
    int precision;
    // True when the line itself starts with "#". It is separate from the "#" in saved, which the
    // writer adds here because no value is bound.
    bool marked;
    std::string logged; // a part of the log's text, or "" for silence
};

// Where an unreadable number stands decides the outcome. As the first value it refuses the line
// ("A.v 1e39"). Later on it costs only the element it belongs to and what follows: "A.v[] 1; 1e39"
// keeps the 1 and logs the rest as stray. The word "inf" as a first value is accepted and saved as
// 0.
const LineCase kLines[] = {
    {"Tuning.EnableDraw 0.0000000000 (bool)", true, "Tuning.EnableDraw",
     "#Tuning.EnableDraw 0.0000000000 (bool)", 0, 0, false, ""},
    {"Leaves.Fern.WaveDirX.W 0.5000000000 0.1000000015 (0)", true, "Leaves.Fern.WaveDirX.W",
     "#Leaves.Fern.WaveDirX.W 0.5000000000 0.1000000015 (0)", -1, 0, false, ""},
    {"#Tuning.Pos.x 10.0000000000 10.0000000000 <0.0000000000, > (int)", true, "Tuning.Pos.x",
     "#Tuning.Pos.x 10.0000000000 10.0000000000 <0.0000000000, > (int)", 1, 0, true, ""},
    {"#Tuning.Colors.ActiveAdd.r 0.7900000215 0.0099999998 <0.0000000000, 1.0000000000> (-3)", true,
     "Tuning.Colors.ActiveAdd.r",
     "#Tuning.Colors.ActiveAdd.r 0.7900000215 0.0099999998 <0.0000000000, 1.0000000000> (-3)", -2, -3, true,
     ""},
    {"#ControlledCamera.AspectRatio 1.7799999714 {AR_4_3 = 1.330000} {AR_5_4 = 1.250000} {AR_16_9 = "
     "1.780000} "
     "{AR_16_10 = 1.600000}",
     true, "ControlledCamera.AspectRatio",
     "#ControlledCamera.AspectRatio 1.7799999714 {AR_4_3 = 1.330000} {AR_5_4 = 1.250000} {AR_16_9 = "
     "1.780000} "
     "{AR_16_10 = 1.600000}",
     0, -5, true, ""},
    {"A.b 1; 2", true, "A.b", "#A.b 2.0000000000", 0, -5, false, kNonVector},
    {"A.b[] 1; 2 ;3", true, "A.b", "#A.b[] 1.0000000000; 2.0000000000; 3.0000000000", 0, -5, false, ""},
    {"A.b inf", true, "A.b", "#A.b 0.0000000000", 0, -5, false, ""},
    {"A.b 1 0.5", true, "A.b", "#A.b 1.0000000000", 0, -5, false, ""},
    {"A.b 1 0.05", true, "A.b", "#A.b 1.0000000000 0.1000000015", -1, -5, false, ""},
    {"A.b 1 -3", true, "A.b", "#A.b 1.0000000000", 0, -5, false, ""},
    {"A.b 1 1000 (int)", true, "A.b", "#A.b 1.0000000000 1000.0000000000 (int)", 3, 0, false, ""},
    {"A.b 1 0.1 (int)", true, "A.b", "#A.b 1.0000000000 (int)", 0, 0, false, ""},
    {"A.b 1 (fixed)", true, "A.b", "#A.b 1.0000000000", 0, -5, false, kUnknownKind},
    {"A.b 1 (float)", true, "A.b", "#A.b 1.0000000000", 0, -5, false, ""},
    {"A.b 1 (-3)", true, "A.b", "#A.b 1.0000000000 (-3)", 0, -3, false, ""},
    {"A.b 1 <, 2>", true, "A.b", "#A.b 1.0000000000 <, 2.0000000000>", 0, -5, false, ""},
    {"A.b 1 <-2,>", true, "A.b", "#A.b 1.0000000000 <-2.0000000000, >", 0, -5, false, ""},
    {"A.b 5. 1. <-.5, 1e1>", true, "A.b", "#A.b 5.0000000000 <-0.5000000000, 10.0000000000>", 0, -5, false,
     ""},
    {"A.b .5", false, "", "", 0, 0, false, ""}, // the dot continues the path: "A.b.5" has no value
    {"  Spaced . Path  2.5 \t ", true, "Spaced.Path", "#Spaced.Path 2.5000000000", 0, -5, false, ""},
    {"A.b 1 stray", true, "A.b", "#A.b 1.0000000000", 0, -5, false, std::string(kStray) + "6]"},
    {"\tA.b\t1\tstray", true, "A.b", "#A.b 1.0000000000", 0, -5, false, std::string(kStray) + "10]"},
    {"A.b 1 (int) 0.1", true, "A.b", "#A.b 1.0000000000 (int)", 0, 0, false, std::string(kStray) + "12]"},
    {"Rock-01.Scale 2\r", true, "Rock-01.Scale", "#Rock-01.Scale 2.0000000000", 0, -5, false, ""},
    {"Odd$20name.$.x 1", true, "Odd name..x", "#Odd$20name.$.x 1.0000000000", 0, -5, false, ""},
    {"7up.2 1", true, "7up.2", "#7up.2 1.0000000000", 0, -5, false, ""},
    {"%Nothing.Here ", true, "", "", 0, 0, false, ""},
    {"(Nothing.Here) ", true, "", "", 0, 0, false, ""},
    {"; comment", true, "", "", 0, 0, false, ""},
    {"// comment", true, "", "", 0, 0, false, ""},
    {"\\ comment", true, "", "", 0, 0, false, ""},
    {"", true, "", "", 0, 0, false, ""},
    {"\r", true, "", "", 0, 0, false, ""},
    {"\n", true, "", "", 0, 0, false, ""},
    {"Foo.Bar", false, "", "", 0, 0, false, ""},
    {"Foo.Bar word", false, "", "", 0, 0, false, ""},
    {"Foo.Bar 1; inf", true, "Foo.Bar", "#Foo.Bar 1.0000000000", 0, -5, false, std::string(kStray) + "10]"},
    {"   ", false, "", "", 0, 0, false, ""},
    {"+x 1", false, "", "", 0, 0, false, ""},
    {"Foo.Bar. 1", false, "", "", 0, 0, false, ""},
    // Numbers a float does not hold are refused wherever they stand.
    {"A.v 1e39", false, "", "", 0, 0, false, ""},
    {"A.v -1e39", false, "", "", 0, 0, false, ""},
    {"A.v nan", false, "", "", 0, 0, false, ""},
    {"A.v[] 1; 1e39", true, "A.v", "#A.v[] 1.0000000000", 0, -5, false, std::string(kStray) + "8]"},
    {"A.b 5 <-1e39, 1e39>", true, "A.b", "#A.b 5.0000000000", 0, -5, false, std::string(kStray) + "6]"},
    {"A.b 5 <0, nan>", true, "A.b", "#A.b 5.0000000000", 0, -5, false, std::string(kStray) + "6]"},
    {"A.s 1 1e39", true, "A.s", "#A.s 1.0000000000", 0, -5, false, std::string(kStray) + "6]"},
    {"A.c 1 {Big = 1e39}", true, "A.c", "#A.c 1.0000000000", 0, -5, false, std::string(kStray) + "6]"},
    {"A.b 3e38 <-3e38, 3e38>", true, "A.b",
     "#A.b 300000000549775575777803994281145270272.0000000000 "
     "<-300000000549775575777803994281145270272.0000000000, "
     "300000000549775575777803994281145270272.0000000000>",
     0, -5, false, ""},
    // An element cut short changes nothing of the line.
    {"A.r 5 <0, 1", true, "A.r", "#A.r 5.0000000000", 0, -5, false, std::string(kStray) + "6]"},
    {"A.k 5 (int", true, "A.k", "#A.k 5.0000000000", 0, -5, false, std::string(kStray) + "6]"},
    {"A.p 5 (-3", true, "A.p", "#A.p 5.0000000000", 0, -5, false, std::string(kStray) + "6]"},
    {"A.c 5 {K = 1} {L = 2", true, "A.c", "#A.c 5.0000000000 {K = 1.000000}", 0, -5, false,
     std::string(kStray) + "14]"},
    {"$4 1", false, "", "", 0, 0, false, ""}, // a lone "$" is an empty name, not the start of one
    {"$$ 1", false, "", "", 0, 0, false, ""},
};
} // namespace

TEST(ControlFile, LineGrammar)
{
    // Every case gets its own TuningControl, since many rows use the path A.b and a second line
    // for a path would log a duplicate name.
    for (const LineCase& c : kLines)
    {
        SCOPED_TRACE(c.line);
        TuningControl tuning;
        // Capturing starts before the parse, and the text is checked before Saved runs, so logged
        // describes the parse alone.
        CLogCapture log;
        EXPECT_EQ(tuning.Loader().ParseLine(c.line), c.accepted);
        if (c.logged.empty())
            EXPECT_EQ(log.Text(), "");
        else
            EXPECT_NE(log.Text().find(c.logged), std::string::npos) << log.Text();
        // No path means no leaf, for refused lines and for accepted ones such as comments or
        // "%Nothing.Here ".
        if (!*c.path)
        {
            // Neither a branch nor a leaf may remain: "Foo.Bar word" is refused after its path was
            // readable, and must not leave an empty Foo behind. An expansion or selection line
            // does not create the path it names either.
            EXPECT_TRUE(tuning.Root().m_Children.empty() && tuning.Root().m_Leaves.empty());
            continue;
        }
        // This has to come before GetLeaf, which makes a leaf that does not exist; without it a
        // line that made nothing would be compared with a new default leaf.
        ASSERT_TRUE(tuning.Exists(c.path));
        const TuningControl::CLeaf* leaf = tuning.GetLeaf(c.path);
        EXPECT_EQ(leaf->Params().stepExponent, c.stepExponent);
        EXPECT_EQ(leaf->Params().precision, c.precision);
        EXPECT_EQ(leaf->IsMarked(), c.marked);
        // The whole file is compared, so an additional leaf, expansion line or selection line
        // fails the case as well.
        EXPECT_EQ(Saved(tuning), std::string(c.saved) + "\n");
    }
}

// Kinds and constants are read from the leaf itself here, because the table above sees them only
// through the saved text.
TEST(ControlFile, KindsAndConstantsOfALine)
{
    TuningControl tuning;
    ASSERT_TRUE(tuning.Loader().ParseLine("Cam.Mode 1.25 {Wide = 1.25} {Tele = 3}"));
    ASSERT_TRUE(tuning.Loader().ParseLine("Cam.On 1 (bool)"));
    ASSERT_TRUE(tuning.Loader().ParseLine("Cam.Count 3 (int)"));
    const TuningControl::CLeaf* mode = tuning.GetLeaf("Cam.Mode");
    ASSERT_EQ(mode->Params().constants.size(), 2u);
    // Constants keep the order of the line: Wide is index 0, Tele index 1.
    EXPECT_EQ(mode->Params().constants[1].name, "Tele");
    EXPECT_EQ(mode->Params().constants[1].value, 3);
    // The value 1.25 is that of the constant Wide. Cam.Count below has no constants, so there is
    // no name to show for its 3.
    EXPECT_TRUE(mode->Value(0).showConstantName);
    EXPECT_EQ(tuning.GetLeaf("Cam.On")->Params().kind, TuningControl::kBoolean);
    EXPECT_EQ(tuning.GetLeaf("Cam.Count")->Params().kind, TuningControl::kInteger);
    EXPECT_FALSE(tuning.GetLeaf("Cam.Count")->Value(0).showConstantName);
}

// A second line replaces the leaf's value and parameters instead of merging with them, while the
// leaf's place in the tree and its callback stay.
TEST(ControlFile, ALaterLineForOnePathWins)
{
    TuningControl tuning;
    std::vector<float> calls;
    tuning.Bind("A.b", [&](float v) { calls.push_back(v); });
    // A second leaf behind A.b makes the order visible: if the later line removed A.b and appended
    // it anew, "c" would come first below.
    tuning.GetLeaf("A.c");
    CLogCapture log;
    // This line sets everything that the next one leaves out (mark, bounds, kind), so that the
    // checks can tell replacing from merging.
    ASSERT_TRUE(tuning.Loader().ParseLine("#A.b 1 <0, 5> (int)"));
    ASSERT_TRUE(tuning.Loader().ParseLine("A.b 2"));
    // The search asks for at least one occurrence, so it does not tell which of the two lines
    // logged the duplicate.
    EXPECT_NE(log.Text().find("неуникальное имя параметра ...A.b\n"), std::string::npos) << log.Text();
    const TuningControl::CLeaf* leaf = tuning.GetLeaf("A.b");
    EXPECT_EQ(leaf->Value(0).current, 2);
    // The line clears the bound flag although Bind was called, yet the callback is still attached,
    // as Notify shows below.
    EXPECT_FALSE(leaf->Value(0).bound);
    EXPECT_FALSE(leaf->IsMarked());
    EXPECT_FALSE(leaf->Params().hasUpperBound);
    EXPECT_EQ(tuning.Root().m_Children.front().second.m_Leaves.front().first, "b"); // keeps its place
    tuning.Notify("A.b");
    // The 0 dates from before a line gave the leaf a value. Loading does not call back: the 1 of
    // the first line is missing, and the 2 arrives only through Notify.
    EXPECT_EQ(calls, (std::vector<float>{0, 2}));
}

TEST(ControlFile, ExpansionAndSelectionLines)
{
    TuningControl tuning;
    // The value lines come first because "%" and "(...)" lines work on paths that already exist.
    // "%A.Missing " and "%D.e[] " find nothing to expand, the second because D.e is no array, and
    // still count as understood, so the load returns true.
    ASSERT_TRUE(tuning.LoadControlLines("A.B.c 1\n"
                                  "A.arr[] 1; 2\n"
                                  "D.e 1\n"
                                  "%A.B \n"
                                  "%A.arr[] \n"
                                  "%A.Missing \n"
                                  "%D.e[] \n"
                                  "(A.B.c) \n"));
    TuningControl::CBranch& a = tuning.Root().m_Children.front().second;
    EXPECT_TRUE(tuning.Root().IsExpanded());
    EXPECT_TRUE(a.IsExpanded()); // by the selection
    EXPECT_TRUE(a.m_Children.front().second.m_Expanded);
    EXPECT_TRUE(tuning.GetLeaf("A.arr")->IsExpanded());
    // D is the last branch. The "%D.e[] " line must not open it on the way to a leaf that it does
    // not match.
    EXPECT_FALSE(tuning.Root().m_Children.back().second.IsExpanded());
    EXPECT_EQ(tuning.SelectedPath(), "A.B.c");
    EXPECT_EQ(tuning.SelectedLine(), 3);
}

TEST(ControlFile, ABadLineStopsLoadingButTheRootIsStillExpanded)
{
    TuningControl tuning;
    // "A.c" has a path but no value and is refused. "A.d 1" would load on its own, so its absence
    // shows that loading stopped.
    EXPECT_FALSE(tuning.LoadControlLines("A.b 1\nA.c\nA.d 1\n"));
    EXPECT_FALSE(tuning.Exists("A.d"));
    // Exists is needed for these questions: GetLeaf would create the leaf and so answer yes.
    EXPECT_FALSE(tuning.Exists("A.c"));
    EXPECT_TRUE(tuning.Root().IsExpanded());
}

TEST(ControlFile, LoadControlFileStopsAtTheFirstRefusedLine)
{
    // As a data file the DLL is mapped for its resources only and its code does not run, which is
    // all that reading a control file out of it takes.
    const HMODULE module = LoadLibraryExA("BadControlFile.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    // Fatal, because in the Win32 resource functions a null module stands for the running program,
    // and the test would then read another file than the bad one.
    ASSERT_NE(module, nullptr);
    TuningControl tuning;
    CLogCapture log;
    EXPECT_FALSE(tuning.LoadControlFile(module));
    // Lines count from 1 and the refused text is quoted. The line before it has already taken
    // effect and stays, as A.b shows.
    EXPECT_NE(log.Text().find("Control file line 2 is not understood: A.c\n"), std::string::npos) << log.Text();
    EXPECT_TRUE(tuning.Exists("A.b"));
    EXPECT_FALSE(tuning.Exists("A.d"));
    EXPECT_TRUE(tuning.Root().IsExpanded());
    FreeLibrary(module);
}

TEST(ControlFile, LoadControlFileOfAModuleWithoutOneIsFalseAndLogged)
{
    TuningControl tuning;
    CLogCapture log;
    // kernel32.dll is loaded in every Win32 process. GetModuleHandleA adds no reference, so unlike
    // the handle in the test above this one is not freed.
    EXPECT_FALSE(tuning.LoadControlFile(GetModuleHandleA("kernel32.dll")));
    EXPECT_NE(log.Text().find("The program carries no control file\n"), std::string::npos) << log.Text();
    EXPECT_TRUE(tuning.Root().m_Leaves.empty() && tuning.Root().m_Children.empty());
    EXPECT_TRUE(tuning.Root().IsExpanded());
}

TEST(ControlFile, BuiltInFileLoadsWithoutAnErrorLine)
{
    TuningControl tuning;
    CLogCapture log;
    EXPECT_TRUE(tuning.LoadControlFile());
    // A true result alone would not be enough: duplicate names, unknown kinds and stray tails are
    // logged while their lines are still accepted. The empty log rules them out.
    EXPECT_EQ(log.Text(), "");
    EXPECT_TRUE(tuning.Root().IsExpanded());
    EXPECT_EQ(tuning.GetLeaf("Tuning.Pos.y")->Value(0).current, 240);
    EXPECT_EQ(tuning.GetLeaf("Tuning.ShowedParametersDispl")->Value(0).current, 7);
    EXPECT_TRUE(tuning.GetLeaf("Tuning.Colors.Path.r")->IsMarked());
    EXPECT_FALSE(tuning.GetLeaf("Tuning.EnableDraw")->IsMarked());
    // The value expected next is 0, which a leaf newly made by GetLeaf has too, so its existence
    // must be settled first.
    ASSERT_TRUE(tuning.Exists("EnableControl"));
    EXPECT_EQ(tuning.GetLeaf("EnableControl")->Value(0).current, 0);
    EXPECT_EQ(tuning.GetLeaf("EnableControl")->Params().kind, TuningControl::kBoolean);
}

// Saves a tree, loads the text into a second one and saves that again. Comparing the two texts
// covers what the single checks in between leave out.
TEST(ControlFile, WhatSaveWritesLoadsBackWhole)
{
    CTempFolder folder;
    TuningControl first;
    // Names that cannot all stand in the file as they are: blanks, parentheses, "#", "=", braces,
    // an empty name between two dots and Cyrillic letters. The grammar table shows the escaped
    // forms, "$20" for a blank and a lone "$" for an empty name.
    const char* const bound[] = {"Scene.Lights.Old_Oak-01.Colour.r", "Odd (1) #x={}.y", "Empty..Mid",
                                 "Ель.x"};
    // Taking a value's pointer makes the leaf and binds it, so these are written without "#". Ten
    // decimals hold 0.123456789f closely enough for the float comparison after reading back.
    for (const char* path : bound)
        *first.GetValuePointer(path, 0) = 0.123456789f;
    // Each line brings something the writer must reproduce: a mark, a step with both bounds, a
    // kind, an array with a step behind its last value, constants, a bound open on one side with a
    // precision, and an expanded branch and array.
    ASSERT_TRUE(first.LoadControlLines("#Marked.Leaf 1.5\n"
                                 "Ints.Count 42 10 <0.0000000000, 100.0000000000> (int)\n"
                                 "Bools.On 1 (bool)\n"
                                 "Arr.Values[] 1.25; -2.5; 0.00003 0.001\n"
                                 "Const.Mode 2 {Low = 1} {High = 2}\n"
                                 "Prec.P 0.001 0.001 <-1, > (-3)\n"
                                 "%Ints \n"
                                 "%Arr.Values[] \n"));
    first.SelectPath({"Scene", "Lights"}, -1); // of the leaves read back only bound ones are visible
    // Fatal here so that a selection that was not accepted is not mistaken below for one lost in
    // the file.
    ASSERT_EQ(first.SelectedPath(), "Scene.Lights");
    const std::string fileName = folder.File("values.txt");
    ASSERT_TRUE(first.Save(fileName));
    const std::string text = ReadText(fileName);

    TuningControl second;
    CLogCapture log;
    EXPECT_TRUE(second.LoadControlLines(text)) << text;
    // Silence matters as much as the true result, since a name escaped wrongly could still leave a
    // line that is accepted with a stray tail.
    EXPECT_EQ(log.Text(), "");
    for (const char* path : bound)
    {
        ASSERT_TRUE(second.Exists(path)) << path;
        // Besides reading the value, GetValuePointer binds the leaf in the second tree. Loading
        // alone leaves it unbound, and the second save would put "#" before it and differ from the
        // first text.
        EXPECT_FLOAT_EQ(*second.GetValuePointer(path, 0), 0.123456789f);
    }
    EXPECT_TRUE(second.GetLeaf("Marked.Leaf")->IsMarked());
    EXPECT_TRUE(second.GetLeaf("Ints.Count")->IsMarked()); // it was not bound
    // The 0.001 behind "0.00003" is the step and not a fourth value, because no ";" precedes it.
    EXPECT_EQ(second.GetLeaf("Arr.Values")->ValueCount(), 3u);
    EXPECT_EQ(second.SelectedPath(), "Scene.Lights");
    // Written again, the file is the same: values, steps, bounds, kinds, constants, expansion.
    const std::string again = folder.File("again.txt");
    ASSERT_TRUE(second.Save(again));
    // Both texts come from the same writer, so this shows that nothing is lost or added in
    // reading, not that the format itself is right; the grammar table checks that.
    EXPECT_EQ(ReadText(again), text);
}

TEST(ControlFile, ValuesThatAreNotFiniteAreWrittenReadably)
{
    TuningControl first;
    *first.GetValuePointer("A.low", 0) = -INFINITY;
    // The array comes from a line and is not bound, hence the "#" on it in the expected text.
    // A.low was reached by its pointer and has none.
    ASSERT_TRUE(first.Loader().ParseLine("A.arr[] 1; 2"));
    // Set directly on the leaf, because the line parser refuses "nan" and could not bring the
    // value in.
    first.GetLeaf("A.arr")->Value(1).current = NAN;
    first.GetLeaf("A.arr")->Params().constants.push_back({"Big", INFINITY});
    const std::string text = Saved(first);
    // Values that are not finite are written as 0. Written as "nan", the second array value would
    // be refused on loading and everything behind it, the constant included, would be dropped as
    // stray. Values have ten decimals, constants six.
    EXPECT_EQ(text, "A.low 0.0000000000\n#A.arr[] 1.0000000000; 0.0000000000 {Big = 0.000000}\n");
    TuningControl second;
    CLogCapture log;
    EXPECT_TRUE(second.LoadControlLines(text));
    EXPECT_EQ(log.Text(), "");
    // The constant comes back by name, although its value is now 0.
    EXPECT_EQ(second.GetLeaf("A.arr")->Params().constants.size(), 1u);
}

TEST(ControlFile, SaveRotatesFiveBackups)
{
    CTempFolder folder;
    const std::string fileName = folder.File("values.txt");
    // Every file starts with a text of its own, so after the save each text shows which file it
    // came from.
    ASSERT_TRUE(folder.Write("values.txt", "current"));
    for (int i = 1; i <= 5; ++i)
        ASSERT_TRUE(folder.Write("values.txt.bak" + std::to_string(i), "backup " + std::to_string(i)));
    TuningControl tuning;
    // GetLeaf makes the leaf with value 0 and unbound, which gives the save exactly one known
    // line.
    tuning.GetLeaf("A.b");
    ASSERT_TRUE(tuning.Save(fileName));
    EXPECT_EQ(ReadText(fileName), "#A.b 0.0000000000\n");
    EXPECT_EQ(ReadText(fileName + ".bak1"), "current");
    // Each backup moves up by one: .bak2 now holds "backup 1" and .bak5 "backup 4". "backup 5",
    // the oldest, is dropped.
    for (int i = 2; i <= 5; ++i)
        EXPECT_EQ(ReadText(fileName + ".bak" + std::to_string(i)), "backup " + std::to_string(i - 1));
    // The two files used on the way must be gone after a complete save: .tmp takes the new values
    // before they replace the file, .bak0 the previous file before it moves up to .bak1.
    EXPECT_EQ(GetFileAttributesA((fileName + ".tmp").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesA((fileName + ".bak0").c_str()), INVALID_FILE_ATTRIBUTES);

    // With no backups yet, the first save makes only the first one.
    CTempFolder fresh;
    ASSERT_TRUE(fresh.Write("values.txt", "old"));
    ASSERT_TRUE(tuning.Save(fresh.File("values.txt")));
    EXPECT_EQ(ReadText(fresh.File("values.txt.bak1")), "old");
    // Backups that do not exist are skipped in the rotation, without an error and without empty
    // files in their place.
    EXPECT_EQ(GetFileAttributesA(fresh.File("values.txt.bak2").c_str()), INVALID_FILE_ATTRIBUTES);
}

// The temporary file on a full disk (links the test run makes to the system's full device): the
// failed write is reported whether it shows while writing or only when the file is closed, and
// nothing else is touched.
TEST(ControlFile, SaveOnAFullDiskIsReported)
{
    const struct
    {
        // A bare name, so Save works in the current folder, where the test run puts the link
        // called name + ".tmp".
        const char* name;
        // One leaf is the line "#Group.Leaf0 0.0000000000" with its line end, 26 characters, which
        // stay in the buffer until the file is closed. 2000 leaves make 56890 characters, so the
        // device refuses a write while the tree is still being written.
        int leaves;
    } kCases[] = {{"full-small.txt", 1}, {"full-large.txt", 2000}}; // within the write buffer, far beyond it
    for (const auto& test : kCases)
    {
        SCOPED_TRACE(test.name);
        const std::string name = test.name;
        WIN32_FIND_DATAA found;
        // Looks up the directory entry, which finds the link itself without opening the device
        // behind it.
        const HANDLE search = FindFirstFileA((name + ".tmp").c_str(), &found);
        // Without the link Save would write an ordinary file and succeed. The skip returns from
        // the whole test, so the remaining case does not run either.
        if (search == INVALID_HANDLE_VALUE)
            GTEST_SKIP() << name << ".tmp is made by the test run (ctest)";
        FindClose(search);
        TuningControl tuning;
        for (int leaf = 0; leaf < test.leaves; ++leaf)
            tuning.GetLeaf("Group.Leaf" + std::to_string(leaf));
        CLogCapture log;
        EXPECT_FALSE(tuning.Save(name));
        EXPECT_NE(log.Text().find("Cannot write the tuning file " + name + ".tmp"), std::string::npos)
            << log.Text();
        // The failure comes before the steps that copy or replace anything, so neither the file
        // nor a backup may appear.
        EXPECT_EQ(GetFileAttributesA(name.c_str()), INVALID_FILE_ATTRIBUTES);
        EXPECT_EQ(GetFileAttributesA((name + ".bak1").c_str()), INVALID_FILE_ATTRIBUTES);
    }
}

TEST(ControlFile, SaveReportsAFolderThatCannotBeWritten)
{
    CTempFolder folder;
    ASSERT_TRUE(folder.Write("file", "not a folder"));
    TuningControl tuning;
    tuning.GetLeaf("A.b");
    CLogCapture log;
    // "file" is a plain file, so no path below it can be created and the save fails at opening its
    // temporary file.
    EXPECT_FALSE(tuning.Save(folder.File("file\\values.txt")));
    EXPECT_NE(log.Text().find("Cannot create the tuning file"), std::string::npos);
    EXPECT_EQ(ReadText(folder.File("file")), "not a folder");
}

namespace
{
// A folder with "values.txt" and its five backups, each of its own text.
class SavedFolder : public testing::Test
{
protected:
    // A fatal failure in SetUp makes gtest skip the test body, so the tests can rely on all six
    // files being there.
    void SetUp() override
    {
        ASSERT_TRUE(m_Folder.Write("values.txt", "previous"));
        for (int i = 1; i <= 5; ++i)
            ASSERT_TRUE(m_Folder.Write(Backup(i), "backup " + std::to_string(i)));
        m_Tuning.GetLeaf("A.b");
    }

    // Index 1 is the newest backup and 5 the oldest. Index 0 is the copy of the previous file that
    // exists only during a save, or after one whose rotation failed.
    static std::string Backup(int index) { return "values.txt.bak" + std::to_string(index); }

    // Backups 1 to last hold their texts, and no copy of the previous file is left.
    void ExpectBackupsUnchanged(int last = 5)
    {
        for (int i = 1; i <= last; ++i)
            EXPECT_EQ(ReadText(m_Folder.File(Backup(i))), "backup " + std::to_string(i)) << i;
        EXPECT_EQ(GetFileAttributesA(m_Folder.File(Backup(0)).c_str()), INVALID_FILE_ATTRIBUTES);
    }

    // Must be declared before m_FileName: members are initialized in the order of declaration, and
    // the name is built by calling this folder.
    CTempFolder m_Folder;
    const std::string m_FileName = m_Folder.File("values.txt");
    TuningControl m_Tuning;
};
} // namespace

// Failed saves, however many, leave the file and every backup as they were.
TEST_F(SavedFolder, SaveThatCannotReplaceTheFileKeepsItAndEveryBackup)
{
    // Windows does not replace a read-only file, while the temporary file beside it can still be
    // written, so the save gets as far as its last step.
    ASSERT_TRUE(SetFileAttributesA(m_FileName.c_str(), FILE_ATTRIBUTE_READONLY));
    // Five attempts for five backups: if a failed save rotated them even once each time, all the
    // old texts would be pushed out by the end.
    for (int attempt = 0; attempt < 5; ++attempt)
    {
        // A new capture for each attempt, so the message has to be logged every time and not just
        // at the first failure.
        CLogCapture log;
        EXPECT_FALSE(m_Tuning.Save(m_FileName));
        EXPECT_NE(log.Text().find("Cannot replace the tuning file"), std::string::npos) << log.Text();
    }
    EXPECT_EQ(ReadText(m_FileName), "previous");
    ExpectBackupsUnchanged();
    // A read-only file cannot be deleted, so the attribute is taken off before the folder is given
    // up.
    SetFileAttributesA(m_FileName.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(SavedFolder, SaveOverAFolderOfTheFilesNameKeepsEveryBackup)
{
    // A folder under the file's own name cannot be replaced by a file. It must still be a folder
    // afterwards, and the backups must not have moved for a save that failed.
    ASSERT_TRUE(DeleteFileA(m_FileName.c_str()));
    ASSERT_TRUE(CreateDirectoryA(m_FileName.c_str(), nullptr));
    EXPECT_FALSE(m_Tuning.Save(m_FileName));
    EXPECT_EQ(GetFileAttributesA(m_FileName.c_str()) & FILE_ATTRIBUTE_DIRECTORY, DWORD(FILE_ATTRIBUTE_DIRECTORY));
    ExpectBackupsUnchanged();
    RemoveDirectoryA(m_FileName.c_str());
}

// An oldest backup that cannot be removed (a read-only file, a folder) stops the rotation: the
// new values are saved and the save says so, the older backups are kept, and the previous values
// stay in the copy that could not move up.
TEST_F(SavedFolder, OldestBackupThatCannotBeRemovedKeepsThePreviousValuesAndTheOthers)
{
    const std::string copy = m_Folder.File(Backup(0));
    for (const bool folder : {false, true})
    {
        SCOPED_TRACE(folder ? "folder" : "read-only");
        // The first pass replaced the file with the new values and left its copy behind, so both
        // are put back to the starting state. In the first pass there is no copy yet and the
        // result of the deletion does not matter.
        ASSERT_TRUE(m_Folder.Write("values.txt", "previous"));
        DeleteFileA(copy.c_str());
        const std::string oldest = m_Folder.File(Backup(5));
        if (folder)
        {
            // The oldest backup is still read-only from the first pass, and DeleteFileA would
            // refuse it.
            SetFileAttributesA(oldest.c_str(), FILE_ATTRIBUTE_NORMAL);
            ASSERT_TRUE(DeleteFileA(oldest.c_str()));
            ASSERT_TRUE(CreateDirectoryA(oldest.c_str(), nullptr));
        }
        else
            ASSERT_TRUE(SetFileAttributesA(oldest.c_str(), FILE_ATTRIBUTE_READONLY));
        CLogCapture log;
        // True although the rotation failed, because the new values are in place. The log names
        // the copy, since the previous values are not in .bak1 where they are usually found.
        EXPECT_TRUE(m_Tuning.Save(m_FileName));
        EXPECT_NE(log.Text().find("Cannot rotate the backups of the tuning file"), std::string::npos)
            << log.Text();
        EXPECT_NE(log.Text().find("The previous values of " + m_FileName + " are in " + copy + "\n"),
                  std::string::npos)
            << log.Text();
        EXPECT_EQ(ReadText(m_FileName), "#A.b 0.0000000000\n");
        EXPECT_EQ(ReadText(copy), "previous");
        // Stops at 4: the fifth backup is the obstacle itself and in the second pass a folder
        // without text.
        for (int i = 1; i <= 4; ++i)
            EXPECT_EQ(ReadText(m_Folder.File(Backup(i))), "backup " + std::to_string(i)) << i;
    }
    SetFileAttributesA(m_Folder.File(Backup(5)).c_str(), FILE_ATTRIBUTE_NORMAL);
    RemoveDirectoryA(m_Folder.File(Backup(5)).c_str());
}

// A copy of the previous file that cannot be made (a folder has its name) leaves the file as it
// was and says the save failed: the new values wait in the temporary file.
TEST_F(SavedFolder, SaveThatCannotCopyThePreviousFileKeepsIt)
{
    const std::string copy = m_Folder.File(Backup(0));
    ASSERT_TRUE(CreateDirectoryA(copy.c_str(), nullptr));
    CLogCapture log;
    // False, unlike the failed rotation above: without a copy of the previous values the file is
    // not replaced, so the new ones have not reached it.
    EXPECT_FALSE(m_Tuning.Save(m_FileName));
    EXPECT_NE(log.Text().find("Cannot back up the tuning file " + m_FileName), std::string::npos)
        << log.Text();
    EXPECT_NE(log.Text().find("The tuning file " + m_FileName + " is kept; the new values are in " +
                              m_FileName + ".tmp\n"),
              std::string::npos)
        << log.Text();
    EXPECT_EQ(ReadText(m_FileName), "previous");
    EXPECT_EQ(ReadText(m_FileName + ".tmp"), "#A.b 0.0000000000\n");
    // ExpectBackupsUnchanged does not fit here, since it also requires .bak0 to be absent and in
    // this test the folder of that name is still there.
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(ReadText(m_Folder.File(Backup(i))), "backup " + std::to_string(i)) << i;
    RemoveDirectoryA(copy.c_str());
}

// The read-only case without any backups around the file, so keeping the previous values does not
// depend on a rotation that has something to move.
TEST(ControlFile, SaveThatCannotReplaceTheFileKeepsThePreviousOne)
{
    CTempFolder folder;
    const std::string fileName = folder.File("values.txt");
    ASSERT_TRUE(folder.Write("values.txt", "previous"));
    ASSERT_TRUE(SetFileAttributesA(fileName.c_str(), FILE_ATTRIBUTE_READONLY));
    TuningControl tuning;
    tuning.GetLeaf("A.b");
    CLogCapture log;
    EXPECT_FALSE(tuning.Save(fileName));
    EXPECT_NE(log.Text().find("Cannot replace the tuning file"), std::string::npos) << log.Text();
    EXPECT_EQ(ReadText(fileName), "previous");
    SetFileAttributesA(fileName.c_str(), FILE_ATTRIBUTE_NORMAL);
}
