// Cutting texts into pieces (optionally wrapped to a width), trims and tab expansion.
#pragma once

#include <cstdint>
#include <string>

#include "KorContainers.h"

namespace korutils {

// The split functions append to the list and never clear it. An empty text returns false at once;
// otherwise the answer is whether the list holds anything afterwards.
bool Split(const std::string& text, StrVector& list, char separator, bool upper = false, uint32_t maxWidth = 0);
bool SplitNoWrap(const std::string& text, StrVector& list, char separator, bool upper = false);
bool SplitWrap(const std::string& text, StrVector& list, char separator, bool upper, uint32_t maxWidth);
bool SplitText(const std::string& text, StrVector& list, const std::string& separator, bool upper = false,
               uint32_t maxWidth = 0);
bool SplitTextNoWrap(const std::string& text, StrVector& list, const std::string& separator, bool upper = false);
bool SplitTextWrap(const std::string& text, StrVector& list, const std::string& separator, bool upper,
                   uint32_t maxWidth);

std::string TrimCharLeft(const std::string& text, char c);
std::string TrimCharRight(const std::string& text, char c);
std::string TrimChar(const std::string& text, char c);

std::string TrimCharsLeft(const std::string& text, const std::string& set);
std::string TrimCharsRight(const std::string& text, const std::string& set);
std::string TrimChars(const std::string& text, const std::string& set);

std::string TrimTextLeft(const std::string& text, const std::string& sought);
std::string TrimTextRight(const std::string& text, const std::string& sought);
std::string TrimText(const std::string& text, const std::string& sought);

// Tabs become blanks up to the next multiple of the width, columns restarting on every line.
// A width of 0 leaves tabs as they are; an empty separator makes the whole text one line.
std::string ExpandTabs(const std::string& text, uint32_t tabWidth, const std::string& lineSeparator);
// The characters from first up to end (clamped to the text) with their tabs expanded.
std::string ExpandTabsPart(const std::string& text, uint32_t tabWidth, size_t first, size_t end);

}  // namespace korutils
