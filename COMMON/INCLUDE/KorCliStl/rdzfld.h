#pragma once
// One field of one table of a database description, read and written as a
// typed value. Every value travels as text. A bound field reads its text from
// the table's record buffer before each getter and writes it there in each
// setter; a detached field keeps its text for itself.
#include "DbDescError.h"
#include "DbdRecords.h"
#include "winapi/crt.h"

#include <cstdint>
#include <string>

class DbDesc;
class RdzTable;

// A decimal text of at most ten digits: 1 with the value in out, 0 for a
// character that is no digit, -1 for an eleventh digit or a value above
// 4294967295. out is left unchanged on failure; "" gives 0 and 1.
int32_t ParseUnsigned(const char* text, uint32_t* out);

class RdzFld {
public:
    RdzFld();
    // A detached field of a given type without a description.
    RdzFld(const char* table, const char* field, char type, int16_t length, bool isUnsigned);
    // A field of a description; 2003 when the description has no such field.
    RdzFld(DbDesc* desc, const char* table, const char* field, bool detached = false);
    // The same on a table's description and name (defined with the tables).
    RdzFld(const RdzTable& table, const char* field, bool detached = false);
    RdzFld(const RdzFld& other);
    RdzFld& operator=(const RdzFld& other);
    ~RdzFld();

    // Getters (a bound field reads the record buffer first).
    int32_t AsLong();
    uint32_t AsULong() { return static_cast<uint32_t>(AsLong()); }
    int AsInt();
    unsigned AsUInt() { return static_cast<unsigned>(AsInt()); }
    int16_t AsShort();
    uint16_t AsUShort() { return static_cast<uint16_t>(AsShort()); }
    float AsFloat();
    double AsDouble();
    char AsChar();
    unsigned char AsUChar() { return static_cast<unsigned char>(AsChar()); }
    // Valid until the field is next read, written or destroyed.
    const char* AsCString();
    std::string AsString();

    // Setters (a bound field writes the record buffer first).
    void SetLong(int32_t v);
    void SetInt(int v);
    void SetShort(int16_t v);
    void SetFloat(float v);
    void SetDouble(double v);
    void SetChar(char c);
    void SetText(const char* text);
    RdzFld& SetString(const std::string& text);
    void SetValue(const void* p);

    RdzFld& operator=(const std::string& text) { return SetString(text); }
    RdzFld& operator=(int32_t v)
    {
        SetLong(v);
        return *this;
    }
    RdzFld& operator=(int16_t v)
    {
        SetShort(v);
        return *this;
    }
    RdzFld& operator=(char c)
    {
        SetChar(c);
        return *this;
    }

    // Rewrites the table's current record from the record buffer (defined
    // with the record writes); 2010 for a detached field.
    bool ModRec();

    void SetDetached() { detached = true; }
    bool IsDetached() const { return detached; }
    DbDesc* GetDbDesc() const { return desc; }
    const char* GetTableName() const { return tableName.c_str(); }
    const char* GetFieldName() const { return fieldName.c_str(); }
    const char* GetDbName() const;
    std::string FullName() const;
    int32_t GetFieldId() const { return fieldId; }
    const FieldDesc& GetFieldDesc() const { return fieldDesc; }
    const SqlInfo& GetSqlInfo() const { return sqlInfo; }
    std::string GetTypeName() const;
    bool HasNoCurrentRecord() const;
    int32_t GetSqlLength() const;
    int32_t GetTextWidth() const;
    int32_t GetDecimals() const;

    // Comparisons by the left field's type; the right side is read with the
    // left side's getter. Not const: they use the scratch and read the record
    // buffer of bound operands.
    bool operator==(const RdzFld& other) { return Compare(Operand() = other, kEqual); }
    bool operator==(int32_t v) { return Compare(OperandLong(v), kEqual); }
    bool operator==(const std::string& text) { return Compare(OperandText(text), kEqual); }
    bool operator!=(const RdzFld& other) { return !(*this == other); }
    bool operator!=(int32_t v) { return !(*this == v); }
    bool operator!=(const std::string& text) { return !(*this == text); }
    bool operator<(const RdzFld& other) { return Compare(Operand() = other, kLess); }
    bool operator>(const RdzFld& other) { return Compare(Operand() = other, kGreater); }

private:
    enum CompareOp { kEqual, kLess, kGreater };

    bool IsBound() const { return !detached && desc; }
    bool IsBlob() const { return IsBound() && sqlInfo.sqlType == 4; }
    bool IsText() const { return fieldDesc.type == 'c' && fieldDesc.length > 1; }
    void RefuseNoValue(int32_t line) const;
    void Refuse(int32_t code, int32_t line) const;
    void ReadBuffer();
    void Store(const std::string& text);

    RdzFld& Operand()
    {
        if (!scratch)
            scratch = new RdzFld();
        return *scratch;
    }
    RdzFld& OperandLong(int32_t v)
    {
        RdzFld& s = Operand();
        s = *this;
        s.SetDetached();
        s.SetLong(v);
        return s;
    }
    RdzFld& OperandText(const std::string& text)
    {
        RdzFld& s = Operand();
        s = *this;
        s.SetDetached();
        s.SetString(text);
        return s;
    }

    template <typename T>
    static bool Order(T a, T b, CompareOp op)
    {
        return op == kEqual ? a == b : op == kLess ? a < b : a > b;
    }

    bool Compare(RdzFld& right, CompareOp op)
    {
        const bool isUnsigned = (fieldDesc.flags & kFieldUnsigned) != 0;
        switch (fieldDesc.type) {
        case 'F':
            return Order(AsDouble(), right.AsDouble(), op);
        case 'f':
            return Order(AsFloat(), right.AsFloat(), op);
        case 'c':
            if (!IsText())
                return Order(static_cast<signed char>(AsChar()), static_cast<signed char>(right.AsChar()), op);
            {
                std::string left = AsCString();
                return Order(winapi::crt::_stricmp(left.c_str(), right.AsCString()), 0, op);
            }
        case 'i':
            return isUnsigned ? Order(AsUInt(), right.AsUInt(), op) : Order(AsInt(), right.AsInt(), op);
        case 'l':
            return isUnsigned ? Order(AsULong(), right.AsULong(), op) : Order(AsLong(), right.AsLong(), op);
        case 's':
            return isUnsigned ? Order(AsUShort(), right.AsUShort(), op) : Order(AsShort(), right.AsShort(), op);
        default:
            throw DbDescError(2006, SourceLocation("COMMON/INCLUDE/KorCliStl/rdzfld", "NULL", kLineCompare),
                              StrVector() << tableName << fieldName, nullptr);
        }
    }

    static constexpr int32_t kLineCompare = 83;

    RdzFld* scratch = nullptr;
    DbDesc* desc = nullptr;
    std::string tableName;
    std::string fieldName;
    int32_t fieldId = -1;
    FieldDesc fieldDesc{};
    std::string value;
    bool detached = true;
    SqlInfo sqlInfo{};
};
