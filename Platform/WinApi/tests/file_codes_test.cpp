/*
 * Asks FormatMessageA for the message of every error code that four layers list, so a code the
 * system table doesn't know fails by layer and number.
 */
#include <gtest/gtest.h>

#include <string>

#include "winapi/codepage.h"
#include "winapi/file.h"
#include "winapi/kernel.h"
#include "winapi/path.h"
#include "winapi/registry.h"
#include "winapi/sysmsg.h"

using namespace winapi;

namespace {

template <typename Codes>
void ExpectTexts(const char* layer, const Codes& codes) {
    for (DWORD code : codes) {
        char* text = nullptr;
        const DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS |
                                           FORMAT_MESSAGE_FROM_SYSTEM,
                                       nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
        // The text must be longer than its closing CR LF. The assert also keeps a null buffer from
        // reaching the string below, and ends only this layer's loop.
        ASSERT_GT(n, 2u) << layer << " " << code;
        const std::string s(text, n);
        LocalFree(text);
        EXPECT_EQ("\r\n", s.substr(s.size() - 2)) << layer << " " << code;
    }
}

}  // namespace

TEST(LayerCodes, EveryCodeOfTheseLayersHasASystemText) {
    ExpectTexts("code pages", codepage::kCodesSet);
    ExpectTexts("paths", path::kCodesSet);
    ExpectTexts("files", file::kCodesSet);
    ExpectTexts("registry", registry::kCodesSet);
}
