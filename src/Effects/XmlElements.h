// Element and attribute access shared by the effect readers.
#pragma once

#include <tinyxml.h>

#include <cstring>
#include <string>

// Element names are compared without regard to case.
inline bool IsNamed(const TiXmlElement* element, const char* name)
{
    return _stricmp(element->Value(), name) == 0;
}

// A missing attribute reads as empty text, so that the usual message reports it.
inline std::string Attribute(const TiXmlElement* element, const char* name)
{
    const char* value = element->Attribute(name);
    return value ? value : "";
}
