// The exception family: numeric codes, throw positions, argument lists and
// message texts built on first request.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <utility>

#include "KorContainers.h"
#include "winapi/types.h"

// Position of a throw site: source path, function ("NULL" at every site), line.
struct SourceLocation {
    std::string file;
    std::string function;
    int32_t line = 0;

    SourceLocation() = default;
    SourceLocation(const char* file, const char* function, int32_t line);
};

using KorCodeRange = std::pair<int32_t, int32_t>;  // from, to (inclusive)

class KorExceptBase : public std::exception {
public:
    explicit KorExceptBase(int32_t code, const char* addText = nullptr);
    KorExceptBase(int32_t code, const SourceLocation& errPos, const char* addText = nullptr);
    explicit KorExceptBase(const char* text, const char* addText = nullptr);
    KorExceptBase(const char* text, const SourceLocation& errPos, const char* addText = nullptr);
    KorExceptBase(int32_t code, const char* text, const SourceLocation& errPos,
                  const char* addText = nullptr);
    KorExceptBase(const KorExceptBase&) = default;
    KorExceptBase& operator=(const KorExceptBase&) = default;
    ~KorExceptBase() override;

    // Never throws: when the text cannot be built a fixed text comes back.
    const char* what() const noexcept override;

    virtual uint16_t GetTextId(int32_t code) const;
    virtual uint16_t GetOwnTextId() const;
    virtual std::string LoadText(uint16_t textId, winapi::HMODULE module, const char* locale) const;
    // The message in a locale (null counts as ""); failures pass through.
    virtual const char* GetMessage(const char* locale) const;
    virtual const char* GetAddText() const;
    virtual bool IsOutsideRange2() const;
    virtual bool IsError() const;
    virtual bool IsAlwaysError() const;
    // The message text before arguments; built once and kept.
    virtual const char* BuildMessage(const char* locale) const;
    virtual KorCodeRange GetCodeRange() const;
    virtual uint16_t GetTextIdBase() const;
    virtual KorCodeRange GetCodeRange2() const;
    virtual uint16_t GetTextIdBase2() const;
    virtual bool IsErrorCode() const;

    int32_t GetErrorCode() const { return code; }
    SourceLocation GetErrPos() const { return errPos; }
    const SourceLocation* GetErrPosPtr() const { return &errPos; }

    // The throw position as text; empty without a position.
    std::string GetErrPosText(bool multiLine) const;
    // format takes, in order: file label, path, function label, function,
    // line label (texts) and the line (number); "%%" writes "%".
    std::string FormatErrPos(const char* format) const;
    std::string GetErrPosTextLang(const char* locale, bool multiLine) const;
    std::string FormatErrPosLang(const char* locale, const char* format) const;

    // What what() gives when even that fails.
    static const char* const kUnbuildableText;

protected:
    mutable std::string text;  // empty until built (or the text given)
    std::string addText;
    int32_t code;
    SourceLocation errPos;
};

class KorExceptBaseArg : public KorExceptBase {
public:
    KorExceptBaseArg(int32_t code, const StrVector& args, const char* addText = nullptr);
    KorExceptBaseArg(int32_t code, const SourceLocation& errPos, const StrVector& args,
                     const char* addText = nullptr);
    KorExceptBaseArg(const char* text, const StrVector& args, const char* addText = nullptr);
    KorExceptBaseArg(const char* text, const SourceLocation& errPos, const StrVector& args,
                     const char* addText = nullptr);
    KorExceptBaseArg(int32_t code, const char* text, const SourceLocation& errPos,
                     const StrVector& args, const char* addText = nullptr);
    KorExceptBaseArg(const KorExceptBaseArg&) = default;
    KorExceptBaseArg& operator=(const KorExceptBaseArg&) = default;
    ~KorExceptBaseArg() override;

    const char* what() const noexcept override;
    const char* GetMessage(const char* locale) const override;

    virtual StrVector* GetArgs();
    virtual const StrVector* GetArgs() const;
    // The text with the arguments placed into it; unchanged for no arguments.
    virtual std::string ApplyArgs(std::string text) const;

    // ApplyArgs with any list: placeholders of the text first, then "%s" of
    // the text's own characters, the rest as "\r\n (a, b)".
    static std::string ApplyArgsTo(const std::string& text, const StrVector& args);
    // The rest form only: text + "\r\n (a, b)" (text alone for no arguments).
    static std::string AppendArgsTail(std::string text, const StrVector& args);

protected:
    friend class KorExceptTrans;

    // The complete message for a locale; what() and GetMessage keep it in fullText.
    virtual std::string ComposeMessage(const char* locale) const;
    // The message before arguments as another exception takes it over.
    virtual std::string TransferText() const;
    const char* KeepFullText(std::string message) const;

    mutable std::string fullText;
    StrVector args;
};

class KorExceptXML : public KorExceptBaseArg {
public:
    KorExceptXML(int32_t code, const StrVector& args, const char* addText = nullptr);
    KorExceptXML(int32_t code, const SourceLocation& errPos, const StrVector& args,
                 const char* addText = nullptr);
    ~KorExceptXML() override;
    KorCodeRange GetCodeRange() const override;
    uint16_t GetTextIdBase() const override;
};

class KorFileExcept : public KorExceptBaseArg {
public:
    KorFileExcept(int32_t code, const StrVector& args, const char* addText = nullptr);
    KorFileExcept(int32_t code, const SourceLocation& errPos, const StrVector& args,
                  const char* addText = nullptr);
    ~KorFileExcept() override;
    KorCodeRange GetCodeRange() const override;
    uint16_t GetTextIdBase() const override;
};

namespace korDate {
class KorExceptDateTime : public KorExceptBaseArg {
public:
    KorExceptDateTime(int32_t code, const StrVector& args, const char* addText = nullptr);
    KorExceptDateTime(int32_t code, const SourceLocation& errPos, const StrVector& args,
                      const char* addText = nullptr);
    ~KorExceptDateTime() override;
    KorCodeRange GetCodeRange() const override;
    uint16_t GetTextIdBase() const override;
};
}  // namespace korDate

class KorExceptMenu : public KorExceptBaseArg {
public:
    KorExceptMenu(int32_t code, const StrVector& args, const char* addText = nullptr);
    KorExceptMenu(int32_t code, const SourceLocation& errPos, const StrVector& args,
                  const char* addText = nullptr);
    ~KorExceptMenu() override;
    KorCodeRange GetCodeRange() const override;
    uint16_t GetTextIdBase() const override;
};

// A Windows failure: the code is the Windows error code and the message the
// system's text of it. The text is built anew on every request.
class KorExceptSys : public KorExceptBaseArg {
public:
    KorExceptSys(int32_t code, const SourceLocation& errPos, const StrVector& args,
                 const char* addText = nullptr);
    ~KorExceptSys() override;
    const char* BuildMessage(const char* locale) const override;

protected:
    std::string ComposeMessage(const char* locale) const override;
    std::string TransferText() const override;

private:
    struct SysText {
        std::string text;
        bool ownText = false;   // the code's own text: its placeholders take the arguments
        bool keepArgs = true;   // false: the thrower's arguments are dropped
        bool addOriginal = false;  // "Original error code: N" goes to the tail
    };
    SysText BuildSysText(const char* locale) const;
};

// Re-throwing another exception with more arguments and text.
class KorExceptTrans : public KorExceptBaseArg {
public:
    KorExceptTrans(int32_t code, const char* text, const StrVector& args,
                   const char* addText = nullptr);
    KorExceptTrans(const KorExceptBaseArg& other, const StrVector* moreArgs, const char* moreText);
    KorExceptTrans(const KorExceptBase& other, const StrVector* moreArgs, const char* moreText);
    ~KorExceptTrans() override;

private:
    void AppendMore(const StrVector* moreArgs, const char* moreText);
};

// Missing key of KoMap (code 8) and index out of range of KoVector (code 17):
// no arguments, no position.
class KoMapExcept : public KorExceptBase {
public:
    KoMapExcept();
    ~KoMapExcept() override;
};

class KoVectorExcept : public KorExceptBase {
public:
    KoVectorExcept();
    ~KoVectorExcept() override;
};
