/*
 * Cuts texts into pieces appended to a list, trims characters or whole texts from the ends, and
 * turns tabs into blanks. Each split passes its separator to ForEachPiece, which hands every piece
 * to a callback; that callback stores it through AddPiece or first breaks it into lines through
 * AddWrapped. Single-character separators become strings, so both split families share this path.
 * The trims and tab functions work on their own and return new strings.
 */
#include "KorSplit.h"

#include <cctype>

#include "KorChar.h"

namespace korutils {

namespace {

bool IsWhite(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

void AddPiece(StrVector& list, const std::string& piece, bool upper)
{
    // Upper-casing comes last, so separators and widths are applied to the original characters.
    list << (upper ? ToUpper(piece) : piece);
}

// Breaks one piece into lines of at most width characters. SplitWrap cuts at a blank that lies
// within w/5 of the width and skips one white-space character at the cut; SplitTextWrap uses
// 0.3 w and skips every blank and tab after the cut.
void AddWrapped(StrVector& list, std::string piece, bool upper, uint32_t width, bool textForm)
{
    const size_t w = width;
    // The text form rounds and the other truncates: width 9 gives 3 and 1.
    const size_t m = textForm ? static_cast<size_t>(width * 0.3 + 0.5) : static_cast<size_t>(width * 0.2);
    // Needs a width of at least 1. Then m stays below w, the cut is at least 1 and every round
    // shortens the piece.
    while (piece.size() > w) {
        size_t cut = w;
        // The search includes position w itself, so a line of exactly w characters before a blank
        // stays whole. With w 10 and m 2, "abcdefgh ijkl" has its blank at 8, and 8 + 2 reaches
        // 10, so the lines are "abcdefgh" and "ijkl". A blank at 5 would be too far left, and the
        // cut would fall at 10.
        const size_t blank = piece.rfind(' ', w);
        if (blank != std::string::npos && blank + m >= w)
            cut = blank;
        AddPiece(list, piece.substr(0, cut), upper);
        size_t next = cut;
        // With width 3, "abc" followed by three blanks leaves an empty last line in the text form,
        // but a line of two blanks in the other.
        if (textForm) {
            next = piece.find_first_not_of(" \t", cut);
            if (next == std::string::npos)
                next = piece.size();
        } else if (IsWhite(piece[cut])) {
            ++next;
        }
        piece.erase(0, next);
    }
    // Runs for an empty piece too, so empty fields between separators stay in the list.
    AddPiece(list, piece, upper);
}

// Pieces between separators; a separator at the end gives a last, empty piece.
template <typename AddFn>
void ForEachPiece(const std::string& text, const std::string& separator, AddFn add)
{
    // Searching for an empty separator would succeed at the same position forever, so the text is
    // passed on as one piece.
    if (separator.empty()) {
        add(text);
        return;
    }
    size_t pos = 0;
    for (;;) {
        const size_t found = text.find(separator, pos);
        if (found == std::string::npos) {
            add(text.substr(pos));
            return;
        }
        add(text.substr(pos, found - pos));
        pos = found + separator.size();
    }
}

std::string CharSeparator(char separator)
{
    // The null character stands for "no separator": the empty string makes ForEachPiece deliver
    // the text uncut.
    return separator == '\0' ? std::string() : std::string(1, separator);
}

}  // namespace

bool Split(const std::string& text, StrVector& list, char separator, bool upper, uint32_t maxWidth)
{
    // Width 0 means no wrapping and has to be caught here, because AddWrapped makes no progress
    // with it.
    return maxWidth == 0 ? SplitNoWrap(text, list, separator, upper) : SplitWrap(text, list, separator, upper, maxWidth);
}

bool SplitNoWrap(const std::string& text, StrVector& list, char separator, bool upper)
{
    // Without this exit ForEachPiece would deliver one empty piece for an empty text.
    if (text.empty())
        return false;
    ForEachPiece(text, CharSeparator(separator), [&](const std::string& piece) { AddPiece(list, piece, upper); });
    return !list.empty();
}

bool SplitWrap(const std::string& text, StrVector& list, char separator, bool upper, uint32_t maxWidth)
{
    if (text.empty())
        return false;
    ForEachPiece(text, CharSeparator(separator),
                 [&](const std::string& piece) { AddWrapped(list, piece, upper, maxWidth, false); });
    return !list.empty();
}

bool SplitText(const std::string& text, StrVector& list, const std::string& separator, bool upper,
               uint32_t maxWidth)
{
    return maxWidth == 0 ? SplitTextNoWrap(text, list, separator, upper)
                         : SplitTextWrap(text, list, separator, upper, maxWidth);
}

bool SplitTextNoWrap(const std::string& text, StrVector& list, const std::string& separator, bool upper)
{
    if (text.empty())
        return false;
    ForEachPiece(text, separator, [&](const std::string& piece) { AddPiece(list, piece, upper); });
    return !list.empty();
}

bool SplitTextWrap(const std::string& text, StrVector& list, const std::string& separator, bool upper,
                   uint32_t maxWidth)
{
    if (text.empty())
        return false;
    ForEachPiece(text, separator,
                 [&](const std::string& piece) { AddWrapped(list, piece, upper, maxWidth, true); });
    return !list.empty();
}

// ---- trims ------------------------------------------------------------------------------------------

std::string TrimCharLeft(const std::string& text, char c)
{
    // When the text is empty or holds nothing but c, first is npos, and substr would throw on it.
    const size_t first = text.find_first_not_of(c);
    return first == std::string::npos ? std::string() : text.substr(first);
}

std::string TrimCharRight(const std::string& text, char c)
{
    const size_t last = text.find_last_not_of(c);
    return last == std::string::npos ? std::string() : text.substr(0, last + 1);
}

std::string TrimChar(const std::string& text, char c)
{
    return TrimCharRight(TrimCharLeft(text, c), c);
}

std::string TrimCharsLeft(const std::string& text, const std::string& set)
{
    if (set.empty())
        return text;
    const size_t first = text.find_first_not_of(set);
    return first == std::string::npos ? std::string() : text.substr(first);
}

std::string TrimCharsRight(const std::string& text, const std::string& set)
{
    if (set.empty())
        return text;
    const size_t last = text.find_last_not_of(set);
    return last == std::string::npos ? std::string() : text.substr(0, last + 1);
}

std::string TrimChars(const std::string& text, const std::string& set)
{
    return TrimCharsRight(TrimCharsLeft(text, set), set);
}

std::string TrimTextLeft(const std::string& text, const std::string& sought)
{
    // An empty sought text would match without moving pos, and the loop would not end.
    if (sought.empty() || sought.size() > text.size())
        return text;
    size_t pos = 0;
    // Removes whole repetitions: "ababc" without "ab" leaves "c". Once pos reaches the text's
    // size, the comparison sees an empty rest and stops.
    while (text.compare(pos, sought.size(), sought) == 0)
        pos += sought.size();
    return text.substr(pos);
}

std::string TrimTextRight(const std::string& text, const std::string& sought)
{
    if (sought.empty() || sought.size() > text.size())
        return text;
    size_t end = text.size();
    // The size test comes first because end - sought.size() would wrap once less than one
    // repetition is left.
    while (end >= sought.size() && text.compare(end - sought.size(), sought.size(), sought) == 0)
        end -= sought.size();
    return text.substr(0, end);
}

std::string TrimText(const std::string& text, const std::string& sought)
{
    // The left side goes first, which matters when matches overlap: "ababa" trimmed of "aba" gives
    // "ba", not "ab".
    return TrimTextRight(TrimTextLeft(text, sought), sought);
}

// ---- tabs -------------------------------------------------------------------------------------------

std::string ExpandTabsPart(const std::string& text, uint32_t tabWidth, size_t first, size_t end)
{
    if (end > text.size())
        end = text.size();
    // Also catches a first beyond the text, since end is already clamped.
    if (first >= end)
        return std::string();
    std::string out;
    out.reserve(end - first);
    for (size_t i = first; i < end; ++i) {
        // The column is the length of the output so far, so it counts from first, one per byte.
        // With width 4, a tab after "ab" adds two blanks and a tab at column 4 adds four. The zero
        // test also keeps the modulo from dividing by zero.
        if (text[i] == '\t' && tabWidth != 0)
            out.append(tabWidth - out.size() % tabWidth, ' ');
        else
            out += text[i];
    }
    return out;
}

std::string ExpandTabs(const std::string& text, uint32_t tabWidth, const std::string& lineSeparator)
{
    if (lineSeparator.empty())
        return ExpandTabsPart(text, tabWidth, 0, text.size());
    std::string out;
    size_t pos = 0;
    for (;;) {
        const size_t found = text.find(lineSeparator, pos);
        if (found == std::string::npos) {
            out += ExpandTabsPart(text, tabWidth, pos, text.size());
            return out;
        }
        // Each line is expanded by its own call, so its columns start at 0 again; the separator is
        // then copied unchanged.
        out += ExpandTabsPart(text, tabWidth, pos, found);
        out += lineSeparator;
        pos = found + lineSeparator.size();
    }
}

}  // namespace korutils
