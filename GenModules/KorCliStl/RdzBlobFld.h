#pragma once
// One blob column of one table of a description. The record buffer holds the
// blob's id; the bytes live on the server and are reached through the
// description's blob members.
#include <cstdint>
#include <string>

class DbDesc;
class KorBuf;
class RdzFld;
class RdzTable;

class RdzBlobFld {
public:
    RdzBlobFld();
    RdzBlobFld(DbDesc* desc, const std::string& table, const std::string& field);
    // On a table's description and name (defined with the tables).
    RdzBlobFld(const RdzTable& table, const std::string& field);
    explicit RdzBlobFld(const RdzFld& field);
    RdzBlobFld(const RdzBlobFld& other) = default;
    RdzBlobFld& operator=(const RdzBlobFld& other) = default;
    ~RdzBlobFld();

    // Stores the three and answers the field id (-1, without an error, for a
    // field the table lacks).
    int32_t Bind(DbDesc* desc, const std::string& table, const std::string& field);
    // The description; 2011 when there is none.
    DbDesc* pDsc() const;
    std::string GetFieldName() const { return fieldName; }
    const char* FieldName() const { return fieldName.c_str(); }
    const char* TableName() const { return tableName.c_str(); }
    int32_t GetFieldId() const { return fieldId; }

    // True with a malloc block the caller frees; false (nothing set) when the
    // column names no blob the server has.
    bool Read(uint8_t** data, uint32_t* length);
    // Not found leaves the buffer empty.
    bool Read(KorBuf& out);
    // Trailing zero bytes are dropped; not found leaves the text unchanged.
    bool Read(std::string& out);

    // Replaces the column's blob; empty data deletes it instead.
    bool Set(const void* data, uint32_t length);
    bool Set(const KorBuf& data);
    bool Set(const std::string& text);
    // Stores a new blob and leaves the old one on the server.
    bool Write(const void* data, uint32_t length);
    bool Write(const KorBuf& data);
    bool Write(const std::string& text);
    // Replaces the column's blob, also with empty data.
    bool Replace(const void* data, uint32_t length);
    bool Replace(const KorBuf& data);
    bool Replace(const std::string& text);
    bool Delete();

private:
    bool Store(const void* data, uint32_t length, bool replace);

    DbDesc* desc = nullptr;
    std::string tableName;
    std::string fieldName;
    int32_t fieldId = -1;
};
