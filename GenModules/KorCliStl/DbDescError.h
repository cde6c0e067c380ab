#pragma once
// The exception of the database client: a status of the client library, a
// code of the client layer itself (2000..2045), or a socket error (< -20000).
#include "KorExcept.h"

#include <cstdint>

class DbDescError : public KorExceptBaseArg {
public:
    DbDescError(int32_t code, const SourceLocation& errPos, const StrVector& args,
                const char* addText = nullptr);
    DbDescError(const DbDescError&) = default;
    ~DbDescError() override;

    bool IsError() const override;
    const char* BuildMessage(const char* locale) const override;

    // Text id of a code: 10000..10073 -> +13000, 2000..2045 -> +20000, else 23044.
    static uint16_t TextIdOf(int32_t code);
    static bool IsErrorStatus(int32_t code);
};

// The message of the last socket error, shared by every DbDescError.
constexpr size_t kDbDescErrorBufferSize = 32768;
char* DbDescErrorBuffer();
