// A material of a scene: for now its name, the key under which the scene keeps it, and the
// technique it draws with, of which none is selected yet. The scene owns its materials and
// deletes them through the virtual destructor. Main thread only.
#pragma once

#include <string>

class Technique;

class Material
{
public:
    explicit Material(const std::string& name) : m_Name(name) {}
    Material(const Material&) = delete;
    Material& operator=(const Material&) = delete;
    virtual ~Material() = default;

    // The technique the material draws with, made ready after a change; null when none is.
    Technique* GetEffect() { return nullptr; }

    std::string m_Name;
};
