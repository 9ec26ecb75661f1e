// The tuning panel's drawing: every node queues its own lines on the owner's text canvas, the
// selected line at the style's position and the others above and below it; the background
// rectangles are drawn at once, so the owner's later text draw puts the text on top of them.
#include "Utils/TextCanvas.h"
#include "Utils/TuningControl.h"
#include "Utils/TuningDrawStyle.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

using Branch = TuningControl::CBranch;
using Leaf = TuningControl::CLeaf;
using Style = TuningControl::CDrawStyle;

namespace
{
// Queues a text at a pixel position in the style's scale; returns its width in pixels.
int QueueText(ITextCanvas& text, const Style& style, const std::string& string, int x, int y,
              const D3DXCOLOR& colour)
{
    return text.AddText(string, D3DXVECTOR2(static_cast<float>(x), static_cast<float>(y)), colour,
                        style.FontScale);
}

// Line geometry and text output of one draw.
class CPanelPainter
{
public:
    // Keeps references to the canvas and the style, so a painter must not outlive the draw call
    // that made it. The line height is read once and is unscaled; the font scale is applied where
    // heights are computed.
    CPanelPainter(ITextCanvas& text, const Style& style, int selectedLine)
        : m_Text(text), m_Style(style), m_SelectedLine(selectedLine), m_LineHeight(text.GetLineHeight())
    {
    }

    bool InWindow(int line) const { return std::abs(line - m_SelectedLine) <= m_Style.ShowedParametersDispl; }
    // Depth 2 with a tab shift of 20 and a style x of 100 gives 140.
    int X(int depth) const { return static_cast<int>(depth * m_Style.TabShift + m_Style.Pos.x); }
    int Y(int line) const { return YAt(static_cast<float>(line - m_SelectedLine)); }
    // The header, two line heights above the topmost line the window can show.
    int HeaderY() const { return YAt(static_cast<float>(-m_Style.ShowedParametersDispl - 2)); }

    int Text(const std::string& text, int x, int y, const D3DXCOLOR& colour) const
    {
        return QueueText(m_Text, m_Style, text, x, y, colour);
    }

    // The rectangle behind a line's text from x, `width` pixels wide, when backgrounds are on.
    void Background(int x, int y, int width) const
    {
        if (!m_Style.EnableBackground)
            return;
        // The margin widens the rectangle on both sides: x 100, width 50 and margin 4 span 96 to
        // 154. The width is already in scaled pixels, while the line height still has to be
        // scaled.
        const D3DXVECTOR2& margin = m_Style.BackgroundDispl;
        m_Text.DrawRect(static_cast<int32_t>(x - margin.x), static_cast<int32_t>(y - margin.y),
                        static_cast<int32_t>(x + width + margin.x),
                        static_cast<int32_t>(y + m_LineHeight * m_Style.FontScale + margin.y),
                        m_Style.BackgroundColor);
    }

    D3DXCOLOR ActiveColour(const D3DXCOLOR& colour, bool highlighted) const
    {
        if (!highlighted)
            return colour;
        // Each sum is capped at 1, so 0.8 plus 0.5 gives 1.0. Alpha is set to 1 whatever the base
        // colour has, so a highlighted text is opaque.
        const D3DXCOLOR& add = m_Style.ActiveAdd;
        return D3DXCOLOR(std::min(1.0f, colour.r + add.r), std::min(1.0f, colour.g + add.g),
                         std::min(1.0f, colour.b + add.b), 1.0f);
    }

    // The prefix and the name of a line, with its background; returns their width.
    int DrawTuningLine(int line, int depth, const std::string& name, const char* prefix,
                       const D3DXCOLOR& colour) const
    {
        const int x = X(depth), y = Y(line);
        // The prefix's width is where the name starts. The sum is measured from X(depth), so a
        // caller can append more text at x + width.
        int width = Text(prefix, x, y, colour);
        width += Text(name, x + width, y, colour);
        Background(x, y, width);
        return width;
    }

private:
    int YAt(float lines) const
    {
        // Negative counts go up the screen: line height 16, scale 1.5 and two lines above a style
        // y of 200 give 152. The fraction is cut off, not rounded.
        return static_cast<int>(m_LineHeight * lines * m_Style.FontScale + m_Style.Pos.y);
    }

    ITextCanvas& m_Text;
    const Style& m_Style;
    int m_SelectedLine;
    float m_LineHeight;
};
} // namespace

void TuningControl::Draw(ITextCanvas& text, const CDrawStyle& style) const
{
    const CPanelPainter painter(text, style, m_SelectedLine);
    // The header's place depends on the style and not on the selection, so it stays still while
    // the lines scroll under it.
    const int x = static_cast<int>(style.Pos.x), y = painter.HeaderY();
    int width = painter.Text(m_SelectedPath, x, y, style.Path);
    const std::string& filter = m_Filter->Text();
    // An active filter follows the path in parentheses, in its own colour. Each piece adds to the
    // width, so one rectangle covers the whole header.
    if (!filter.empty())
    {
        width += painter.Text(" (", x + width, y, style.Filter);
        width += painter.Text(filter, x + width, y, style.Filter);
        width += painter.Text(")", x + width, y, style.Filter);
    }
    painter.Background(x, y, width);
}

void Branch::Draw(ITextCanvas& text, const CDrawStyle& style, int line, int depth, const std::string& name,
                  int selectedLine, bool showDetails)
{
    // A branch is hidden when no leaf below it is visible, so nothing further down could need
    // drawing either.
    if (!IsVisible())
        return;
    const CPanelPainter painter(text, style, selectedLine);
    // Taken once because IsExpanded may search the whole subtree for a revealed branch.
    const bool expanded = IsExpanded();
    // Being outside the window skips this line alone; lines further down may still fall inside it,
    // so the walk goes on.
    if (painter.InWindow(line))
        painter.DrawTuningLine(line, depth, name, expanded ? "- " : "+ ",
                               painter.ActiveColour(style.Branches, m_Selected));
    if (!expanded)
        return;
    int next = line + 1;
    const auto drawChild = [&](const std::string& childName, CNode& child)
    {
        child.Draw(text, style, next, depth + 1, childName, selectedLine, showDetails);
        next += child.CountVisibleLines();
    };
    // Sub-branches come before the branch's own leaves. Code that turns a line number into a node
    // has to use the same order.
    for (Child& child : m_Children)
        drawChild(child.first, child.second);
    for (Leaf& leaf : m_Leaves)
        drawChild(leaf.first, leaf.second);
}

void Leaf::Draw(ITextCanvas& text, const CDrawStyle& style, int line, int depth, const std::string& name,
                int selectedLine, bool showDetails)
{
    if (!IsVisible())
        return;
    const CPanelPainter painter(text, style, selectedLine);
    const int x = painter.X(depth);
    if (painter.InWindow(line))
    {
        const int y = painter.Y(line);
        // In an array -1 stands for the array's own line and 0 upwards for its elements; a single
        // value uses 0. Testing for 0 on an array would light up its heading along with element 0.
        const bool highlighted = m_Selected && m_SelectedValue == (m_Params.array ? -1 : 0);
        const D3DXCOLOR leafColour = painter.ActiveColour(style.Leaves, highlighted);
        int width = 0;
        if (m_Params.array)
            width = painter.DrawTuningLine(line, depth, name, m_Expanded ? "- " : "+ ", leafColour);
        else
        {
            width = painter.DrawTuningLine(line, depth, name, "", leafColour);
            width += painter.Text(" = ", x + width, y, leafColour);
            width += painter.Text(Value(0).GetText(), x + width, y,
                                  painter.ActiveColour(style.Values, highlighted));
        }
        width += painter.Text(" ", x + width, y, style.Leaves);
        // Step and range appear on the highlighted line alone. With an array element selected, the
        // array's own line falls back to the short form.
        width += DrawDetails(text, style, x + width, y, painter.ActiveColour(style.Details, highlighted),
                             showDetails && highlighted);
        // DrawTuningLine's rectangle reaches to the end of the name; this one also takes in the
        // value and the details.
        painter.Background(x, y, width);
    }
    if (!m_Params.array || !m_Expanded)
        return;
    const int valueX = x + style.TabShift;
    for (size_t i = 0; i < ValueCount(); ++i)
    {
        const int valueLine = line + 1 + static_cast<int>(i);
        // Skips on rather than stopping, since the window may begin at a later element.
        if (!painter.InWindow(valueLine))
            continue;
        const int y = painter.Y(valueLine);
        const bool highlighted = m_Selected && m_SelectedValue == static_cast<int>(i);
        int width = painter.Text("[" + std::to_string(i) + "] = ", valueX, y,
                                 painter.ActiveColour(style.Leaves, highlighted));
        width += painter.Text(Value(i).GetText(), valueX + width, y,
                              painter.ActiveColour(style.Values, highlighted));
        painter.Background(valueX, y, width);
    }
}

int Leaf::DrawDetails(ITextCanvas& text, const CDrawStyle& style, int x, int y, const D3DXCOLOR& colour,
                      bool showStepAndRange) const
{
    // A boolean has no step or range to show; a width of 0 leaves the caller's sum as it was.
    if (m_Params.kind == kBoolean)
        return 0;
    std::string details = "(";
    if (!showStepAndRange)
        details += "..";
    else
    {
        // The step is stored as a power of ten: exponent -2 means 0.01.
        details += m_Params.FormatNumber(std::pow(10.0f, static_cast<float>(m_Params.stepExponent)));
        // With no bounds the brackets are left out. With one bound the open side shows as "..", so
        // step 0.1 and a lower bound of 2 read like "(0.1 [2 - ..])", with the digits as
        // FormatNumber writes them.
        if (m_Params.hasLowerBound || m_Params.hasUpperBound)
        {
            details += " [";
            details += m_Params.hasLowerBound ? m_Params.FormatNumber(m_Params.lowerBound) : "..";
            details += " - ";
            details += m_Params.hasUpperBound ? m_Params.FormatNumber(m_Params.upperBound) : "..";
            details += "]";
        }
    }
    details += ")";
    return QueueText(text, style, details, x, y, colour);
}
