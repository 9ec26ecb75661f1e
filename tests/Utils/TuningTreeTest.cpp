// The tuning tree: lookup and creation, value addresses, bindings with their creation order and
// notification, aliases, and the value rules.
#include "Utils/TuningControl.h"
#include "MainLogCount.h"
#include "TuningTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{
using Calls = std::vector<std::vector<float>>;

// Names of a branch's leaves in list order.
std::vector<std::string> LeafNames(const TuningControl::CBranch& branch)
{
    std::vector<std::string> names;
    for (const auto& leaf : branch.m_Leaves)
        names.push_back(leaf.first);
    return names;
}

// Adding 100 makes the order visible: a callback that receives 103 for a notified 3 must have run
// after the handler.
struct RecordingHandler : TuningControl::CChangeHandler
{
    void OnChange(const std::string& path, float* value) override
    {
        paths.push_back(path);
        *value += 100; // callbacks see the value as the handler left it
    }
    std::vector<std::string> paths;
};

// The lines a capture holds, without their time stamps.
std::vector<std::string> LoggedLines(const CLogCapture& log)
{
    std::vector<std::string> lines;
    const std::string text = log.Text();
    // The loop has no step of its own: each pass moves behind the newline it found, or to the end
    // of the text when the last line has none.
    for (size_t from = 0; from < text.size();)
    {
        const size_t end = text.find('\n', from);
        // Without a newline the length is far too large, and substr cuts it to the rest of the
        // text.
        const std::string line = text.substr(from, end - from);
        const size_t stamp = line.find(" - ");
        // A line without the separator is kept whole, so an unexpected format shows up in the
        // comparison.
        lines.push_back(stamp == std::string::npos ? line : line.substr(stamp + 3));
        from = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}
} // namespace

TEST(TuningTree, GetLeafCreatesThePathOnceWithDefaults)
{
    TuningControl tuning;
    // Asking whether a path exists must not create it, or the check after GetLeaf would prove
    // nothing.
    EXPECT_FALSE(tuning.Exists("A.B.c"));
    TuningControl::CLeaf* leaf = tuning.GetLeaf("A.B.c");
    EXPECT_TRUE(tuning.Exists("A.B.c"));
    EXPECT_EQ(leaf, tuning.GetLeaf("A.B.c"));
    ASSERT_EQ(leaf->ValueCount(), 1u);
    EXPECT_EQ(leaf->Value(0).current, 0);
    EXPECT_EQ(leaf->Value(0).reference, 0);
    // GetLeaf alone does not count as use by the code; GetValuePointer and the Bind calls set this
    // flag.
    EXPECT_FALSE(leaf->Value(0).bound);
    EXPECT_EQ(leaf->Params().precision, -5);
    EXPECT_EQ(leaf->Params().stepExponent, 0);
    EXPECT_EQ(leaf->Params().kind, TuningControl::kFloat);
    ASSERT_EQ(tuning.Root().m_Children.size(), 1u);
    EXPECT_EQ(tuning.Root().m_Children.front().first, "A");

    // Empty components name branches with empty names; branch and leaf names are separate.
    tuning.GetLeaf("A..x");
    // This makes a leaf named A at the root, next to the branch A that is already there.
    tuning.GetLeaf("A");
    EXPECT_TRUE(tuning.Exists("A..x"));
    // The empty component is kept and not skipped, so "A..x" and "A.x" are different paths.
    EXPECT_FALSE(tuning.Exists("A.x"));
    EXPECT_TRUE(tuning.Exists("A"));
    EXPECT_FALSE(tuning.Exists("a.B.c")); // byte for byte
}

TEST(TuningTree, GetValuePointerSetsTheDefaultOnlyOnANewLeaf)
{
    TuningControl tuning;
    float* value = tuning.GetValuePointer("Cam.FOV", 5);
    EXPECT_EQ(*value, 5);
    TuningControl::CLeaf* leaf = tuning.GetLeaf("Cam.FOV");
    // The default goes into the current value while the reference stays 0. A new leaf with a
    // default other than 0 therefore counts as changed.
    EXPECT_EQ(leaf->Value(0).reference, 0);
    EXPECT_TRUE(leaf->Value(0).bound);
    EXPECT_TRUE(tuning.Root().HasChangedValues());

    // The leaf exists by now, so the 7 is ignored and the same address comes back.
    EXPECT_EQ(tuning.GetValuePointer("Cam.FOV", 7), value);
    EXPECT_EQ(*value, 5);
}

TEST(TuningTree, ValueAddressesSurviveInsertedValuesAndReReadLines)
{
    TuningControl tuning;
    ASSERT_TRUE(tuning.Loader().ParseLine("Ramp.Colour[] 1; 2"));
    // Callers keep this address and read through it later, so nothing done to the leaf may move
    // its first value.
    float* first = tuning.GetValuePointer("Ramp.Colour", 0);
    TuningControl::CLeaf* leaf = tuning.GetLeaf("Ramp.Colour");
    // A hundred insertions are enough to make a plain contiguous array reallocate and move its
    // elements.
    for (int i = 0; i < 100; ++i)
        leaf->InsertValue(1);
    EXPECT_EQ(&leaf->Value(0).current, first);
    EXPECT_EQ(*first, 1);

    // A later line with more values keeps the first value where it was.
    ASSERT_TRUE(tuning.Loader().ParseLine("Ramp.Colour[] 3; 4; 5; 6; 7; 8; 9; 10; 11"));
    EXPECT_EQ(&leaf->Value(0).current, first);
    EXPECT_EQ(*first, 3);

    // A removed value is out of the leaf but its storage stays readable.
    float* second = &leaf->Value(1).current;
    leaf->RemoveValue(1);
    // The line read again has nine values and replaces the 102 that were there; removing one
    // leaves eight.
    EXPECT_EQ(leaf->ValueCount(), 8u);
    EXPECT_EQ(*second, 4);
}

TEST(TuningTree, BindCallsAtOnceAndOnEveryChangeInBindingOrder)
{
    TuningControl tuning;
    std::vector<std::string> order;
    tuning.Bind("Fog.Density", [&](float v) { order.push_back("first " + std::to_string(int(v))); });
    tuning.Bind("Fog.Density", [&](float v) { order.push_back("second " + std::to_string(int(v))); });
    // Each callback runs once during its own Bind, with the 0 of the newly created leaf.
    EXPECT_EQ(order, (std::vector<std::string>{"first 0", "second 0"}));
    EXPECT_TRUE(tuning.GetLeaf("Fog.Density")->Value(0).bound);

    order.clear();
    // NotifyValue passes on the number it is given. The leaf still holds 0 at this point.
    tuning.NotifyValue("Fog.Density", 3);
    EXPECT_EQ(order, (std::vector<std::string>{"first 3", "second 3"}));

    // The change handler runs first and may adjust the value the callbacks get.
    RecordingHandler handler;
    // The handler is passed by address and has to stay alive while notifications can reach it.
    tuning.SetChangeHandler(&handler);
    order.clear();
    tuning.NotifyValue("Fog.Density", 3);
    EXPECT_EQ(handler.paths, std::vector<std::string>{"Fog.Density"});
    EXPECT_EQ(order, (std::vector<std::string>{"first 103", "second 103"}));

    // Notify reads the tree instead and leaves the handler out.
    *tuning.GetValuePointer("Fog.Density", 0) = 9;
    order.clear();
    tuning.Notify("Fog.Density");
    EXPECT_EQ(order, (std::vector<std::string>{"first 9", "second 9"}));
    EXPECT_EQ(handler.paths.size(), 1u);
}

TEST(TuningTree, MultiValueBindingsCreateLeavesBackwardsAndAreStoredUnderEachPath)
{
    TuningControl tuning;
    Calls calls2, calls3, calls4;
    tuning.Bind2("P.a", "P.b", [&](float a, float b) { calls2.push_back({a, b}); });
    // The leaves are created from the last path to the first, and the list order shows it. This
    // branch is P, the first child of the root.
    EXPECT_EQ(LeafNames(tuning.Root().m_Children.front().second), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(calls2, (Calls{{0, 0}}));

    *tuning.GetValuePointer("Q.x", 0) = 1;
    *tuning.GetValuePointer("Q.y", 0) = 2;
    tuning.Bind3("Q.x", "Q.y", "Q.z", [&](float x, float y, float z) { calls3.push_back({x, y, z}); });
    // Here x and y already exist from the two pointer lookups, so Bind3 adds just z and the order
    // is not reversed.
    EXPECT_EQ(LeafNames(tuning.Root().m_Children.back().second), (std::vector<std::string>{"x", "y", "z"}));
    tuning.Bind4("R.1", "R.2", "R.3", "R.4",
                 [&](float a, float b, float c, float d) {
                     calls4.push_back({a, b, c, d});
                 });
    EXPECT_EQ(LeafNames(tuning.Root().m_Children.back().second),
              (std::vector<std::string>{"4", "3", "2", "1"}));
    EXPECT_TRUE(tuning.GetLeaf("R.1")->Value(0).bound);

    *tuning.GetValuePointer("Q.z", 0) = 3;
    tuning.NotifyValue("Q.z", 3);
    // A notification for one path calls the function with the values of all three. The first entry
    // comes from the Bind3 call itself, when z was still 0.
    EXPECT_EQ(calls3, (Calls{{1, 2, 0}, {1, 2, 3}}));

    calls2.clear();
    calls3.clear();
    calls4.clear();
    tuning.NotifyAll();
    // The binding is stored under each of its paths and NotifyAll goes through the paths, so a
    // function bound to two values runs twice, one bound to four runs four times.
    EXPECT_EQ(calls2.size(), 2u); // once per stored copy
    EXPECT_EQ(calls3.size(), 3u);
    EXPECT_EQ(calls4.size(), 4u);
}

TEST(TuningTree, UnbindDropsTheOwnersBindingsOfEveryFormAlsoMovedByAnAlias)
{
    TuningControl tuning;
    int light = 0, unowned = 0;
    // An owner is identified by its address alone and the numbers are not looked at, so two
    // separate objects are needed even though both hold 0.
    const int lightOwner = 0, materialOwner = 0;
    tuning.Bind("L.Range", [&](float) { ++light; }, &lightOwner);
    tuning.Bind2("L.Range", "L.Colour", [&](float, float) { ++light; }, &lightOwner);
    tuning.Bind3("L.Range", "L.a", "L.b", [&](float, float, float) { ++light; }, &lightOwner);
    tuning.Bind4("L.Range", "L.a", "L.b", "L.c", [&](float, float, float, float) { ++light; }, &lightOwner);
    tuning.Bind("Scene.Materials.Bump_Oak_01.Strength", [](float) {}, &materialOwner);
    tuning.Bind("L.Range", [&](float) { ++unowned; });
    // For the Oak path the first group takes "Oak", up to the next underscore, and the second
    // takes "Strength". The binding moves to BumpMaterials.Oak.Strength.
    tuning.AddAlias(".*Materials\\.[Bb]ump_(.+?)_.+\\.(.+)", "BumpMaterials.\\1.\\2");
    // Four bindings of the light, one of each form, and the one without an owner.
    EXPECT_EQ(5u, tuning.CountBindings("L.Range"));
    EXPECT_EQ(1u, tuning.CountBindings("BumpMaterials.Oak.Strength"));

    tuning.Unbind(&lightOwner);
    tuning.Unbind(nullptr); // the bindings without an owner are nobody's to drop
    EXPECT_EQ(1u, tuning.CountBindings("L.Range"));
    // Bindings to several values must be dropped under their other paths too, not just under
    // L.Range.
    EXPECT_EQ(0u, tuning.CountBindings("L.a"));
    light = unowned = 0;
    tuning.NotifyAll();
    EXPECT_EQ(0, light);
    EXPECT_EQ(1, unowned);
    tuning.Unbind(&materialOwner);
    EXPECT_EQ(0u, tuning.CountBindings("BumpMaterials.Oak.Strength")) << "the moved binding keeps its owner";
    EXPECT_EQ(1u, tuning.CountBindings("L.Range"));

    // The weak pointer lets an owner find out whether the control still exists before it uses it,
    // for example to unbind. It expires together with the control.
    std::weak_ptr<TuningControl*> life;
    {
        TuningControl gone;
        life = gone.GetLifeToken();
        ASSERT_EQ(&gone, *life.lock());
    }
    EXPECT_TRUE(life.expired());
}

TEST(TuningTree, AnEmptyCallbackIsABadCall)
{
    TuningControl tuning;
    // The exception comes out of Bind itself, because the callback is called there at once.
    EXPECT_THROW(tuning.Bind("A.b", TuningControl::Callback1()), std::bad_function_call);
}

TEST(TuningTree, AliasMovesOneValueBindingsAndMarksTheOldLeaf)
{
    TuningControl tuning;
    Calls calls;
    Calls twoValueCalls;
    // The extra component "tex" is swallowed by the greedy part of the expression, so the second
    // group is "Height" and the target is BumpMaterials.Rock.Height.
    const std::string old = "Scene.Materials.Bump_Rock_01.tex.Height";
    tuning.Bind(old, [&](float v) { calls.push_back({v}); });
    tuning.Bind2(old, "Scene.Other", [&](float a, float b) { twoValueCalls.push_back({a, b}); });
    *tuning.GetValuePointer("BumpMaterials.Rock.Height", 0) = 4;
    // Bind has already called the function once with the old leaf's 0; that call must not be
    // mistaken for the one made by the alias.
    calls.clear();

    tuning.AddAlias(".*Materials\\.[Bb]ump_(.+?)_.+\\.(.+)", "BumpMaterials.\\1.\\2");
    EXPECT_EQ(calls, (Calls{{4}})); // the moved callback gets the target's value at once
    // The old leaf stays in the tree but is marked, since its one-value binding has gone to the
    // target.
    EXPECT_TRUE(tuning.GetLeaf(old)->IsMarked());

    calls.clear();
    tuning.NotifyValue(old, 1);
    EXPECT_TRUE(calls.empty());
    // One call came from Bind2 itself and one from the notification just sent.
    EXPECT_EQ(twoValueCalls.size(), 2u); // two-value bindings stay where they were
    tuning.NotifyValue("BumpMaterials.Rock.Height", 2);
    EXPECT_EQ(calls, (Calls{{2}}));

    // A new target leaf is created with 0.
    tuning.Bind("Scene.Materials.bump_Moss_x.Scale", [&](float v) { calls.push_back({v}); });
    calls.clear();
    // Adding a rule applies the earlier rules again. This one matches nothing here, but it makes
    // the first rule move the Moss binding, which was made after that rule.
    tuning.AddAlias("unused", "x");
    EXPECT_TRUE(tuning.Exists("BumpMaterials.Moss.Scale"));
    EXPECT_EQ(calls, (Calls{{0}}));
}

TEST(TuningTree, ResolveAliasNeedsAWholeMatchAndFormatsSedStyle)
{
    TuningControl tuning;
    EXPECT_EQ(tuning.ResolveAlias("Anything"), "");
    // The ampersand stands for the whole match and \1 for the first group. \9 has no group and
    // gives nothing, a doubled backslash gives one, \x gives a plain x, and the single backslash
    // at the end disappears.
    tuning.AddAlias("Light\\.(\\w+)", "[&] \\1 \\9 \\\\ \\x end\\");
    EXPECT_EQ(tuning.ResolveAlias("Light.Sun"), "[Light.Sun] Sun  \\ x end");
    // The group takes word characters only, so ".Colour" is left over and the match is not whole.
    EXPECT_EQ(tuning.ResolveAlias("Light.Sun.Colour"), "");
    EXPECT_EQ(tuning.ResolveAlias("MyLight.Sun"), "");
    tuning.AddAlias("Light\\.Sun", "second");
    EXPECT_EQ(tuning.ResolveAlias("Light.Sun"), "[Light.Sun] Sun  \\ x end"); // first rule wins
    // The main log is shared with the other tests of the run, so the count is compared with the
    // one before.
    const size_t before = CountInMainLog("Error: alias expression \"(\" does not compile: ");
    tuning.AddAlias("(", "x");
    EXPECT_EQ(before + 1, CountInMainLog("Error: alias expression \"(\" does not compile: "));
    EXPECT_EQ(tuning.ResolveAlias("Light.Sun"), "[Light.Sun] Sun  \\ x end"); // no rule was added
}

TEST(TuningTree, SetValueKeepsBoundsAndBooleans)
{
    TuningControl::CLeafParams params;
    params.hasLowerBound = true;
    params.hasUpperBound = true;
    params.upperBound = 1;
    // The value keeps a pointer to the parameters, so the loop can change the kind and bound and
    // reuse the value. The parameters are declared first and so outlive it.
    TuningControl::CValue value(&params);
    // The upper bound is 1 in each case. With a lower bound of 3, an input of 0.5 is raised to 3
    // and then cut to 1. A boolean becomes 1 for 0.25 and also for -0.5, while a tiny 1e-11 counts
    // as 0.
    const struct
    {
        int kind;
        float lower, input, expected;
    } cases[] = {
        {TuningControl::kFloat, 0, 2, 1},        {TuningControl::kFloat, 0, -1, 0},
        {TuningControl::kFloat, 0, 0.5f, 0.5f},  {TuningControl::kFloat, 3, 0.5f, 1}, // crossed: upper wins
        {TuningControl::kBoolean, -5, 0.25f, 1}, {TuningControl::kBoolean, -5, 1e-11f, 0},
        {TuningControl::kBoolean, -5, -0.5f, 1},
    };
    for (const auto& c : cases)
    {
        params.kind = c.kind;
        params.lowerBound = c.lower;
        value.SetValue(c.input);
        EXPECT_EQ(value.current, c.expected) << c.kind << " " << c.lower << " " << c.input;
    }
}

TEST(TuningTree, MarksAndVisibilityOfBranches)
{
    TuningControl tuning;
    tuning.GetLeaf("A.x");
    tuning.GetLeaf("A.B.y");
    TuningControl::CBranch& a = tuning.Root().m_Children.front().second;
    TuningControl::CBranch& b = a.m_Children.front().second;
    EXPECT_FALSE(a.IsMarked());
    tuning.GetLeaf("A.B.y")->Mark();
    // A branch has its mark from what is below it: y is the one leaf of B, so marking it marks B.
    // A stays visible through its leaf x.
    EXPECT_TRUE(b.IsMarked());
    EXPECT_FALSE(b.IsVisible());
    EXPECT_TRUE(a.IsVisible());
    // Marking a branch passes the mark down to its leaves.
    a.Mark();
    EXPECT_TRUE(a.IsMarked());
    EXPECT_FALSE(a.IsVisible());
    // The root is exempt and stays visible even when everything below it is marked; otherwise the
    // panel would have no line left.
    EXPECT_FALSE(tuning.Root().IsMarked());
    EXPECT_TRUE(tuning.Root().IsVisible());

    tuning.GetValuePointer("A.x", 0); // code that reads a leaf unmarks it
    // One unmarked leaf is enough to show the branch again, although y is still marked.
    EXPECT_TRUE(a.IsVisible());

    TuningControl::CBranch childless;
    // With nothing inside, there is no unmarked leaf to show, so an empty branch counts as marked.
    EXPECT_TRUE(childless.IsMarked());
    EXPECT_FALSE(childless.IsVisible());
}

TEST(TuningTree, ATunableReadsTheLiveValueInItsTypeAndUsesTheLeafOnItsFirstRead)
{
    TuningControl tuning;
    // The # in front of the path loads the leaf as marked.
    ASSERT_TRUE(tuning.LoadControlLines("#Camera.Limit 2.7500000000"));
    // The control line has already set the value, so the default of 9 is not used.
    const CTunable<float> real = tuning.GetTunable("Camera.Limit", 9);
    const CTunable<int32_t> whole = tuning.GetTunable<int32_t>("Camera.Limit");
    const CTunable<bool> on = tuning.GetTunable<bool>("Camera.Limit");
    EXPECT_EQ(real.Path(), "Camera.Limit");
    TuningControl::CLeaf* leaf = tuning.GetLeaf("Camera.Limit");
    EXPECT_TRUE(leaf->Params().marked) << "finding the handle reads nothing";
    EXPECT_FALSE(leaf->Value(0).bound);

    struct Case
    {
        float value;
        float real;
        int32_t whole;
        bool on;
    };
    // Integers are cut towards zero, so -1.5 reads as -1. A boolean is true just above 0.5: 0.5 is
    // false and 0.5001 is true. A negative number is false here, unlike in SetValue.
    for (const Case& c : {Case{2.75f, 2.75f, 2, true}, Case{-1.5f, -1.5f, -1, false}, Case{0.5f, 0.5f, 0, false},
                          Case{0.5001f, 0.5001f, 0, true}})
    {
        leaf->Value(0).current = c.value; // as the panel changes it
        EXPECT_EQ(real.Get(), c.real) << c.value;
        EXPECT_EQ(whole.Get(), c.whole) << c.value;
        EXPECT_EQ(on.Get(), c.on) << c.value;
    }
    // The first Get has removed the mark and set the bound flag, which finding the handles did not
    // do.
    EXPECT_FALSE(leaf->Params().marked);
    EXPECT_TRUE(leaf->Value(0).bound);
}

TEST(TuningTree, MakingAPathTheControlFileNeverDeclaredIsLoggedOnceAndKeepsTheValue)
{
    using Lookup = std::function<void(TuningControl&, const std::string&)>;
    // Each entry reaches the path through a different call, so that the message and the kept value
    // can be checked for each of them. Bind2 gets the path second, next to one that is declared.
    const std::vector<std::pair<const char*, Lookup>> lookups = {
        {"GetLeaf", [](TuningControl& t, const std::string& path) { t.GetLeaf(path); }},
        {"GetValuePointer", [](TuningControl& t, const std::string& path) { t.GetValuePointer(path, 0); }},
        {"GetTunable", [](TuningControl& t, const std::string& path) { t.GetTunable(path); }},
        {"Bind", [](TuningControl& t, const std::string& path) { t.Bind(path, [](float) {}); }},
        {"Bind2", [](TuningControl& t, const std::string& path) { t.Bind2("Fog.Density", path, [](float, float) {}); }},
    };
    for (const auto& [name, lookup] : lookups)
    {
        // A fresh control for each lookup, since a path made in an earlier round would no longer
        // be reported.
        TuningControl tuning;
        ASSERT_TRUE(tuning.LoadControlLines("Fog.Density 0.2000000000"));
        // The capture starts after loading, so the comparison covers just what the lookups write.
        const CLogCapture log;
        EXPECT_EQ(*tuning.GetValuePointer("Fog.Desnity", 0.5f), 0.5f) << name;
        // The misspelt path exists by now, so this lookup and the later ones add no second
        // message, and the value stays 0.5.
        lookup(tuning, "Fog.Desnity");
        lookup(tuning, "Fog.Density");
        EXPECT_EQ(*tuning.GetValuePointer("Fog.Desnity", 7), 0.5f) << name;
        EXPECT_EQ(*tuning.GetValuePointer("Fog.Density", 7), 0.2f) << name;
        EXPECT_EQ(LoggedLines(log),
                  std::vector<std::string>{"Error: tuning value \"Fog.Desnity\" is not in the control file; made with 0.5"})
            << name;

        // Made by a first lookup of this kind, with the value 0 that it always made.
        const CLogCapture fresh;
        // The path is looked up twice, but the list below has a single message: the first call
        // makes the leaf and the second finds it.
        lookup(tuning, "Fog.Colour.r");
        lookup(tuning, "Fog.Colour.r");
        EXPECT_EQ(tuning.GetLeaf("Fog.Colour.r")->Value(0).current, 0) << name;
        EXPECT_EQ(LoggedLines(fresh),
                  std::vector<std::string>{"Error: tuning value \"Fog.Colour.r\" is not in the control file; made with 0"})
            << name;
    }
}

TEST(TuningTree, DeclareValueMakesAValueWithoutALine)
{
    TuningControl tuning;
    const CLogCapture log;
    EXPECT_EQ(*tuning.DeclareValue("Scene.Lights.Lamp.Range", 40), 40);
    // As with GetValuePointer, the number is used just when the value is made, so the second call
    // still gives 40.
    EXPECT_EQ(*tuning.DeclareValue("Scene.Lights.Lamp.Range", 3), 40);
    tuning.Bind("Scene.Lights.Lamp.Range", [](float) {});
    EXPECT_TRUE(tuning.GetLeaf("Scene.Lights.Lamp.Range")->Value(0).bound);
    // Values declared by code are not expected in the control file, so neither the declaration nor
    // the Bind after it writes an error.
    EXPECT_EQ(LoggedLines(log), std::vector<std::string>{});
}

TEST(TuningTree, SanitizeTuningNameReplacesBlanksAndDots)
{
    // A period separates the components of a path, so one inside a name would split it into two
    // levels. The hyphen and the digits are kept.
    EXPECT_EQ(SanitizeTuningName("Old Oak.Trunk-01"), "Old_Oak_Trunk-01");
}
