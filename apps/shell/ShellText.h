// Texts the shell shows with values in them. A translated text is never used as a printf format:
// its values go in at its "%s", "%u", "%i" and "%d" markers, one after another, and every other
// character (a stray "%" included) stays as the translator wrote it.
#pragma once

#include <windows.h>

#include <initializer_list>
#include <string>

std::string FillTextMarkers(const std::string& text, std::initializer_list<std::string> values);

// The translation of the key with its markers filled.
std::string TranslateWith(const std::string& key, std::initializer_list<std::string> values);

// The translated box that tells the user the settings could not be stored.
void ShowRegistryWriteError(HWND owner);
