/*
 * Sorts status codes into errors and plain answers and turns a code into message text. Codes below
 * -20000 take their text from Windows and are formatted into one static buffer, while other codes
 * load a text resource into the exception's own member and fall back to the base class when it is
 * empty. Either way the caller gets a pointer it does not own, so text that must outlive the next
 * message has to be copied.
 */
#include "DbDescError.h"

#include "KorMsgText.h"
#include "KorWinUtils.h"
#include "winapi/kernel.h"
#include "winapi/sysmsg.h"

#include <cinttypes>
#include <cstdio>

namespace {

// The codes of 10000..10073 that count as errors.
bool InErrorList(int32_t code)
{
    // Codes in the gaps are ordinary answers; 10002, which the finds treat as not found, is one of
    // them.
    switch (code) {
    case 10001: case 10003: case 10004: case 10039: case 10055: case 10057: case 10065: case 10070:
        return true;
    default:
        break;
    }
    return (code >= 10006 && code <= 10018) || (code >= 10021 && code <= 10037) ||
           (code >= 10042 && code <= 10053);
}

constexpr uint16_t kSocketLabelId = 24051;

}  // namespace

char* DbDescErrorBuffer()
{
    static char buffer[kDbDescErrorBufferSize];
    return buffer;
}

DbDescError::DbDescError(int32_t code, const SourceLocation& errPos, const StrVector& args,
                         const char* addText)
    : KorExceptBaseArg(code, errPos, args, addText)
{
}

DbDescError::~DbDescError() = default;

bool DbDescError::IsErrorStatus(int32_t code)
{
    if (code == 0)
        return false;
    // Outside the library's range every code except 0 is an error, including 2002 and negative
    // socket codes.
    if (code < 10000 || code > 10073)
        return true;
    return InErrorList(code);
}

bool DbDescError::IsError() const { return IsErrorStatus(code); }

// 10002 gives 23002 and 2005 gives 22005. The fallback 23044 is also the text of code 10044.
uint16_t DbDescError::TextIdOf(int32_t code)
{
    if (code >= 10000 && code <= 10073)
        return static_cast<uint16_t>(code + 13000);
    if (code >= 2000 && code <= 2045)
        return static_cast<uint16_t>(code + 20000);
    return 23044;
}

const char* DbDescError::BuildMessage(const char* locale) const
{
    std::string loc = (locale && *locale) ? locale : korutils::DefaultLocaleName();
    // The Windows error number is the negated code less 10000: -20061 becomes 10061.
    if (code < -20000) {
        // In 64 bits: -INT32_MIN does not fit 32.
        int64_t e = -static_cast<int64_t>(code) - 10000;
        // The low 16 bits of an LCID are the language id. Without a locale name, 0x400 selects the
        // user's default language.
        uint32_t language = loc.empty() ? 0x400 : (korutils::LcidFromLocaleName(loc.c_str()) & 0xFFFF);
        char* sysText = nullptr;
        // With ALLOCATE_BUFFER the system allocates the text and stores its address through the
        // buffer argument, hence the cast of &sysText and the LocalFree. IGNORE_INSERTS is needed
        // because no insert arguments are passed.
        const uint32_t flags = winapi::FORMAT_MESSAGE_ALLOCATE_BUFFER | winapi::FORMAT_MESSAGE_IGNORE_INSERTS |
                               winapi::FORMAT_MESSAGE_FROM_SYSTEM;
        uint32_t id = static_cast<uint32_t>(e);
        uint32_t n = winapi::FormatMessageA(flags, nullptr, id, language, reinterpret_cast<char*>(&sysText), 0,
                                            nullptr);
        if (n == 0 || !sysText) {
            if (sysText)
                winapi::LocalFree(sysText);
            sysText = nullptr;
            // The text may not be installed in the wanted language; language 0 lets Windows search
            // its own order of languages.
            n = winapi::FormatMessageA(flags, nullptr, id, 0, reinterpret_cast<char*>(&sysText), 0, nullptr);
        }
        std::string label = korutils::GetText(kSocketLabelId, nullptr, false, true, loc.c_str());
        char* buffer = DbDescErrorBuffer();
        if (n != 0 && sysText) {
            // Copied before LocalFree releases the text; snprintf cuts an overlong message and
            // still terminates it.
            std::snprintf(buffer, kDbDescErrorBufferSize, "%s%s WSA-%" PRId64 ".", sysText, label.c_str(),
                          e);
            winapi::LocalFree(sysText);
        } else {
            if (sysText)
                winapi::LocalFree(sysText);
            std::snprintf(buffer, kDbDescErrorBufferSize, "Unknown WSA error! %s WSA-%" PRId64 ".", label.c_str(),
                          e);
        }
        return buffer;
    }
    // Loaded anew on every call.
    text = korutils::GetText(TextIdOf(code), korutils::ModuleHandleByObject(nullptr), false, true, loc.c_str());
    if (!text.empty())
        return text.c_str();
    return KorExceptBase::BuildMessage(loc.c_str());
}
