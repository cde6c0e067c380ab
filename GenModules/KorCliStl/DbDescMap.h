#pragma once
// The open databases of one server connection: a description per database,
// found by name without regard to case, over the connection's handler. The
// structures live in DbStructCache() (handler -> name -> structure), so every
// copy of a description, and every map over the same handler, shares them.
#include "CountryTable.h"
#include "DbDesc.h"
#include "KorContainers.h"

#include <radizuro.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// Orders names as _stricmp does, so lookups ignore case.
struct NoCaseLess {
    bool operator()(const std::string& a, const std::string& b) const;
};

// One table lock sent with LockRecords: database number, table id, mode byte.
using LockEntry = RdzLockEntry;
static_assert(sizeof(LockEntry) == 9, "a lock entry is 9 packed bytes");

class DbDescMap {
public:
    using Databases = std::map<std::string, DbDesc, NoCaseLess>;
    // (dotted name, mode text) per lock entry.
    using LockPairs = std::vector<std::pair<std::string, std::string>>;

    DbDescMap();
    DbDescMap(const DbDescMap& other);
    DbDescMap& operator=(const DbDescMap& other);
    ~DbDescMap();

    // Connection, opening and describing.
    void SetHandler(int32_t handler);
    int32_t GetHandler() const { return handler; }
    bool OpenAllDbs(int32_t unused);
    bool OpenTablespace(const char* name, int32_t number, uint8_t flag, bool silent);
    bool OpenDb(const char* name, int32_t number, uint8_t flag, bool silent);
    bool DescribeDb(int32_t number, const char* name);
    bool AddDb(const void* data, uint32_t length, const char* name, int32_t number);
    bool InsertDb(const DbDesc& description);
    bool RemoveDb(const std::string& name);
    void Clear();

    // Lookups; a name not open or a position out of range raises 2000.
    DbDesc& GetDbDesc(const std::string& name);
    const DbDesc& GetDbDescConst(const std::string& name) const;
    DbDesc& FindDesc(const std::string& name);
    DbDesc& GetDbDescAt(int32_t position);
    const DbDesc& GetDbDescAtConst(int32_t position) const;
    DbDesc& SelectAt(int32_t position);
    int32_t GetCount() const { return static_cast<int32_t>(databases.size()); }
    bool HasDb(const std::string& name) const;
    bool HasTable(const std::string& db, const std::string& table) const;
    CountryTable& GetCountryTable() { return *countryTable; }
    const CountryTable& GetCountryTable() const { return *countryTable; }
    // The share that the structures described through this map hold.
    const std::shared_ptr<CountryTable>& GetCountryTableShare() const { return countryTable; }

    // Transactions and server parameters on the map's handler.
    int32_t CallBeginTransaction(const std::string& name);
    bool BeginTransaction(const std::string& name, bool flag);
    int32_t CallEndTransaction(bool commit);
    void EndTransaction(bool commit);
    bool GetServerParam(const char* name, std::string& value, bool throwIfMissing);
    void SetServerParam(const char* name, const char* value);

    // Option sets of every table of every open database.
    DbDescMap& AddOptionAll(int32_t option);
    DbDescMap& RemoveOptionAll(int32_t option);
    DbDescMap& AddOptionsAll(const KoSet<int32_t>& options);
    DbDescMap& RemoveOptionsAll(const KoSet<int32_t>& options);
    DbDescMap& SetOptionsAll(const KoSet<int32_t>& options);

    // Dotted names ("db.table", "table.field", "db.table.field") and locks.
    static void TokenizeName(const std::string& name, std::vector<std::string>& parts);
    uint32_t FindTableInAllDbs(const std::string& table, int32_t& count, uint32_t& number) const;
    void MakeLockEntry(const std::string& dotted, uint32_t& number, uint32_t& tableId) const;
    void LockRecords(const LockPairs& pairs);
    void ResolveName(const std::string& dotted, uint32_t& number, uint32_t& tableId, uint32_t& fieldId) const;
    void SplitName(const std::string& dotted, std::string& db, std::string& table, std::string& field) const;

    const Databases& Entries() const { return databases; }

private:
    const DbDesc* Find(const std::string& name) const;
    Databases::const_iterator At(int32_t position) const;

    Databases databases;
    Databases::iterator cursor;
    int32_t handler = 10014;
    std::shared_ptr<CountryTable> countryTable;
};

// The SYSDB look-up of a file-blob alias not yet cached by a structure: a
// temporary map over the description's handler opens SYSDB and finds the
// alias in "fileblobs". The default of DbStruct::SetFileBlobLookup.
bool LookUpFileBlobInSysdb(const char* alias, DbDesc& description, int32_t& fbId);
