// Pointers to named variables of a technique, for a writer that sets the same variables at every
// frame: they are looked up once, and again only when the writer's technique or that technique's
// table of variables has changed (the table's stamp). A name the technique lacks gives null and
// is logged once per technique, as FindVariable logs it; an optional set gives only nulls, and
// logs nothing, when the technique lacks its first name. Main thread only.
#pragma once

#include "Effects/Technique.h"

#include <array>
#include <cstddef>
#include <cstdint>

template <size_t N> class CTechniqueVariables
{
public:
    using Names = const char* const (&)[N];
    using Variables = std::array<EffectVariable*, N>;

    // The variables of the names, in their order.
    const Variables& Of(Technique& technique, Names names) { return Kept(technique, names, false); }
    const Variables& OfOptionalSet(Technique& technique, Names names) { return Kept(technique, names, true); }

private:
    const Variables& Kept(Technique& technique, Names names, bool optional)
    {
        if (&technique != m_Technique || technique.GetVariablesStamp() != m_Stamp)
        {
            m_Technique = &technique;
            m_Stamp = technique.GetVariablesStamp();
            const bool present = !optional || technique.GetVariables().count(names[0]) != 0;
            for (size_t i = 0; i < N; ++i)
                m_Variables[i] = present ? technique.FindVariable(names[i]) : nullptr;
        }
        return m_Variables;
    }

    const Technique* m_Technique = nullptr;
    uint64_t m_Stamp = 0;
    Variables m_Variables{};
};
