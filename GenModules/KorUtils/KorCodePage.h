// Code-page conversion through UTF-16. Every answer counts the units written with the terminating
// zero (0 for a failure); the buffers are malloc'ed and belong to the caller (free).
#pragma once

#include <cstdint>

namespace korutils {

// The text in UTF-16; a null out pointer, or a text that cannot be converted, gives 0 and no buffer
// (with throwOnError: KorExceptSys with the last error).
uint32_t MultiByteToWide(const char* text, uint32_t codePage, char16_t** out, bool throwOnError = false);

// The UTF-16 text in the code page; characters without a place become "?".
uint32_t WideToMultiByte(const char16_t* text, char** out, uint32_t codePage, bool throwOnError = false);

// The text re-encoded from one code page to another. Without throwOnError a text that cannot be
// converted comes back as a copy (its length + 1); with it the failure is raised as KorExceptSys.
uint32_t ConvertCodePage(const char* text, uint32_t fromCodePage, char** out, uint32_t toCodePage,
                         bool throwOnError = false);

}  // namespace korutils
