#pragma once
// The description of one open database: its structure (shared), one record
// buffer, result list and key list per table, the per-table entries and the
// connection's database handler. Copied by value; copies share the structure
// and own their buffers and lists.
#include "DbStruct.h"
#include "KorBuf.h"
#include "KorContainers.h"

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class CountryTable;

// A plain decimal text in 2147483648..4294967295: the value an unsigned field
// wrote, which the 32-bit atol would clamp.
bool UnsignedAbove31Bits(const std::string& text, uint32_t& value);

// Bytes a value of the field occupies: a number takes its type's width even
// when the dictionary gives it fewer.
size_t FieldValueBytes(const FieldDesc& fd);

// A double narrowed to a field's float: out-of-range values become
// infinities, as the hardware's conversion gives them, without the undefined
// conversion.
inline float NarrowToFloat(double v)
{
    if (v > std::numeric_limits<float>::max())
        return std::numeric_limits<float>::infinity();
    if (v < -std::numeric_limits<float>::max())
        return -std::numeric_limits<float>::infinity();
    return static_cast<float>(v);
}

// One list of whole records of a table. A value copy shares the block; the
// description owns it.
struct RecList {
    uint8_t* data = nullptr;
    uint32_t size = 0;       // bytes in use
    uint32_t recLength = 0;  // RL of the table
    int32_t position = -1;   // current record, -1 before the first
    uint32_t capacity = 0;   // bytes allocated (appends double it)
};

struct NameEntry {
    int32_t currentKey = -1;
    std::string sortField;
    KoSet<int32_t> options;
};

struct BlobEntry {
    uint8_t flags = 0;   // 1 delete, 2 write new, 4 delete old then write
    std::string table;
    std::string field;
    KorBuf data;
};

class DbDesc {
public:
    DbDesc();
    DbDesc(const DbDesc& other);
    DbDesc& operator=(const DbDesc& other);
    ~DbDesc();

    void Reset();
    int32_t Init(const void* bytes, uint32_t length, const std::string& name, int32_t number, DbDesc* sysdb);

    // Record buffers
    int32_t GetRecLength(const char* table) const;
    int32_t GetFieldLength(const char* table, const char* field, bool withoutTerminator) const;
    bool ClearRecBuffer(const char* table);
    bool CopyRecBuffer(void*& image, const char* table) const;
    bool CopyRecBuffer(const char* table, void*& image) const { return CopyRecBuffer(image, table); }
    bool CopyRecBuffer(const std::string& table, void*& image) const { return CopyRecBuffer(image, table.c_str()); }
    bool LoadRecBuffer(const void* image, const char* table);
    bool SetRecBuffer(const void* image, const char* table) { return LoadRecBuffer(image, table); }
    bool SetRecBuffer(const void* image, const std::string& table) { return LoadRecBuffer(image, table.c_str()); }
    void SetRecList(const char* table, const void* bytes, uint32_t length);
    void AppendRecList(const char* table, const void* bytes, uint32_t length);
    RecList& GetList(int32_t tableIndex);
    const RecList& GetList(int32_t tableIndex) const;
    int32_t GetFieldOffset(const char* table, const char* field) const;
    int32_t GetFieldOffsetById(int32_t tableId, int32_t fieldId) const;

    // List primitives
    void StoreRecList(int32_t index, const void* data, uint32_t length);
    void AppendToRecList(int32_t index, const void* data, uint32_t length);
    void ResetRecList(int32_t index);

    // Raw field values of any record of a table
    void CopyFieldOut(const void* record, void* out, int32_t fieldId) const;
    void CopyFieldIn(void* record, const void* bytes, int32_t fieldId) const;
    void GetFieldBytes(const void* record, void* out, const char* table, const char* field) const;
    void PutFieldBytes(void* record, const void* bytes, const char* table, const char* field) const;
    // The menu model names its tables and fields in strings.
    void GetFieldBytes(const void* record, void* out, const std::string& table, const std::string& field) const
    {
        GetFieldBytes(record, out, table.c_str(), field.c_str());
    }
    void PutFieldBytes(void* record, const void* bytes, const std::string& table, const std::string& field) const
    {
        PutFieldBytes(record, bytes, table.c_str(), field.c_str());
    }

    // Field values of the record buffer as text
    std::string GetFieldText(int32_t fieldId) const;
    std::string GetFieldText(const char* table, const char* field) const;
    // The same text written into out, which keeps its storage; out is
    // unchanged when it raises.
    void ReadFieldText(int32_t fieldId, std::string& out) const;
    bool SetFieldText(const std::string& text, int32_t fieldId);
    bool SetFieldText(const std::string& text, const char* table, const char* field);
    bool FieldToText(const void* place, std::string& out, int32_t fieldId) const;
    bool TextToField(void* place, const std::string& text, int32_t fieldId) const;
    static std::string ByteToHexText(uint8_t byte);
    static uint8_t HexTextToByte(const std::string& text);

    // Options, handler
    static KoSet<int32_t> DefaultOptions();
    void SetHandler(int32_t h) { handler = h; }
    int32_t GetHandler() const { return handler; }

    // ---- blobs, result lists and navigation, options, sorting, list values ----

    // Blobs by id. -1 names no blob and makes no call.
    bool FindBlob(int32_t id, uint8_t** data, uint32_t* length);   // *data: a malloc block for the caller
    bool ReadBlob(int32_t id, KorBuf& out);
    bool NewBlob(int32_t* id, const void* bytes, uint32_t length, bool replace);
    bool NewBlobFromBuf(int32_t* id, const KorBuf& buffer, bool replace);
    bool DelBlob(int32_t* id);
    // Blobs by the blob column of a table's record buffer.
    bool ReadBlobField(const char* table, const char* field, uint8_t** data, uint32_t* length);
    bool WriteBlobField(const char* table, const char* field, const void* bytes, uint32_t length, bool replace);
    bool DeleteBlobField(const char* table, const char* field);

    // Result lists and key lists; every operation acts on the table's current list.
    bool ResetList(const char* table);
    int32_t GetListCount(const char* table) const;
    int32_t GetListPos(const char* table) const;
    bool SetListPos(const char* table, int32_t position);
    bool MoveInListTo(int32_t position, const char* table) { return SetListPos(table, position); }
    bool MoveInList(int32_t mode, const char* table);   // 0 first, 1 previous, 2 next, 3 last, 5 before the first
    bool NextInList(const char* table);
    bool ReadCurrentRec(const char* table, bool mustExist);
    bool Move(int32_t mode, const char* table);         // along the current key; 4 reads the current record
    bool MoveWithKey(int32_t mode, const char* key, const char* table);
    void DefineKey(const char* table, const char* key);
    std::string GetCurrentKeyName(const char* table) const;
    void BeginKeyList(const char* table);
    void SetKeyListMode(const char* table, bool on);
    bool SetKeyListMode(int32_t tableId, bool on);
    bool IsKeyListMode(int32_t index) const { return keyListTables.count(index) != 0; }
    void AppendCurrentToList(const char* table);
    bool AppendListFromValues(const char* table, const char* field, const std::vector<std::string>& values);
    bool AppendListFromColumns(const char* table, const std::map<std::string, std::vector<std::string>>& columns);
    bool UpdateListRec(const char* table, bool mustExist);
    bool RemoveCurrentFromList(const char* table);
    int32_t TableIdOrThrow(const char* table, const SourceLocation& location) const;
    int32_t FieldIdOrThrow(const char* table, const char* field, const SourceLocation& location) const;
    std::pair<int32_t, int32_t> GetIds(const char* table, const char* field, const SourceLocation& location) const;
    void SetVersion(int32_t major, int32_t minor, int32_t sub, int32_t build);
    void CheckImage() const;

    // Option sets of the tables (a table without an entry raises the map's code 8).
    void AddTableOption(const char* table, int32_t option);
    void RemoveTableOption(const char* table, int32_t option);
    void AddTableOptions(const char* table, const KoSet<int32_t>& options);
    void RemoveTableOptions(const char* table, const KoSet<int32_t>& options);
    void SetTableOptions(const char* table, const KoSet<int32_t>& options);
    void AddOptionAll(int32_t option);
    void RemoveOptionAll(int32_t option);
    void AddOptionsAll(const KoSet<int32_t>& options);
    void RemoveOptionsAll(const KoSet<int32_t>& options);
    void SetOptionsAll(const KoSet<int32_t>& options);
    KoSet<int32_t> GetTableOptions(const char* table) const;

    // Sorting and list size.
    void SortList(const char* table, const char* field, bool descending);   // "" sorts by the last sort field
    std::string GetSortField(const char* table) const;
    bool IsListEmpty(const char* table) const { return GetListCount(table) == 0; }
    bool HasTable(const char* table) const { return GetTableId(table) != -1; }
    bool HasTable(const std::string& table) const { return HasTable(table.c_str()); }

    // Keys.
    std::string GetPrimaryKeyName(const char* table) const;
    bool DefinePrimaryKey(const char* table);
    FieldDesc GetPrimaryKeyDesc(const char* table) const;
    bool IsPrimaryKeyField(const char* table, const char* field) const;
    bool IsCompoundKey(const char* table, const char* key) const;
    bool IsCompoundKeyId(int32_t fieldId) const;
    bool IsKeyComponent(int32_t keyId, const char* field) const;
    bool IsKeyField(const char* table, const char* key, const char* field) const;
    void GetKeyFields(const char* table, const char* key, std::vector<std::string>& list) const;

    // Values and searches in the current list.
    void GetFieldValues(const char* table, const std::vector<std::string>& fields, std::vector<std::string>& values) const;
    int32_t FindInList(const char* table, const char* field, const std::string& value, int32_t start);
    int32_t FindInListMulti(const char* table, const std::vector<std::pair<std::string, std::string>>& pairs,
                            int32_t start);
    bool LocateInList(const char* table, const char* field, const std::string& value, int32_t start);
    bool LocateInListMulti(const char* table, const std::vector<std::pair<std::string, std::string>>& pairs,
                           int32_t start);
    bool RemoveFromList(const char* table, int32_t index);
    int32_t RemoveFromListByValue(const char* table, const char* field, const std::string& value, int32_t start);
    int32_t RemoveAllFromListByValue(const char* table, const char* field, const std::string& value, int32_t start);

    // ---- end of blobs, lists, options ------------------------------------------

    // Blob streams
    void CreateBlobStream(int32_t stream, int32_t value);
    void WriteBlobStream(int32_t stream, uint32_t a, uint32_t b);
    bool ReadBlobStream(int32_t stream, uint32_t* length, uint8_t** data);
    void CloseBlobStream(int32_t stream, bool flag);
    void DestroyBlobStream(int32_t stream);

    // Structure questions
    DbdHeader GetHeader() const { return structure->GetHeader(); }
    int32_t GetDbNumber() const { return structure->GetNumber(); }
    const char* GetDbName() const { return structure->GetName(); }
    FileDesc GetFileDesc(int16_t index) const { return structure->GetFileDesc(index); }
    void GetFileDescs(std::vector<FileDesc>& out) const { structure->GetFileDescs(out); }
    TableDesc GetTableDesc(int32_t tableId) const { return structure->GetTableDesc(tableId); }
    TableDesc GetTableDescByName(const char* table) const { return structure->GetTableDescByName(table); }
    TableDesc GetTableDescAt(int16_t index) const { return structure->GetTableDescAt(index); }
    FieldDesc GetFieldDesc(int32_t fieldId) const { return structure->GetFieldDesc(fieldId); }
    FieldDesc GetFieldDescAt(int16_t index) const { return structure->GetFieldDescAt(index); }
    FieldDesc GetFieldDescByName(const char* table, const char* field) const
    {
        return structure->GetFieldDescByName(table, field);
    }
    int32_t GetTableId(const char* table) const { return structure->GetTableId(table); }
    std::string GetTableName(int32_t tableId) const { return structure->GetTableName(tableId); }
    int32_t GetFieldId(const char* table, const char* field) const { return structure->GetFieldId(table, field); }
    std::string GetFieldName(int32_t fieldId, std::string* tableName = nullptr) const
    {
        return structure->GetFieldName(fieldId, tableName);
    }
    void GetTableNames(std::vector<std::string>& out) const { structure->GetTableNames(out); }
    void GetTableDescs(std::vector<TableDesc>& out) const { structure->GetTableDescs(out); }
    void GetFieldDescs(std::vector<FieldDesc>& out) const { structure->GetFieldDescs(out); }
    void GetFieldNames(std::vector<std::string>& out) const { structure->GetFieldNames(out); }
    void GetKeyComponents(int32_t fieldId, std::vector<KeyDesc>& out) const
    {
        structure->GetKeyComponents(fieldId, out);
    }
    void GetKeyComponentDescs(int32_t fieldId, std::vector<FieldDesc>& out) const
    {
        structure->GetKeyComponentDescs(fieldId, out);
    }
    void GetKeyComponentNames(int32_t fieldId, std::vector<std::string>& out) const
    {
        structure->GetKeyComponentNames(fieldId, out);
    }
    const char* FindCompoundKey(const char* table, const std::vector<std::string>& columns)
    {
        return structure->FindCompoundKey(table, columns);
    }
    void GetKeyComponentNamesByName(const char* table, const char* key, std::vector<std::string>& out) const
    {
        structure->GetKeyComponentNamesByName(table, key, out);
    }
    int32_t GetPrimaryKey(int32_t tableId) const { return structure->GetPrimaryKey(tableId); }
    int32_t GetPrimaryKeyByName(const char* table) const { return structure->GetPrimaryKey(GetTableId(table)); }
    bool IsUniqueKey(const char* table, const char* field) const { return structure->IsUniqueKey(table, field); }
    void GetTableFieldDescs(int32_t tableId, std::vector<FieldDesc>& out, bool all) const
    {
        structure->GetTableFieldDescs(tableId, out, all);
    }
    void GetTableFieldDescs(const char* table, std::vector<FieldDesc>& out, bool all) const
    {
        structure->GetTableFieldDescs(GetTableId(table), out, all);
    }
    void GetTableFieldNames(int32_t tableId, std::vector<std::string>& out, bool all) const
    {
        structure->GetTableFieldNames(tableId, out, all);
    }
    void GetTableFieldNames(const char* table, std::vector<std::string>& out, bool all) const
    {
        structure->GetTableFieldNames(GetTableId(table), out, all);
    }
    SqlInfo GetSqlInfo(int32_t fieldId) const { return structure->GetSqlInfo(fieldId); }
    SqlInfo GetSqlInfo(const char* table, const char* field) const
    {
        return structure->GetSqlInfoByName(table, field);
    }
    int32_t GetFileBlobId(const char* alias, bool mustExist) { return structure->GetFileBlobId(alias, mustExist, *this); }
    static const char* GetTypeName(char type) { return DbStruct::GetTypeName(type); }
    CountryTable* GetCountryTable() { return structure->GetCountryTable(); }
    const CountryTable* GetCountryTable() const
    {
        return static_cast<const DbStruct*>(structure)->GetCountryTable();
    }

    // Dictionary image of the structure.
    int32_t BuildImage(uint8_t*& data, uint32_t& length) const { return structure->BuildImage(data, length); }
    // Dictionary files: the description built from a file (Init's statuses,
    // 10011 for a file that cannot be read), the structure written to one.
    int32_t LoadDbdFile(const char* path, const char* name, int32_t number);
    int32_t WriteDbd(const char* prefix) const { return structure->WriteDbd(prefix); }

    // The structure this description points to; descriptions of one database
    // over one handler share it.
    DbStruct* GetStruct() const { return structure; }
    void SetStruct(DbStruct* s);

    // ---- finds, writes, aggregates, transactions, locks, counters, bookmarks, cursors ----

    // Single-record finds by the current key, the key value taken from the
    // record buffer. The replacing forms make the answer the result list.
    bool FindRec(const std::string& table);
    bool FindRec(const std::string& table, const std::string& key);
    bool FindRecAppend(const std::string& table);
    bool FindRecAppend(const std::string& table, const std::string& key);
    bool FindRecNext(const std::string& table);
    bool FindRecNext(const std::string& table, const std::string& key);
    bool FindRecNextAppend(const std::string& table);
    bool FindRecNextAppend(const std::string& table, const std::string& key);
    bool FindRecPrev(const std::string& table);
    bool FindRecPrev(const std::string& table, const std::string& key);
    bool FindRecPrevAppend(const std::string& table);
    bool FindRecPrevAppend(const std::string& table, const std::string& key);

    // List finds: replacing forms position the new list by mode, appending
    // forms add to the result list.
    bool FindList(const std::string& table, const std::string& key, int32_t mode);
    bool FindListAppend(const std::string& table, const std::string& key);
    bool FindListOr(const std::string& table, const std::string& key, int32_t mode);
    bool FindListOrAppend(const std::string& table, const std::string& key);
    bool FindGreater(const std::string& table, const std::string& key, int32_t mode);
    bool FindGreaterAppend(const std::string& table, const std::string& key);
    bool FindLess(const std::string& table, const std::string& key, int32_t mode);
    bool FindLessAppend(const std::string& table, const std::string& key);
    bool GetAllRec(const std::string& table, const std::string& key, int32_t mode);
    bool GetAllRecAppend(const std::string& table, const std::string& key);
    bool FindBetween(const std::string& table, const std::string& key, int32_t mode);
    bool FindBetweenAppend(const std::string& table, const std::string& key);
    bool HasFindListOr() const;

    // Record writes, deferred blobs, aggregates over the current list.
    void NewRec(const std::string& table);
    bool ModRec(const std::string& table, bool mustExist);
    bool DelRec(const std::string& table, bool mustExist);
    void TruncateFile(const std::string& table);
    bool QueueBlobWrite(const std::string& table, const std::string& field, const void* data, uint32_t size,
                        int32_t kind);
    void FlushDeferredBlobs(const std::string& table);
    std::string Aggregate(const std::string& table, const std::string& field, int32_t mode);

    // Transactions, server parameters, raw data, locks, counters, counts.
    bool BeginTransaction(const std::string& name, bool flag);
    void EndTransaction(bool commit);
    void SetServerParam(const char* name, const char* value);
    // capacity: the bytes the caller's buffer holds; a longer answer raises 2040.
    void FindData(int32_t a, int32_t b, void* buffer, uint32_t capacity, uint8_t kind, int32_t number);
    void WriteData(int32_t a, int32_t b, int32_t c, uint8_t kind, int32_t number);
    bool LockRecord(const std::string& table, int32_t value, std::string& holder);
    bool UnlockRecord(const std::string& table, int32_t value);
    bool WhoMadeLock(const std::string& table, int32_t value, std::string& holder);
    struct LockListRecord {
        uint8_t bytes[28];
    };
    void GetLockList(std::vector<LockListRecord>& out);
    int32_t GetNextId(const std::string& name);
    int32_t GetCount(const std::string& table);

    // Server objects: statuses are handed back untested.
    int32_t BookmarkCreate(int32_t* id, const std::string& table);
    int32_t BookmarkDrop(int32_t id);
    int32_t BookmarkOperation(int32_t id, int32_t mode);
    int32_t CursorCreate(int32_t* id, const std::string& table, const std::string& key);
    int32_t CursorDrop(int32_t id);
    bool CursorOperation(int32_t id, const std::string& table, int32_t mode);

    // ---- end of finds, writes, transactions ------------------------------------

    // State the other parts of the client work on.
    int32_t version[4] = {-1, -1, -1, -1};
    std::vector<std::vector<uint8_t>> recBuffers;
    std::vector<RecList> resultLists;
    std::vector<RecList> keyLists;
    std::set<int32_t> keyListTables;
    std::map<std::string, NameEntry> tableEntries;
    int32_t handler = 10014;
    std::vector<BlobEntry> blobQueue;

    // The record buffer of a table index, or null when the description has none.
    uint8_t* RecBuffer(int32_t index);
    const uint8_t* RecBuffer(int32_t index) const;
    int32_t TableIndex(const char* table) const;   // -1 when unknown or without buffers

private:
    void Build(const void* bytes, uint32_t length, DbDesc* sysdb, int32_t number, bool& ok);
    struct FieldPlace {
        int32_t table;     // index
        int32_t offset;    // offset - dataStart
        FieldDesc desc;
    };
    FieldPlace PlaceOf(int32_t fieldId) const;
    static bool FieldText(const FieldDesc& fd, const void* place, std::string& out);
    static void FreeList(RecList& list);

    DbStruct* structure;
    // Owned structure of a description that was never given one (shared by its copies).
    std::shared_ptr<DbStruct> ownStructure;
};
