#pragma once
// The dictionary of one database: tables, fields, keys, their names, the SQL
// description of every field, the file-blob ids and the collation table.
#include "DbdRecords.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class CountryTable;
class DbDesc;
struct SourceLocation;

// Dictionary names in upper case: ASCII letters only, whatever the locale.
std::string UpperName(const char* name);
inline std::string UpperName(const std::string& name) { return UpperName(name.c_str()); }

class DbStruct;
// Handler -> upper-case database name -> structure, kept by the database map.
std::map<int32_t, std::map<std::string, DbStruct>>& DbStructCache();

class DbStruct {
public:
    DbStruct();
    DbStruct(const DbStruct& other);
    DbStruct& operator=(const DbStruct& other);
    ~DbStruct();

    void Clear();

    // The structure of every description that was not given one; stays empty.
    static DbStruct& Empty();

    DbdHeader GetHeader() const { return header; }
    int32_t GetNumber() const { return number; }
    const char* GetName() const { return name.c_str(); }
    void GetFileDescs(std::vector<FileDesc>& out) const { out = files; }
    void GetTableDescs(std::vector<TableDesc>& out) const { out = tables; }
    void GetFieldDescs(std::vector<FieldDesc>& out) const { out = fields; }
    void GetTableNames(std::vector<std::string>& out) const { out = tableNames; }
    void GetFieldNames(std::vector<std::string>& out) const { out = fieldNames; }
    size_t TableCount() const { return tables.size(); }
    size_t FieldCount() const { return fields.size(); }

    // The structure holds a share of the table, so it outlives the map that
    // loaded it.
    void SetCountryTable(std::shared_ptr<CountryTable> table) { countryTable = std::move(table); }
    CountryTable* GetCountryTable();
    const CountryTable* GetCountryTable() const;

    // Tables
    int32_t GetTableId(const char* table) const;
    std::string GetTableName(int32_t tableId) const;
    TableDesc GetTableDescAt(int16_t index) const;
    TableDesc GetTableDesc(int32_t tableId) const;
    TableDesc GetTableDescByName(const char* table) const;
    int32_t GetRecLength(const char* table) const;
    int32_t GetTableIdChecked(const char* table, const SourceLocation& pos) const;
    FileDesc GetFileDesc(int16_t index) const;
    int32_t GetPrimaryKey(int32_t tableId) const;
    int32_t GetPrimaryKeyByName(const char* table) const;
    FieldDesc GetPrimaryKeyDesc(const char* table) const;
    void GetTableFieldDescs(int32_t tableId, std::vector<FieldDesc>& out, bool all) const;
    void GetTableFieldNames(int32_t tableId, std::vector<std::string>& out, bool all) const;
    void GetTableFieldDescs(const char* table, std::vector<FieldDesc>& out, bool all) const;
    void GetTableFieldNames(const char* table, std::vector<std::string>& out, bool all) const;

    // Fields
    int32_t GetFieldId(const char* table, const char* field) const;
    std::string GetFieldName(int32_t fieldId, std::string* tableName) const;
    FieldDesc GetFieldDesc(int32_t fieldId) const;
    FieldDesc GetFieldDescAt(int16_t index) const;
    FieldDesc GetFieldDescByName(const char* table, const char* field) const;
    int32_t GetFieldIdChecked(const char* table, const char* field, const SourceLocation& pos) const;
    std::pair<int32_t, int32_t> GetIds(const char* table, const char* field, const SourceLocation& pos) const;
    int32_t GetFieldLength(const char* table, const char* field, bool withoutTerminator) const;
    bool IsUniqueKey(const char* table, const char* field) const;
    bool IsCompoundKey(const char* table, const char* field) const;
    bool IsCompoundKeyId(int32_t fieldId) const;
    SqlInfo GetSqlInfo(int32_t fieldId) const;
    SqlInfo GetSqlInfoByName(const char* table, const char* field) const;
    static const char* GetTypeName(char type);

    // Keys
    void GetKeyComponents(int32_t fieldId, std::vector<KeyDesc>& out) const;
    void GetKeyComponentDescs(int32_t fieldId, std::vector<FieldDesc>& out) const;
    void GetKeyComponentNames(int32_t fieldId, std::vector<std::string>& out) const;
    void GetKeyComponentNamesByName(const char* table, const char* key, std::vector<std::string>& out) const;
    bool IsKeyComponent(int32_t keyFieldId, const char* field) const;
    bool IsKeyComponentByName(const char* table, const char* key, const char* field) const;
    void GetKeyFieldNames(const char* table, const char* key, std::vector<std::string>& out) const;
    const char* FindCompoundKey(const char* table, const std::vector<std::string>& columns);

    // File blobs. An alias not cached yet is asked of the fallback, which the
    // connection layer sets to a lookup in SYSDB.
    using FileBlobLookup = bool (*)(const char* alias, DbDesc& description, int32_t& fbId);
    static void SetFileBlobLookup(FileBlobLookup lookup);
    static FileBlobLookup GetFileBlobLookup();
    int32_t GetFileBlobId(const char* alias, bool mustExist, DbDesc& description);

    // Dictionary image
    bool ParseImage(const void* bytes, uint32_t length);
    static bool ValidateImage(const void* bytes, uint32_t length);
    int32_t Init(const void* bytes, uint32_t length, const std::string& name, int32_t number);
    int32_t BuildImage(uint8_t*& data, uint32_t& length) const;
    static void ReadImageLine(const uint8_t* bytes, uint32_t length, uint32_t& place, std::string& line);
    // Fills SQL descriptions and file-blob ids from SYSDB's catalogue; nothing
    // without a SYSDB description.
    void LoadFromCatalog(int32_t number, DbDesc* sysdb);

    // Dictionary files: 0, 10011 (missing, unreadable or rejected; nothing
    // changes), 10016 (no memory for the contents); 0 or 10006 on writing.
    int32_t LoadDbdFile(const char* path, const char* name, int32_t number);
    int32_t WriteDbd(const char* prefix) const;
    // The contents of a dictionary file, or the status that LoadDbdFile answers.
    static int32_t ReadDbdFile(const char* path, std::vector<uint8_t>& bytes);

    // Direct access for the description and the catalogue step.
    const std::vector<TableDesc>& Tables() const { return tables; }
    const std::vector<FieldDesc>& Fields() const { return fields; }
    const std::vector<KeyDesc>& Keys() const { return keys; }
    const std::vector<std::string>& TableNameList() const { return tableNames; }
    const std::vector<std::string>& FieldNameList() const { return fieldNames; }
    std::vector<SqlInfo>& SqlInfos() { return sqlInfos; }
    std::map<std::string, int32_t>& FileBlobIds() { return fileBlobIds; }
    void SetSetRecords(std::vector<SetDesc> s, std::vector<MemberDesc> m, std::vector<SortDesc> o);

private:
    int32_t FieldIndex(int32_t fieldId, int lineTable, int lineField) const;

    DbdHeader header{};
    std::vector<FileDesc> files;
    std::vector<TableDesc> tables;
    std::vector<FieldDesc> fields;
    std::vector<KeyDesc> keys;
    std::vector<SetDesc> sets;
    std::vector<MemberDesc> members;
    std::vector<SortDesc> sorts;
    std::vector<std::string> tableNames;
    std::vector<std::string> fieldNames;
    std::vector<SqlInfo> sqlInfos;
    int32_t number = -1;
    std::string name;
    std::string keyNameResult;
    std::map<std::string, int32_t> fileBlobIds;
    std::shared_ptr<CountryTable> countryTable;
};
