/*
 * Wraps Windows calls for error texts, modules, string resources, message pumping, waits and
 * locale data in functions that return plain values or error codes, or raise KorExceptSys on
 * request. SystemErrorText turns a locale name into a language id through LcidFromLocaleName,
 * which parses the name into one shared critical_locale_data object and lets EnumLocalesProc
 * compare it with the installed locales. That object is filled, searched and reset between Enter
 * and Leave, and the result goes into a shared cache. ErrnoTextOf uses LoadResourceString instead,
 * with a built-in table behind it.
 */
#include "KorWinUtils.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "KorChar.h"
#include "KorExcept.h"
#include "KorFormat.h"
#include "KorNumber.h"
#include "KorStartup.h"
#include "winapi/crt.h"
#include "winapi/errors.h"
#include "winapi/locale.h"
#include "winapi/resource.h"
#include "winapi/sysmsg.h"
#include "winapi/ui.h"

namespace korutils {

namespace {

const char* const kSourcePath = "GenModules/KorUtils/KorWinUtils";

constexpr uint32_t kFormatFlags = 0x1300;  // allocate buffer | ignore inserts | from system
constexpr uint32_t kModuleFlagsFromAddress = 6;
constexpr uint32_t kMaxPath = 260;

// The Windows code becomes the code of the exception, and line goes into its source location.
// Callers pass fixed numbers for line, so a throw site keeps its number when the code around it
// moves.
[[noreturn]] void ThrowSys(uint32_t code, int32_t line, const StrVector& args) {
    throw KorExceptSys(static_cast<int>(code), SourceLocation(kSourcePath, "NULL", line), args,
                       nullptr);
}

[[noreturn]] void ThrowLastError(int32_t line, const StrVector& args = StrVector()) {
    ThrowSys(winapi::GetLastError(), line, args);
}

// The message locale name, filled from the user's default locale on first use.
const std::string& MessageLocaleName() {
    // The reference leads into shared storage, so the name found once serves later calls. If the
    // lookup gives an empty name, the storage stays empty and the next call asks again.
    std::string& name = DefaultLocaleNameStorage();
    if (name.empty()) name = DefaultLocaleAbbrevName(true, false, false);
    return name;
}

// The system text of a code in a language, and English (0) when that fails.
// Returns false with the last error of the last attempt.
bool LookUpSystemText(uint32_t code, uint32_t language, std::string& text, uint32_t& lastError) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        // With the allocate flag the call makes its own buffer and writes its address here, which
        // is why a pointer to this pointer is passed as the text argument. The block must be given
        // back with LocalFree.
        char* buffer = nullptr;
        const uint32_t n = winapi::FormatMessageA(kFormatFlags, nullptr, code,
                                                  attempt == 0 ? language : 0,
                                                  reinterpret_cast<char*>(&buffer), 0, nullptr);
        if (n != 0 && buffer != nullptr) {
            text.assign(buffer, n);
            winapi::LocalFree(buffer);
            return true;
        }
        if (buffer != nullptr) winapi::LocalFree(buffer);
        // The second attempt overwrites the error of the first, and a success leaves lastError as
        // the failed attempt set it. It has a meaning for the caller only when the result is
        // false.
        lastError = winapi::GetLastError();
    }
    return false;
}

// Only the low 16 bits of an LCID are the language id; the sort bits above them are dropped, so
// 0x0001040E gives 0x040E. A name that the locale search cannot settle gives 0.
uint32_t LanguageOf(const std::string& localeName) {
    if (localeName.empty()) return 0x400;
    return LcidFromLocaleName(localeName.c_str()) & 0xFFFF;
}

// Drops the menu mark and keeps the character after it: "&File" becomes "File", and "A && B"
// becomes "A & B" because the second ampersand is copied as an ordinary character.
std::string StripAmpersands(const char* text) {
    std::string out;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '&') {
            ++p;
            // Without this stop the loop's own increment would step over the terminator and read
            // past the text.
            if (*p == '\0') break;  // a mark at the very end goes
        }
        out += *p;
    }
    return out;
}

// The string resource textId is tried first; text is the built-in wording used when that resource
// cannot be loaded.
struct ErrnoEntry {
    int32_t number;
    uint32_t textId;
    const char* text;
};

const ErrnoEntry kErrnoTexts[] = {
    {2, 20310, "No such file or directory"},
    {7, 20302, "Arg list too long"},
    {8, 20311, "Exec format error"},
    {9, 20304, "Bad file number"},
    {10, 20300, "No child process"},
    {11, 20301, "Resource temporarily unavailable"},
    {12, 20312, "Not enough core"},
    {13, 20303, "Permission denied"},
    {17, 20307, "File already exists"},
    {18, 20315, "Cross-device link"},
    {22, 20308, "Invalid argument"},
    {24, 20309, "Too many open files"},
    {28, 20313, "No space left on device"},
    {33, 20306, "Math argument"},
    {34, 20314, "Result too large"},
    {36, 20305, "Locking violation"},
    {42, 20316, "Illegel sequence of bytes"},
};
const ErrnoEntry kUnknownErrno = {0, 20332, "Unknown error"};

}  // namespace

// Errors.

std::string SystemErrorText(uint32_t code, const char* localeName) {
    std::string loc = localeName ? localeName : "";
    if (loc.empty()) loc = MessageLocaleName();
    // The language is settled once for both attempts of the lookup. A locale name not seen before
    // costs a full enumeration here, later ones come from the cache.
    const uint32_t language = LanguageOf(loc);

    std::string text;
    uint32_t lastError = 0;
    if (LookUpSystemText(code, language, text, lastError)) return text;

    // When the lookup failed with the very code it was asked for, looking up the failure would
    // only repeat the same search, so the bare number is reported. The code is printed as signed:
    // 0x80004005 appears as -2147467259.
    if (lastError == code) {
        return Format("System-error. Last ErrCode: %d", static_cast<int32_t>(code));
    }
    // One level only: the text of the failure itself (in the default locale's
    // language), never the failure of that.
    std::string failure;
    uint32_t secondError = 0;
    if (LookUpSystemText(lastError, LanguageOf(MessageLocaleName()), failure, secondError) &&
        !failure.empty()) {
        return Format("%s (%d)", failure.c_str(), static_cast<int32_t>(code));
    }
    return Format("System-error. Last error code: %d, original error code: %d",
                  static_cast<int32_t>(lastError), static_cast<int32_t>(code));
}

std::string ErrnoText(int32_t* number) {
    // errno is translated first, because the table is searched by the translated number. That same
    // number is what the caller gets back through number.
    const int32_t e = winapi::crt::ErrnoToCrt(errno);
    if (number) *number = e;
    return ErrnoTextOf(e);
}

// Takes the text from the string resource of the process's main module, else from the table. For
// example 13 tries resource 20303 and falls back to "Permission denied"; 5 is not in the table, so
// it uses resource 20332 or "Unknown error".
std::string ErrnoTextOf(int32_t number) {
    const ErrnoEntry* entry = &kUnknownErrno;
    for (const ErrnoEntry& e : kErrnoTexts) {
        if (e.number == number) {
            entry = &e;
            break;
        }
    }
    std::string text;
    if (LoadResourceString(entry->textId, ModuleHandle(std::string()), text, true) == 0) {
        return text;
    }
    return entry->text;
}

// Modules.

std::string ModuleName(HMODULE module, bool throwOnError) {
    char buffer[kMaxPath] = {};
    // A null module means the executable of the process. A path that is too long makes the call
    // return the full buffer size, so the longest path accepted is 259 characters plus the
    // terminator.
    const uint32_t n = winapi::GetModuleFileNameA(module, buffer, kMaxPath);
    if (n == 0 || n >= kMaxPath) {
        // A path that does not fit is a failure (122), never a cut name.
        if (throwOnError) ThrowLastError(238, StrVector("ModuleName"));
        return std::string();
    }
    return std::string(buffer, n);
}

std::string ModuleNameByObject(const void* address, bool throwOnError) {
    HMODULE module = ModuleHandleByObject(address, throwOnError);
    if (module == nullptr) return std::string();
    return ModuleName(module, throwOnError);
}

// An empty name is passed on as null, which asks for the module of the process's executable. The
// call does not raise the module's reference count, so the handle must not be freed by the caller.
HMODULE ModuleHandle(const std::string& name, bool throwOnError) {
    HMODULE module = winapi::GetModuleHandleA(name.empty() ? nullptr : name.c_str());
    if (module == nullptr && throwOnError) ThrowLastError(257, StrVector(name));
    return module;
}

HMODULE ModuleHandle(const char* name, bool throwOnError) {
    return ModuleHandle(std::string(name ? name : ""), throwOnError);
}

HMODULE ModuleHandleByObject(const void* address, bool throwOnError) {
    const void* where = address;
    // Without an address the function uses its own, so the answer is the module that this code is
    // linked into, which need not be the executable.
    if (where == nullptr) where = reinterpret_cast<const void*>(&ModuleHandleByObject);
    HMODULE module = nullptr;
    if (!winapi::GetModuleHandleExA(kModuleFlagsFromAddress, static_cast<const char*>(where),
                                    &module)) {
        if (throwOnError) ThrowLastError(271, StrVector("ModuleHandleByObject"));
        return nullptr;
    }
    return module;
}

uint32_t LoadResourceString(uint32_t id, HMODULE module, std::string& out, bool stripAmpersands) {
    // LoadStringA cuts a long text silently and returns size - 1 at most, so that count cannot be
    // told from a cut. A text of exactly 255 characters is therefore read again with 512 bytes,
    // where 255 is below 511 and is accepted.
    for (int size = 256;; size += 256) {
        std::vector<char> buffer(static_cast<size_t>(size), '\0');
        const int n = winapi::LoadStringA(module, id, buffer.data(), size);
        if (n <= 0) return winapi::GetLastError();
        if (n == size - 1) continue;  // perhaps cut: try a larger buffer
        buffer[static_cast<size_t>(n)] = '\0';
        out = stripAmpersands ? StripAmpersands(buffer.data()) : std::string(buffer.data(), n);
        return 0;
    }
}

// Messages, waiting, version.

bool PumpMessages(HWND window, uint32_t firstMessage, uint32_t lastMessage) {
    bool handled = false;
    winapi::MSG msg{};
    while (winapi::PeekMessageA(&msg, window, firstMessage, lastMessage, winapi::PM_REMOVE)) {
        winapi::TranslateMessage(&msg);
        winapi::DispatchMessageA(&msg);
        handled = true;
    }
    return handled;
}

// A null window with the range 0 to 0 sets no filter, so messages for all windows of the calling
// thread are taken.
bool PumpMessages() { return PumpMessages(nullptr, 0, 0); }

// Null handles are left out before the wait, so an index in the result counts the remaining
// handles: with {A, null, B}, a signal on B is reported as index 1, not 2.
uint32_t WaitForHandles(uint32_t count, const HANDLE* handles, bool waitAll, uint32_t timeoutMs) {
    std::vector<HANDLE> live;
    for (uint32_t i = 0; handles != nullptr && i < count; ++i) {
        if (handles[i] != nullptr) live.push_back(handles[i]);
    }
    return winapi::WaitForMultipleObjects(static_cast<uint32_t>(live.size()), live.data(),
                                          waitAll ? 1 : 0, timeoutMs);
}

// The top bit of the version value is clear on the NT family and set on the older line of Windows.
bool IsWinNT() { return (winapi::GetVersion() & 0x80000000u) == 0; }

// Locales.

uint32_t ParseHexLcid(const char* text) {
    uint32_t value = 0;
    for (const char* p = text ? text : ""; *p != '\0'; ++p) {
        const char c = *p;
        uint32_t digit;
        if (c >= '0' && c <= '9') {
            digit = static_cast<uint32_t>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<uint32_t>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<uint32_t>(c - 'A' + 10);
        } else {
            break;
        }
        value = value * 16 + digit;
    }
    return value;
}

critical_base_data::~critical_base_data() {
    if (initialised_) winapi::DeleteCriticalSection(&section_);
}

void critical_base_data::Enter() {
    // One thread builds and uses the process-wide object; the section is made
    // here rather than before main.
    if (!initialised_) {
        winapi::InitializeCriticalSection(&section_);
        initialised_ = true;
    }
    winapi::EnterCriticalSection(&section_);
}

// Leaving a section that was never set up does nothing, so the platform never sees an
// uninitialised section from here.
void critical_base_data::Leave() {
    if (initialised_) winapi::LeaveCriticalSection(&section_);
}

// The five pointers lead into name, so they are cleared together with it; one left over from an
// earlier search would make EnumLocalesProc compare in the wrong mode.
void critical_locale_data::Reset() {
    foundLcid = 0;
    std::memset(name, 0, sizeof name);
    abbrev3 = iso639 = language = country = codePage = nullptr;
}

// The length chooses the kind of name: two characters are an ISO code, three an abbreviation, four
// or more the long form. "Hungarian_Hungary.1250" becomes language HUNGARIAN, country HUNGARY and
// code page 1250, all pointing into the one upper-cased buffer with its separators overwritten by
// terminators.
void critical_locale_data::ParseLocaleName(const char* localeName) {
    Reset();
    if (localeName == nullptr || *localeName == '\0') return;
    // Matching uses the first 120 characters; the terminator has its own byte.
    size_t n = 0;
    while (n < kNameChars && localeName[n] != '\0') ++n;
    std::memcpy(name, localeName, n);
    name[n] = '\0';
    ToUpperBuf(name);

    if (n >= 4) {
        language = name;
        if (char* underscore = std::strchr(name, '_')) {
            if (underscore == name) language = nullptr;
            *underscore = '\0';
            country = underscore[1] != '\0' ? underscore + 1 : nullptr;
            if (country != nullptr) {
                // The code page must be cut off here, or it would remain part of the country and
                // no locale's country name would equal it.
                if (char* dot = std::strchr(country, '.')) {
                    *dot = '\0';
                    codePage = dot[1] != '\0' ? dot + 1 : nullptr;
                }
            }
        } else if (char* dot = std::strchr(name, '.')) {
            if (dot == name) language = nullptr;
            *dot = '\0';
            codePage = dot[1] != '\0' ? dot + 1 : nullptr;
        }
    } else if (n == 3) {
        abbrev3 = name;
    } else if (n == 2) {
        iso639 = name;
    }
}

namespace {

// One locale value into a buffer of maxChars + 1 bytes, upper-cased.
bool ReadUpper(uint32_t lcid, uint32_t type, size_t maxChars, std::string& out) {
    std::vector<char> buffer(maxChars + 1, '\0');
    if (winapi::GetLocaleInfoA(lcid, type, buffer.data(), static_cast<int>(buffer.size())) == 0) {
        return false;
    }
    buffer[maxChars] = '\0';
    ToUpperBuf(buffer.data());
    out = buffer.data();
    return true;
}

}  // namespace

// Called once for each installed locale; returning 1 goes on and 0 ends the enumeration. The short
// forms never stop early, so when several locales share a code, the last one enumerated stays in
// foundLcid.
winapi::BOOL EnumLocalesProc(char* lcidText) {
    critical_locale_data& state = CriticalLocaleData();
    const uint32_t lcid = ParseHexLcid(lcidText);
    std::string value;
    if (state.abbrev3 != nullptr) {
        if (ReadUpper(lcid, kLocaleSAbbrevLangName, 3, value) && value == state.abbrev3) {
            state.foundLcid = lcid;
        }
        return 1;
    }
    if (state.iso639 != nullptr) {
        if (ReadUpper(lcid, kLocaleSIso639LangName, 2, value) && value == state.iso639) {
            state.foundLcid = lcid;
        }
        return 1;
    }
    // A part that the name did not give is not compared. "ENGLISH" alone therefore fits several
    // locales where these are installed and ends as 0, while "ENGLISH_UNITED STATES" narrows the
    // search to one.
    if (state.language != nullptr) {
        if (!ReadUpper(lcid, kLocaleSEngLanguage, 119, value) || value != state.language) return 1;
    }
    if (state.country != nullptr) {
        if (!ReadUpper(lcid, kLocaleSEngCountry, 119, value) || value != state.country) return 1;
    }
    if (state.foundLcid != 0) {
        state.foundLcid = 0;  // more than one locale fits: ambiguous
        return 0;
    }
    state.foundLcid = lcid;
    return 1;
}

// The cache is asked first, and a result of 0 is cached too, so an unknown name is enumerated only
// once. Keys keep the caller's spelling while the search ignores case, so "hun" and "HUN" are two
// entries with the same value.
uint32_t LcidFromLocaleName(const char* localeName) {
    if (localeName == nullptr) return kLocaleUserDefault;
    LcidCacheMap& cache = LcidCache();
    const std::string key = localeName;
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;

    critical_locale_data& state = CriticalLocaleData();
    uint32_t lcid = 0;
    state.Enter();
    try {
        state.ParseLocaleName(localeName);
        winapi::EnumSystemLocalesA(EnumLocalesProc, winapi::LCID_INSTALLED);
        lcid = state.foundLcid;
        // The result is copied out before this reset, and the reset comes before Leave, so the
        // next holder of the section finds no state of this search. The handler below does the
        // same for a failure, which would otherwise leave the section held.
        state.Reset();
    } catch (...) {
        state.Reset();
        state.Leave();
        throw;
    }
    state.Leave();
    cache.emplace(key, lcid);
    return lcid;
}

std::string LocaleAbbrevName(uint32_t lcid, bool isoForm, bool throwOnError) {
    std::string name;
    if (GetLocaleInfoString(lcid, isoForm ? kLocaleSIso639LangName : kLocaleSAbbrevLangName, name,
                            throwOnError) != 0) {
        return std::string();
    }
    return name;
}

uint32_t GetLocaleInfoChar(uint32_t lcid, uint32_t infoType, char& out, bool throwOnError) {
    // Room for one character and its terminator; a longer value makes the call fail, and out is
    // then left as it was.
    char buffer[2] = {};
    if (winapi::GetLocaleInfoA(lcid, infoType, buffer, 2) == 0) {
        // The last error is read at once, since later calls on this thread may replace it before
        // the exception is built.
        const uint32_t e = winapi::GetLastError();
        if (throwOnError) ThrowSys(e, 628, StrVector());
        return e;
    }
    out = buffer[0];
    return 0;
}

uint32_t GetLocaleInfoNumber(uint32_t lcid, uint32_t infoType, uint32_t& out, bool throwOnError) {
    // With the return-number flag the call writes a 32-bit binary value instead of digits, so the
    // size of 4 is exactly that value. It is copied out bytewise to keep the buffer free of
    // alignment demands.
    unsigned char buffer[4] = {};
    if (winapi::GetLocaleInfoA(lcid, infoType | kLocaleReturnNumber,
                               reinterpret_cast<char*>(buffer), 4) == 0) {
        const uint32_t e = winapi::GetLastError();
        if (throwOnError) ThrowSys(e, 644, StrVector());
        return e;
    }
    std::memcpy(&out, buffer, sizeof out);
    return 0;
}

uint32_t GetLocaleInfoString(uint32_t lcid, uint32_t infoType, std::string& out,
                             bool throwOnError) {
    // The first call, with no buffer, only returns the size needed, terminator included. The
    // second can still fail on its own and is checked separately; out changes only after both
    // succeed.
    const int size = winapi::GetLocaleInfoA(lcid, infoType, nullptr, 0);
    if (size <= 0) {
        const uint32_t e = winapi::GetLastError();
        if (throwOnError) ThrowSys(e, 662, StrVector());
        return e;
    }
    std::vector<char> buffer(static_cast<size_t>(size) + 1, '\0');
    if (winapi::GetLocaleInfoA(lcid, infoType, buffer.data(), size) == 0) {
        const uint32_t e = winapi::GetLastError();
        if (throwOnError) ThrowSys(e, 672, StrVector());
        return e;
    }
    out = buffer.data();
    return 0;
}

}  // namespace korutils
