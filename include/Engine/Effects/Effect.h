// One effect definition: its name, the texture maps a material must have for it (its
// condition) and its techniques in file order; for a meta effect also the Lua-bearing source
// from which every material compiles techniques of its own. Copies own their techniques'
// variables and share the Lua environment. Main thread only.
#pragma once

#include "Effects/LuaMetaText.h"
#include "Effects/Technique.h"

#include <functional>
#include <string>
#include <vector>

class TiXmlElement;

struct EffectCondition
{
    std::string mapName;
    std::string type; // empty without a Type attribute
};

class Effect
{
public:
    Effect() = default;
    Effect(const Effect& other) = default;
    Effect& operator=(const Effect& other) = default;
    void Assign(const Effect& other) { *this = other; }

    // True for a meta effect: then name and condition come from its one-line Name and
    // Condition elements, and techniques only from ParseExpandedText.
    bool SetSourceText(const char* text, size_t length);
    // Reads the meta text's expanded output into techniques (conditions read again).
    void ParseExpandedText();

    void AddCondition(const std::string& mapName, const std::string& type = std::string());
    void AddTechnique(const Technique& technique);
    void SetName(const std::string& name) { m_Name = name; }
    const std::string& GetName() const { return m_Name; }
    void SetFileName(const std::string& fileName) { m_FileName = fileName; }
    const std::string& GetFileName() const { return m_FileName; }

    std::vector<Technique>& GetTechniques() { return m_Techniques; }
    const std::vector<Technique>& GetTechniques() const { return m_Techniques; }
    const std::vector<EffectCondition>& GetConditions() const { return m_Conditions; }
    CLuaMetaText& GetMetaText() { return m_MetaText; }
    const CLuaMetaText& GetMetaText() const { return m_MetaText; }
    bool IsMeta() const { return m_IsMeta; }
    bool IsCompiled() const { return m_Compiled; }

private:
    // Reads the first element of that name written on one line, when there is one; true when
    // a second such element follows.
    bool ReadOneLineBlock(const std::string& tag, const std::function<void(const TiXmlElement*)>& read);

    std::vector<Technique> m_Techniques;
    std::string m_Name;
    std::vector<EffectCondition> m_Conditions;
    CLuaMetaText m_MetaText;
    bool m_IsMeta = false;
    bool m_Compiled = false; // an expanded text was read into techniques
    std::string m_FileName;  // storage name of the effect file
};
