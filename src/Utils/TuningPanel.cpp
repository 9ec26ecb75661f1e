// The tuning panel's logic: panel lines, selection, value texts and stepping, the filter and the
// keys.
#include "Utils/TuningControl.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>

using Branch = TuningControl::CBranch;
using Leaf = TuningControl::CLeaf;
using Location = TuningControl::CLineLocation;

namespace
{
std::string Formatted(const char* format, double value)
{
    char text[64];
    snprintf(text, sizeof(text), format, value);
    return text;
}

// The cast to unsigned char is needed, as toupper is undefined for negative char values.
std::string UpperCase(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Only the name is raised to upper case, so the word must already be in upper case, as TypeFilter
// types it.
bool NameContains(const std::string& name, const std::string& word)
{
    return UpperCase(name).find(word) != std::string::npos;
}
} // namespace

// ---- Values ----

std::string TuningControl::CValue::GetText() const
{
    // Text being typed hides the value until it is committed; after that a constant's name goes
    // before the plain value.
    if (!typedText.empty())
        return typedText;
    if (showConstantName)
    {
        const int found = FindConstant();
        return found == -1 ? "--Undefined--" : params->constants[found].name;
    }
    if (params->kind == kBoolean)
        return std::fabs(current) > 1e-10f ? "true" : "false";
    return params->FormatNumber(current);
}

std::string TuningControl::CLeafParams::FormatNumber(float value) const
{
    // The cast drops the fraction: 2.9 shows as "2".
    if (kind == kInteger)
        return std::to_string(static_cast<int>(value));
    return Formatted("%.10f", value);
}

// A plain value moves by steps times ten to the step exponent: with exponent -1, one step takes
// 1.5 to 1.6. A value shown by constant name moves through the list of constants instead and wraps
// at its ends.
void Leaf::StepValue(int index, int steps)
{
    CValue& value = Value(index);
    const std::vector<NamedConstant>& constants = m_Params.constants;
    if (!value.showConstantName || constants.empty())
    {
        value.SetValue(value.current + static_cast<float>(steps) *
                                           std::pow(10.0f, static_cast<float>(m_Params.stepExponent)));
        return;
    }
    const int count = static_cast<int>(constants.size());
    // The remainder of a negative number is negative in C++, hence the added count: with 3
    // constants, one step back from 0 gives (-1 + 3) % 3 = 2. A value that matches no constant has
    // position -1, so one step up reaches the first.
    const int position = ((value.FindConstant() + steps) % count + count) % count;
    value.SetValue(constants[position].value);
}

// ---- Lines ----

int Leaf::CountVisibleLines() const
{
    if (!IsVisible())
        return 0;
    // An expanded array takes one line for its heading and one for each value.
    return m_Params.array && m_Expanded ? static_cast<int>(ValueCount()) + 1 : 1;
}

Location Leaf::LocateLine(int line, const std::string& path)
{
    return {this, m_Params.array ? line - 1 : 0, path};
}

// Counts the branch's own line, then children, then leaves. LocateLine and LineOfPath walk in this
// same order, and all three must change together.
int Branch::CountVisibleLines() const
{
    if (!IsVisible())
        return 0;
    if (!IsExpanded())
        return 1;
    int lines = 1;
    for (const Child& child : m_Children)
        lines += child.second.CountVisibleLines();
    for (const Leaf& leaf : m_Leaves)
        lines += leaf.second.CountVisibleLines();
    return lines;
}

Location Branch::LocateLine(int line, const std::string& path)
{
    if (line == 0)
        return {this, -1, path};
    int first = 1; // the line where the next child starts
    auto locateIn = [&](CNode& node, const std::string& name, Location& found)
    {
        const int lines = node.CountVisibleLines();
        // A hidden node has no lines and so cannot match here.
        if (line < first + lines)
        {
            found = node.LocateLine(line - first, TuningControl::CPathResolver::Join(path, name));
            return true;
        }
        first += lines;
        return false;
    };
    Location found;
    for (Child& child : m_Children)
        if (locateIn(child.second, child.first, found))
            return found;
    for (Leaf& leaf : m_Leaves)
        if (locateIn(leaf.second, leaf.first, found))
            return found;
    // The line lies past the end; MoveSelection checks for the missing node.
    return Location();
}

// The reverse of LocateLine: the line of a path, counted from this branch. A hidden target gives
// INT_MIN, which stays far below 0 when the branches above add their offsets. The branches on the
// way must be expanded first, since their state is not looked at.
int Branch::LineOfPath(const std::vector<std::string>& path, int valueIndex) const
{
    if (path.empty())
        return 0;
    const std::vector<std::string> rest(path.begin() + 1, path.end());
    int before = 0;
    for (const Child& child : m_Children)
    {
        if (child.first == path.front())
            return child.second.IsVisible() ? 1 + before + child.second.LineOfPath(rest, valueIndex)
                                            : INT_MIN;
        before += child.second.CountVisibleLines();
    }
    // Names remain below this one, but no child branch bears it, and a leaf can only be the last
    // name.
    if (path.size() > 1)
        return INT_MIN;
    for (const Leaf& leaf : m_Leaves)
    {
        if (leaf.first == path.front())
        {
            if (!leaf.second.IsVisible())
                return INT_MIN;
            // The heading of an array is at before + 1, so value 0 is at before + 2, and index -1
            // gives the heading again.
            return leaf.second.Params().array ? before + 2 + valueIndex : before + 1;
        }
        before += leaf.second.CountVisibleLines();
    }
    // An unknown last name leads to the line of the branch that should hold it.
    return 0;
}

// Stops at the first name that is no child branch; the branches before it stay expanded.
void Branch::ExpandPath(const std::vector<std::string>& path)
{
    Branch* branch = this;
    for (const std::string& name : path)
    {
        branch = branch->FindChild(name);
        if (!branch)
            return;
        branch->SetExpanded(true);
    }
}

void Branch::SetExpandedAll(bool expanded)
{
    // The root's own flag is left as it is; hidden nodes below it change too.
    if (!m_IsRoot)
        m_Expanded = expanded;
    for (Child& child : m_Children)
        child.second.SetExpandedAll(expanded);
    for (Leaf& leaf : m_Leaves)
        leaf.second.m_Expanded = expanded;
}

// Clears the whole tree, hidden nodes included, so the old selection need not be known.
void Branch::ClearSelected()
{
    m_Selected = false;
    for (Child& child : m_Children)
        child.second.ClearSelected();
    for (Leaf& leaf : m_Leaves)
        leaf.second.m_Selected = false;
}

// ---- Filter ----

bool TuningControl::CVisibleFilter::Apply()
{
    m_Words.clear();
    const bool whole = Parse();
    // ApplyFilter only sets the revealed marks of branches, so those of the previous filter must
    // go first. The text is rebuilt last, from the words that were applied.
    m_Root->ClearRevealed();
    m_Root->ApplyFilter(m_Words);
    RebuildText();
    return whole;
}

void TuningControl::CVisibleFilter::RebuildText()
{
    // The closing dot is remembered because the words do not hold it; without it, the user could
    // not go on to type the next word.
    const bool endsWithDot = !m_Text.empty() && m_Text.back() == '.';
    std::string text;
    for (const std::string& word : m_Words)
        text = text.empty() ? word : text + "." + word;
    m_Text = endsWithDot ? text + "." : text;
}

// Each word must match at some level, in order, and levels may be skipped. For the words A and B,
// a child whose name contains A goes on with B alone, while another child still looks for both. A
// branch that matches the last word gets an empty list and becomes visible.
void Branch::ApplyFilter(const std::vector<std::string>& words)
{
    if (words.empty())
    {
        SetVisible(true);
        return;
    }
    const std::vector<std::string> rest(words.begin() + 1, words.end());
    for (Child& child : m_Children)
    {
        if (NameContains(child.first, words.front()))
        {
            child.second.ApplyFilter(rest);
            m_Revealed = m_Revealed || rest.empty();
        }
        else
            child.second.ApplyFilter(words);
    }
    for (Leaf& leaf : m_Leaves)
    {
        // A leaf has nothing below it, so it can match only when a single word is left.
        const bool match = words.size() == 1 && NameContains(leaf.first, words.front());
        leaf.second.SetVisible(match);
        m_Revealed = m_Revealed || match;
    }
}

// ---- Selection ----

void TuningControl::MoveSelection(int delta)
{
    m_Root.ClearSelected();
    // At least 0, because clamp needs an upper bound that is not below the lower one.
    const int lastLine = std::max(m_Root.CountVisibleLines() - 1, 0);
    m_SelectedLine = std::clamp(m_SelectedLine + delta, 0, lastLine);
    const Location found = m_Root.LocateLine(m_SelectedLine, std::string());
    m_SelectedNode = found.node;
    m_SelectedValue = found.valueIndex;
    m_SelectedPath = found.path;
    if (!m_SelectedNode)
        return;
    m_SelectedNode->m_Selected = true;
    if (m_SelectedNode->IsLeaf())
        static_cast<CLeaf*>(m_SelectedNode)->m_SelectedValue = found.valueIndex;
}

void TuningControl::SelectPath(const std::vector<std::string>& path, int valueIndex)
{
    if (!path.empty())
    {
        // The parents are opened before the line is asked for, since opening them changes the line
        // numbers. The last name is left out so that the target itself keeps its state.
        m_Root.ExpandPath(std::vector<std::string>(path.begin(), path.end() - 1));
        // A hidden target gives a line below 0, which the clamp of MoveSelection turns into 0.
        m_SelectedLine = m_Root.LineOfPath(path, valueIndex);
    }
    MoveSelection(0);
}

// ---- Keys ----

// One row of the key table: a key range, when it applies and what it does.
struct TuningControl::KeyAction
{
    // Both ends belong to the range.
    int firstKey;
    int lastKey;
    // This test guards the action: many actions use the selected leaf or value without checking
    // for null.
    bool (TuningControl::*applies)() const;
    void (TuningControl::*action)(int key);
};

// Letters and digits have their upper-case ASCII codes as key codes. The ranges must not overlap,
// because OnKey takes the first row that holds the key and looks no further, even when its test
// fails.
const TuningControl::KeyAction TuningControl::kKeyTable[] = {
    {'A', 'A', &TuningControl::Always, &TuningControl::KeyDown},
    {'Q', 'Q', &TuningControl::Always, &TuningControl::KeyUp},
    {'W', 'W', &TuningControl::OnValueLine, &TuningControl::KeyStepUp},
    {'S', 'S', &TuningControl::OnValueLine, &TuningControl::KeyStepDown},
    {'E', 'E', &TuningControl::OnLeaf, &TuningControl::KeyCoarserStep},
    {'D', 'D', &TuningControl::OnLeaf, &TuningControl::KeyFinerStep},
    {'0', '9', &TuningControl::OnValueLine, &TuningControl::KeyType},
    {VK_SUBTRACT, VK_SUBTRACT, &TuningControl::OnValueLine, &TuningControl::KeyType},
    {VK_OEM_MINUS, VK_OEM_MINUS, &TuningControl::OnValueLine, &TuningControl::KeyType},
    {VK_OEM_PERIOD, VK_OEM_PERIOD, &TuningControl::OnValueLine, &TuningControl::KeyType},
    {VK_RETURN, VK_RETURN, &TuningControl::OnValueLine, &TuningControl::KeyCommit},
    {'N', 'N', &TuningControl::OnValueLine, &TuningControl::KeyToggleConstant},
    {VK_TAB, VK_TAB, &TuningControl::OnExpandable, &TuningControl::KeyToggleExpanded},
    {VK_ADD, VK_ADD, &TuningControl::OnExpandedArray, &TuningControl::KeyInsertValue},
    {VK_BACK, VK_BACK, &TuningControl::Always, &TuningControl::KeyBackspace},
    {VK_DELETE, VK_DELETE, &TuningControl::Always, &TuningControl::KeyClearFilter},
    {VK_F5, VK_F5, &TuningControl::Always, &TuningControl::KeyExpandAll},
    {VK_F6, VK_F6, &TuningControl::Always, &TuningControl::KeyCollapseAll},
    {'I', 'I', &TuningControl::Always, &TuningControl::KeyToggleDetails},
    {'X', 'X', &TuningControl::Always, &TuningControl::KeyToggleDraw},
    {'Z', 'Z', &TuningControl::Always, &TuningControl::KeyToggleBackground},
};

void TuningControl::OnKey(int key)
{
    const bool drawing = *DeclareValue("Tuning.EnableDraw", 0) != 0;
    // While the panel is not drawn, only the key that turns it on again works.
    if (!drawing && key != 'X')
        return;
    // The high bit of the state means pressed, which makes the value negative. Control goes before
    // Shift when both are held.
    const bool control = GetKeyState(VK_CONTROL) < 0;
    const bool shift = GetKeyState(VK_SHIFT) < 0;
    if (control)
        TypeFilter(key);
    else if (shift)
    {
        if (key == VK_DELETE)
            HideSelected();
    }
    else
    {
        for (const KeyAction& row : kKeyTable)
            if (key >= row.firstKey && key <= row.lastKey)
            {
                if ((this->*row.applies)())
                    (this->*row.action)(key);
                return;
            }
    }
}

TuningControl::CLeaf* TuningControl::SelectedLeaf() const
{
    return m_SelectedNode && m_SelectedNode->IsLeaf() ? static_cast<CLeaf*>(m_SelectedNode) : nullptr;
}

// Null also on an array's heading, whose value index is -1.
TuningControl::CValue* TuningControl::SelectedValueRecord() const
{
    CLeaf* leaf = SelectedLeaf();
    if (!leaf || m_SelectedValue < 0 || m_SelectedValue >= static_cast<int>(leaf->ValueCount()))
        return nullptr;
    return &leaf->Value(m_SelectedValue);
}

// True for a branch or an array's heading, but not for the single values of an array.
bool TuningControl::OnExpandable() const
{
    const CLeaf* leaf = SelectedLeaf();
    return m_SelectedNode && (!leaf || (leaf->Params().array && m_SelectedValue == -1));
}

bool TuningControl::OnExpandedArray() const
{
    const CLeaf* leaf = SelectedLeaf();
    return leaf && leaf->Params().array && leaf->IsExpanded();
}

// Needs a selected leaf. The first value is the one passed on, whichever element of an array has
// changed.
void TuningControl::NotifySelected()
{
    CLeaf* leaf = SelectedLeaf();
    leaf->Params().marked = false;
    NotifyValue(m_SelectedPath, leaf->Value(0).current);
}

void TuningControl::TypeFilter(int key)
{
    const bool alphanumeric = (key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9');
    const char typed = alphanumeric           ? static_cast<char>(key)
                       : key == VK_OEM_PERIOD ? '.'
                       : key == VK_OEM_MINUS  ? '_'
                                              : 0;
    // Other keys leave the filter as it is, and it is not applied again.
    if (!typed)
        return;
    m_Filter->Text() += typed;
    m_Filter->Apply();
    // The line number is kept here, not the path, so another node may become selected.
    MoveSelection(0);
}

void TuningControl::HideSelected()
{
    CLeaf* leaf = SelectedLeaf();
    if (!m_SelectedNode)
        return;
    // On a value of an array the value itself is removed; on a heading, a plain leaf or a branch
    // the node is marked.
    if (leaf && leaf->Params().array && m_SelectedValue >= 0)
    {
        // The last value stays: a leaf always has one.
        if (leaf->ValueCount() > 1)
            leaf->RemoveValue(m_SelectedValue);
        NotifySelected();
    }
    else
        m_SelectedNode->Mark();
    // Lines may have gone, so the selection is brought back within those left.
    MoveSelection(0);
}

// Goes by path, not by line, so the same node is found again after a filter change has moved the
// lines.
void TuningControl::ReselectPath()
{
    SelectPath(m_Resolver->Split(m_SelectedPath), m_SelectedValue);
}

void TuningControl::KeyDown(int)
{
    MoveSelection(+1);
}

void TuningControl::KeyUp(int)
{
    MoveSelection(-1);
}

void TuningControl::KeyStepUp(int)
{
    SelectedLeaf()->StepValue(m_SelectedValue, +1);
    NotifySelected();
}

void TuningControl::KeyStepDown(int)
{
    SelectedLeaf()->StepValue(m_SelectedValue, -1);
    NotifySelected();
}

// One up makes the step ten times as large. The exponent belongs to the leaf, so it holds for all
// values of an array. It is fitted to the kind after the change, so that the new exponent is the
// one checked.
void TuningControl::ChangeStepExponent(int delta)
{
    CLeafParams& params = SelectedLeaf()->Params();
    params.stepExponent += delta;
    params.FitExponentsToKind();
}

void TuningControl::KeyCoarserStep(int)
{
    ChangeStepExponent(+1);
}

void TuningControl::KeyFinerStep(int)
{
    ChangeStepExponent(-1);
}

// Only collects characters: 1, period and 5 give "1.5", which GetText shows while the value stays
// unchanged until KeyCommit.
void TuningControl::KeyType(int key)
{
    const char typed = key >= '0' && key <= '9' ? static_cast<char>(key) : key == VK_OEM_PERIOD ? '.' : '-';
    SelectedLeaf()->Params().marked = false;
    SelectedValueRecord()->typedText += typed;
}

void TuningControl::KeyCommit(int)
{
    SelectedLeaf()->Params().marked = false;
    SelectedValueRecord()->CommitText();
    NotifySelected();
}

void TuningControl::KeyToggleConstant(int)
{
    CValue* value = SelectedValueRecord();
    // Names can be switched on only where constants exist, but can always be switched off.
    value->showConstantName = !value->showConstantName && !value->params->constants.empty();
    NotifySelected();
}

void TuningControl::KeyToggleExpanded(int)
{
    m_SelectedNode->SetExpanded(!m_SelectedNode->IsExpanded());
    // The selected line stands above what it opens or closes, so its number stays right; the call
    // refreshes the selection.
    MoveSelection(0);
}

void TuningControl::KeyInsertValue(int)
{
    // Inserts after the selected value, or at 0 from the heading with its index of -1. In both
    // cases the new value is one line further down.
    SelectedLeaf()->InsertValue(static_cast<size_t>(m_SelectedValue + 1));
    NotifySelected();
    MoveSelection(+1);
}

void TuningControl::KeyBackspace(int)
{
    std::string& text = m_Filter->Text();
    if (!text.empty())
    {
        text.pop_back();
        m_Filter->Apply();
    }
    // Runs with an empty filter too, and so opens the branches above the selected node.
    ReselectPath();
}

void TuningControl::KeyClearFilter(int)
{
    m_Filter->Text().clear();
    // With no words left, the root's ApplyFilter makes everything visible through SetVisible.
    m_Filter->Apply();
    ReselectPath();
}

void TuningControl::SetExpandedAllAndRestart(bool expanded)
{
    m_Root.SetExpandedAll(expanded);
    // Old line numbers mean nothing after such a change, so the selection starts again at the top.
    m_SelectedLine = 0;
    MoveSelection(0);
}

void TuningControl::KeyExpandAll(int)
{
    SetExpandedAllAndRestart(true);
}

void TuningControl::KeyCollapseAll(int)
{
    SetExpandedAllAndRestart(false);
}

void TuningControl::KeyToggleDetails(int)
{
    m_ShowDetails = !m_ShowDetails;
}

// Any value other than 0 counts as on and becomes 0. The reference leads to the declared value
// itself, so the change takes effect at once.
float TuningControl::ToggleLeaf(const std::string& path)
{
    float& value = *DeclareValue(path, 0);
    value = value == 0 ? 1.0f : 0.0f;
    return value;
}

void TuningControl::KeyToggleDraw(int)
{
    // The toggle runs first, as an argument, so the new state is what gets passed on.
    NotifyValue("Tuning.EnableDraw", ToggleLeaf("Tuning.EnableDraw"));
}

void TuningControl::KeyToggleBackground(int)
{
    // The result is not used: no NotifyValue follows here, unlike in KeyToggleDraw.
    ToggleLeaf("Tuning.EnableBackground");
}
