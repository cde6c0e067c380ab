// The nesting scan run over a schema or row file before TinyXML parses it.
//
// TinyXML parses an element's content by recursion, so a deep enough file
// overflows the stack. The scan walks the bytes the way the parser does, with
// the parser's own byte-level helpers, and counts how deep the elements it
// would build go. It stops where the parser stops; the name checks the parser
// makes on end tags and attributes are left out, so the scan may count on
// where the parser would stop, which can only raise the count.
#include <tinyxml.h>

#include <cstring>

#include "schema.h"

namespace rdz::schema {

namespace {

// The parser's byte-level helpers (protected in its base class).
struct XmlBytes : TiXmlBase {
  using TiXmlBase::GetEntity;
  using TiXmlBase::IsAlpha;
  using TiXmlBase::IsAlphaNum;
  using TiXmlBase::IsWhiteSpace;
  using TiXmlBase::SkipWhiteSpace;
  using TiXmlBase::StringEqual;
  using TiXmlBase::utf8ByteTable;
};
using X = XmlBytes;

enum class Node { Declaration, Comment, CData, Unknown, Element };

// One pass. A null pointer means: the parser stops here (or the text ends).
class Scan {
 public:
  // switchOnDeclaration: read as UTF-8 after the first top-level declaration,
  // as the parser does when the declaration names UTF-8 or no encoding.
  Scan(const char* text, int32_t limit, bool switchOnDeclaration)
      : begin_(text), limit_(limit), switch_(switchOnDeclaration) {}

  int32_t Run() {
    const char* p = begin_;
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    if (u[0] == 0xEF && u[1] == 0xBB && u[2] == 0xBF) enc_ = TIXML_ENCODING_UTF8;
    p = Ws(p);
    while (p && *p && !Past()) {
      if (*p != '<') break;  // the parser stops at text outside elements
      Node n = Identify(p);
      if (n == Node::Declaration) {
        p = Declaration(p);
        if (enc_ == TIXML_ENCODING_UNKNOWN) enc_ = switch_ ? TIXML_ENCODING_UTF8 : TIXML_ENCODING_LEGACY;
      } else if (n == Node::Element) {
        p = Element(p);
      } else {
        p = Skip(n, p);
      }
      p = Ws(p);
    }
    return max_;
  }

  const char* deep() const { return deep_; }

 private:
  const char* begin_;
  int32_t limit_;
  bool switch_;
  TiXmlEncoding enc_ = TIXML_ENCODING_UNKNOWN;
  int32_t depth_ = 0, max_ = 0;
  const char* deep_ = nullptr;

  bool Past() const { return deep_ != nullptr; }

  const char* Ws(const char* p) const { return p && *p ? X::SkipWhiteSpace(p, enc_) : p; }

  // One character of text or of a quoted value: entities and, in UTF-8, a
  // whole sequence from its lead byte. A sequence running into the end of
  // the text ends it (the parser is given padding to land on).
  const char* Char(const char* p) const {
    int length = 1;
    if (enc_ == TIXML_ENCODING_UTF8) length = X::utf8ByteTable[static_cast<unsigned char>(*p)];
    if (length == 1) {
      if (*p != '&') return p + 1;
      char value[4] = {0, 0, 0, 0};
      return X::GetEntity(p, value, &length, enc_);
    }
    if (length <= 0) return nullptr;
    for (int i = 1; i < length; ++i)
      if (!p[i]) return nullptr;
    return p + length;
  }

  static const char* After(const char* p, const char* tag) {
    const char* q = p ? std::strstr(p, tag) : nullptr;
    return q ? q + std::strlen(tag) : nullptr;
  }

  Node Identify(const char* p) const {
    if (X::StringEqual(p, "<?xml", true, enc_)) return Node::Declaration;
    if (X::StringEqual(p, "<!--", false, enc_)) return Node::Comment;
    if (X::StringEqual(p, "<![CDATA[", false, enc_)) return Node::CData;
    if (X::StringEqual(p, "<!", false, enc_)) return Node::Unknown;
    auto next = static_cast<unsigned char>(p[1]);
    if (next && (X::IsAlpha(next, enc_) || next == '_')) return Node::Element;
    return Node::Unknown;
  }

  const char* Skip(Node n, const char* p) const {
    switch (n) {
      case Node::Comment: return After(p + 4, "-->");
      case Node::CData: return After(p + 9, "]]>");
      default: return After(p + 1, ">");
    }
  }

  const char* Name(const char* p) const {
    auto c = [&] { return static_cast<unsigned char>(*p); };
    if (!*p || !(X::IsAlpha(c(), enc_) || *p == '_')) return nullptr;
    while (*p && (X::IsAlphaNum(c(), enc_) || *p == '_' || *p == '-' || *p == '.' || *p == ':')) ++p;
    return p;
  }

  // name = value, the value quoted or bare.
  const char* Attribute(const char* p) const {
    p = Ws(p);
    if (!p || !*p) return nullptr;
    p = Name(p);
    if (!p || !*p) return nullptr;
    p = Ws(p);
    if (!p || *p != '=') return nullptr;
    p = Ws(p + 1);
    if (!p || !*p) return nullptr;
    if (*p == '\'' || *p == '"') {
      const char quote = *p++;
      while (p && *p && *p != quote) p = Char(p);
      if (!p || !*p) return nullptr;
      ++p;
      return *p ? p : nullptr;
    }
    while (*p && !X::IsWhiteSpace(*p) && *p != '/' && *p != '>') {
      if (*p == '\'' || *p == '"') return nullptr;
      ++p;
    }
    return p;
  }

  const char* Declaration(const char* p) const {
    p += 5;
    while (p && *p) {
      if (*p == '>') return p + 1;
      p = Ws(p);
      if (!p || !*p) return nullptr;
      if (X::StringEqual(p, "version", true, enc_) || X::StringEqual(p, "encoding", true, enc_) ||
          X::StringEqual(p, "standalone", true, enc_)) {
        p = Attribute(p);
      } else {
        while (*p && *p != '>' && !X::IsWhiteSpace(*p)) ++p;
      }
    }
    return nullptr;
  }

  // A start tag at p; *open tells whether content follows.
  const char* StartTag(const char* p, bool* open) {
    if (depth_ + 1 > max_) max_ = depth_ + 1;
    if (depth_ + 1 > limit_ && !deep_) deep_ = p;
    p = Ws(p + 1);
    p = p ? Name(p) : nullptr;
    while (p && *p) {
      p = Ws(p);
      if (!p || !*p) return nullptr;
      if (*p == '/') return p[1] == '>' ? (*open = false, p + 2) : nullptr;
      if (*p == '>') return *open = true, p + 1;
      p = Attribute(p);
    }
    return nullptr;
  }

  // Text up to the next '<'.
  const char* Text(const char* p) const {
    p = Ws(p);
    while (p && *p && *p != '<') p = X::IsWhiteSpace(*p) ? p + 1 : Char(p);
    return p && *p && p[1] ? p : nullptr;
  }

  // A top-level element and everything in it.
  const char* Element(const char* p) {
    bool open = false;
    p = StartTag(p, &open);
    if (!p || !open) return p;
    depth_ = 1;
    while (!Past()) {
      p = Ws(p);
      if (!p || !*p) return nullptr;
      if (*p != '<') {
        p = Text(p);
        continue;
      }
      if (p[1] == '/') {
        p = After(p + 2, ">");
        if (!p) return nullptr;
        if (--depth_ == 0) return p;
        continue;
      }
      Node n = Identify(p);
      if (n == Node::Declaration) {
        p = Declaration(p);
      } else if (n == Node::Element) {
        bool childOpen = false;
        p = StartTag(p, &childOpen);
        if (p && childOpen) ++depth_;
      } else {
        p = Skip(n, p);
      }
    }
    return nullptr;
  }
};

}  // namespace

int32_t NestingDepth(const std::string& text, int32_t limit, size_t* deepAt) {
  int32_t deepest = 0;
  const char* deep = nullptr;
  // The encoding a declaration names is the parser's to read; both readings
  // are counted and the deeper one holds.
  for (bool switchOnDeclaration : {false, true}) {
    Scan scan(text.c_str(), limit, switchOnDeclaration);
    int32_t d = scan.Run();
    if (d > deepest) deepest = d;
    if (scan.deep() && (!deep || scan.deep() < deep)) deep = scan.deep();
  }
  if (deepAt) *deepAt = deep ? static_cast<size_t>(deep - text.c_str()) : text.size();
  return deepest;
}

}  // namespace rdz::schema
