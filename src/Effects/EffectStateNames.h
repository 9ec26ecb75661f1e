// The names of an effect text's states and state values and the Direct3D 9 numbers they stand
// for. Names are upper-cased and matched whole against ordered tables built once on first use.
// Every lookup returns its number, or 0 after writing what it would have accepted into expected
// (empty on entry), which is how a caller tells a failure.
#pragma once

#include <cstdint>
#include <map>
#include <string>

using NameTable = std::map<std::string, uint32_t>;

// The text upper-cased (a to z only), then looked up; on failure every name of the table, in
// ascending byte order and joined by ", ", is appended to expected.
uint32_t LookupNameTable(const NameTable& table, const std::string& name, std::string& expected);

uint32_t ParseTextureStageStateName(const std::string& text, std::string& expected);
uint32_t ParseSamplerStateName(const std::string& text, std::string& expected);
uint32_t ParseRenderStateName(const std::string& text, std::string& expected);
uint32_t ParseTransformName(const std::string& text, std::string& expected);

// The value of a literal for that state, by the state's value rule.
uint32_t ParseTextureStageStateValue(uint32_t state, const std::string& text, std::string& expected);
uint32_t ParseSamplerStateValue(uint32_t state, const std::string& text, std::string& expected);
uint32_t ParseRenderStateValue(uint32_t state, const std::string& text, std::string& expected);
