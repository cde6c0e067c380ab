/*
 * Finds message texts by id and places arguments into them. LoadMessageText does the look-up,
 * first in the shared table and then in string resources; GetText and GetTextOrDefault differ in
 * what they make of its error code. SetMessageTexts replaces the table and the default locale
 * name, so it must run before the look-ups that should see its texts. Argument placing goes
 * through Substitute, which cuts a text into pieces and marks the arguments used. SubstituteArgs
 * hands the leftover arguments back, while ApplyArgsTo tries them on "%s" and then appends the
 * rest as a tail.
 */
#include "KorMsgText.h"

#include <algorithm>
#include <vector>

#include "KorExcept.h"
#include "KorExceptPlatform.h"

namespace korutils {

namespace {

// These three codes say that the module holds no such text. LoadMessageText retries in the
// program's own module for them and returns other codes as they come.
constexpr uint32_t kResourceTypeNotFound = 1813;
constexpr uint32_t kResourceNameNotFound = 1814;
constexpr uint32_t kResourceLangNotFound = 1815;

const char* const kUtilsSource = "GenModules/KorUtils/KorUtils";

winapi::HMODULE ModuleOfName(const std::string& moduleName)
{
    // An empty name becomes the null module, which the look-up takes as the program's own.
    if (moduleName.empty())
        return nullptr;
    return korexcept_platform::ModuleHandle(moduleName);
}

}  // namespace

uint32_t LoadMessageText(uint16_t textId, winapi::HMODULE module, std::string& out,
                         bool stripAmpersands, const char* locale)
{
    const std::string upper = korexcept_platform::ToUpper(locale != nullptr ? locale : "");
    const MessageTextTable& cache = korexcept_platform::TextCache();
    auto entry = cache.find(textId);
    if (entry != cache.end()) {
        const auto& byLocale = entry->second;
        auto hit = byLocale.end();
        // The requested locale is tried first and the default locale second. The default name is
        // used as a key just as it is stored, without ToUpper, so it has to be in upper case to
        // match.
        if (!upper.empty())
            hit = byLocale.find(upper);
        if (hit == byLocale.end())
            hit = byLocale.find(DefaultLocaleName());
        // An id that is in the table, but under neither locale, still goes on to the resources.
        if (hit != byLocale.end()) {
            out = hit->second;
            return 0;
        }
    }
    uint32_t e = korexcept_platform::LoadResourceString(textId, module, out, stripAmpersands);
    if ((e == kResourceTypeNotFound || e == kResourceNameNotFound || e == kResourceLangNotFound) &&
        module != nullptr)
        e = korexcept_platform::LoadResourceString(textId, nullptr, out, stripAmpersands);
    return e;
}

std::string& DefaultLocaleName()
{
    // The result refers to the shared storage itself, so an assignment through it changes the
    // default for later look-ups.
    std::string& name = korexcept_platform::LocaleNameStorage();
    if (name.empty())
        name = korexcept_platform::DefaultLocaleAbbrevName();
    return name;
}

void SetMessageTexts(const char* locale, const MessageTextTable& table)
{
    // The copy is made before anything shared changes, so running out of memory here leaves the
    // old name and table in place. The swap then cannot fail half way, and the old table is freed
    // with the local variable.
    MessageTextTable copy(table);
    // A null or empty locale clears the name, and DefaultLocaleName then asks the platform again
    // on its next call.
    korexcept_platform::LocaleNameStorage() = locale != nullptr ? locale : "";
    korexcept_platform::TextCache().swap(copy);
}

std::string GetText(uint16_t textId, winapi::HMODULE module, bool throwOnError,
                    bool stripAmpersands, const char* locale)
{
    std::string text;
    const uint32_t e = LoadMessageText(textId, module, text, stripAmpersands, locale);
    if (e != 0 && throwOnError)
        throw KorExceptSys(static_cast<int32_t>(e), SourceLocation(kUtilsSource, "NULL", 2431),
                           StrVector() << static_cast<unsigned int>(textId));
    // A failed look-up leaves text as it was constructed, so the caller gets an empty string and
    // cannot tell it from a text that is really empty.
    return text;
}

std::string GetText(uint16_t textId, const std::string& moduleName, bool throwOnError,
                    bool stripAmpersands, const char* locale)
{
    return GetText(textId, ModuleOfName(moduleName), throwOnError, stripAmpersands, locale);
}

// The two flags come in the opposite order here from the overloads that take a module, so check
// the order when changing a call from one form to another.
std::string GetText(uint16_t textId, const char* locale, bool stripAmpersands, bool throwOnError)
{
    return GetText(textId, static_cast<winapi::HMODULE>(nullptr), throwOnError, stripAmpersands,
                   locale);
}

std::string GetTextOrDefault(uint16_t textId, const char* defaultText, winapi::HMODULE module,
                             bool throwOnError, bool stripAmpersands, const char* locale)
{
    std::string text;
    const uint32_t e = LoadMessageText(textId, module, text, stripAmpersands, locale);
    if (e == 0)
        return text;
    // Throwing comes before the default text: with throwOnError set, defaultText is not used.
    if (throwOnError)
        throw KorExceptSys(static_cast<int32_t>(e), SourceLocation(kUtilsSource, "NULL", 2444),
                           StrVector());
    if (defaultText != nullptr && *defaultText != '\0')
        return defaultText;
    // The code is printed as a signed 32-bit number, so 1814 gives "(1814)" and 0x80070005 gives
    // "(-2147024891)".
    return korexcept_platform::SystemErrorText(e, "") + " (" +
           Int64ToString(static_cast<int64_t>(static_cast<int32_t>(e)), 10) + ")";
}

std::string GetTextOrDefault(uint16_t textId, const char* defaultText,
                             const std::string& moduleName, bool throwOnError,
                             bool stripAmpersands, const char* locale)
{
    return GetTextOrDefault(textId, defaultText, ModuleOfName(moduleName), throwOnError,
                            stripAmpersands, locale);
}

std::string GetTextOrDefault(uint16_t textId, const char* defaultText, const char* locale,
                             bool stripAmpersands, bool throwOnError)
{
    return GetTextOrDefault(textId, defaultText, static_cast<winapi::HMODULE>(nullptr),
                            throwOnError, stripAmpersands, locale);
}

// ---------------------------------------------------------------------------
// Placing arguments

namespace {

// A text in pieces, so that inserted arguments are never searched again.
struct Piece {
    std::string text;
    bool inserted = false;
};

void AppendOwn(std::vector<Piece>& pieces, const std::string& s)
{
    // Neighbouring own text is merged into one piece. ApplyArgsTo relies on this: Substitute adds
    // the "%" and the "s" of a "%s" separately, and a search within single pieces would miss them
    // if they stayed apart.
    if (pieces.empty() || pieces.back().inserted)
        pieces.push_back(Piece{s, false});
    else
        pieces.back().text += s;
}

void AppendOwn(std::vector<Piece>& pieces, char c)
{
    AppendOwn(pieces, std::string(1, c));
}

std::vector<Piece> Substitute(const std::string& text, const StrVector& args,
                              std::vector<bool>& used)
{
    used.assign(args.size(), false);
    std::vector<Piece> pieces;
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const std::size_t pct = text.find('%', i);
        if (pct == std::string::npos) {
            AppendOwn(pieces, text.substr(i));
            break;
        }
        if (pct > i)
            AppendOwn(pieces, text.substr(i, pct - i));
        i = pct + 1;
        if (i >= n) {  // a "%" that ends the text
            AppendOwn(pieces, '%');
            break;
        }
        const char c = text[i];
        if (c == '%') {
            AppendOwn(pieces, '%');
            ++i;
        } else if (c >= '1' && c <= '9') {
            // The whole run of digits; a long run saturates instead of overflowing.
            const std::size_t start = i;
            std::size_t number = 0;
            // Any number from limit upwards is out of range, so digits after that point are
            // skipped without being added. With 3 arguments, "%123" stops at 12 and still consumes
            // the "3".
            const std::size_t limit = args.size() + 1;
            while (i < n && text[i] >= '0' && text[i] <= '9') {
                if (number < limit)
                    number = number * 10 + static_cast<std::size_t>(text[i] - '0');
                ++i;
            }
            if (number >= 1 && number <= args.size()) {
                // An argument may be placed several times; its flag just stays set.
                pieces.push_back(Piece{args[number - 1], true});
                used[number - 1] = true;
            } else {
                // A number without an argument loses its "%" and keeps its digits: "%5" with two
                // arguments becomes "5".
                AppendOwn(pieces, text.substr(start, i - start));
            }
        } else {
            // Other characters keep their "%", so "%s" and "%0" come through unchanged.
            AppendOwn(pieces, '%');
            AppendOwn(pieces, c);
            ++i;
        }
    }
    return pieces;
}

std::string Join(const std::vector<Piece>& pieces)
{
    std::string out;
    for (const Piece& p : pieces)
        out += p.text;
    return out;
}

}  // namespace

std::string SubstituteArgs(const std::string& text, const StrVector& args, StrVector* unused)
{
    std::vector<bool> used;
    const std::vector<Piece> pieces = Substitute(text, args, used);
    if (unused != nullptr) {
        // Leftovers are added behind what unused already holds, in argument order; the list is not
        // cleared first.
        for (std::size_t k = 0; k < args.size(); ++k)
            if (!used[k])
                unused->push_back(args[k]);
    }
    return Join(pieces);
}

}  // namespace korutils

std::string KorExceptBaseArg::ApplyArgsTo(const std::string& text, const StrVector& args)
{
    // Without arguments the text is returned as it stands, so "%%" stays doubled here, whereas
    // with arguments it becomes "%".
    if (args.empty())
        return text;
    std::vector<bool> used;
    // Numbered placeholders are served first, and the arguments they leave over then fill "%s"
    // from left to right. For "%2: %s" with a, b and c, b goes to "%2", a to "%s", and c ends in
    // the tail: "b: a", a line break and " (c)".
    std::vector<korutils::Piece> pieces = korutils::Substitute(text, args, used);
    StrVector rest;
    std::size_t k = 0;
    for (; k < args.size(); ++k) {
        if (used[k])
            continue;
        // The first "%s" among the text's own characters takes the argument.
        bool placed = false;
        for (std::size_t p = 0; p < pieces.size() && !placed; ++p) {
            if (pieces[p].inserted)
                continue;
            const std::size_t at = pieces[p].text.find("%s");
            if (at == std::string::npos)
                continue;
            // The three parts are copied out before the erase destroys their source. The part
            // after the argument stays own text, so the next argument can find a further "%s"
            // there.
            korutils::Piece before{pieces[p].text.substr(0, at), false};
            korutils::Piece arg{args[k], true};
            korutils::Piece after{pieces[p].text.substr(at + 2), false};
            pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(p));
            pieces.insert(pieces.begin() + static_cast<std::ptrdiff_t>(p), {before, arg, after});
            placed = true;
        }
        // If no "%s" is left for this argument, none is left for later ones. The index stays on
        // it, so the loop below collects it and the unused ones behind it.
        if (!placed)
            break;
    }
    for (; k < args.size(); ++k)
        if (!used[k])
            rest.push_back(args[k]);
    return AppendArgsTail(korutils::Join(pieces), rest);
}

std::string KorExceptBaseArg::AppendArgsTail(std::string text, const StrVector& args)
{
    // An empty list adds nothing, not even the brackets.
    if (args.empty())
        return text;
    text += "\r\n (";
    for (std::size_t k = 0; k < args.size(); ++k) {
        if (k != 0)
            text += ", ";
        text += args[k];
    }
    text += ")";
    return text;
}
