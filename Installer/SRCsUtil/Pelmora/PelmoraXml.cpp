#include "PelmoraXml.h"

#include "KorChar.h"
#include "KorExcept.h"
#include "KorHexText.h"
#include "PelmoraReport.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

void ThrowXml(int code, int line, const std::string& argument, const char* addText)
{
    throw KorExceptXML(code, SourceLocation(kPelmoraSource, "NULL", line), StrVector(argument),
                       addText);
}

namespace {

bool StartsWith(const char* p, const char* end, const char* token)
{
    size_t n = std::strlen(token);
    return static_cast<size_t>(end - p) >= n && std::memcmp(p, token, n) == 0;
}

// Position just past `token` from p, or end when it never comes.
const char* SkipPast(const char* p, const char* end, const char* token)
{
    size_t n = std::strlen(token);
    while (static_cast<size_t>(end - p) >= n) {
        if (std::memcmp(p, token, n) == 0)
            return p + n;
        ++p;
    }
    return end;
}

// White space as the parser skips it, with the byte-order marks it also skips;
// the width of what is at p, 0 when it is no white space.
size_t SpaceWidth(const char* p, const char* end)
{
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == ' ' || (c >= '\t' && c <= '\r'))
        return 1;
    if (c == 0xEF && end - p >= 3) {
        unsigned char b = static_cast<unsigned char>(p[1]), d = static_cast<unsigned char>(p[2]);
        if ((b == 0xBB && d == 0xBF) || (b == 0xBF && (d == 0xBE || d == 0xBF)))
            return 3;
    }
    return 0;
}

const char* SkipSpace(const char* p, const char* end)
{
    while (p < end) {
        size_t w = SpaceWidth(p, end);
        if (w == 0)
            break;
        p += w;
    }
    return p;
}

bool StartsWithNoCase(const char* p, const char* end, const char* token)
{
    size_t n = std::strlen(token);
    if (static_cast<size_t>(end - p) < n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(p[i])) != token[i])
            return false;
    return true;
}

// One character of text or of a quoted value: in a UTF-8 document the parser
// takes a lead byte with as many bytes as it announces, whatever they are.
// 0xC0 and 0xC1 announce none; it takes them alone.
const char* NextChar(const char* p, const char* end, bool utf8)
{
    size_t n = 1;
    if (utf8) {
        unsigned char c = static_cast<unsigned char>(*p);
        n = c >= 0xF0 ? (c <= 0xF4 ? 4 : 1) : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 1;
    }
    return static_cast<size_t>(end - p) > n ? p + n : end;
}

// The last search for a reference's ';': every '&' before the same stop
// shares its answer, so a long run of references the parser would not take
// costs one search instead of one per '&'.
struct RefMemo {
    const char* from = nullptr;  // searched from here
    const char* stop = nullptr;  // to the first ';' or zero byte, or the end
    int valid[2] = {-1, -1};     // decimal, hexadecimal digits before stop; -1 unknown
};

// A numeric character reference the parser takes whole: "&#" and digits up
// to the next ';', counted back from it to the last '#' (or 'x' with hex
// digits), whatever lies before. Null when the parser would not take one.
const char* SkipReference(const char* p, const char* end, RefMemo& memo)
{
    if (end - p < 3 || p[1] != '#' || p[2] == '\0')
        return nullptr;
    const bool hex = p[2] == 'x';
    // p[2] is no stop, so the search may start there in both forms.
    const char* from = p + 2;
    if (!memo.from || from < memo.from || from > memo.stop) {
        const char* q = from;
        while (q < end && *q != ';' && *q != '\0')
            ++q;
        memo = RefMemo{from, q, {-1, -1}};
    }
    const char* q = memo.stop;
    if (q >= end || *q != ';')
        return nullptr;
    // The walk back ends at the marker nearest to q, whichever '&' asks.
    int& valid = memo.valid[hex ? 1 : 0];
    if (valid < 0) {
        valid = 1;
        for (const char* r = q - 1; *r != (hex ? 'x' : '#'); --r) {
            unsigned char c = static_cast<unsigned char>(*r);
            if (!(std::isdigit(c) || (hex && std::isxdigit(c)))) {
                valid = 0;
                break;
            }
        }
    }
    return valid ? q + 1 : nullptr;
}

// One character of text or of a quoted value, a reference taken whole.
const char* NextTextChar(const char* p, const char* end, bool utf8, RefMemo& memo)
{
    if (*p == '&')
        if (const char* after = SkipReference(p, end, memo))
            return after;
    return NextChar(p, end, utf8);
}

// Past a quoted value starting at p (a quote), or end.
const char* SkipQuoted(const char* p, const char* end, bool utf8, RefMemo& memo)
{
    char quote = *p;
    for (++p; p < end; p = NextTextChar(p, end, utf8, memo))
        if (*p == quote)
            return p + 1;
    return end;
}

// The declaration reads only its version, encoding and standalone values as
// attributes (quotes and all); any other word runs to a blank or '>'.
const char* SkipDeclaration(const char* p, const char* end, bool utf8, RefMemo& memo)
{
    p += 5;
    while (p < end) {
        if (*p == '>')
            return p + 1;
        p = SkipSpace(p, end);
        if (p >= end)
            break;
        if (StartsWithNoCase(p, end, "version") || StartsWithNoCase(p, end, "encoding") ||
            StartsWithNoCase(p, end, "standalone")) {
            while (p < end && *p != '=' && *p != '>' && SpaceWidth(p, end) == 0)
                ++p;
            p = SkipSpace(p, end);
            if (p < end && *p == '=') {
                p = SkipSpace(p + 1, end);
                if (p < end && (*p == '"' || *p == '\''))
                    p = SkipQuoted(p, end, utf8, memo);
            }
            continue;
        }
        while (p < end && *p != '>' && SpaceWidth(p, end) == 0)
            ++p;
    }
    return end;
}

// An element's name starts with a letter, '_' or any byte from 127 on.
bool StartsName(const char* p, const char* end)
{
    if (p >= end)
        return false;
    unsigned char c = static_cast<unsigned char>(*p);
    return c >= 127 || c == '_' || std::isalpha(c);
}

// How a pass reads: bytes throughout, UTF-8 throughout (after a byte-order
// mark), or bytes until a declaration has been read and UTF-8 after it, as
// the parser does without a mark. The parser switches on the first
// declaration among the document's own nodes; the two last ways switch on
// the first one at depth 0 and on the first one at any depth, should the
// scan's depth be off.
enum class Reading { kBytes, kUtf8, kUtf8AfterTopDeclaration, kUtf8AfterAnyDeclaration };

size_t ScanDepth(const char* data, size_t size, Reading reading)
{
    const char* p = data;
    const char* end = data + size;
    bool utf8 = reading == Reading::kUtf8;
    bool pending = reading == Reading::kUtf8AfterTopDeclaration ||
                   reading == Reading::kUtf8AfterAnyDeclaration;
    size_t depth = 0;
    size_t deepest = 0;
    RefMemo memo;
    while (p < end) {
        if (*p != '<') {
            p = NextTextChar(p, end, utf8, memo);
            continue;
        }
        if (StartsWithNoCase(p, end, "<?xml")) {
            p = SkipDeclaration(p, end, utf8, memo);
            if (pending && (depth == 0 || reading == Reading::kUtf8AfterAnyDeclaration)) {
                utf8 = true;
                pending = false;
            }
        } else if (StartsWith(p, end, "<!--")) {
            p = SkipPast(p + 4, end, "-->");
        } else if (StartsWith(p, end, "<![CDATA[")) {
            p = SkipPast(p + 9, end, "]]>");
        } else if (StartsWith(p, end, "</")) {
            if (depth > 0)
                --depth;
            p = SkipPast(p + 2, end, ">");
        } else if (!StartsName(p + 1, end)) {
            // Anything else that is no element runs to the next '>'.
            p = SkipPast(p + 1, end, ">");
        } else {
            // A start tag: to its '>', over quoted values.
            ++p;
            char last = 0;
            bool afterEquals = false;
            while (p < end && *p != '>') {
                char c = *p;
                if (afterEquals && (c == '"' || c == '\'')) {
                    p = SkipQuoted(p, end, utf8, memo);
                    afterEquals = false;
                    last = c;
                    continue;
                }
                size_t space = SpaceWidth(p, end);
                if (c == '=')
                    afterEquals = true;
                else if (space == 0)
                    afterEquals = false;
                last = c;
                p += space ? space : 1;
            }
            // An empty element is a level of its own, though it stays closed.
            bool empty = p < end && last == '/';
            if (depth + 1 > deepest)
                deepest = depth + 1;
            if (!empty)
                ++depth;
            if (p < end)
                ++p;
        }
    }
    return deepest;
}

}  // namespace

size_t ScanElementDepth(const char* data, size_t size)
{
    // Which way the parser reads depends on the declaration and a byte-order
    // mark; the deepest count covers each.
    return std::max({ScanDepth(data, size, Reading::kBytes), ScanDepth(data, size, Reading::kUtf8),
                     ScanDepth(data, size, Reading::kUtf8AfterTopDeclaration),
                     ScanDepth(data, size, Reading::kUtf8AfterAnyDeclaration)});
}

std::string ParserText(const std::string& bytes)
{
    // As the parser loads a file: the text up to the first zero byte, CR LF
    // and a lone CR made LF. Zero bytes after it, because on a UTF-8 lead byte
    // at the end the parser steps past its terminator.
    std::string text;
    text.reserve(bytes.size() + 16);
    for (size_t i = 0; i < bytes.size() && bytes[i] != '\0'; ++i) {
        if (bytes[i] == '\r') {
            text += '\n';
            if (i + 1 < bytes.size() && bytes[i + 1] == '\n')
                ++i;
        } else {
            text += bytes[i];
        }
    }
    text.append(16, '\0');
    return text;
}

void LoadXmlDocument(TiXmlDocument& document, const std::string& fileName)
{
    // Not a plain LoadFile(name): a directory makes it throw bad_alloc, a FIFO
    // blocks it, deep nesting overflows its recursive parse, and a UTF-8 lead
    // byte at the end makes it read past its buffer.
    int fd = ::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        ThrowXml(750, 285, fileName, "Failed to open file");
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        ThrowXml(750, 285, fileName, "not a regular file");
    }
    std::string bytes;
    char chunk[65536];
    bool failed = false;
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            failed = true;
        if (n <= 0)
            break;
        bytes.append(chunk, static_cast<size_t>(n));
    }
    ::close(fd);
    if (failed)
        ThrowXml(750, 285, fileName, "Failed to read file");
    // The scan reads what the parser will read: a CR taken out can change
    // which bytes a UTF-8 lead byte takes along.
    std::string text = ParserText(bytes);
    if (ScanElementDepth(text.data(), text.size()) > kMaxElementDepth)
        ThrowXml(750, 285, fileName, "element nesting deeper than 256");
    document.Parse(text.c_str());
    if (document.Error())
        ThrowXml(750, 285, fileName, document.ErrorDesc());
}

TiXmlNode* GetChildNode(TiXmlNode* parent, const char* name, bool required)
{
    TiXmlNode* child = parent->FirstChild(name);
    if (!child && required)
        ThrowXml(753, 104, name);
    return child;
}

std::string GetNodeAttribute(TiXmlNode* node, const char* name, bool required)
{
    TiXmlElement* element = node->ToElement();
    if (!element) {
        if (required)
            ThrowXml(754, 118, name);
        return "";
    }
    const char* value = element->Attribute(name);
    if (!value) {
        if (required)
            ThrowXml(754, 125, name);
        return "";
    }
    return value;
}

bool IsUtf8Document(TiXmlDocument* document)
{
    TiXmlNode* first = document->FirstChild();
    if (!first)
        return false;
    TiXmlDeclaration* declaration = first->ToDeclaration();
    if (!declaration)
        return false;
    std::string encoding = korutils::ToUpper(std::string(declaration->Encoding()));
    return encoding == "UTF8" || encoding == "UTF-8";
}

bool IsWellFormedUtf8(const std::string& text)
{
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text.data());
    size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        unsigned c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t extra;
        unsigned cp;
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (n - i <= extra)
            return false;
        for (size_t k = 1; k <= extra; ++k) {
            unsigned cc = s[i + k];
            if ((cc & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        if ((extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

std::string DescriptionToAnsi(const std::string& text)
{
    if (!IsWellFormedUtf8(text))
        return "";
    return korutils::Utf8ToAnsi(text, false);
}
