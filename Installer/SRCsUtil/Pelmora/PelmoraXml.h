#pragma once
// Loading the input document and reading its nodes and attributes.
#include <tinyxml.h>

#include <cstddef>
#include <string>

// Deepest element nesting a text (as ParserText gives it) opens, counted
// without parsing. It never counts fewer levels than the parser builds.
size_t ScanElementDepth(const char* data, size_t size);

constexpr size_t kMaxElementDepth = 256;

// The bytes of a file as the parser is given them (line ends made LF, the
// text ends at the first zero byte, padded with zero bytes).
std::string ParserText(const std::string& bytes);

// Loads a regular file of at most kMaxElementDepth nested elements; any
// failure is KorExceptXML 750 with the file name.
void LoadXmlDocument(TiXmlDocument& document, const std::string& fileName);

TiXmlNode* GetChildNode(TiXmlNode* parent, const char* name, bool required);
std::string GetNodeAttribute(TiXmlNode* node, const char* name, bool required);
bool IsUtf8Document(TiXmlDocument* document);

// A description of a UTF-8 document in the ANSI code page; a text that is not
// well-formed UTF-8 gives "".
bool IsWellFormedUtf8(const std::string& text);
std::string DescriptionToAnsi(const std::string& text);

// Throws KorExceptXML with one argument at the tool's position `line`.
[[noreturn]] void ThrowXml(int code, int line, const std::string& argument,
                           const char* addText = nullptr);
