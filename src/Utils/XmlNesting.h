// The nesting bound of the TinyXML documents read from files: TinyXML parses and frees a
// document by recursion, one level per nested element, so a text is measured before it is
// parsed. The measure follows TinyXML's own reading of the text (its choice between byte and
// UTF-8 characters, comments, CDATA, declarations, quoted values) in one pass without
// recursion, so no text parses deeper than it measures. Stateless; any thread.
#pragma once

#include <cstddef>
#include <string>

class TiXmlDocument;

// The deepest element nesting a document may have; TinyXML overflows a thread's 2 MB stack at
// about 5500 levels.
constexpr size_t kMaxXmlDepth = 256;

// The offset of the '<' of the first element that TinyXML would nest deeper than maxDepth
// elements, reading the text up to its first zero byte; npos when none would.
size_t FindXmlTooDeep(const std::string& text, size_t maxDepth);

// Parses the text into the document unless an element nests deeper than kMaxXmlDepth; then the
// document is left as it was, deepRow is the line (from 1) of that element and the result is
// false. A parse error is the document's to report.
bool ParseBoundedXml(TiXmlDocument& document, const std::string& text, int& deepRow);
