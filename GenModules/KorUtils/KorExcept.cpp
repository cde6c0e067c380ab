/*
 * Turns an error code, or a text given directly, into the message an exception shows.
 * KorExceptBase::BuildMessage loads a template by the id that GetTextId works out from the class's
 * code ranges, and KorExceptBaseArg then fills in its arguments through ComposeMessage. The
 * template stays in text and the filled result in fullText; const calls write both, so two threads
 * must not ask one object for its message at the same time. KorExceptSys asks the system for its
 * text instead, and KorExceptTrans carries another exception's code, text and arguments onward
 * with more added. The pointers handed out lead into the object and end with it.
 */
#include "KorExcept.h"

#include <typeinfo>

#include "KorExceptPlatform.h"
#include "KorMsgText.h"

namespace {

// The two bases join up: code 249 gives id 20249 and code 250 gives 20250.
constexpr uint16_t kBaseIdFirst = 20000;
constexpr uint16_t kBaseIdSecond = 20250;
constexpr int32_t kCodeNoTextId = 22;   // a code outside every range
constexpr int32_t kCodeTextOnly = 1;    // an exception made from a text

std::string Decimal(int64_t value)
{
    return korutils::Int64ToString(value, 10);
}

bool Inside(const KorCodeRange& range, int32_t code)
{
    // Both ends belong to the range, so 0..249 holds 250 codes.
    return range.first <= code && code <= range.second;
}

// Writes one conversion of FormatErrPos: flags "-", "0", "+", " ", a width
// and (for texts) a precision, as printf would.
void AppendPadded(std::string& out, std::string body, bool leftAlign, bool zeroPad,
                  std::size_t width)
{
    // A width is only a minimum: a longer body goes out whole. Sizes are counted in bytes.
    if (body.size() >= width) {
        out += body;
        return;
    }
    const std::size_t fill = width - body.size();
    if (leftAlign) {
        out += body;
        out.append(fill, ' ');
    } else if (zeroPad) {
        // Zeros go between the sign and the digits: "-7" at width 4 has a fill of 2 and becomes
        // "-007", not "00-7".
        std::size_t signLen = (!body.empty() && (body[0] == '-' || body[0] == '+' || body[0] == ' ')) ? 1 : 0;
        out += body.substr(0, signLen);
        out.append(fill, '0');
        out += body.substr(signLen);
    } else {
        out.append(fill, ' ');
        out += body;
    }
}

// The position in a caller's format without handing the format to printf:
// five texts then one number, in that order; a conversion that does not fit
// its slot is copied as it stands.
std::string FormatPosition(const char* format, const std::string (&texts)[5], int32_t number)
{
    std::string out;
    if (format == nullptr)
        return out;
    std::size_t slot = 0;
    const char* p = format;
    while (*p != '\0') {
        if (*p != '%') {
            out += *p++;
            continue;
        }
        // start marks the '%', so that a conversion which fits no slot can be copied from there
        // unchanged.
        const char* start = p++;
        if (*p == '%') {
            out += '%';
            ++p;
            continue;
        }
        bool leftAlign = false, zeroPad = false, plus = false, blank = false;
        // Flags may come in any order and repeat. A leading '0' is taken here as a flag, so the
        // width read next starts with a digit from 1 to 9.
        for (;; ++p) {
            if (*p == '-') leftAlign = true;
            else if (*p == '0') zeroPad = true;
            else if (*p == '+') plus = true;
            else if (*p == ' ') blank = true;
            else break;
        }
        std::size_t width = 0;
        int digits = 0;
        while (*p >= '0' && *p <= '9') {
            // Only the first four digits count and the rest are skipped, which limits the width to
            // 9999 and keeps the sum from overflowing: "%12345s" pads to 1234.
            if (digits++ < 4)
                width = width * 10 + static_cast<std::size_t>(*p - '0');
            ++p;
        }
        bool hasPrecision = false;
        std::size_t precision = 0;
        if (*p == '.') {
            hasPrecision = true;
            ++p;
            digits = 0;
            while (*p >= '0' && *p <= '9') {
                // The same four-digit limit as for the width; a '.' with no digits means precision
                // 0, which empties a text.
                if (digits++ < 4)
                    precision = precision * 10 + static_cast<std::size_t>(*p - '0');
                ++p;
            }
        }
        const char conv = *p;
        // Slots 0 to 4 are the texts and slot 5 is the number. A "%d" that comes before all five
        // texts is therefore copied as "%d" and uses up no slot.
        if (conv == 's' && slot < 5) {
            std::string body = texts[slot++];
            if (hasPrecision && body.size() > precision)
                body.resize(precision);
            AppendPadded(out, std::move(body), leftAlign, false, width);
            ++p;
        } else if ((conv == 'd' || conv == 'i') && slot == 5) {
            ++slot;
            std::string body = Decimal(number);
            // A negative number already has its '-' from Decimal. For the others '+' wins over ' '
            // when both flags are given.
            if (number >= 0 && (plus || blank))
                body.insert(body.begin(), plus ? '+' : ' ');
            // As in C, '-' or a precision switches the '0' flag off.
            AppendPadded(out, std::move(body), leftAlign, zeroPad && !leftAlign && !hasPrecision,
                         width);
            ++p;
        } else {
            // A format that ends inside a conversion, such as "%5", stops on the terminator.
            // Stepping over it would send the loop past the end of the string.
            if (conv != '\0')
                ++p;
            out.append(start, p);
        }
    }
    return out;
}

}  // namespace

// A literal, so what() can return it without allocating when building the message has just failed,
// perhaps for want of memory.
const char* const KorExceptBase::kUnbuildableText = "The message text could not be built.";

// ---------------------------------------------------------------------------
// SourceLocation

SourceLocation::SourceLocation(const char* file_, const char* function_, int32_t line_)
    : file(file_ != nullptr ? file_ : ""), function(function_ != nullptr ? function_ : ""), line(line_)
{
}

// ---------------------------------------------------------------------------
// KorExceptBase

KorExceptBase::KorExceptBase(int32_t code_, const char* addText_)
    : addText(addText_ != nullptr ? addText_ : ""), code(code_)
{
}

KorExceptBase::KorExceptBase(int32_t code_, const SourceLocation& errPos_, const char* addText_)
    : addText(addText_ != nullptr ? addText_ : ""), code(code_), errPos(errPos_)
{
}

// Code -1 marks an exception made from a text alone. Should that text be null or empty,
// BuildMessage falls back to the text of code 1.
KorExceptBase::KorExceptBase(const char* text_, const char* addText_)
    : text(text_ != nullptr ? text_ : ""), addText(addText_ != nullptr ? addText_ : ""), code(-1)
{
}

KorExceptBase::KorExceptBase(const char* text_, const SourceLocation& errPos_, const char* addText_)
    : text(text_ != nullptr ? text_ : ""),
      addText(addText_ != nullptr ? addText_ : ""),
      code(-1),
      errPos(errPos_)
{
}

// With both given, a non-empty text becomes the message and the code only serves the queries about
// code and error state.
KorExceptBase::KorExceptBase(int32_t code_, const char* text_, const SourceLocation& errPos_,
                             const char* addText_)
    : text(text_ != nullptr ? text_ : ""),
      addText(addText_ != nullptr ? addText_ : ""),
      code(code_),
      errPos(errPos_)
{
}

KorExceptBase::~KorExceptBase() = default;

namespace {
// Asks the class's own BuildMessage first. If that gives null or an empty text, the qualified call
// bypasses the override and runs the base version.
const char* BaseMessage(const KorExceptBase& e, const char* locale)
{
    const char* r = e.BuildMessage(locale);
    if (r == nullptr || *r == '\0')
        r = e.KorExceptBase::BuildMessage(locale);
    return r;
}
}  // namespace

const char* KorExceptBase::what() const noexcept
{
    // An exception leaving a noexcept function would end the program, so every failure is caught
    // here. GetMessage has no such guard and may throw.
    try {
        return BaseMessage(*this, "");
    } catch (...) {
        return kUnbuildableText;
    }
}

const char* KorExceptBase::GetMessage(const char* locale) const
{
    return BaseMessage(*this, locale != nullptr ? locale : "");
}

// The id is the range's base plus the code's offset in the range, with the class's own range tried
// first. For a KorFileExcept, code 705 lies in 700..749 and gives 20700 + 5 = 20705, while code 3
// misses both of its ranges and falls through to the common 0..249, giving 20003.
uint16_t KorExceptBase::GetTextId(int32_t code_) const
{
    const KorCodeRange own = GetCodeRange();
    if (Inside(own, code_))
        return static_cast<uint16_t>(GetTextIdBase() + static_cast<uint32_t>(code_ - own.first));
    const KorCodeRange second = GetCodeRange2();
    if (Inside(second, code_))
        return static_cast<uint16_t>(GetTextIdBase2() + static_cast<uint32_t>(code_ - second.first));
    if (code_ >= 0 && code_ <= 249)
        return static_cast<uint16_t>(kBaseIdFirst + code_);
    if (code_ >= 250 && code_ <= 299)
        return static_cast<uint16_t>(kBaseIdSecond + (code_ - 250));
    return static_cast<uint16_t>(kCodeNoTextId);
}

uint16_t KorExceptBase::GetOwnTextId() const
{
    return GetTextId(code);
}

std::string KorExceptBase::LoadText(uint16_t textId, winapi::HMODULE module, const char* locale) const
{
    std::string t;
    const uint32_t e = korutils::LoadMessageText(textId, module, t, true, locale);
    // On a failed load the system's description of that failure becomes the text. BuildMessage
    // then sees a non-empty text and does not go on to its own fallbacks.
    if (e != 0)
        t = korexcept_platform::SystemErrorText(e, locale);
    return t;
}

const char* KorExceptBase::GetAddText() const
{
    return addText.c_str();
}

bool KorExceptBase::IsOutsideRange2() const
{
    return !Inside(GetCodeRange2(), code);
}

// A code outside both ranges counts as an error without asking IsErrorCode. With the base ranges,
// -1 is an error for that reason, 8 because IsErrorCode lists it, and 17 is not one.
bool KorExceptBase::IsError() const
{
    if (IsAlwaysError())
        return true;
    if (Inside(GetCodeRange2(), code))
        return IsErrorCode();
    if (!Inside(GetCodeRange(), code))
        return true;
    return IsErrorCode();
}

bool KorExceptBase::IsAlwaysError() const
{
    return false;
}

const char* KorExceptBase::BuildMessage(const char* locale) const
{
    // A text that was given or built earlier is reused, so the locale of the first successful call
    // also holds for later calls.
    if (!text.empty())
        return text.c_str();
    if (locale == nullptr)
        locale = "";

    const winapi::HMODULE module = korexcept_platform::OwnModule();
    int32_t t = code;
    if (code == -1) {
        t = kCodeTextOnly;
    } else {
        text = LoadText(GetTextId(code), module, locale);
        if (text.empty())
            t = kCodeNoTextId;
    }

    if (t != code) {
        text = LoadText(GetTextId(t), module, locale);
        if (text.empty()) {
            t = kCodeNoTextId;
            if (code != kCodeNoTextId)
                text = LoadText(GetTextId(kCodeNoTextId), module, locale);
        }
        if (t == kCodeTextOnly) {
            text += " (" + Decimal(code) + ")";
        } else if (t == kCodeNoTextId) {
            StrVector parts;
            parts << Decimal(code) << korexcept_platform::TypeName(typeid(*this));
            if (!errPos.file.empty())
                parts << GetErrPosText(false);
            text = korutils::SubstituteArgs(text, parts, nullptr);
        }
    }
    return text.c_str();
}

KorCodeRange KorExceptBase::GetCodeRange() const
{
    return {0, 249};
}

uint16_t KorExceptBase::GetTextIdBase() const
{
    return kBaseIdFirst;
}

KorCodeRange KorExceptBase::GetCodeRange2() const
{
    return {250, 299};
}

uint16_t KorExceptBase::GetTextIdBase2() const
{
    return kBaseIdSecond;
}

// Lists the codes that count as errors. IsError asks this for codes in either range, so a class
// with its own range needs its own version to have codes of that range counted as errors.
bool KorExceptBase::IsErrorCode() const
{
    switch (code) {
    case 1: case 2: case 3: case 4: case 8: case 9:
        return true;
    default:
        return false;
    }
}

std::string KorExceptBase::GetErrPosText(bool multiLine) const
{
    // The multi-line form pads each label to 12 columns so that the values line up: "file" is
    // followed by 8 spaces.
    return FormatErrPos(multiLine ? "%-12s%s\r\n%-12s%s\r\n%-12s%d" : "%s %s, %s %s, %s %d");
}

std::string KorExceptBase::FormatErrPos(const char* format) const
{
    return FormatErrPosLang("", format);
}

std::string KorExceptBase::GetErrPosTextLang(const char* locale, bool multiLine) const
{
    return FormatErrPosLang(locale,
                            multiLine ? "%-12s%s\r\n%-12s%s\r\n%-12s%d" : "%s %s, %s %s, %s %d");
}

std::string KorExceptBase::FormatErrPosLang(const char* locale, const char* format) const
{
    // The file name decides whether a position is known; without one the result is empty even if a
    // function or line was set.
    if (errPos.file.empty())
        return std::string();
    if (locale == nullptr)
        locale = "";
    const std::string texts[5] = {
        korutils::GetTextOrDefault(24047, "file", locale, true, false),
        errPos.file,
        korutils::GetTextOrDefault(24048, "function", locale, true, false),
        errPos.function,
        korutils::GetTextOrDefault(24049, "line", locale, true, false),
    };
    return FormatPosition(format, texts, errPos.line);
}

// ---------------------------------------------------------------------------
// KorExceptBaseArg

KorExceptBaseArg::KorExceptBaseArg(int32_t code_, const StrVector& args_, const char* addText_)
    : KorExceptBase(code_, addText_), args(args_)
{
}

KorExceptBaseArg::KorExceptBaseArg(int32_t code_, const SourceLocation& errPos_,
                                   const StrVector& args_, const char* addText_)
    : KorExceptBase(code_, errPos_, addText_), args(args_)
{
}

KorExceptBaseArg::KorExceptBaseArg(const char* text_, const StrVector& args_, const char* addText_)
    : KorExceptBase(text_, addText_), args(args_)
{
}

KorExceptBaseArg::KorExceptBaseArg(const char* text_, const SourceLocation& errPos_,
                                   const StrVector& args_, const char* addText_)
    : KorExceptBase(text_, errPos_, addText_), args(args_)
{
}

KorExceptBaseArg::KorExceptBaseArg(int32_t code_, const char* text_, const SourceLocation& errPos_,
                                   const StrVector& args_, const char* addText_)
    : KorExceptBase(code_, text_, errPos_, addText_), args(args_)
{
}

KorExceptBaseArg::~KorExceptBaseArg() = default;

// Does not go through BaseMessage: the arguments must be filled in first, and the result is kept
// in fullText rather than text.
const char* KorExceptBaseArg::what() const noexcept
{
    try {
        return KeepFullText(ComposeMessage(""));
    } catch (...) {
        return kUnbuildableText;
    }
}

const char* KorExceptBaseArg::GetMessage(const char* locale) const
{
    return KeepFullText(ComposeMessage(locale != nullptr ? locale : ""));
}

// The template in text is left unfilled and the arguments are applied anew on each call, so
// changes made through GetArgs() show in the next message.
std::string KorExceptBaseArg::ComposeMessage(const char* locale) const
{
    const char* r = BuildMessage(locale);
    return ApplyArgs(r != nullptr ? r : "");
}

const char* KorExceptBaseArg::KeepFullText(std::string message) const
{
    // An equal text keeps the buffer, so a pointer handed out earlier stays valid.
    if (fullText != message)
        fullText = std::move(message);
    return fullText.c_str();
}

// Hands over the template without its arguments, so that a KorExceptTrans can take the list
// separately, extend it and fill in both together.
std::string KorExceptBaseArg::TransferText() const
{
    const char* r = BuildMessage("");
    return r != nullptr ? r : "";
}

StrVector* KorExceptBaseArg::GetArgs()
{
    return &args;
}

const StrVector* KorExceptBaseArg::GetArgs() const
{
    return &args;
}

std::string KorExceptBaseArg::ApplyArgs(std::string text_) const
{
    return ApplyArgsTo(text_, args);
}

// ---------------------------------------------------------------------------
// Classes with their own code range

#define KOR_RANGE_CLASS(Cls, From, To, IdBase)                                                 \
    Cls::Cls(int32_t code_, const StrVector& args_, const char* addText_)                      \
        : KorExceptBaseArg(code_, args_, addText_)                                             \
    {                                                                                          \
    }                                                                                          \
    Cls::Cls(int32_t code_, const SourceLocation& errPos_, const StrVector& args_,             \
             const char* addText_)                                                             \
        : KorExceptBaseArg(code_, errPos_, args_, addText_)                                    \
    {                                                                                          \
    }                                                                                          \
    Cls::~Cls() = default;                                                                     \
    KorCodeRange Cls::GetCodeRange() const { return {From, To}; }                              \
    uint16_t Cls::GetTextIdBase() const { return IdBase; }

// In these classes an id is IdBase plus the distance from From, so XML code 760 gives 20760. Codes
// below 300 still reach the common texts through GetTextId.
KOR_RANGE_CLASS(KorExceptXML, 750, 799, 20750)
KOR_RANGE_CLASS(KorFileExcept, 700, 749, 20700)
namespace korDate {
KOR_RANGE_CLASS(KorExceptDateTime, 650, 699, 20650)
}  // namespace korDate
// This range holds 100 codes instead of 50, with ids 20900 to 20999.
KOR_RANGE_CLASS(KorExceptMenu, 900, 999, 20900)

#undef KOR_RANGE_CLASS

// ---------------------------------------------------------------------------
// KorExceptSys

KorExceptSys::KorExceptSys(int32_t code_, const SourceLocation& errPos_, const StrVector& args_,
                           const char* addText_)
    : KorExceptBaseArg(code_, errPos_, args_, addText_)
{
}

KorExceptSys::~KorExceptSys() = default;

// Tries the system's text for the code in the wanted language, then with language 0. If both fail,
// it takes the text of the lookup's own error, and if that fails too, a fixed sentence with the
// numbers. The flags in the result tell ComposeMessage and TransferText how to treat the text. For
// example, if the lookup of 5000 fails with 317, the text of 317 is used and 5000 is noted as the
// original code.
KorExceptSys::SysText KorExceptSys::BuildSysText(const char* locale) const
{
    SysText st;
    std::string loc = (locale != nullptr && *locale != '\0') ? std::string(locale)
                                                             : korutils::DefaultLocaleName();
    // The low 16 bits of a locale identifier are its language identifier; the sort order above
    // them is cut off.
    const uint32_t language =
        loc.empty() ? 0x400u : (korexcept_platform::LcidFromLocaleName(loc.c_str()) & 0xFFFFu);
    const auto ucode = static_cast<uint32_t>(code);

    std::string message;
    bool found = korexcept_platform::SystemMessage(ucode, language, message);
    if (!found)
        found = korexcept_platform::SystemMessage(ucode, 0, message);
    // Read straight after the lookups, because a later system call could replace the value.
    uint32_t last = korexcept_platform::LastError();

    if (found) {
        st.text = std::move(message);
        st.ownText = true;
        return st;
    }
    if (last != ucode) {
        // The text of the failure stands in; it is taken literally.
        if (korexcept_platform::SystemMessage(last, 0, message)) {
            st.text = std::move(message);
            st.addOriginal = true;
            return st;
        }
        last = korexcept_platform::LastError();
        st.addOriginal = true;  // noted with the ask for l; only an emptied list drops it
    }
    // last may have been read again since the check above. Two different numbers are both named in
    // the text, so the argument list and the note on the original code are dropped; with equal
    // numbers one is enough.
    if (last != ucode) {
        st.text = "System-error. Last error code: " + Decimal(static_cast<int32_t>(last)) +
                  ", original error code: " + Decimal(code);
        st.keepArgs = false;
        st.addOriginal = false;
    } else {
        st.text = "System-error. Last ErrCode: " + Decimal(code);
    }
    return st;
}

// Unlike the base version this builds the text on every call, so it follows the locale asked for.
const char* KorExceptSys::BuildMessage(const char* locale) const
{
    SysText st = BuildSysText(locale);
    // Assigning only a changed text keeps pointers returned earlier usable.
    if (text != st.text)
        text = std::move(st.text);
    return text.c_str();
}

std::string KorExceptSys::ComposeMessage(const char* locale) const
{
    SysText st = BuildSysText(locale);
    if (text != st.text)
        text = st.text;
    // The thrower's list stays as it is: every call starts from a copy.
    StrVector list;
    if (st.keepArgs)
        list = args;
    if (st.addOriginal)
        list << "Original error code: " + Decimal(code);
    if (st.ownText)
        return ApplyArgsTo(st.text, list);
    return AppendArgsTail(std::move(st.text), list);
}

std::string KorExceptSys::TransferText() const
{
    SysText st = BuildSysText("");
    if (st.ownText)
        return st.text;
    // A stand-in text keeps its "%1" as it is in the taker's message too.
    std::string escaped;
    // Doubles each '%', so "50% full" travels as "50%% full".
    for (char c : st.text) {
        escaped += c;
        if (c == '%')
            escaped += '%';
    }
    return escaped;
}

// ---------------------------------------------------------------------------
// KorExceptTrans

KorExceptTrans::KorExceptTrans(int32_t code_, const char* text_, const StrVector& args_,
                               const char* addText_)
    : KorExceptBaseArg(code_, text_, SourceLocation(), args_, addText_)
{
}

// Takes the unfilled template and a copy of the arguments, so that moreArgs can fill placeholders
// the other exception left open.
KorExceptTrans::KorExceptTrans(const KorExceptBaseArg& other, const StrVector* moreArgs,
                               const char* moreText)
    : KorExceptBaseArg(other.GetErrorCode(), other.TransferText().c_str(), other.GetErrPos(),
                       *other.GetArgs(), other.GetAddText())
{
    // Must run before the test for an empty list, since moreArgs may supply the first arguments.
    AppendMore(moreArgs, moreText);
    // With no arguments the text is never substituted, so an escaped stand-in
    // would keep its doubled "%": take the other's text as it stands.
    if (args.empty()) {
        const char* r = other.BuildMessage("");
        text = r != nullptr ? r : "";
    }
}

// Here the other's finished message is taken, with any arguments already in it. The list therefore
// starts empty and holds only what moreArgs adds.
KorExceptTrans::KorExceptTrans(const KorExceptBase& other, const StrVector* moreArgs,
                               const char* moreText)
    : KorExceptBaseArg(other.GetErrorCode(), other.what(), other.GetErrPos(), StrVector(),
                       other.GetAddText())
{
    AppendMore(moreArgs, moreText);
}

KorExceptTrans::~KorExceptTrans() = default;

// New arguments go behind the present ones, which keep their placeholder numbers. An added text
// starts on a new line unless it is the first; null adds nothing.
void KorExceptTrans::AppendMore(const StrVector* moreArgs, const char* moreText)
{
    if (moreArgs != nullptr)
        args.AddAll(moreArgs);
    if (moreText != nullptr) {
        if (!addText.empty())
            addText += "\r\n";
        addText += moreText;
    }
}

// ---------------------------------------------------------------------------
// Container exceptions

KoMapExcept::KoMapExcept() : KorExceptBase(8, nullptr)
{
}

KoMapExcept::~KoMapExcept() = default;

// Code 17 has text id 20017 and, unlike 8, is not in the list of KorExceptBase::IsErrorCode.
KoVectorExcept::KoVectorExcept() : KorExceptBase(17, nullptr)
{
}

KoVectorExcept::~KoVectorExcept() = default;
