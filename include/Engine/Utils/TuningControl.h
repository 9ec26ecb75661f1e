// The tuning tree: named tunable values with dotted paths ("Group.Sub.Value"), the control-file
// reader and writer, and the on-screen panel's selection, filter, keys and drawing. Branches, leaves and
// values are never moved or freed before the TuningControl dies, so pointers to them (and the
// value addresses of GetValuePointer) stay valid for its whole life.
// Threading: main thread only, nothing is locked. Callbacks must not be empty, and must not
// destroy the TuningControl that calls them.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Utils/Pattern.h"

class ITextCanvas;
struct D3DXCOLOR;
struct HINSTANCE__; // HMODULE

// A copy of a name with every blank and every dot replaced by "_": a scene name made fit to be
// one component of a tuning path.
std::string SanitizeTuningName(const std::string& name);

template <class T> class CTunable;

class TuningControl
{
public:
    class CNode;
    class CBranch;
    class CLeaf;

    struct NamedConstant
    {
        std::string name;
        float value;
    };

    enum Kind : int
    {
        kFloat = 0,
        kInteger = 1,
        kBoolean = 2,
    };

    // How one parameter is stepped, bounded and shown; also the record the line loader fills.
    struct CLeafParams
    {
        int stepExponent = 0; // the panel's step is 10 to this power
        int precision = -5;   // named constants match within half of 10 to this power
        float upperBound = 0;
        bool hasUpperBound = false;
        float lowerBound = 0;
        bool hasLowerBound = false;
        std::vector<NamedConstant> constants; // in file order
        int kind = kFloat;
        bool array = false;  // a list of values, one panel line each
        bool marked = false; // unused by the program: hidden in the panel, written with "#"

        void Reset() { *this = CLeafParams(); }
        // A number as the values of this kind are shown: "%i" of the truncated value for
        // integers, else "%.10f".
        std::string FormatNumber(float value) const;
        // Integers step by whole numbers at least; booleans have neither step nor precision.
        void FitExponentsToKind();
    };

    class CValue
    {
    public:
        explicit CValue(const CLeafParams* params, float value = 0);

        // Stores x within the bounds (the upper one wins when they cross); booleans become 0 or 1.
        void SetValue(float x);
        // Index of the first named constant close to the current value, -1 when none is.
        int FindConstant() const;
        // What the panel shows: typed text, constant name or the number in the leaf's kind.
        std::string GetText() const;
        // Takes the number at the start of the typed text, if any and if a float holds it; the
        // text is dropped either way.
        bool CommitText();

        float reference;           // as loaded or created; only the change check reads it
        float current;             // the live value
        bool bound = false;        // some code reads or binds it
        const CLeafParams* params; // the owning leaf's, never null
        bool showConstantName = false;
        std::string typedText; // typed on the panel, not yet committed
    };

    // Where a panel line falls: the node, the value line within it (-1 for a branch's or an
    // array's own line) and the node's dotted path.
    struct CLineLocation
    {
        CNode* node = nullptr;
        int valueIndex = 0;
        std::string path;
    };

    // How the panel is drawn: Utils/TuningDrawStyle.h, with the drawing.
    struct CDrawStyle;

    class CNode
    {
    public:
        virtual ~CNode() = default;

        virtual bool IsLeaf() const = 0;
        virtual void SetExpanded(bool expanded) { m_Expanded = expanded; }
        virtual bool IsExpanded() const { return m_Expanded; }
        virtual int CountVisibleLines() const = 0;
        virtual CLineLocation LocateLine(int line, const std::string& path) = 0;
        // Writes the node's control-file lines; path is the node's dotted path in file form.
        virtual void SaveValues(FILE* file, const std::string& path) const = 0;
        virtual void SaveExpanded(FILE* file, const std::string& path) const = 0;
        virtual bool IsMarked() const = 0;
        virtual bool IsVisible() const = 0;
        virtual void Mark() = 0;
        virtual void SetVisible(bool visible) = 0;
        // Queues the node's lines from `line` on (those within the window around the selected
        // line) and its children's; background rectangles are drawn at once, below the text.
        virtual void Draw(ITextCanvas& text, const CDrawStyle& style, int line, int depth,
                          const std::string& name, int selectedLine, bool showDetails) = 0;

        bool m_Expanded = false;
        bool m_Selected = false; // only the node under the panel's cursor
    };

    class CLeaf : public CNode
    {
    public:
        CLeaf() = default;
        CLeaf(const CLeaf&) = delete;
        CLeaf& operator=(const CLeaf&) = delete;

        bool IsLeaf() const override { return true; }
        int CountVisibleLines() const override;
        CLineLocation LocateLine(int line, const std::string& path) override;
        void SaveValues(FILE* file, const std::string& path) const override;
        void SaveExpanded(FILE* file, const std::string& path) const override;
        bool IsMarked() const override { return m_Params.marked; }
        bool IsVisible() const override { return !m_Params.marked && m_Visible; }
        void Mark() override { m_Params.marked = true; }
        void SetVisible(bool visible) override { m_Visible = visible; }
        void Draw(ITextCanvas& text, const CDrawStyle& style, int line, int depth, const std::string& name,
                  int selectedLine, bool showDetails) override;
        // "(step [lower - upper])", or "(..)" without step and range; nothing for booleans.
        // Returns the width in pixels.
        int DrawDetails(ITextCanvas& text, const CDrawStyle& style, int x, int y, const D3DXCOLOR& colour,
                        bool showStepAndRange) const;

        // Takes a parameter block and replaces the values by the given ones.
        void ApplyParams(const CLeafParams& params, const std::vector<float>& values);
        // Steps the value by 10 to the step exponent, or to a neighbouring named constant.
        void StepValue(int index, int steps);
        // Clears the marked flag and marks the first value as read by code.
        void Use();

        size_t ValueCount() const { return m_Values.size(); }
        CValue& Value(size_t index) { return *m_Values[index]; }
        const CValue& Value(size_t index) const { return *m_Values[index]; }
        // A new value 0 before position index.
        void InsertValue(size_t index);
        // Takes the value out of the leaf; its storage stays for pointers still held.
        void RemoveValue(size_t index);

        CLeafParams& Params() { return m_Params; }
        const CLeafParams& Params() const { return m_Params; }

        bool m_Visible = true;   // the filter's verdict
        int m_SelectedValue = 0; // the value line under the cursor, -1 for an array's own line

    private:
        CValue& NewValue(float value);

        CLeafParams m_Params;
        std::deque<CValue> m_ValueStore; // grows at the end only: values never move
        std::vector<CValue*> m_Values;   // the leaf's values in order
    };

    class CBranch : public CNode
    {
    public:
        CBranch() = default;
        CBranch(const CBranch&) = delete;
        CBranch& operator=(const CBranch&) = delete;

        bool IsLeaf() const override { return false; }
        void SetExpanded(bool expanded) override;
        bool IsExpanded() const override;
        int CountVisibleLines() const override;
        CLineLocation LocateLine(int line, const std::string& path) override;
        void SaveValues(FILE* file, const std::string& path) const override;
        void SaveExpanded(FILE* file, const std::string& path) const override;
        bool IsMarked() const override;
        bool IsVisible() const override;
        void Mark() override;
        void SetVisible(bool visible) override;
        void Draw(ITextCanvas& text, const CDrawStyle& style, int line, int depth, const std::string& name,
                  int selectedLine, bool showDetails) override;

        // Creates what is missing on the path, then gives the leaf the parameters and values.
        CLeaf* SetLeaf(const std::vector<std::string>& path, const CLeafParams& params,
                       const std::vector<float>& values);
        CLeaf* FindLeaf(const std::vector<std::string>& path);
        CBranch* FindBranch(const std::vector<std::string>& path);
        // Any value below that differs from its reference, filtered out or not.
        bool HasChangedValues() const;

        // Panel line arithmetic, relative to this branch.
        int LineOfPath(const std::vector<std::string>& path, int valueIndex) const;
        void ExpandPath(const std::vector<std::string>& path);
        void SetExpandedAll(bool expanded);
        void ClearSelected();
        void ClearRevealed();
        void ApplyFilter(const std::vector<std::string>& words);

        using Child = std::pair<std::string, CBranch>;
        using Leaf = std::pair<std::string, CLeaf>;
        std::list<Child> m_Children; // creation order; elements never move
        std::list<Leaf> m_Leaves;    // creation order; elements never move
        bool m_IsRoot = false;
        bool m_Revealed = false; // contains a match of the panel's filter

    private:
        CBranch* FindChild(const std::string& name);
        CLeaf* FindOwnLeaf(const std::string& name);
        bool IsRevealedBelow() const;
    };

    // Splits dotted paths into the components the tree walks.
    class CPathResolver
    {
    public:
        explicit CPathResolver(CBranch* root) : m_Root(root) {}
        // The components of a dotted path, empty ones kept; valid until the next call.
        const std::vector<std::string>& Split(const std::string& path);
        CLeaf* Find(const std::string& path) { return m_Root->FindLeaf(Split(path)); }
        // path + "." + name, or the name alone below the root's empty path.
        static std::string Join(const std::string& path, const std::string& name);

    private:
        CBranch* m_Root;
        std::vector<std::string> m_Components;
    };

    // The panel's filter: dot-separated words, each to be found in a deeper branch name, the
    // last one in leaf names.
    class CVisibleFilter
    {
    public:
        explicit CVisibleFilter(CBranch* root) : m_Root(root) {}
        // Re-reads the text and shows what it matches; false when part of the text was not taken.
        bool Apply();
        std::string& Text() { return m_Text; }
        const std::vector<std::string>& Words() const { return m_Words; }

    private:
        bool Parse();
        void RebuildText();

        CBranch* m_Root;
        std::vector<std::string> m_Words;
        std::string m_Text;
    };

    // Reads control-file lines into the tree (the grammar and its actions).
    class CStructLoader
    {
    public:
        explicit CStructLoader(CBranch* root) : m_Root(root) {}
        // False when the line has none of the four forms; empty lines are accepted.
        bool ParseLine(const std::string& line);
        const std::vector<std::string>& Selection() const { return m_Selection; }

        // Path components in file form: any byte outside letters, digits, "_" and "-" is
        // written "$" and two hex digits, and an empty name as a lone "$", so every name the
        // tree can hold reads back as it was.
        static std::string EncodeComponent(const std::string& name);
        static std::string DecodeComponent(const char* first, const char* last);

        // Grammar actions.
        void Mark() { m_Line.marked = true; }
        void SetArray() { m_Line.array = true; }
        void AddPathComponent(const char* first, const char* last)
        {
            m_Path.push_back(DecodeComponent(first, last));
        }
        void ClearPath();
        void AddValue(float value);
        // A step, range, kind or constant is parsed into a copy of the line's parameters, which
        // replaces them only when the whole element parsed: an element cut short changes nothing.
        void BeginElement() { m_Element = m_Line; }
        void ApplyElement() { m_Line = m_Element; }
        void SetStep(float step);
        void SetMin(float value);
        void SetMax(float value);
        void SetKind(const std::string& word);
        void SetPrecision(int precision) { m_Element.precision = precision; }
        void SetConstantName(const std::string& name) { m_ConstantName = name; }
        void AddConstant(float value) { m_Element.constants.push_back({m_ConstantName, value}); }
        void Commit();
        void Expand();
        void Select() { m_Selection = m_Path; }

    private:
        void ResetLine();

        CBranch* m_Root;
        CLeafParams m_Line;
        CLeafParams m_Element; // the element being parsed
        std::vector<float> m_Values;
        std::vector<std::string> m_Path;
        std::string m_ConstantName;
        std::vector<std::string> m_Selection; // the last selection line; never cleared
    };

    class CChangeHandler
    {
    public:
        virtual void OnChange(const std::string& path, float* value) = 0;

    protected:
        ~CChangeHandler() = default; // not owned by the tree
    };

    using Callback1 = std::function<void(float)>;
    using Callback2 = std::function<void(float, float)>;
    using Callback3 = std::function<void(float, float, float)>;
    using Callback4 = std::function<void(float, float, float, float)>;

    TuningControl();
    TuningControl(const TuningControl&) = delete;
    TuningControl& operator=(const TuningControl&) = delete;
    virtual ~TuningControl();

    // Lookup and creation. The program's values come from the control file, so a lookup that has
    // to make its leaf logs that (once: the leaf is there from then on); the leaf is made all the
    // same. Bindings and notifications look their paths up the same way.
    CLeaf* GetLeaf(const std::string& path);
    bool Exists(const std::string& path);
    float* GetValuePointer(const std::string& path, float defaultValue);
    // As GetValuePointer, without the line, for the code that makes its values itself: the
    // registration of a light, a material, a camera or a firefly swarm of the scene (no control
    // file can list those of every scene) and the panel's own switches.
    float* DeclareValue(const std::string& path, float defaultValue);
    // A handle to the value as GetValuePointer finds it, for code that reads it again and again;
    // the leaf counts as used from the handle's first read on, as it would from a lookup there.
    template <class T = float> CTunable<T> GetTunable(const std::string& path, float defaultValue = 0);

    // Bindings: each callback runs once at once, then after every change of its values. A binding
    // made for an owner (the object its callback writes into) is dropped by Unbind (owner).
    void Bind(const std::string& path, Callback1 callback, const void* owner = nullptr);
    void Bind2(const std::string& path1, const std::string& path2, Callback2 callback,
               const void* owner = nullptr);
    void Bind3(const std::string& path1, const std::string& path2, const std::string& path3,
               Callback3 callback, const void* owner = nullptr);
    void Bind4(const std::string& path1, const std::string& path2, const std::string& path3,
               const std::string& path4, Callback4 callback, const void* owner = nullptr);
    // Drops every binding made for the owner (not null).
    void Unbind(const void* owner);
    // The bindings whose callbacks a change of the path runs.
    size_t CountBindings(const std::string& path) const;
    // Empty once the tree is gone: for owners of bindings that may outlive it.
    std::weak_ptr<TuningControl*> GetLifeToken() const { return m_Life; }

    // Notification.
    void NotifyValue(const std::string& path, float value);
    void Notify(const std::string& path);
    void NotifyAll();

    // Aliases: one-value bindings move from names matching an expression to its replacement. An
    // expression that does not compile is logged and adds no rule.
    void AddAlias(const std::string& expression, const std::string& replacement);
    std::string ResolveAlias(const std::string& name) const;

    // The control file: the one the module carries (null: the program), read line by line until
    // a line is refused (logged); false then or when there is none. Either way the loading is
    // finished.
    bool LoadControlFile(HINSTANCE__* module = nullptr);
    // The lines of a control-file text, as LoadControlFile reads them.
    bool LoadControlLines(const std::string& text);
    // After lines were fed to Loader() by hand: expands the root and restores the selection.
    void FinishLoading();
    // Writes the tree to the file, the previous file becoming the first of five backups; true
    // when the file holds the new values. The previous values are kept in every case: in the
    // file when it is not replaced (the new values then stay in "<file>.tmp" when that was
    // written), else in a backup. Every failure is logged.
    bool Save(const std::string& fileName);
    CStructLoader& Loader() { return *m_Loader; }

    // The panel.
    // The header line: the selected path and the filter text. The owner calls it first, then
    // Root().Draw with line 0, depth 0, the name " --------", SelectedLine() and ShowDetails().
    void Draw(ITextCanvas& text, const CDrawStyle& style) const;
    void OnKey(int key);
    void MoveSelection(int delta);
    void SelectPath(const std::vector<std::string>& path, int valueIndex);

    CBranch& Root() { return m_Root; }
    CVisibleFilter& Filter() { return *m_Filter; }
    void SetChangeHandler(CChangeHandler* handler) { m_ChangeHandler = handler; }

    CNode* SelectedNode() const { return m_SelectedNode; }
    int SelectedValueIndex() const { return m_SelectedValue; }
    const std::string& SelectedPath() const { return m_SelectedPath; }
    int SelectedLine() const { return m_SelectedLine; }
    bool ShowDetails() const { return m_ShowDetails; }

private:
    struct CBinding
    {
        Callback1 callback;
        const void* owner;
    };
    template <size_t N, class Callback> struct CMultiBinding
    {
        Callback callback;
        std::array<std::string, N> paths;
        const void* owner;
    };
    using Binding2 = CMultiBinding<2, Callback2>;
    using Binding3 = CMultiBinding<3, Callback3>;
    using Binding4 = CMultiBinding<4, Callback4>;

    struct AliasRule
    {
        CPattern expression;
        std::string replacement;
    };

    struct KeyAction;
    static const KeyAction kKeyTable[];

    // The leaf, made with the value (current only) when missing; `announce` logs the making.
    CLeaf* FindOrMake(const std::string& path, float value, bool announce);
    float UsedValue(const std::string& path);
    template <size_t N, class Callback>
    void BindMulti(std::multimap<std::string, CMultiBinding<N, Callback>>& table,
                   const std::array<std::string, N>& paths, const Callback& callback, const void* owner);
    template <size_t N, class Callback> void Call(const CMultiBinding<N, Callback>& binding);
    template <class Table> void CallMultiUnder(Table& table, const std::string& path);
    template <class Table> void CallAll(Table& table);
    // The one-value callbacks under the path with the value, then its multi-value records.
    void CallBindingsUnder(const std::string& path, float value);

    // Panel keys.
    CLeaf* SelectedLeaf() const;
    CValue* SelectedValueRecord() const;
    bool OnValueLine() const { return SelectedValueRecord() != nullptr; }
    bool OnLeaf() const { return SelectedLeaf() != nullptr; }
    bool OnExpandable() const;
    bool OnExpandedArray() const;
    bool Always() const { return true; }
    void NotifySelected();
    void TypeFilter(int key);
    void HideSelected();
    void ReselectPath();
    void KeyDown(int key);
    void KeyUp(int key);
    void KeyStepUp(int key);
    void KeyStepDown(int key);
    void KeyFinerStep(int key);
    void KeyCoarserStep(int key);
    void KeyType(int key);
    void KeyCommit(int key);
    void KeyToggleConstant(int key);
    void KeyToggleExpanded(int key);
    void KeyInsertValue(int key);
    void KeyBackspace(int key);
    void KeyClearFilter(int key);
    void KeyExpandAll(int key);
    void KeyCollapseAll(int key);
    void SetExpandedAllAndRestart(bool expanded);
    void KeyToggleDetails(int key);
    void KeyToggleDraw(int key);
    void KeyToggleBackground(int key);
    void ChangeStepExponent(int delta);
    float ToggleLeaf(const std::string& path);

    CBranch m_Root; // first, so that the helpers below may point at it
    std::unique_ptr<CStructLoader> m_Loader;
    std::unique_ptr<CPathResolver> m_Resolver;
    std::unique_ptr<CVisibleFilter> m_Filter;
    CChangeHandler* m_ChangeHandler = nullptr; // not owned

    // The panel's selection.
    CNode* m_SelectedNode = nullptr;
    int m_SelectedValue = 0;
    std::string m_SelectedPath; // dotted, empty for the root
    int m_SelectedLine = 0;
    bool m_ShowDetails = true;

    std::multimap<std::string, CBinding> m_Bindings1;
    std::multimap<std::string, Binding2> m_Bindings2;
    std::multimap<std::string, Binding3> m_Bindings3;
    std::multimap<std::string, Binding4> m_Bindings4;
    std::vector<AliasRule> m_Aliases; // in the order added
    std::shared_ptr<TuningControl*> m_Life = std::make_shared<TuningControl*>(this);
};

// A handle to one tuning value, found once where the code sets up and read where the value is
// used (every frame, on every change) without walking the tree by name: the value's leaf, which
// lives as long as its tree, and its dotted path, for bindings. A read uses the leaf, as every
// read of the program does: a leaf hidden on the panel shows again, and an array's read is its
// first value.
template <class T> class CTunable
{
public:
    CTunable() = default;
    CTunable(TuningControl::CLeaf* leaf, std::string path) : m_Leaf(leaf), m_Path(std::move(path)) {}

    // The value as a T: float as it is, int32_t truncated toward zero, bool above 0.5.
    T Get() const;
    const std::string& Path() const { return m_Path; }

private:
    float Read() const
    {
        m_Leaf->Use();
        return m_Leaf->Value(0).current;
    }

    TuningControl::CLeaf* m_Leaf = nullptr;
    std::string m_Path;
};

template <> inline float CTunable<float>::Get() const
{
    return Read();
}

template <> inline int32_t CTunable<int32_t>::Get() const
{
    return static_cast<int32_t>(Read());
}

template <> inline bool CTunable<bool>::Get() const
{
    return Read() > 0.5f;
}

template <class T> CTunable<T> TuningControl::GetTunable(const std::string& path, float defaultValue)
{
    return CTunable<T>(FindOrMake(path, defaultValue, true), path);
}
