/*
 * Declares a handle on one database table through which callers move between records, search, edit
 * and keep a result list by naming keys and fields. KeyArg and FieldArg turn a caller's visible
 * name into the name the description knows. Field values are reached through the RdzFld objects in
 * fields, and lookups by name are remembered in found, which points into that map and must be
 * emptied when the map changes. Copies share the description, and with it the record buffer, but
 * have their own maps of fields, names, bookmarks and cursors.
 */
#pragma once
// One table of an open database: the table's fields by name over the record
// buffer of its description, callers' visible names for them, the name of its
// id counter, and its named bookmarks and cursors. Every operation goes
// through the description, which the table refers to and never owns.
#include "DbDesc.h"
#include "KorCliStl/rdzfld.h"
#include "RdzSrvObject.h"
#include "KorContainers.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class RdzTable {
public:
    using NamePairs = std::vector<std::pair<std::string, std::string>>;

    RdzTable();
    RdzTable(DbDesc* desc, const std::string& table);
    // The memberwise copy works only because FoundFields has copy operations of its own. Declaring
    // the copies and the destructor also suppresses implicit moves, so std::move on a table still
    // copies each map.
    RdzTable(const RdzTable& other) = default;
    RdzTable& operator=(const RdzTable& other) = default;
    virtual ~RdzTable();

    // ---- virtual slots, in slot order -------------------------------------------
    virtual bool Move(int mode, int ignored = 0);
    // The order of declaration fixes the slots: inserting or reordering a virtual function shifts
    // those that already built callers use. A default argument is taken from the static type of
    // the caller's expression, so an override should repeat the same 0.
    virtual bool MoveWithKey(int mode, const std::string& key, int ignored = 0);
    virtual bool MoveInListTo(int position, int ignored = 0);
    virtual bool MoveInList(int mode, int ignored = 0);
    virtual void DefineKey(const std::string& key);
    virtual std::string GetCurrentKeyName();
    virtual std::string GetPrimaryKeyName();
    virtual bool DefinePrimaryKey();
    virtual bool IsPrimaryKeyField(const std::string& field);
    virtual bool IsUniqueKey(const std::string& key);
    // The overload without a key has no default argument, so a caller must pass some int to reach
    // it. FindRec(0) picks this one, because int is an exact match, while a string literal picks
    // the overload below. The other Find pairs work alike.
    virtual bool FindRec(int ignored);
    virtual bool FindRec(const std::string& key, int ignored = 0);
    virtual bool FindRecNext(int ignored);
    virtual bool FindRecNext(const std::string& key, int ignored = 0);
    virtual bool FindRecPrev(int ignored);
    virtual bool FindRecPrev(const std::string& key, int ignored = 0);
    virtual bool FindRecAppend(int ignored);
    virtual bool FindRecAppend(const std::string& key, int ignored = 0);
    virtual bool FindRecNextAppend(int ignored);
    virtual bool FindRecNextAppend(const std::string& key, int ignored = 0);
    virtual bool FindRecPrevAppend(int ignored);
    virtual bool FindRecPrevAppend(const std::string& key, int ignored = 0);
    virtual void BeginKeyList();
    virtual bool FindList(const std::string& key, int mode);
    virtual bool FindListOr(const std::string& key, int mode);
    virtual bool FindGreater(const std::string& key, int mode);
    virtual bool FindLess(const std::string& key, int mode);
    virtual bool GetAllRec(const std::string& key, int mode);
    virtual bool FindBetween(const std::string& key, int mode);
    virtual bool FindListAppend(const std::string& key);
    virtual bool FindListOrAppend(const std::string& key);
    virtual bool FindGreaterAppend(const std::string& key);
    virtual bool FindLessAppend(const std::string& key);
    virtual bool GetAllRecAppend(const std::string& key);
    virtual bool FindBetweenAppend(const std::string& key);
    virtual bool NextInList();
    virtual std::string Aggregate(const std::string& field, int mode);
    virtual void NewRec();
    virtual bool ModRec(bool mustExist);
    virtual bool DelRec(bool mustExist);
    virtual void TruncateFile();
    virtual bool UpdateListRec(bool mustExist);
    virtual bool RemoveCurrentFromList();
    virtual int GetListPos();
    virtual bool SetListPos(int position);
    virtual bool ClearRecBuffer();
    virtual bool ResetList();
    virtual int GetRecLength();
    virtual int GetFieldLength(const std::string& field, bool withoutTerminator);
    virtual bool ReadCurrentRec(bool mustExist);
    virtual int GetListCount();
    virtual bool IsListEmpty();
    virtual void SortList(const std::string& field, bool descending, int ignored = 0);
    virtual std::string GetSortField();
    virtual void GetKeyComponents(const std::string& key, std::vector<std::string>& out);
    virtual bool IsCompoundKey(const std::string& key);
    virtual bool IsKeyField(const std::string& key, const std::string& field);
    virtual void GetKeyFields(const std::string& key, std::vector<std::string>& out);
    virtual void GetFieldValues(const std::vector<std::string>& fields, std::vector<std::string>& out);
    virtual bool LocateInListMulti(const NamePairs& pairs, int start);
    virtual bool LocateInList(const std::string& field, const std::string& value, int start);
    virtual int FindInListMulti(const NamePairs& pairs, int start);
    // Takes the arguments of LocateInList but returns an int instead of a bool, so the two cannot
    // be swapped in a condition: a result of 0 would read as false.
    virtual int FindInList(const std::string& field, const std::string& value, int start);
    virtual bool RemoveFromList(int position);
    virtual int RemoveFromListByValue(const std::string& field, const std::string& value, int start);
    virtual void RemoveAllFromListByValue(const std::string& field, const std::string& value, int start);
    // Hands out a modifiable reference, unlike the other name getters, which return copies or
    // const pointers.
    virtual std::string& GetNextIdName();
    virtual void SetNextIdName(const std::string& name);
    virtual int32_t GetNextId();
    virtual int GetCount();
    virtual bool RenameField(const std::string& newName, const std::string& field);
    virtual bool RenameFields(const NamePairs& pairs);
    virtual std::string GetCurrentFieldName(const std::string& field, bool mustExist);
    virtual void Unsupported();
    virtual void GetFieldNameMap(KoMap<std::string, std::string>& out);
    virtual int16_t GetFieldIndex(const std::string& name);
    virtual bool CreateBookmark(const std::string& name);
    virtual void DropBookmark(const std::string& name);
    virtual bool BookmarkMode1(const std::string& name);
    virtual bool BookmarkMode0(const std::string& name);
    virtual bool CreateCursor(const std::string& name, const std::string& key);
    virtual void DropCursor(const std::string& name);
    virtual bool MoveCursor(const std::string& name, int direction, int ignored = 0);

    // ---- forwarders -------------------------------------------------------------
    void AppendCurrentToList();
    bool AppendListFromValues(const std::string& field, const std::vector<std::string>& values);
    bool AppendListFromColumns(const std::map<std::string, std::vector<std::string>>& columns);
    bool LockRecord(int32_t value, std::string& holder);
    bool UnlockRecord(int32_t value);
    bool WhoMadeLock(int32_t value, std::string& holder);
    bool BeginTransaction(const std::string& name, bool flag);
    void EndTransaction(bool commit);
    void SetRecList(const uint8_t* records, uint32_t bytes);
    void SetTableOptions(const KoSet<int32_t>& options);
    // Returned by value: changing the returned set leaves the table as it was, so a change has to
    // go back through SetTableOptions, AddTableOption or RemoveTableOption.
    KoSet<int32_t> GetTableOptions();
    void AddTableOption(int option);
    void RemoveTableOption(int option);
    const char* FindKeyByFields(const std::vector<std::string>& fields);
    SqlInfo GetSqlInfo(int32_t fieldId);
    SqlInfo GetSqlInfo(const std::string& field);
    // Insert statements for the whole table (along the current key) or for
    // the result list from its position on, then "commit;".
    void ExportSql(std::ostream& out, bool wholeTable);
    void WriteInsertStatement(std::ostream& out);

    // ---- fields -----------------------------------------------------------------
    RdzFld& FieldByName(const std::string& name);
    // The read-only lookup has its own name, so code holding a non-const table can ask for it
    // without a cast; an overload would pick the non-const version there.
    const RdzFld& FieldByNameConst(const std::string& name) const;
    // The position is 16 bits wide, like the result of GetFieldIndex, so it ends at 32767 and a
    // larger int would be narrowed at the call.
    RdzFld& FieldByIndex(int16_t position);
    const RdzFld& FieldByIndex(int16_t position) const;
    bool HasField(const std::string& name, bool realNames) const;
    // Counts the field map, while GetFieldNames copies the separate fieldNames list. The two agree
    // only as long as whoever changes one also changes the other.
    unsigned GetFieldCount() const { return static_cast<unsigned>(fields.size()); }
    void GetFieldNames(std::vector<std::string>& out) const { out = fieldNames; }
    void GetFieldDescs(std::vector<FieldDesc>& out) const;
    // Points into tableName, so it is valid only until that string changes or the table is
    // destroyed.
    const char* GetTableName() const { return tableName.c_str(); }
    // Gives the pointer as it stands, null included, so the caller has to test it.
    DbDesc* GetDbDescPtr() const { return desc; }
    DbDesc* GetDbDesc(const SourceLocation& pos) const;
    const char* GetDbName() const;
    std::string GetQualifiedName() const;
    int32_t GetTableId() const { return tableId; }
    const TableDesc& GetRecordEntry() const { return recordEntry; }
    bool IsFieldMapBuilt() const { return fieldMapBuilt; }
    // Sets the flag and nothing else: it neither builds the field map nor empties found.
    void SetFieldMapBuilt(bool built) { fieldMapBuilt = built; }
    void SetFieldNames(std::vector<std::string> names);
    void CopyFieldsFrom(const RdzTable& other);
    void AddField(const RdzFld& field);

private:
    // The const covers the table's pointer and not the description behind it, so a const method
    // can still get a description it may change.
    DbDesc* Desc(int32_t line) const;
    // A key argument: the field a visible name stands for, else as given.
    std::string KeyArg(const std::string& key) const;
    // A field argument: the dictionary name of the field a visible name stands for.
    std::string FieldArg(const std::string& field);

    std::string tableName;
    // Stays -1 until an id is assigned.
    int32_t tableId = -1;
    // Copied as a plain pointer, so the description must outlive this table and its copies.
    DbDesc* desc = nullptr;
    // Code that adds, removes or replaces entries here must also clear found.byName, or a later
    // lookup could follow a pointer to a field that is gone.
    KoMap<std::string, RdzFld> fields;
    TableDesc recordEntry{};
    std::vector<std::string> fieldNames;
    std::string NextIdName;
    KoMap<std::string, std::string> visibleNames;
    bool fieldMapBuilt = false;
    KoMap<std::string, RdzBookmark> bookmarks;
    KoMap<std::string, RdzCursor> cursors;

    // Fields found by FieldByName, under the name as the caller spelt it.
    // It points into this table's own map: a copy starts empty, and every
    // change of the fields or their visible names empties it.
    struct FoundFields {
        // Has to be spelled out, because declaring a copy constructor suppresses the implicit
        // default one.
        FoundFields() = default;
        // Copies nothing on purpose: the source's pointers lead into the source's field map, and
        // through them the copy would read and write the other table's fields.
        FoundFields(const FoundFields&) {}
        FoundFields& operator=(const FoundFields&)
        {
            // The assignment of the table has just replaced fields, so pointers remembered before
            // it may dangle. On self-assignment the clearing costs no more than fresh lookups.
            byName.clear();
            return *this;
        }
        // Two spellings of one field take two entries that point to the same RdzFld.
        std::unordered_map<std::string, RdzFld*> byName;
    };
    // Mutable, so that a const lookup may fill it as well.
    mutable FoundFields found;
};
