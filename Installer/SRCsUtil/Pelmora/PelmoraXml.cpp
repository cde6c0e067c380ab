#include "PelmoraXml.h"

#include "KorChar.h"
#include "KorExcept.h"
#include "KorHexText.h"
#include "PelmoraReport.h"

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

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

size_t ScanElementDepth(const char* data, size_t size)
{
    const char* p = data;
    const char* end = data + size;
    size_t depth = 0;
    size_t deepest = 0;
    while (p < end) {
        if (*p != '<') {
            ++p;
            continue;
        }
        if (StartsWith(p, end, "<!--")) {
            p = SkipPast(p + 4, end, "-->");
        } else if (StartsWith(p, end, "<![CDATA[")) {
            p = SkipPast(p + 9, end, "]]>");
        } else if (StartsWith(p, end, "<?") || StartsWith(p, end, "<!")) {
            p = SkipPast(p + 2, end, ">");
        } else if (StartsWith(p, end, "</")) {
            if (depth > 0)
                --depth;
            p = SkipPast(p + 2, end, ">");
        } else {
            // A start tag: to its '>', over quoted values.
            ++p;
            char last = 0;
            bool afterEquals = false;
            while (p < end && *p != '>') {
                char c = *p;
                if (afterEquals && (c == '"' || c == '\'')) {
                    const char* close = static_cast<const char*>(std::memchr(p + 1, c, end - p - 1));
                    p = close ? close + 1 : end;
                    afterEquals = false;
                    last = c;
                    continue;
                }
                if (c == '=')
                    afterEquals = true;
                else if (!IsBlank(c))
                    afterEquals = false;
                last = c;
                ++p;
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

void LoadXmlDocument(TiXmlDocument& document, const std::string& fileName)
{
    // Not a plain LoadFile(name): a directory makes it throw bad_alloc, a FIFO
    // blocks it, and deep nesting overflows its recursive parse.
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
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            ThrowXml(750, 285, fileName, "Failed to read file");
        }
        if (n == 0)
            break;
        bytes.append(chunk, static_cast<size_t>(n));
    }
    if (ScanElementDepth(bytes.data(), bytes.size()) > kMaxElementDepth) {
        ::close(fd);
        ThrowXml(750, 285, fileName, "element nesting deeper than 256");
    }
    if (::lseek(fd, 0, SEEK_SET) != 0) {
        ::close(fd);
        ThrowXml(750, 285, fileName, "Failed to read file");
    }
    FILE* file = ::fdopen(fd, "rb");
    if (!file) {
        ::close(fd);
        ThrowXml(750, 285, fileName, "Failed to open file");
    }
    bool loaded = document.LoadFile(file);
    std::fclose(file);
    if (!loaded || document.Error())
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
