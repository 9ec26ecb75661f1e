// The language table: every text the user sees is looked up by its English wording (the key) in
// the current text block and returned in the current language, converted to the system's ANSI
// code page; a text without a translation is its key. One process-wide table, loaded at start-up;
// its documents live until the process ends. Main thread only (also during static initialisation).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

// Loads the named file when it exists and parses, else RCDATA resourceNumber of the program, and
// makes the first language and text block current. False (logged) when neither gives a table
// with a language; there is no current language then.
bool LoadLanguageTable(const std::string& fileName, uint16_t resourceNumber);

// The first language or text block with the tag (byte for byte) becomes current; an unknown tag
// keeps the current one.
bool SelectLanguage(const std::string& tag);
void SelectTextBlock(const std::string& tag);
// The "Tag" of the current language; empty when there is none.
std::string GetLanguageTag();

// The code page translations are returned in: CP_ACP, that of the bitmap fonts and dialogs.
uint32_t GetLanguageCodePage();

std::string AnsiToUtf8(const std::string& text);
// Characters the code page cannot hold become its default character.
std::string Utf8ToCodePage(const std::string& text, uint32_t codePage);

// Sets out to the translation of the key and returns true; else out is the key. A key missing
// from the current block is logged.
bool TranslateString(const std::string& key, std::string& out);
std::string Translate(const std::string& key);

// Replaces the text of the window and of each of its direct children by its translation, where
// the current block has one (a dialog's texts are the keys; a text is read up to 1022 characters).
void TranslateWindowText(HWND window);
