// One compiled technique of an effect: its passes in file order, the table of its named
// variables (one per name, shared by all its passes) and which passes refer to each name.
// A copy gets variables of its own, with equal values, and its passes are re-pointed to them;
// local variables and the arrays and textures that variables point to stay shared. A name the
// table lacks is logged once for each technique, however often it is asked for.
// Main thread only.
#pragma once

#include "Effects/EffectVariable.h"
#include "Effects/Pass.h"
#include "Utils/Log.h"
#include "Utils/Prefetch.h"

#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

class Material;
class TuningControl;

class Technique
{
public:
    using VariableEntry = EffectVariableEntry;
    using VariableTable = EffectVariableTable;
    using VariableUsage = std::unordered_map<std::string, std::set<int32_t>>;

    Technique() = default;
    Technique(const Technique& other);
    Technique& operator=(const Technique& other);
    void Assign(const Technique& other);

    // Empties name, passes, variables and usage; the effect name stays.
    void Clear();
    // Also written into every variable of the table.
    void SetEffectName(const std::string& effectName);
    const std::string& GetEffectName() const { return m_EffectName; }
    void SetName(const std::string& name) { m_Name = name; }
    const std::string& GetName() const { return m_Name; }

    void AddPass(const Pass& pass)
    {
        m_Passes.push_back(pass);
        m_StreamUsage |= pass.GetStreamUsage();
    }
    size_t GetPassCount() const { return m_Passes.size(); }
    const Pass& GetPass(size_t index) const { return m_Passes[index]; }
    // Whether a pass reads the stream; every draw asks, so the passes' usage is gathered as they
    // are added (passes change only here, in Clear and in Assign).
    bool UsesStream(StreamUsage stream) const { return (m_StreamUsage >> stream) & 1; }

    // A "Variable:" reference of the pass: creates the variable on the first mention (later
    // mentions keep the first parameter names) and records the pass in the usage.
    void RegisterVariable(const std::string& name, int32_t pass, const TuningParamNames& params = {});
    // The variable of that name, created (without usage) when absent.
    EffectVariablePtr GetVariable(const std::string& name);
    bool IsVariableUsed(const std::string& name) const;
    // The variable of that name; null (logged) when the table lacks it.
    EffectVariable* FindVariable(const std::string& name);
    // Logs a name the table lacks.
    void SetVectorVariable(const std::string& name, float x, float y, float z, float w);
    // Writes one component (0 to 3) of a used variable's vector; others are ignored.
    void SetVariableComponent(const std::string& name, int component, float value);
    // Nothing for a number out of range.
    void ApplyPass(int32_t pass) const;
    // Asks the memory for the passes, then for their bindings, without waiting for them.
    void PrefetchPasses() const { PrefetchElements(m_Passes); }
    void PrefetchBindings() const
    {
        for (const Pass& pass : m_Passes)
            pass.PrefetchBindings();
    }

    // Binds prefix + each tuning parameter name to that component of the material's current
    // technique's variable; the binding follows every change of the value. Built with the
    // materials. The bindings belong to the owner (TuningControl::Unbind).
    void RegisterMaterialTuning(Material* material, TuningControl& tuning, const std::string& prefix,
                                const void* owner = nullptr);
    // Creates the tuning values (0) that are missing and writes their current values into the
    // variables once; later changes do not reach the variables.
    void RegisterTuning(TuningControl& tuning, const std::string& prefix);

    const VariableTable& GetVariables() const { return m_Variables; }
    const VariableUsage& GetVariableUsage() const { return m_VariableUsage; }
    // A number no other table of variables had, renewed whenever this one gains, loses or
    // replaces a variable: a user that keeps pointers to the variables asks again when it
    // changes (a technique made where a freed one lay has another).
    uint64_t GetVariablesStamp() const { return m_VariablesStamp; }

private:
    static uint64_t NewVariablesStamp();

    std::vector<Pass> m_Passes;
    uint8_t m_StreamUsage = 0; // the union of the passes' stream usage
    VariableTable m_Variables;
    uint64_t m_VariablesStamp = NewVariablesStamp();
    VariableUsage m_VariableUsage; // name -> numbers of the passes that refer to it
    std::string m_Name;
    std::string m_EffectName; // of the owning effect; for the variables' messages
    CLogOnce m_MissingVariables; // per-frame writers ask for the same missing name every frame
};
