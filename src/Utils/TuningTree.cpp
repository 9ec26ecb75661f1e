// The tuning tree: nodes, values, lookup, bindings, notification and aliases.
#include "Utils/TuningControl.h"

#include "Utils/Log.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <set>
#include <tuple>

using Branch = TuningControl::CBranch;
using Leaf = TuningControl::CLeaf;
using Value = TuningControl::CValue;

std::string SanitizeTuningName(const std::string& name)
{
    // A dot inside a name would be taken by Split as a path separator. "a.b c" becomes "a_b_c";
    // names that differ just in these characters end up equal.
    std::string result = name;
    for (char& c : result)
        if (c == ' ' || c == '.')
            c = '_';
    return result;
}

// ---- Parameters and values ----

void TuningControl::CLeafParams::FitExponentsToKind()
{
    // An integer can't step or round by fractions: an exponent of -2 is raised to 0, a step of 1,
    // while 3 stays a step of 1000.
    if (kind == kInteger)
    {
        stepExponent = std::max(stepExponent, 0);
        precision = std::max(precision, 0);
    }
    else if (kind == kBoolean)
    {
        stepExponent = 0;
        precision = 0;
    }
}

// The parameters are referred to, not copied, so they must outlive the value. Equal reference and
// current mean the value starts out unchanged.
Value::CValue(const CLeafParams* params, float value) : reference(value), current(value), params(params) {}

void Value::SetValue(float x)
{
    current = x;
    // The upper bound is applied last and so wins if the two cross: with lower 5 and upper 3, an
    // input of 4 goes to 5 and then to 3. The reference is left alone, which is how
    // HasChangedValues can see the edit.
    if (params->hasLowerBound && params->lowerBound > current)
        current = params->lowerBound;
    if (params->hasUpperBound && params->upperBound < current)
        current = params->upperBound;
    // Comes after the bounds, so a boolean ends as exactly 0 or 1: without bounds, -3 becomes 1.
    if (params->kind == kBoolean)
        current = std::fabs(current) > 1e-10f ? 1.0f : 0.0f;
}

int Value::FindConstant() const
{
    // Half a unit of the precision, itself a power of ten: precision -2 gives 0.005, so 0.302
    // matches a constant of 0.3 and 0.31 does not. If several constants are that close, the first
    // in the list is taken.
    const float tolerance = 0.5f * std::pow(10.0f, static_cast<float>(params->precision));
    for (size_t i = 0; i < params->constants.size(); ++i)
        if (std::fabs(params->constants[i].value - current) < tolerance)
            return static_cast<int>(i);
    return -1;
}

// ---- Leaves ----

namespace
{
// A value as loaded or inserted: reference and current alike, showing its constant if it has one.
Value FreshValue(const TuningControl::CLeafParams* params, float value)
{
    // The number is kept as given and does not pass through SetValue, so bounds are not applied
    // here.
    Value fresh(params, value);
    fresh.showConstantName = fresh.FindConstant() != -1;
    return fresh;
}
} // namespace

Value& Leaf::NewValue(float value)
{
    // The address of the new element goes into m_Values and out to callers, so the store must not
    // move its elements as it grows. The value also points to this leaf's m_Params, which ties it
    // to the leaf's own address.
    m_ValueStore.push_back(FreshValue(&m_Params, value));
    return m_ValueStore.back();
}

void Leaf::ApplyParams(const CLeafParams& params, const std::vector<float>& values)
{
    // Assigned into the same object, so the params pointers of existing values stay good.
    m_Params = params;
    // Has to come before the values are rebuilt: FreshValue looks for a constant with the
    // precision set here.
    m_Params.FitExponentsToKind();
    // Values that already exist are reused in place: their addresses may be held by code.
    m_Values.resize(std::min(m_Values.size(), values.size()));
    // With two old values and four new ones, the first two are overwritten in place and two are
    // added. With three old and two new, the third leaves the list but stays in the store, where
    // its address remains good.
    for (size_t i = 0; i < values.size(); ++i)
    {
        if (i < m_Values.size())
            *m_Values[i] = FreshValue(&m_Params, values[i]);
        else
            m_Values.push_back(&NewValue(values[i]));
    }
}

void Leaf::InsertValue(size_t index)
{
    // Pointers shift, the values don't: an address handed out earlier follows its value to the new
    // index. An index equal to the count appends.
    m_Values.insert(m_Values.begin() + index, &NewValue(0));
}

void Leaf::RemoveValue(size_t index)
{
    // Drops the pointer and leaves the value in the store, so an address held by code still points
    // to a live float. The index must be below the count.
    m_Values.erase(m_Values.begin() + index);
}

void Leaf::Use()
{
    // One use is enough to clear the mark of the whole leaf, though just the first value is
    // flagged as bound. The leaf must have at least one value.
    m_Params.marked = false;
    m_Values.front()->bound = true;
}

// ---- Branches ----

void Branch::SetExpanded(bool expanded)
{
    m_Expanded = expanded;
    // IsExpanded also counts revealed branches, so without this a branch opened by a reveal would
    // stay open when the user collapses it.
    ClearRevealed();
}

void Branch::ClearRevealed()
{
    m_Revealed = false;
    for (Child& child : m_Children)
        child.second.ClearRevealed();
}

bool Branch::IsRevealedBelow() const
{
    // Looks strictly below this branch; its own flag is tested by the caller.
    for (const Child& child : m_Children)
        if (child.second.m_Revealed || child.second.IsRevealedBelow())
            return true;
    return false;
}

bool Branch::IsExpanded() const
{
    // A revealed branch opens all its ancestors this way, without touching their own m_Expanded,
    // so they close again once the reveal is cleared.
    return m_Expanded || m_Revealed || IsRevealedBelow();
}

bool Branch::IsMarked() const
{
    // Without this a tree with all its leaves marked would have its root marked too.
    if (m_IsRoot)
        return false;
    // A branch stores no mark of its own: one unmarked leaf anywhere below makes it unmarked. A
    // branch with nothing in it, other than the root, counts as marked.
    for (const Child& child : m_Children)
        if (!child.second.IsMarked())
            return false;
    for (const Leaf& leaf : m_Leaves)
        if (!leaf.second.IsMarked())
            return false;
    return true;
}

bool Branch::IsVisible() const
{
    // The root stays visible even when a filter hides all leaves. Any other branch needs a visible
    // leaf below it, so an empty one is hidden.
    if (m_IsRoot)
        return true;
    for (const Child& child : m_Children)
        if (child.second.IsVisible())
            return true;
    for (const Leaf& leaf : m_Leaves)
        if (leaf.second.IsVisible())
            return true;
    return false;
}

void Branch::Mark()
{
    // Just the leaves record the mark; IsMarked works out the branches from them.
    for (Child& child : m_Children)
        child.second.Mark();
    for (Leaf& leaf : m_Leaves)
        leaf.second.Mark();
}

void Branch::SetVisible(bool visible)
{
    // As with Mark, the flag lands on the leaves and a branch's visibility follows from them.
    for (Child& child : m_Children)
        child.second.SetVisible(visible);
    for (Leaf& leaf : m_Leaves)
        leaf.second.SetVisible(visible);
}

Branch* Branch::FindChild(const std::string& name)
{
    for (Child& child : m_Children)
        if (child.first == name)
            return &child.second;
    return nullptr;
}

TuningControl::CLeaf* Branch::FindOwnLeaf(const std::string& name)
{
    // Leaves and sub-branches are separate lists, so a leaf and a branch of the same name can
    // exist side by side.
    for (Leaf& leaf : m_Leaves)
        if (leaf.first == name)
            return &leaf.second;
    return nullptr;
}

Branch* Branch::FindBranch(const std::vector<std::string>& path)
{
    // An empty path gives this branch itself; the walk ends at the first name that is missing.
    Branch* branch = this;
    for (size_t i = 0; branch && i < path.size(); ++i)
        branch = branch->FindChild(path[i]);
    return branch;
}

TuningControl::CLeaf* Branch::FindLeaf(const std::vector<std::string>& path)
{
    // The code below takes the last component off the path, which an empty path doesn't have.
    if (path.empty())
        return nullptr;
    // For a, b, c this finds branch b inside a, then leaf c in it.
    Branch* branch = FindBranch(std::vector<std::string>(path.begin(), path.end() - 1));
    return branch ? branch->FindOwnLeaf(path.back()) : nullptr;
}

TuningControl::CLeaf* Branch::SetLeaf(const std::vector<std::string>& path, const CLeafParams& params,
                                      const std::vector<float>& values)
{
    Branch* branch = this;
    // Makes the missing branches on the way. The last component is the leaf's name, so the path
    // must have at least one.
    for (size_t i = 0; i + 1 < path.size(); ++i)
    {
        Branch* next = branch->FindChild(path[i]);
        if (!next)
        {
            // The node is built inside the list from its name and no arguments, so it is neither
            // copied nor moved. Values point back to their leaf's parameters, and a relocated leaf
            // would break that.
            branch->m_Children.emplace_back(std::piecewise_construct, std::forward_as_tuple(path[i]),
                                            std::forward_as_tuple());
            next = &branch->m_Children.back().second;
        }
        branch = next;
    }
    CLeaf* leaf = branch->FindOwnLeaf(path.back());
    if (!leaf)
    {
        branch->m_Leaves.emplace_back(std::piecewise_construct, std::forward_as_tuple(path.back()),
                                      std::forward_as_tuple());
        leaf = &branch->m_Leaves.back().second;
    }
    // A leaf that already exists is overwritten too: its reference and current values both become
    // the given ones, so unsaved edits are gone.
    leaf->ApplyParams(params, values);
    return leaf;
}

bool Branch::HasChangedValues() const
{
    for (const Child& child : m_Children)
        if (child.second.HasChangedValues())
            return true;
    // The filter's verdict does not count: edits hidden by a filter are still edits to save.
    for (const Leaf& leaf : m_Leaves)
        for (size_t i = 0; i < leaf.second.ValueCount(); ++i)
        {
            const CValue& value = leaf.second.Value(i);
            // The tolerance is absolute, about 1.2e-7, so a smaller difference does not count as
            // an edit.
            if (std::fabs(value.current - value.reference) > FLT_EPSILON)
                return true;
        }
    return false;
}

// ---- Paths ----

const std::vector<std::string>& TuningControl::CPathResolver::Split(const std::string& path)
{
    // The result is a member reused by each call, so the reference shows new content after the
    // next Split. There is always at least one component: "a" gives one, and "a..b" gives three
    // with an empty one in the middle.
    m_Components.clear();
    size_t from = 0;
    for (size_t dot = path.find('.'); dot != std::string::npos; dot = path.find('.', from))
    {
        m_Components.push_back(path.substr(from, dot - from));
        from = dot + 1;
    }
    m_Components.push_back(path.substr(from));
    return m_Components;
}

std::string TuningControl::CPathResolver::Join(const std::string& path, const std::string& name)
{
    // A top-level name gets no leading dot, which Split would read as an empty first component.
    return path.empty() ? name : path + "." + name;
}

// ---- The control ----

TuningControl::TuningControl()
    : m_Loader(new CStructLoader(&m_Root)), m_Resolver(new CPathResolver(&m_Root)),
      m_Filter(new CVisibleFilter(&m_Root))
{
    // The helpers made above hold the root's address, so the root has to stay where it is for as
    // long as they live.
    m_Root.m_IsRoot = true;
}

TuningControl::~TuningControl() = default;

TuningControl::CLeaf* TuningControl::FindOrMake(const std::string& path, float value, bool announce)
{
    const std::vector<std::string>& components = m_Resolver->Split(path);
    // An existing leaf is returned as it stands; the value passed in matters just for a new one.
    if (CLeaf* leaf = m_Root.FindLeaf(components))
        return leaf;
    if (announce)
        CLog::Print(&g_MainLog, "Error: tuning value \"%s\" is not in the control file; made with %g\n", path.c_str(),
                    static_cast<double>(value));
    // The current value is set directly afterwards, so a default of 2.5 leaves reference 0 and
    // current 2.5, and HasChangedValues reports it as an edit to save.
    CLeaf* leaf = m_Root.SetLeaf(components, CLeafParams(), {0.0f});
    // A default is no loaded value: the reference stays 0.
    leaf->Value(0).current = value;
    return leaf;
}

TuningControl::CLeaf* TuningControl::GetLeaf(const std::string& path)
{
    return FindOrMake(path, 0, true);
}

bool TuningControl::Exists(const std::string& path)
{
    return m_Resolver->Find(path) != nullptr;
}

float* TuningControl::GetValuePointer(const std::string& path, float defaultValue)
{
    // The address survives a reload, since ApplyParams reuses existing values in place. Writing
    // through it skips SetValue's bounds and notifies nobody.
    CLeaf* leaf = FindOrMake(path, defaultValue, true);
    leaf->Use();
    return &leaf->Value(0).current;
}

float* TuningControl::DeclareValue(const std::string& path, float defaultValue)
{
    // Same as GetValuePointer but without the log line, for values that are expected to be missing
    // from the control file.
    CLeaf* leaf = FindOrMake(path, defaultValue, false);
    leaf->Use();
    return &leaf->Value(0).current;
}

float TuningControl::UsedValue(const std::string& path)
{
    // Reading counts as use and clears the leaf's mark. A missing path is logged and made with 0.
    CLeaf* leaf = GetLeaf(path);
    leaf->Use();
    return leaf->Value(0).current;
}

// ---- Bindings ----

void TuningControl::Bind(const std::string& path, Callback1 callback, const void* owner)
{
    // A path can hold several bindings. The callback also runs at once, so its owner starts with
    // the current value and need not wait for a change.
    m_Bindings1.emplace(path, CBinding{callback, owner});
    callback(UsedValue(path));
}

template <size_t N, class Callback>
void TuningControl::BindMulti(std::multimap<std::string, CMultiBinding<N, Callback>>& table,
                              const std::array<std::string, N>& paths, const Callback& callback, const void* owner)
{
    // A copy is stored under each path, so a change to any of them finds it. A path given twice is
    // entered twice.
    const CMultiBinding<N, Callback> binding{callback, paths, owner};
    for (const std::string& path : paths)
        table.emplace(path, binding);
    // Backwards, so that of several new leaves the last path's comes first in the panel.
    for (size_t i = N; i-- > 0;)
        GetLeaf(paths[i])->Use();
    // One call for the whole set, after all its leaves exist.
    Call(binding);
}

template <size_t N, class Callback> void TuningControl::Call(const CMultiBinding<N, Callback>& binding)
{
    std::array<float, N> values;
    // Values are read afresh in the order the paths were given, which is the order of the
    // callback's arguments.
    for (size_t i = 0; i < N; ++i)
        values[i] = UsedValue(binding.paths[i]);
    std::apply(binding.callback, values);
}

void TuningControl::Bind2(const std::string& path1, const std::string& path2, Callback2 callback,
                          const void* owner)
{
    BindMulti<2>(m_Bindings2, {path1, path2}, callback, owner);
}

void TuningControl::Bind3(const std::string& path1, const std::string& path2, const std::string& path3,
                          Callback3 callback, const void* owner)
{
    BindMulti<3>(m_Bindings3, {path1, path2, path3}, callback, owner);
}

void TuningControl::Bind4(const std::string& path1, const std::string& path2, const std::string& path3,
                          const std::string& path4, Callback4 callback, const void* owner)
{
    BindMulti<4>(m_Bindings4, {path1, path2, path3, path4}, callback, owner);
}

namespace
{
template <class Table> void EraseOwned(Table& table, const void* owner)
{
    // Erasing invalidates the iterator, so the loop goes on from the one that erase returns.
    for (auto it = table.begin(); it != table.end();)
        it = it->second.owner == owner ? table.erase(it) : std::next(it);
}
} // namespace

void TuningControl::Unbind(const void* owner)
{
    // A null owner means a binding without one; Unbind leaves those in place.
    if (!owner)
        return;
    EraseOwned(m_Bindings1, owner);
    EraseOwned(m_Bindings2, owner);
    EraseOwned(m_Bindings3, owner);
    EraseOwned(m_Bindings4, owner);
}

size_t TuningControl::CountBindings(const std::string& path) const
{
    // Counts table entries for exactly this path: a Bind2 with the same path twice adds two.
    return m_Bindings1.count(path) + m_Bindings2.count(path) + m_Bindings3.count(path) + m_Bindings4.count(path);
}

// ---- Notification ----

template <class Table> void TuningControl::CallMultiUnder(Table& table, const std::string& path)
{
    // Matches the exact path, not the paths below it. The table is walked live, so a callback must
    // not unbind the entry being called.
    const auto range = table.equal_range(path);
    for (auto it = range.first; it != range.second; ++it)
        Call(it->second);
}

template <class Table> void TuningControl::CallAll(Table& table)
{
    // Goes by entries, and a binding has one for each of its paths: a three-path binding is called
    // three times here.
    for (const auto& entry : table)
        Call(entry.second);
}

void TuningControl::CallBindingsUnder(const std::string& path, float value)
{
    // Single-path callbacks get the value passed in, while the multi-path ones read theirs from
    // the tree. The tree must therefore hold the new value before this is called.
    const auto range = m_Bindings1.equal_range(path);
    for (auto it = range.first; it != range.second; ++it)
        it->second.callback(value);
    CallMultiUnder(m_Bindings2, path);
    CallMultiUnder(m_Bindings3, path);
    CallMultiUnder(m_Bindings4, path);
}

void TuningControl::NotifyValue(const std::string& path, float value)
{
    // The handler is optional and hears of the change before the bindings do. Its pointer is to
    // this call's own copy, good just until the call returns.
    if (m_ChangeHandler)
        m_ChangeHandler->OnChange(path, &value);
    CallBindingsUnder(path, value);
}

void TuningControl::Notify(const std::string& path)
{
    // Sends the value the tree holds now and leaves the change handler out, unlike NotifyValue.
    CallBindingsUnder(path, UsedValue(path));
}

void TuningControl::NotifyAll()
{
    for (const auto& entry : m_Bindings1)
        entry.second.callback(UsedValue(entry.first));
    CallAll(m_Bindings2);
    CallAll(m_Bindings3);
    CallAll(m_Bindings4);
}

// ---- Aliases ----

namespace
{
// The replacement formatted against a match, sed style: "&" the whole match, "\N" sub-match N,
// a backslash before anything else that character.
std::string FormatSed(const std::string& replacement, const std::vector<std::string>& match)
{
    std::string out;
    for (size_t i = 0; i < replacement.size(); ++i)
    {
        const char c = replacement[i];
        // With the match "skin7" and sub-match "7", the replacement "mat.\1.&" gives
        // "mat.7.skin7". The match must hold at least the whole text at index 0. A lone backslash
        // at the end is dropped.
        if (c == '&')
            out += match[0];
        else if (c != '\\')
            out += c;
        else if (++i == replacement.size())
            break;
        else if (replacement[i] >= '0' && replacement[i] <= '9')
        {
            // One digit is read: "\12" is sub-match 1 followed by the character 2. A number beyond
            // the sub-matches adds nothing.
            const size_t group = static_cast<size_t>(replacement[i] - '0');
            if (group < match.size())
                out += match[group];
        }
        else
            out += replacement[i];
    }
    return out;
}
} // namespace

std::string TuningControl::ResolveAlias(const std::string& name) const
{
    std::vector<std::string> match;
    // Rules are tried in the order they were added and the first that matches the whole name
    // decides. An empty result means there is no alias.
    for (const AliasRule& rule : m_Aliases)
        if (rule.expression.FullMatch(name, &match))
            return FormatSed(rule.replacement, match);
    return std::string();
}

void TuningControl::AddAlias(const std::string& expression, const std::string& replacement)
{
    CPattern rule(expression);
    if (!rule.IsValid())
    {
        // A rule that does not compile is dropped here, before any binding is touched.
        CLog::Print(&g_MainLog, "Error: alias expression \"%s\" does not compile: %s\n", expression.c_str(),
                    rule.GetError().c_str());
        return;
    }
    m_Aliases.push_back({std::move(rule), replacement});

    // The moves are collected first and made afterwards: changing the table while walking it could
    // invalidate the iterator or visit a binding again under its new path.
    std::vector<std::pair<std::string, std::string>> moves;
    std::set<std::string> targets;
    // upper_bound jumps to the next different path, so a path with several bindings is resolved
    // once.
    for (auto it = m_Bindings1.begin(); it != m_Bindings1.end(); it = m_Bindings1.upper_bound(it->first))
    {
        std::string target = ResolveAlias(it->first);
        if (target.empty())
            continue;
        // A set, so that several paths leading to one target notify it once. The copy is taken
        // before the string is moved away on the next step.
        targets.insert(target);
        moves.emplace_back(it->first, std::move(target));
    }
    for (const auto& move : moves)
    {
        // The bindings are copied out before the old path is erased, then entered under the new
        // one. Just the single-path table is moved; the multi-path bindings keep their paths.
        const auto range = m_Bindings1.equal_range(move.first);
        std::vector<CBinding> bindings;
        for (auto it = range.first; it != range.second; ++it)
            bindings.push_back(it->second);
        m_Bindings1.erase(move.first);
        for (CBinding& binding : bindings)
            m_Bindings1.emplace(move.second, std::move(binding));
        // The old leaf is marked as no longer used by these bindings; a later Use clears that
        // again. Marking comes before the targets are declared, so a path that is also a target
        // ends up unmarked.
        GetLeaf(move.first)->Mark();
    }
    // The targets are named after materials: made without the line.
    for (const std::string& target : targets)
    {
        // Has to precede Notify, which would otherwise make the missing leaf itself and log it as
        // an error. Notify then hands the target's value to the callbacks that were moved there.
        DeclareValue(target, 0);
        Notify(target);
    }
}
