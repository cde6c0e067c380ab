/*
 * Keeps a column's value as text and converts it to and from the C types. On a bound field the
 * getters first fetch the text from the description's record buffer and the setters write to that
 * buffer; an unbound field works on its own value alone. The type letter in the field description
 * decides which conversions are allowed, and a refused one raises an error naming table and field.
 * For a blob column the buffer holds just the id, and the text members reach the content through
 * RdzBlobFld.
 */
#include "KorCliStl/rdzfld.h"

#include "DbDesc.h"
#include "KorNumber.h"
#include "RdzBlobFld.h"

#include <cstring>

namespace {

const char kSource[] = "GenModules/KorCliStl/RdzFld";

constexpr int32_t kLineZeroLength = 55;
constexpr int32_t kLineBadType = 61;
constexpr int32_t kLineNoField = 76;
constexpr int32_t kLineAsLong = 151;
constexpr int32_t kLineNotDecimal = 168;
constexpr int32_t kLineTooLong = 169;
constexpr int32_t kLineAsInt = 182;
constexpr int32_t kLineAsShort = 195;
constexpr int32_t kLineAsFloat = 208;
constexpr int32_t kLineAsDouble = 221;
constexpr int32_t kLineAsChar = 233;
constexpr int32_t kLineAsCString = 263;
constexpr int32_t kLineAsString = 282;
constexpr int32_t kLineUnsignedChar = 399;
constexpr int32_t kLineValueType = 405;
constexpr int32_t kLineWidthType16 = 541;
constexpr int32_t kLineWidthType32 = 548;
constexpr int32_t kLineWidthText8 = 570;
constexpr int32_t kLineWidthOther8 = 573;
constexpr int32_t kLineWidthType1 = 580;
constexpr int32_t kLineNegativeLength = 599;
constexpr int32_t kLineDecimals = 614;

[[noreturn]] void Raise(int32_t code, int32_t line, const StrVector& args)
{
    throw DbDescError(code, SourceLocation(kSource, "NULL", line), args, nullptr);
}

std::string Decimal(int32_t v)
{
    char buffer[33];
    return winapi::crt::_ltoa(v, buffer, 10);
}

// A plain decimal, as the record buffer writes a 16 or 32 bit integer: the
// value the text parsers below give for it. False for any other text, which
// they read themselves.
bool PlainDecimal(const std::string& text, bool unsignedWide, int32_t& out)
{
    const char* p = text.c_str();
    const bool negative = *p == '-';
    if (negative)
        ++p;
    if (*p < '0' || *p > '9')
        return false;
    uint64_t v = 0;
    for (int n = 0; *p >= '0' && *p <= '9'; ++p, ++n) {
        // An eleventh digit is left to the other parsers; ten digits cannot overflow the 64-bit
        // sum.
        if (n == 10)
            return false;
        v = v * 10 + static_cast<uint64_t>(*p - '0');
    }
    if (*p != 0)
        return false;
    if (negative ? v > 0x80000000ull : v > (unsignedWide ? 0xFFFFFFFFull : 0x7FFFFFFFull))
        return false;
    // The bits are kept, not the sign: "4294967295" with unsignedWide gives -1, and "-2147483648"
    // gives the lowest 32-bit value.
    uint32_t bits = static_cast<uint32_t>(v);
    out = static_cast<int32_t>(negative ? 0u - bits : bits);
    return true;
}

}  // namespace

// Answers 1 for a number, 0 for a character that is no digit and -1 for a number too long or above
// 32 bits. The output is written only with 1; a null or empty text counts as the number 0.
int32_t ParseUnsigned(const char* text, uint32_t* out)
{
    if (!text)
        text = "";
    uint64_t v = 0;
    for (int n = 0; n < 11; ++n) {
        char c = text[n];
        if (c == 0) {
            if (v > 0xFFFFFFFFull)
                return -1;
            if (out)
                *out = static_cast<uint32_t>(v);
            return 1;
        }
        if (c < '0' || c > '9')
            return 0;
        // The eleventh place may hold only the closing zero. "4294967295" ends there and passes,
        // "4294967296" fails the range test, and eleven digits are too long even with leading
        // zeros.
        if (n == 10)
            return -1;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    return -1;
}

// ---- construction ---------------------------------------------------------------

RdzFld::RdzFld() = default;

RdzFld::RdzFld(const char* table, const char* field, char type, int16_t length, bool isUnsigned)
    : tableName(table ? table : ""), fieldName(field ? field : "")
{
    // The type fixes the length and overrides the one passed in; only 'c' keeps the caller's,
    // which must not be 0.
    switch (type) {
    case 'F':
        length = 8;
        break;
    case 'd':
    case 'f':
    case 'i':
    case 'l':
        length = 4;
        break;
    case 's':
        length = 2;
        break;
    case 'c':
        if (length == 0)
            Raise(2006, kLineZeroLength, StrVector() << tableName << fieldName);
        break;
    default:
        Raise(2006, kLineBadType, StrVector() << tableName << fieldName);
    }
    fieldDesc.type = type;
    fieldDesc.length = length;
    fieldDesc.flags = isUnsigned ? kFieldUnsigned : 0;
}

RdzFld::RdzFld(DbDesc* d, const char* table, const char* field, bool isDetached)
    : desc(d), tableName(table ? table : ""), fieldName(field ? field : "")
{
    // A missing description gives the same -1 as an unknown field, so both end in 2003.
    fieldId = desc ? desc->GetFieldId(table, field) : -1;
    if (fieldId == -1)
        Raise(2003, kLineNoField, StrVector() << tableName << fieldName);
    // The name is taken over from the description and replaces the text the caller passed.
    fieldName = desc->GetFieldName(fieldId);
    fieldDesc = desc->GetFieldDesc(fieldId);
    sqlInfo = desc->GetSqlInfo(fieldId);
    detached = isDetached;
}

// The scratch pointer is not copied: each object deletes its own, and a shared one would be freed
// twice.
RdzFld::RdzFld(const RdzFld& other)
    : desc(other.desc),
      tableName(other.tableName),
      fieldName(other.fieldName),
      fieldId(other.fieldId),
      fieldDesc(other.fieldDesc),
      value(other.value),
      detached(other.detached),
      sqlInfo(other.sqlInfo)
{
}

RdzFld& RdzFld::operator=(const RdzFld& other)
{
    // Without this test, assigning a field to itself would delete its scratch for nothing.
    if (this == &other)
        return *this;
    delete scratch;
    scratch = nullptr;
    desc = other.desc;
    tableName = other.tableName;
    fieldName = other.fieldName;
    fieldId = other.fieldId;
    fieldDesc = other.fieldDesc;
    sqlInfo = other.sqlInfo;
    detached = other.detached;
    value = other.value;
    return *this;
}

RdzFld::~RdzFld() { delete scratch; }

// ---- getters --------------------------------------------------------------------

void RdzFld::Refuse(int32_t code, int32_t line) const { Raise(code, line, StrVector() << tableName << fieldName); }

// The getters call this before touching the buffer: the types 'g' and 'k' have no value to
// convert.
void RdzFld::RefuseNoValue(int32_t line) const
{
    if (fieldDesc.type == 'g' || fieldDesc.type == 'k')
        Refuse(2006, line);
}

void RdzFld::ReadBuffer()
{
    // An unbound field keeps the value last set.
    if (IsBound())
        desc->ReadFieldText(fieldId, value);
}

int32_t RdzFld::AsLong()
{
    RefuseNoValue(kLineAsLong);
    ReadBuffer();
    if (fieldDesc.type == 'c') {
        // A 'c' field that is not text gives the signed code of its first character, so byte 0xFF
        // becomes -1; an empty value is 0.
        if (!IsText())
            return value.empty() ? 0 : static_cast<signed char>(value[0]);
        uint32_t v = 0;
        int32_t status = ParseUnsigned(value.c_str(), &v);
        if (status == 0)
            Refuse(2006, kLineNotDecimal);
        if (status < 0)
            Refuse(10049, kLineTooLong);
        // Values above 31 bits keep their bits: the text "4294967295" comes back as -1.
        return static_cast<int32_t>(v);
    }
    int32_t plain = 0;
    // The common case first. A text such as "12.5" is not plain and goes on to the parsers below.
    if (PlainDecimal(value, fieldDesc.type == 'd' || (fieldDesc.flags & kFieldUnsigned), plain))
        return plain;
    uint32_t u = 0;
    if ((fieldDesc.type == 'd' || (fieldDesc.flags & kFieldUnsigned)) && UnsignedAbove31Bits(value, u))
        return static_cast<int32_t>(u);
    return winapi::crt::Atol32(value.c_str());
}

int RdzFld::AsInt()
{
    RefuseNoValue(kLineAsInt);
    // Text is refused here, while AsLong parses it as an unsigned number.
    if (IsText())
        Refuse(2006, kLineAsInt);
    ReadBuffer();
    if (fieldDesc.type == 'c')
        return value.empty() ? 0 : static_cast<signed char>(value[0]);
    return winapi::crt::Atol32(value.c_str());
}

int16_t RdzFld::AsShort()
{
    RefuseNoValue(kLineAsShort);
    if (IsText())
        Refuse(2006, kLineAsShort);
    ReadBuffer();
    if (fieldDesc.type == 'c')
        return value.empty() ? 0 : static_cast<signed char>(value[0]);
    // Keeps the low 16 bits without a range test: 70000 gives 4464 and 40000 gives -25536.
    return static_cast<int16_t>(static_cast<uint32_t>(winapi::crt::Atol32(value.c_str())) & 0xFFFF);
}

float RdzFld::AsFloat()
{
    RefuseNoValue(kLineAsFloat);
    if (IsText())
        Refuse(2006, kLineAsFloat);
    ReadBuffer();
    if (fieldDesc.type == 'c')
        return value.empty() ? 0 : static_cast<signed char>(value[0]);
    return NarrowToFloat(korutils::ToDouble(value.c_str(), true, nullptr));
}

double RdzFld::AsDouble()
{
    RefuseNoValue(kLineAsDouble);
    if (IsText())
        Refuse(2006, kLineAsDouble);
    ReadBuffer();
    if (fieldDesc.type == 'c')
        return value.empty() ? 0 : static_cast<signed char>(value[0]);
    return korutils::ToDouble(value.c_str(), true, nullptr);
}

char RdzFld::AsChar()
{
    RefuseNoValue(kLineAsChar);
    ReadBuffer();
    // On a numeric field this is the first character of its text, '-' for "-12".
    return value.empty() ? '\0' : value[0];
}

const char* RdzFld::AsCString()
{
    RefuseNoValue(kLineAsCString);
    ReadBuffer();
    // ReadBuffer has put the blob's id into the value, which the content now replaces; a blob not
    // found gives an empty text. The pointer returned is good until the next call that changes the
    // value.
    if (IsBlob()) {
        RdzBlobFld blob(desc, tableName, fieldName);
        std::string content;
        value = blob.Read(content) ? content : std::string();
    }
    return value.c_str();
}

std::string RdzFld::AsString()
{
    RefuseNoValue(kLineAsString);
    // Built from the C string, so the result ends at the first zero byte.
    return AsCString();
}

// ---- setters --------------------------------------------------------------------

// The record buffer first: a write that raises leaves the value as it was.
void RdzFld::Store(const std::string& text)
{
    if (IsBound())
        desc->SetFieldText(text, fieldId);
    value = text;
}

void RdzFld::SetLong(int32_t v) { Store(Decimal(v)); }

void RdzFld::SetInt(int v)
{
    char buffer[33];
    Store(winapi::crt::_itoa(v, buffer, 10));
}

void RdzFld::SetShort(int16_t v) { Store(Decimal(v)); }

void RdzFld::SetFloat(float v) { Store(korutils::DoubleToString(static_cast<double>(v), -1)); }

void RdzFld::SetDouble(double v) { Store(korutils::DoubleToString(v, -1)); }

// A zero character is stored as an empty text, which AsChar turns back into zero.
void RdzFld::SetChar(char c) { Store(c ? std::string(1, c) : std::string()); }

void RdzFld::SetText(const char* text)
{
    if (!text)
        text = "";
    if (!IsBound()) {
        value = text;
        return;
    }
    if (!IsBlob()) {
        // The value member is not updated here; the next getter fetches the text from the buffer.
        desc->SetFieldText(text, fieldId);
        return;
    }
    RdzBlobFld blob(desc, tableName, fieldName);
    // AsLong gives the blob id from the buffer. Below 1 the column has no blob yet, and Set stores
    // nothing for an empty text; otherwise Replace stores even an empty text as one zero byte.
    if (AsLong() < 1)
        blob.Set(std::string(text));
    else
        blob.Replace(std::string(text));
}

RdzFld& RdzFld::SetString(const std::string& text)
{
    SetText(text.c_str());
    return *this;
}

// The pointer must lead to a value of the field's own type and must not be null. Numbers are
// copied out byte by byte because a record may hold them unaligned.
void RdzFld::SetValue(const void* p)
{
    switch (fieldDesc.type) {
    case 'F': {
        double v;
        std::memcpy(&v, p, sizeof v);
        SetDouble(v);
        return;
    }
    case 'c':
        if (fieldDesc.flags & kFieldUnsigned)
            Refuse(2006, kLineUnsignedChar);
        if (fieldDesc.length < 2) {
            SetChar(*static_cast<const char*>(p));
        } else {
            // At most the field's bytes: a list record need not hold the zero.
            const char* text = static_cast<const char*>(p);
            // A field of length 4 filled with "abcd" and no zero gives just these four characters.
            SetText(std::string(text, strnlen(text, static_cast<size_t>(fieldDesc.length))).c_str());
        }
        return;
    case 'd':
    case 'l': {
        int32_t v;
        std::memcpy(&v, p, sizeof v);
        SetLong(v);
        return;
    }
    case 'f': {
        float v;
        std::memcpy(&v, p, sizeof v);
        SetFloat(v);
        return;
    }
    case 'i': {
        int32_t v;
        std::memcpy(&v, p, sizeof v);
        SetInt(v);
        return;
    }
    case 's': {
        int16_t v;
        std::memcpy(&v, p, sizeof v);
        SetShort(v);
        return;
    }
    default:
        Refuse(2006, kLineValueType);
    }
}

// ---- other members --------------------------------------------------------------

const char* RdzFld::GetDbName() const { return detached || !desc ? "" : desc->GetDbName(); }

// A detached field has an empty database name, so its full name starts with the dot.
std::string RdzFld::FullName() const { return std::string(GetDbName()) + "." + tableName + "." + fieldName; }

std::string RdzFld::GetTypeName() const { return DbDesc::GetTypeName(fieldDesc.type); }

// An unbound field answers false, since there is no list position to ask for.
bool RdzFld::HasNoCurrentRecord() const { return IsBound() && desc->GetListPos(tableName.c_str()) == -1; }

int32_t RdzFld::GetSqlLength() const { return sqlInfo.sqlLength > 0 ? sqlInfo.sqlLength : fieldDesc.length; }

int32_t RdzFld::GetTextWidth() const
{
    const StrVector dotted = StrVector() << (tableName + "." + fieldName);
    // A declared length wins, and a negative one raises 2040. Only at 0 is the width worked out
    // from the SQL type and the field type.
    if (sqlInfo.sqlLength > 0)
        return sqlInfo.sqlLength;
    if (sqlInfo.sqlLength < 0)
        Raise(2040, kLineNegativeLength, dotted);
    const char type = fieldDesc.type;
    const int32_t length = fieldDesc.length;
    const bool isUnsigned = (fieldDesc.flags & kFieldUnsigned) != 0;
    // Shared by SQL type 8 and the non-floating fields of type 2. The widths leave room for the
    // longest values: "-2147483648" has 11 characters, "-32768" has 6.
    auto asType8 = [&]() -> int32_t {
        if (type == 'c' && length == 1)
            return 5;
        if (type == 'i' || type == 'l')
            return 12;
        if (type == 's')
            return 7;
        Raise(2022, type == 'c' ? kLineWidthText8 : kLineWidthOther8, dotted);
    };
    switch (sqlInfo.sqlType) {
    case 1:
        if (type == 'c' && length > 1)
            return isUnsigned ? length : length - 1;
        Raise(2022, kLineWidthType1, dotted);
    case 2:
        if (type == 'F')
            return 16;
        if (type == 'f')
            return 7;
        return asType8();
    case 4:
        return 0;
    case 8:
        return asType8();
    case 16:
        if (type == 'l')
            return 8;
        Raise(2022, kLineWidthType16, dotted);
    case 32:
        if (type == 'F')
            return 14;
        Raise(2022, kLineWidthType32, dotted);
    default:
        // Without a known SQL type nothing is raised: a single character counts as 1, and an
        // unknown field type as 0.
        switch (type) {
        case 'F':
            return 15;
        case 'c':
            return length > 1 && !isUnsigned ? length - 1 : length;
        case 'f':
            return 6;
        case 'i':
        case 'l':
            return 12;
        case 's':
            return 7;
        default:
            return 0;
        }
    }
}

int32_t RdzFld::GetDecimals() const
{
    if (sqlInfo.sqlPrecision <= 0)
        return 0;
    // The precision counts for SQL types 0 and 2 alone, and there the field must be 'F' or 'f';
    // other types with a precision raise 2022.
    if (sqlInfo.sqlType != 0 && sqlInfo.sqlType != 2)
        return 0;
    if (fieldDesc.type != 'F' && fieldDesc.type != 'f')
        Raise(2022, kLineDecimals, StrVector() << (tableName + "." + fieldName));
    return sqlInfo.sqlPrecision;
}
