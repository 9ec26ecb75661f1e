/*
 * Holds the passes of an effect technique together with the named variables that feed them.
 * Variables are handed out as shared pointers, so a pass bound to one reads the value last set
 * when ApplyPass runs. Adding, clearing or copying variables takes a new stamp, by which a holder
 * of looked-up pointers can tell that the set has changed.
 */
#include "Effects/Technique.h"

#include "Utils/Log.h"
#include "Utils/TuningControl.h"

// One counter serves all techniques, so an equal stamp can't come from another object or from
// earlier contents. The first stamp is 1.
uint64_t Technique::NewVariablesStamp()
{
    static uint64_t lastStamp = 0;
    return ++lastStamp;
}

Technique::Technique(const Technique& other)
{
    Assign(other);
}

Technique& Technique::operator=(const Technique& other)
{
    Assign(other);
    return *this;
}

void Technique::Assign(const Technique& other)
{
    // Without this return, clearing m_Variables below would empty the very table the loop reads.
    if (&other == this)
        return;
    m_Passes = other.m_Passes;
    m_StreamUsage = other.m_StreamUsage;
    m_Name = other.m_Name;
    m_EffectName = other.m_EffectName;
    m_VariableUsage = other.m_VariableUsage;
    m_MissingVariables = CLogOnce(); // a copy reports its own misses
    // Variables of its own, with the values they have now; the copied passes are re-pointed.
    m_Variables.clear();
    m_VariablesStamp = NewVariablesStamp();
    for (const auto& [name, entry] : other.m_Variables)
    {
        auto variable = std::make_shared<EffectVariable>();
        variable->Assign(*entry.variable);
        m_Variables.emplace(name, VariableEntry{variable, entry.params});
    }
    // Needs the complete table: a name not found there would leave the pass with the source's
    // variable.
    for (Pass& pass : m_Passes)
        pass.RebindVariables(m_Variables);
}

void Technique::Clear()
{
    // The effect name is kept, and variables created afterwards still get it.
    m_Name.clear();
    m_Passes.clear();
    m_StreamUsage = 0;
    m_Variables.clear();
    m_VariablesStamp = NewVariablesStamp();
    m_VariableUsage.clear();
}

void Technique::SetEffectName(const std::string& effectName)
{
    m_EffectName = effectName;
    for (auto& [name, entry] : m_Variables)
        entry.variable->SetEffectName(effectName);
}

void Technique::RegisterVariable(const std::string& name, int32_t pass, const TuningParamNames& params)
{
    // The params count only for a new variable; a later call with the same name just adds its
    // pass.
    if (!m_Variables.count(name))
    {
        m_Variables.emplace(name,
                            VariableEntry{std::make_shared<EffectVariable>(name, m_EffectName), params});
        m_VariablesStamp = NewVariablesStamp();
    }
    m_VariableUsage[name].insert(pass);
}

// Doesn't return null, but records no usage either, so IsVariableUsed doesn't change.
EffectVariablePtr Technique::GetVariable(const std::string& name)
{
    auto found = m_Variables.find(name);
    if (found == m_Variables.end())
    {
        found =
            m_Variables.emplace(name, VariableEntry{std::make_shared<EffectVariable>(name, m_EffectName), {}})
                .first;
        m_VariablesStamp = NewVariablesStamp();
    }
    return found->second.variable;
}

bool Technique::IsVariableUsed(const std::string& name) const
{
    const auto found = m_VariableUsage.find(name);
    return found != m_VariableUsage.end() && !found->second.empty();
}

// Creates nothing, unlike GetVariable. The caller gets a plain pointer that doesn't keep the
// variable alive.
EffectVariable* Technique::FindVariable(const std::string& name)
{
    const auto found = m_Variables.find(name);
    if (found != m_Variables.end())
        return found->second.variable.get();
    m_MissingVariables.Print(&g_MainLog, "Error: Can't find variable \"%s\" in effect \"%s\"\n", name.c_str(),
                             m_EffectName.c_str());
    return nullptr;
}

void Technique::SetVectorVariable(const std::string& name, float x, float y, float z, float w)
{
    if (EffectVariable* variable = FindVariable(name))
        variable->SetVector(x, y, z, w);
}

void Technique::SetVariableComponent(const std::string& name, int component, float value)
{
    // A used variable is already in the table, so GetVariable inserts nothing here. RegisterTuning
    // relies on that, as it calls this while looping over m_Variables.
    if (component < 0 || component > 3 || !IsVariableUsed(name))
        return;
    EffectVariable& variable = *GetVariable(name);
    D3DXVECTOR4 vector = variable.GetVector();
    // The other three components keep their values: (1, 2, 3, 4) with component 2 set to 9 becomes
    // (1, 2, 9, 4).
    static_cast<float*>(vector)[component] = value;
    variable.SetVector(vector.x, vector.y, vector.z, vector.w);
}

void Technique::ApplyPass(int32_t pass) const
{
    if (pass >= 0 && size_t(pass) < m_Passes.size())
        m_Passes[pass].Apply();
}

void Technique::RegisterTuning(TuningControl& tuning, const std::string& prefix)
{
    // An empty tuning name leaves its component as it is.
    for (const auto& [name, entry] : m_Variables)
        for (int component = 0; component < 4; ++component)
            if (!entry.params[component].empty())
                SetVariableComponent(name, component, *tuning.DeclareValue(prefix + entry.params[component], 0));
}
