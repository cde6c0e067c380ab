/*
 * Converts text between UTF-16 and either UTF-8 or single-byte code pages, reporting failure as a
 * zero or false result plus SetLastError. The two public converters resolve the requested page,
 * convert the whole input into a temporary string, and copy it to the caller's buffer only once it
 * is known to fit. Single-byte pages work through two-way tables built from ICU on first use and
 * then kept, while UTF-8 is handled by hand-written code. Page numbers and tables come from the
 * current CodePageService, which SetService can replace while the program runs.
 */
#include "winapi/codepage.h"

#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "winapi/errors.h"
#include "winapi/kernel.h"
#include "winapi/fault.h"

namespace winapi {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

// A null result means the page has no table; both IsInstalled and Page depend on that, so adding a
// page takes only a new case here.
const char* IcuName(UINT cp) {
    switch (cp) {
    case 874: return "windows-874";
    case 1250: return "windows-1250";
    case 1251: return "windows-1251";
    case 1252: return "windows-1252";
    case 1253: return "windows-1253";
    case 1254: return "windows-1254";
    case 1255: return "windows-1255";
    case 1256: return "windows-1256";
    case 1257: return "windows-1257";
    case 1258: return "windows-1258";
    case 20127: return "US-ASCII";
    case 28591: return "ISO-8859-1";
    case 28592: return "ISO-8859-2";
    case 28593: return "ISO-8859-3";
    case 28594: return "ISO-8859-4";
    case 28595: return "ISO-8859-5";
    case 28596: return "ISO-8859-6";
    case 28597: return "ISO-8859-7";
    case 28598: return "ISO-8859-8";
    case 28599: return "ISO-8859-9";
    default: return nullptr;
    }
}

// Narrower than IcuName: the ISO pages and US-ASCII can be converted, but cannot be chosen as the
// ANSI page.
bool IsAnsiChoice(UINT cp) { return cp == 874 || (cp >= 1250 && cp <= 1258); }

// Built from ICU with stop callbacks: ICU's own substitution never reaches a table.
std::unique_ptr<SingleBytePage> BuildPage(const char* icuName) {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* conv = ucnv_open(icuName, &status);
    if (U_FAILURE(status) || conv == nullptr) return nullptr;
    auto page = std::make_unique<SingleBytePage>();
    for (int b = 0; b < 256; ++b) {
        // The converter is shared by all 256 rounds, so state left by a rejected byte has to be
        // cleared before the next one.
        ucnv_reset(conv);
        status = U_ZERO_ERROR;
        ucnv_setToUCallBack(conv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
        const char byte = static_cast<char>(b);
        UChar units[4];
        status = U_ZERO_ERROR;
        const int32_t n = ucnv_toUChars(conv, units, 4, &byte, 1, &status);
        char16_t wide = kReplacement;
        // A mapping counts only if ICU yields exactly one unit. U+FFFD and 0x1A are treated as
        // substitutes, except that byte 0x1A legitimately maps to itself.
        if (U_SUCCESS(status) && n == 1 && units[0] != 0xFFFD && (units[0] != 0x1A || b == 0x1A)) {
            wide = units[0];
        } else if (b >= 0x80 && b <= 0x9F) {
            // An unmapped byte in this range becomes the control character of the same number, so
            // 0x81 gives U+0081 and can be converted back. Unmapped bytes elsewhere keep
            // kReplacement, which Decode reads as invalid.
            wide = static_cast<char16_t>(b);
        }
        page->toWide[b] = wide;
    }
    ucnv_close(conv);
    // Going downwards lets the lowest byte win when several bytes share a character, because later
    // writes overwrite earlier ones. Holes are skipped, so U+FFFD has no byte and encodes to the
    // default character.
    for (int b = 255; b >= 0; --b) {
        if (page->toWide[b] != kReplacement) page->fromWide[page->toWide[b]] = static_cast<uint8_t>(b);
    }
    return page;
}

class ProductionCodePageService final : public CodePageService {
public:
    UINT AnsiCodePage() override {
        // The environment is read once, on the first call; later changes to KOR_ACP have no
        // effect. call_once also makes the write to acp_ visible to other threads.
        std::call_once(acpOnce_, [this] { acp_ = ParseAnsiCodePage(std::getenv("KOR_ACP")); });
        return acp_;
    }
    bool IsInstalled(UINT cp) override { return cp == CP_UTF8 || IcuName(cp) != nullptr; }
    const SingleBytePage* Page(UINT cp) override {
        const char* name = IcuName(cp);
        if (name == nullptr) return nullptr;
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = pages_.find(cp);
        // A failed build is stored as a null entry, so it is not retried and later calls return
        // null too.
        if (it == pages_.end()) it = pages_.emplace(cp, BuildPage(name)).first;
        // The raw pointer stays usable after the lock is released, because entries are not erased
        // or replaced and the service itself is not freed.
        return it->second.get();
    }

private:
    std::once_flag acpOnce_;
    UINT acp_ = 1250;
    std::mutex mutex_;
    std::map<UINT, std::unique_ptr<SingleBytePage>> pages_;
};

// Null stands for the production service, so nothing has to be installed at startup.
std::atomic<CodePageService*> g_current{nullptr};

int Fail(DWORD code) {
    SetLastError(code);
    return 0;
}

// Treats both ranges as half-open, so touching buffers do not overlap: 10 bytes at 100 and a
// buffer at 110 fail the test 110 < 110. Addresses are compared as integers because ordering
// pointers into unrelated objects is unspecified.
bool Overlap(const void* a, size_t aBytes, const void* b, size_t bBytes) {
    const auto pa = reinterpret_cast<uintptr_t>(a);
    const auto pb = reinterpret_cast<uintptr_t>(b);
    return pa < pb + bBytes && pb < pa + aBytes;
}

size_t Length16(const char16_t* s) {
    size_t n = 0;
    while (s[n] != 0) ++n;
    return n;
}

// Lets the fault hook fail a call by function name and code page. The converters ask before any
// argument check, so an injected error takes precedence over argument errors.
bool Faulted(const char* function, UINT codePage, DWORD& code) {
    return fault::Hit(function, uint64_t{codePage}, &code);
}

}  // namespace

CodePageService& ProductionCodePages() {
    // Leaving the object alive keeps it usable by code that runs during static destruction.
    static ProductionCodePageService* service = new ProductionCodePageService;  // never freed
    return *service;
}

CodePageService& CodePages() {
    CodePageService* s = g_current.load(std::memory_order_acquire);
    return s ? *s : ProductionCodePages();
}

// Hands back the service that was in effect, not null, so a caller can restore it later with a
// second call. Passing null returns to the production service. The old service is not deleted; the
// release half of the exchange pairs with the acquire load in CodePages.
CodePageService* SetService(CodePageService* service) {
    CodePageService* old = g_current.exchange(service, std::memory_order_acq_rel);
    return old ? old : &ProductionCodePages();
}

namespace cpdetail {
namespace {

// Turns the symbolic values into the real ANSI page and confirms it can be used. Asking for the
// table here forces its build, so a page that ICU cannot open is refused before conversion starts.
// The page argument is written even when the result is false.
bool ResolvePage(UINT cp, UINT& page) {
    CodePageService& s = CodePages();
    page = (cp == CP_ACP || cp == CP_THREAD_ACP) ? s.AnsiCodePage() : cp;
    return s.IsInstalled(page) && (page == CP_UTF8 || s.Page(page) != nullptr);
}

// Returns false if any input was invalid, yet still fills out with the full conversion, using
// U+FFFD for the bad parts. The caller decides whether that is an error. A missing table also
// gives false, with out empty.
bool Decode(UINT page, std::string_view in, std::u16string& out) {
    bool invalid = false;
    out.clear();
    out.reserve(in.size());
    if (page != CP_UTF8) {
        const SingleBytePage* table = CodePages().Page(page);
        if (table == nullptr) return false;
        for (unsigned char c : in) {
            const char16_t w = table->toWide[c];
            if (w == kReplacement) invalid = true;
            out.push_back(w);
        }
        return !invalid;
    }
    const size_t n = in.size();
    size_t i = 0;
    while (i < n) {
        const auto b = static_cast<unsigned char>(in[i]);
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        int need = 0;
        uint32_t cp = 0;
        // These bounds apply to the second byte only. After E0 or F0 a higher minimum rejects
        // overlong forms, after ED a lower maximum rejects surrogates, and after F4 it rejects
        // values above U+10FFFF.
        unsigned char lo = 0x80, hi = 0xBF;
        // C0 and C1 are left out because they could only start overlong forms of ASCII.
        if (b >= 0xC2 && b <= 0xDF) {
            need = 1;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2;
            cp = b & 0x0F;
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3;
            cp = b & 0x07;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;
        } else {
            out.push_back(kReplacement);
            invalid = true;
            ++i;
            continue;
        }
        // One replacement per maximal invalid subsequence: stop at the first byte that cannot continue.
        size_t j = i + 1;
        int got = 0;
        while (got < need && j < n) {
            const auto c = static_cast<unsigned char>(in[j]);
            if (c < lo || c > hi) break;
            cp = (cp << 6) | (c & 0x3F);
            lo = 0x80;
            hi = 0xBF;
            ++j;
            ++got;
        }
        // The byte that stopped the sequence is examined again as a new start: E2 82 41 gives one
        // U+FFFD and then 'A'.
        i = j;
        if (got < need) {
            out.push_back(kReplacement);
            invalid = true;
        } else if (cp >= 0x10000) {
            // U+1F600 becomes 0xF600 here; its upper ten bits are 0x3D and its lower ten 0x200,
            // giving D83D DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return !invalid;
}

// The result reports only unpaired surrogates, or a missing table. A character the page lacks sets
// usedDef and still returns true, so a strict caller must check both. For UTF-8, defChar is not
// used and usedDef stays false.
bool Encode(UINT page, std::u16string_view in, std::string& out, char defChar, bool& usedDef) {
    bool invalid = false;
    usedDef = false;
    out.clear();
    out.reserve(in.size());
    const SingleBytePage* table = page == CP_UTF8 ? nullptr : CodePages().Page(page);
    if (page != CP_UTF8 && table == nullptr) return false;
    const size_t n = in.size();
    for (size_t i = 0; i < n; ++i) {
        uint32_t cp = in[i];
        bool unpaired = false;
        // Both halves must lie in this input; a pair split between two calls counts as two
        // unpaired units. D83D DE00 yields 0x10000 + 0xF400 + 0x200 = 0x1F600.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (in[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            unpaired = true;
            invalid = true;
        }
        if (table != nullptr) {
            // The table holds single units, so a surrogate pair cannot be found. As both halves
            // are already consumed, it costs one default character, not two.
            auto it = unpaired || cp > 0xFFFF ? table->fromWide.end() : table->fromWide.find(static_cast<char16_t>(cp));
            if (it != table->fromWide.end()) {
                out.push_back(static_cast<char>(it->second));
            } else {
                out.push_back(defChar);
                usedDef = true;
            }
            continue;
        }
        // An unpaired surrogate has no valid UTF-8 form, so it is written as U+FFFD, the bytes EF
        // BF BD.
        if (unpaired) cp = kReplacement;
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            // The euro sign U+20AC takes this branch and becomes E2 82 AC.
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return !invalid;
}

}  // namespace
}  // namespace cpdetail

// With dstUnits 0 this returns the number of units needed and writes nothing. The order of the
// checks decides which error is reported when several apply.
int MultiByteToWideChar(UINT codePage, DWORD flags, const char* src, int srcBytes, char16_t* dst, int dstUnits) {
    DWORD injected = 0;
    if (Faulted("MultiByteToWideChar", codePage, injected)) return Fail(injected);
    UINT page = 0;
    if (!cpdetail::ResolvePage(codePage, page)) return Fail(ERROR_INVALID_PARAMETER);
    if (src == nullptr || srcBytes == 0 || srcBytes < -1 || dstUnits < 0 || (dstUnits > 0 && dst == nullptr))
        return Fail(ERROR_INVALID_PARAMETER);
    // A length of -1 counts the terminator as input, so it is converted and included in the
    // result. With an explicit length, no terminator is added.
    const size_t n = srcBytes == -1 ? std::strlen(src) + 1 : static_cast<size_t>(srcBytes);
    if (dstUnits > 0 && Overlap(src, n, dst, static_cast<size_t>(dstUnits) * sizeof(char16_t)))
        return Fail(ERROR_INVALID_PARAMETER);
    if ((flags & ~(MB_PRECOMPOSED | MB_ERR_INVALID_CHARS)) != 0) return Fail(ERROR_INVALID_FLAGS);
    std::u16string wide;
    if (!cpdetail::Decode(page, std::string_view(src, n), wide) && (flags & MB_ERR_INVALID_CHARS) != 0)
        return Fail(ERROR_NO_UNICODE_TRANSLATION);
    if (wide.size() > static_cast<size_t>(INT_MAX)) return Fail(ERROR_INVALID_PARAMETER);
    const int units = static_cast<int>(wide.size());
    if (dstUnits == 0) return units;
    if (units > dstUnits) return Fail(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(dst, wide.data(), wide.size() * sizeof(char16_t));
    return units;
}

int WideCharToMultiByte(UINT codePage, DWORD flags, const char16_t* src, int srcUnits, char* dst, int dstBytes,
                        const char* defaultChar, BOOL* usedDefaultChar) {
    DWORD injected = 0;
    if (Faulted("WideCharToMultiByte", codePage, injected)) return Fail(injected);
    UINT page = 0;
    if (!cpdetail::ResolvePage(codePage, page)) return Fail(ERROR_INVALID_PARAMETER);
    if (src == nullptr || srcUnits == 0 || srcUnits < -1 || dstBytes < 0 || (dstBytes > 0 && dst == nullptr))
        return Fail(ERROR_INVALID_PARAMETER);
    // Default characters have no role in UTF-8 output, so asking for one is an error, not
    // something to ignore.
    if (page == CP_UTF8 && (defaultChar != nullptr || usedDefaultChar != nullptr)) return Fail(ERROR_INVALID_PARAMETER);
    const size_t n = srcUnits == -1 ? Length16(src) + 1 : static_cast<size_t>(srcUnits);
    if (dstBytes > 0 && Overlap(src, n * sizeof(char16_t), dst, static_cast<size_t>(dstBytes)))
        return Fail(ERROR_INVALID_PARAMETER);
    if ((flags & ~WC_ERR_INVALID_CHARS) != 0) return Fail(ERROR_INVALID_FLAGS);
    std::string bytes;
    bool used = false;
    // "?" is ours: ICU's substitute for these pages would be 0x1A.
    const char def = defaultChar ? *defaultChar : '?';
    // The strict flag catches unpaired surrogates only; a character merely absent from the page
    // still becomes the default.
    if (!cpdetail::Encode(page, std::u16string_view(src, n), bytes, def, used) && (flags & WC_ERR_INVALID_CHARS) != 0)
        return Fail(ERROR_NO_UNICODE_TRANSLATION);
    if (bytes.size() > static_cast<size_t>(INT_MAX)) return Fail(ERROR_INVALID_PARAMETER);
    const int count = static_cast<int>(bytes.size());
    if (dstBytes > 0 && count > dstBytes) return Fail(ERROR_INSUFFICIENT_BUFFER);
    // Set after the size check, so a size query reports it too, while a call with too small a
    // buffer leaves it untouched.
    if (usedDefaultChar != nullptr) *usedDefaultChar = used ? 1 : 0;
    if (dstBytes > 0) std::memcpy(dst, bytes.data(), bytes.size());
    return count;
}

UINT ParseAnsiCodePage(const char* value) {
    // The limit of five characters keeps the sum below 100000, so it cannot overflow. Unsuitable
    // text falls back to 1250: "1252" gives 1252, but "65001" and "12x" give 1250.
    if (value == nullptr || *value == '\0' || std::strlen(value) > 5) return 1250;
    UINT n = 0;
    for (const char* p = value; *p; ++p) {
        if (*p < '0' || *p > '9') return 1250;
        n = n * 10 + static_cast<UINT>(*p - '0');
    }
    return IsAnsiChoice(n) ? n : 1250;
}

UINT GetACP() { return CodePages().AnsiCodePage(); }

// ResolvePage would translate the symbolic values and accept them, so they are refused first.
BOOL IsValidCodePage(UINT codePage) {
    // CP_ACP and the other symbolic values are not page numbers.
    if (codePage == CP_ACP || codePage == CP_THREAD_ACP) return 0;
    UINT page = 0;
    return cpdetail::ResolvePage(codePage, page) ? 1 : 0;
}

// Uppercases through Unicode without changing the length, so byte i matches unit i. In page 1252,
// byte 0xFF becomes 0x9F, whereas 0xB5 stays because its capital is a Greek letter outside the
// page. A UTF-8 ANSI page or a missing table returns the input unchanged.
std::string NameUpper(std::string_view ansi) {
    const UINT page = CodePages().AnsiCodePage();
    std::u16string wide;
    cpdetail::Decode(page, ansi, wide);
    const SingleBytePage* table = page == CP_UTF8 ? nullptr : CodePages().Page(page);
    std::string out(ansi);
    if (table == nullptr || wide.size() != ansi.size()) return out;
    for (size_t i = 0; i < wide.size(); ++i) {
        const auto up = static_cast<char16_t>(u_toupper(wide[i]));
        if (up == wide[i]) continue;
        // A capital the page does not hold leaves the byte as it was.
        auto it = table->fromWide.find(up);
        if (it != table->fromWide.end()) out[i] = static_cast<char>(it->second);
    }
    return out;
}

// Lenient: bytes without a mapping become U+FFFD in the result, and only an unusable ANSI page
// makes it fail.
bool AnsiToUtf8(std::string_view ansi, std::string& utf8) {
    UINT page = 0;
    if (!cpdetail::ResolvePage(CP_ACP, page)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    std::u16string wide;
    cpdetail::Decode(page, ansi, wide);
    bool used = false;
    cpdetail::Encode(CP_UTF8, wide, utf8, '?', used);
    return true;
}

bool Utf8ToAnsiStrict(std::string_view utf8, std::string& ansi) {
    UINT page = 0;
    if (!cpdetail::ResolvePage(CP_ACP, page)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    std::u16string wide;
    bool used = false;
    // The order matters, since used is meaningful only after Encode has run. A lost character is a
    // failure here, but ansi may by then already hold text with '?' in it.
    if (!cpdetail::Decode(CP_UTF8, utf8, wide) || !cpdetail::Encode(page, wide, ansi, '?', used) || used) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return false;
    }
    return true;
}

}  // namespace winapi
