// The parsers of the tuning tree: the control-file line grammar, the panel's typed values and
// its filter text. Kept together in one file: the grammar headers are slow to compile.
#include "Utils/Log.h"
#include "Utils/TuningControl.h"

#include <boost/spirit/include/classic_core.hpp>
#include <boost/spirit/include/classic_functor_parser.hpp>

#include <cctype>
#include <cmath>

namespace sp = boost::spirit::classic;

namespace
{
using Loader = TuningControl::CStructLoader;

// A number that a float holds: one beyond its range never enters the tree, as a value, a bound,
// a step or a constant ("1e39" would become infinity, which the writer cannot put back).
struct CFiniteFloat
{
    using result_t = double;

    template <typename ScannerT> std::ptrdiff_t operator()(const ScannerT& scan, result_t& result) const
    {
        const auto match = sp::real_p.parse(scan);
        if (!match || !std::isfinite(static_cast<float>(match.value())))
            return -1;
        result = match.value();
        return match.length();
    }
};
const sp::functor_parser<CFiniteFloat> finite_float_p = sp::functor_parser<CFiniteFloat>();

// One control-file line: a value line, an expansion line, a selection line or a comment.
// valueEnd receives where a matched value line stopped, to report text it did not take.
struct ControlLineGrammar : sp::grammar<ControlLineGrammar>
{
    ControlLineGrammar(Loader& loader, const char*& valueEnd) : loader(loader), valueEnd(valueEnd) {}

    Loader& loader;
    const char*& valueEnd;

    template <typename ScannerT> struct definition
    {
        explicit definition(const ControlLineGrammar& self)
        {
            using sp::ch_p;
            using sp::int_p;
            using sp::str_p;
            Loader& loader = self.loader;
            const char*& valueEnd = self.valueEnd;

            // Actions, named after the loader's operations they call.
            auto addPathComponent = [&loader](const char* first, const char* last)
            { loader.AddPathComponent(first, last); };
            auto clearPath = [&loader](char) { loader.ClearPath(); };
            auto mark = [&loader](char) { loader.Mark(); };
            auto setArray = [&loader](const char*, const char*) { loader.SetArray(); };
            auto addValue = [&loader](double x) { loader.AddValue(static_cast<float>(x)); };
            auto addInfinity = [&loader](const char*, const char*) { loader.AddValue(0); };
            auto setStep = [&loader](double x) { loader.SetStep(static_cast<float>(x)); };
            auto setMin = [&loader](double x) { loader.SetMin(static_cast<float>(x)); };
            auto setMax = [&loader](double x) { loader.SetMax(static_cast<float>(x)); };
            auto setKind = [&loader](const char* first, const char* last)
            { loader.SetKind(std::string(first, last)); };
            auto setPrecision = [&loader](int precision) { loader.SetPrecision(precision); };
            auto setConstantName = [&loader](const char* first, const char* last)
            { loader.SetConstantName(std::string(first, last)); };
            auto addConstant = [&loader](double x) { loader.AddConstant(static_cast<float>(x)); };
            auto commit = [&loader, &valueEnd](const char*, const char* last)
            {
                valueEnd = last;
                loader.Commit();
            };
            auto beginElement = [&loader](const char*, const char*) { loader.BeginElement(); };
            auto applyElement = [&loader](const char*, const char*) { loader.ApplyElement(); };
            auto expand = [&loader](const char*, const char*) { loader.Expand(); };
            auto select = [&loader](const char*, const char*) { loader.Select(); };

            const auto letter = sp::range_p('a', 'z') | sp::range_p('A', 'Z');
            const auto digit = sp::range_p('0', '9');
            // Escapes of names with other characters: see CStructLoader::EncodeComponent.
            const auto escape = ch_p('$') >> sp::xdigit_p >> sp::xdigit_p;

            const auto nameChar = letter | digit | ch_p('_') | ch_p('-');
            // An empty name is a lone "$": followed by more of a name it is no escape ("$4").
            const auto emptyName = ch_p('$') >> ~sp::eps_p(nameChar | ch_p('$'));
            pathComponent = sp::lexeme_d[+(nameChar | escape) | emptyName][addPathComponent];
            path = pathComponent >> *(ch_p('.') >> pathComponent);
            name = sp::lexeme_d[(letter | ch_p('_')) >> *(letter | digit | ch_p('_'))];

            const auto number = finite_float_p;
            const auto begin = sp::eps_p[beginElement];
            values = (number[addValue] | str_p("inf")[addInfinity]) >> *(ch_p(';') >> number[addValue]);
            step = (begin >> number[setStep])[applyElement];
            range = (begin >> ch_p('<') >> !number[setMin] >> ch_p(',') >> !number[setMax] >> ch_p('>'))
                [applyElement];
            kindOrPrecision =
                (begin >> ch_p('(') >> (name[setKind] | int_p[setPrecision]) >> ch_p(')'))[applyElement];
            constant = (begin >> ch_p('{') >> name[setConstantName] >> ch_p('=') >> number[addConstant] >>
                        ch_p('}'))[applyElement];

            valueLine = !ch_p('#')[mark] >> path >> !str_p("[]")[setArray] >> values >> !step >> !range >>
                        !kindOrPrecision >> *constant;
            expansionLine = ch_p('%')[clearPath] >> path >> !str_p("[]")[setArray];
            selectionLine = ch_p('(')[clearPath] >> path >> ch_p(')');
            commentLine = ch_p('\\') | ch_p('/') | ch_p(';');

            line = valueLine[commit] | expansionLine[expand] | selectionLine[select] | commentLine;
        }

        const sp::rule<ScannerT>& start() const { return line; }

        sp::rule<ScannerT> pathComponent, path, name, values, step, range, kindOrPrecision, constant;
        sp::rule<ScannerT> valueLine, expansionLine, selectionLine, commentLine, line;
    };
};

// Column from 1 of a position in a line; a tab moves to the next stop of width 4.
unsigned ColumnOf(const char* lineStart, const char* position)
{
    unsigned column = 1;
    for (const char* c = lineStart; c != position; ++c)
        column = *c == '\t' ? (column - 1) / 4 * 4 + 5 : column + 1;
    return column;
}

bool OnlySpaceFrom(const char* first, const char* last)
{
    for (const char* c = first; c != last; ++c)
        if (!std::isspace(static_cast<unsigned char>(*c)))
            return false;
    return true;
}
} // namespace

bool Loader::ParseLine(const std::string& line)
{
    if (line.empty() || line[0] == '\n' || line[0] == '\r')
        return true;
    ResetLine();
    const char* first = line.data();
    const char* last = first + line.size();
    const char* valueEnd = nullptr;
    const ControlLineGrammar grammar(*this, valueEnd);
    if (!sp::parse(first, last, grammar, sp::space_p).hit)
        return false;
    if (valueEnd && !OnlySpaceFrom(valueEnd, last))
        CLog::Print(&g_MainLog, "%s : %s [Line: %u; Column: %u]\n", "Get",
                    "Error: Expected command or object tag", 1u, ColumnOf(first, valueEnd));
    return true;
}

bool TuningControl::CValue::CommitText()
{
    if (typedText.empty())
        return false;
    // A number beyond the float range would be written as a text no control file reads.
    float typed = 0;
    const sp::rule<sp::phrase_scanner_t> ValueCandidate =
        sp::real_p[([&typed](double x) { typed = static_cast<float>(x); })];
    const bool found = sp::parse(typedText.c_str(), ValueCandidate, sp::space_p).hit && std::isfinite(typed);
    if (found)
        SetValue(typed);
    typedText.clear();
    showConstantName = false;
    return found;
}

bool TuningControl::CVisibleFilter::Parse()
{
    const sp::rule<sp::phrase_scanner_t> word = sp::lexeme_d[+(sp::alnum_p | sp::ch_p('_'))];
    const sp::rule<sp::phrase_scanner_t> Filter =
        *(!word[([this](const char* first, const char* last) { m_Words.emplace_back(first, last); })] >>
          sp::ch_p('.'));
    return sp::parse(m_Text.c_str(), Filter, sp::space_p).full;
}
