/*
 * Keeps the descriptions of the databases open over one server handler and sends opening,
 * transaction, parameter and lock calls to the client library. A database enters through OpenDb or
 * DescribeDb: the library hands out a description block, AddDb reads it with the help of SYSDB's
 * description, and InsertDb files the result under its name. SYSDB therefore has to be in the map
 * before another database can be added. Dotted names are cut into upper-case parts and matched
 * against the open descriptions, both for locks and for plain name resolution. Failures are raised
 * as DbDescError with a fixed position number per place, except in the version and collation step,
 * which only shows a box.
 */
#include "DbDescMap.h"

#include "AdminBlocks.h"
#include "DbDescError.h"
#include "KorFormat.h"
#include "KorMsgBox.h"
#include "KorMsgText.h"
#include "RdzCall.h"
#include "RdzTable.h"
#include "winapi/crt.h"

#include <cstring>

namespace {

const char kSource[] = "GenModules/KorCliStl/DbDescMap";

// One line per throw site.
constexpr int32_t kLineLookup = 140;
constexpr int32_t kLinePosition = 150;
constexpr int32_t kLineOpenEntry = 210;
constexpr int32_t kLineOpen = 215;
constexpr int32_t kLineDescribeEntry = 230;
constexpr int32_t kLineDescribe = 235;
constexpr int32_t kLineDescribeFree = 238;
constexpr int32_t kLineNoSysdb = 250;
// The handler of the version and collation step, named in its box.
constexpr int32_t kLineAddDbBox = 283;
constexpr int32_t kLineBeginEntry = 330;
constexpr int32_t kLineBegin = 332;
constexpr int32_t kLineEndEntry = 340;
constexpr int32_t kLineEnd = 342;
constexpr int32_t kLineParamEntry = 350;
constexpr int32_t kLineParam = 353;
constexpr int32_t kLineParamFree = 355;
constexpr int32_t kLineSetParamEntry = 360;
constexpr int32_t kLineSetParam = 362;
constexpr int32_t kLineLockNoTable = 420;
constexpr int32_t kLineLockTwice = 422;
constexpr int32_t kLineLockNoDbTable = 430;
constexpr int32_t kLineLockNoDb = 432;
constexpr int32_t kLineLockParts = 436;
constexpr int32_t kLineLocksEntry = 450;
constexpr int32_t kLineLocks = 458;

// SYSDB is opened by this fixed number, because the table that maps names to numbers lies inside
// SYSDB itself.
constexpr int32_t kSysDbNumber = 19;
// Equal to -1 cast to uint32_t, so a table or field id of -1 turns into this value by the cast
// alone; ResolveName relies on that.
constexpr uint32_t kNone = 0xFFFFFFFFu;

SourceLocation Pos(int32_t line) { return ClientPos(kSource, line); }

// Being noreturn, it can end a function that returns a value, as OpenDb and BeginTransaction do,
// without a return after it.
[[noreturn]] void Raise(int32_t code, int32_t line, const StrVector& args)
{
    throw DbDescError(code, Pos(line), args, nullptr);
}

// A null name counts as the empty name and so is not SYSDB.
bool IsSysdb(const char* name) { return winapi::crt::_stricmp(name ? name : "", "SYSDB") == 0; }

void ShowDescribeError(const KorExceptBase& e);

}  // namespace

// Two names that differ only in case are neither less nor greater, so the map treats "sysdb" and
// "SYSDB" as one key.
bool NoCaseLess::operator()(const std::string& a, const std::string& b) const
{
    return winapi::crt::_stricmp(a.c_str(), b.c_str()) < 0;
}

// ---- construction -------------------------------------------------------------

DbDescMap::DbDescMap() : cursor(databases.end()), countryTable(std::make_shared<CountryTable>()) {}

// The cursor must point into this map's own container, so it is set to its end before the
// assignment does the copying.
DbDescMap::DbDescMap(const DbDescMap& other) : cursor(databases.end()) { *this = other; }

DbDescMap& DbDescMap::operator=(const DbDescMap& other)
{
    if (this == &other)
        return *this;
    databases = other.databases;
    // The other map's cursor is not taken over: an iterator belongs to the container it came from.
    // The selection made with SelectAt is lost by an assignment.
    cursor = databases.end();
    handler = other.handler;
    // A table of its own; the structures described through either map keep
    // the share they were given.
    countryTable = other.countryTable ? std::make_shared<CountryTable>(*other.countryTable)
                                      : std::make_shared<CountryTable>();
    return *this;
}

DbDescMap::~DbDescMap() = default;

// ---- connection, opening, describing -------------------------------------------

void DbDescMap::SetHandler(int32_t h)
{
    // Stored before the parameter is read, because GetServerParam sends its request over this
    // handler.
    handler = h;
    try {
        std::string text;
        GetServerParam("country_table", text, false);
        // A missing or empty parameter leaves the table alone. Loading changes the shared object
        // in place, so structures that already hold the share see the new content.
        if (!text.empty())
            countryTable->Load(text.c_str(), static_cast<uint32_t>(text.size()));
    } catch (...) {
        // The collation table stays as it was.
    }
}

bool DbDescMap::OpenAllDbs(int32_t)
{
    // The flag silent makes a refused opening come back as false instead of an exception.
    if (!HasDb("SYSDB") && !OpenDb("SYSDB", kSysDbNumber, 0, true))
        return false;
    // A copy, not a reference: the list may name SYSDB too, and describing it again makes InsertDb
    // erase the map's entry while this table is still being read.
    DbDesc sysdb = FindDesc("SYSDB");
    RdzTable spaces(&sysdb, "TABLESPACE");
    if (!spaces.FindList("", 5))
        return false;
    while (spaces.NextInList()) {
        std::string name = UpperName(spaces.FieldByName("name").AsString());
        int32_t number = spaces.FieldByName("dbid").AsLong();
        // The result is ignored, so a database the library refuses to open is passed over and the
        // method still returns true. An unexpected status from the description call still raises.
        OpenDb(name.c_str(), number, 0, true);
    }
    return true;
}

bool DbDescMap::OpenTablespace(const char* name, int32_t number, uint8_t flag, bool silent)
{
    std::string upper = UpperName(name);
    if (!HasDb("SYSDB") && !OpenDb("SYSDB", kSysDbNumber, 0, true))
        return false;
    // The number stored in SYSDB replaces the one passed in. When the name has no row there, or
    // the list cannot be read, the caller's number is used as it came.
    if (upper != "SYSDB") {
        DbDesc sysdb = FindDesc("SYSDB");
        RdzTable spaces(&sysdb, "tablespace");
        if (spaces.FindList("", 5)) {
            while (spaces.NextInList()) {
                if (UpperName(spaces.FieldByName("name").AsString()) == upper) {
                    number = spaces.FieldByName("dbid").AsLong();
                    break;
                }
            }
        }
    }
    return OpenDb(name, number, flag, silent);
}

bool DbDescMap::OpenDb(const char* name, int32_t number, uint8_t flag, bool silent)
{
    // Asking for the description first saves the open call for a database the library can already
    // describe. This also refreshes the entry of a database that is in the map.
    if (DescribeDb(number, name))
        return true;
    auto open = NeedEntry(Functions().pfOpenDbExA, "pfOpenDbExA", Pos(kLineOpenEntry));
    int32_t status = open(handler, number, name ? name : "", flag);
    // Status 10020 is handled like success: in both cases the description is asked for again, and
    // its result decides.
    if (status == 0 || status == 10020)
        return DescribeDb(number, name);
    if (silent)
        return false;
    Raise(status, kLineOpen, StrVector() << (name ? name : ""));
}

bool DbDescMap::DescribeDb(int32_t number, const char* name)
{
    FunctionLoader& f = Functions();
    auto describe = NeedEntry(f.pfGetDbDescription, "pfGetDbDescription", Pos(kLineDescribeEntry));
    // Asked for before the library hands out a block that could not go back.
    LayerBlockGuard block(NeedEntry(f.pfFreePtr, "pfFreePtr", Pos(kLineDescribeFree)));
    void* data = nullptr;
    uint32_t length = 0;
    int32_t status = describe(handler, number, &data, &length);
    // These two statuses mean for the callers that there is nothing to describe, which is what
    // lets OpenDb go on to its open call. Other non-zero statuses raise.
    if (status == 10011 || status == 10004)
        return false;
    if (status != 0)
        Raise(status, kLineDescribe, StrVector() << (name ? name : ""));
    // The block goes back also when the description fails.
    block.Hold(data);
    // AddDb reads the block, so the release has to come after it.
    bool added = AddDb(data, length, name, number);
    block.Release();
    return added;
}

bool DbDescMap::AddDb(const void* data, uint32_t length, const char* name, int32_t number)
{
    // The upper-case name is the key in the structure cache, so spellings that differ in case
    // share one structure.
    std::string upper = UpperName(name);
    DbDesc description;
    description.SetHandler(handler);
    DbStruct& shared = DbStructCache()[handler][upper];
    description.SetStruct(&shared);

    // SYSDB is the one database that can be described with no SYSDB entry present. The others get
    // a copy of that entry, and its absence raises 2000 before the block is read.
    bool sysdbItself = IsSysdb(name);
    DbDesc sysdb;
    if (!sysdbItself) {
        const DbDesc* found = Find("SYSDB");
        if (!found)
            Raise(2000, kLineNoSysdb, StrVector() << "SYSDB");
        sysdb = *found;
    }
    if (description.Init(data, length, upper, number, sysdbItself ? nullptr : &sysdb) != 0)
        return false;

    try {
        // SYSDB finds its version row through the description just built, since it may not be in
        // the map yet. Without a matching row no version is set here.
        RdzTable spaces(sysdbItself ? &description : &sysdb, "tablespace");
        spaces.FieldByName("name").SetString(name ? name : "");
        if (spaces.FindRec("name")) {
            int32_t build = spaces.FieldByName("verbuild").AsLong();
            int32_t sub = spaces.FieldByName("versub").AsLong();
            int32_t minor = spaces.FieldByName("verminor").AsLong();
            int32_t major = spaces.FieldByName("vermajor").AsLong();
            description.SetVersion(major, minor, sub, build);
        }
        // Comes after the version has been read, so an exception from the table access above skips
        // it. The database is still inserted after the box has been shown; exceptions of other
        // types leave the method.
        shared.SetCountryTable(countryTable);
    } catch (const KorExceptBase& e) {
        ShowDescribeError(e);
    }
    return InsertDb(description);
}

bool DbDescMap::InsertDb(const DbDesc& description)
{
    std::string name = description.GetDbName();
    // Emplace does not overwrite an existing key, so the old entry has to go first. References
    // obtained earlier from GetDbDesc for this name are invalid afterwards.
    RemoveDb(name);
    return databases.emplace(name, description).second;
}

bool DbDescMap::RemoveDb(const std::string& name)
{
    // The cursor doubles as the search iterator. It ends at the container's end whether or not the
    // name was found, so it does not stay on an erased entry, and a selection from SelectAt is
    // dropped by each insertion.
    cursor = databases.find(name);
    if (cursor == databases.end())
        return false;
    databases.erase(cursor);
    cursor = databases.end();
    return true;
}

void DbDescMap::Clear()
{
    databases.clear();
    cursor = databases.end();
}

// ---- lookups ------------------------------------------------------------------

const DbDesc* DbDescMap::Find(const std::string& name) const
{
    auto it = databases.find(name);
    return it == databases.end() ? nullptr : &it->second;
}

DbDescMap::Databases::const_iterator DbDescMap::At(int32_t position) const
{
    // Valid positions run from 0 to GetCount() - 1, in the order of the names without regard to
    // case. With three databases, position 3 raises 2000 with the text "index: 3". Adding or
    // removing a database can shift the positions of others.
    if (position < 0 || position >= GetCount())
        Raise(2000, kLinePosition, StrVector() << "index: " + std::to_string(position));
    auto it = databases.begin();
    std::advance(it, position);
    return it;
}

DbDesc& DbDescMap::GetDbDesc(const std::string& name) { return FindDesc(name); }

const DbDesc& DbDescMap::GetDbDescConst(const std::string& name) const
{
    const DbDesc* d = Find(name);
    if (!d)
        Raise(2000, kLineLookup, StrVector() << name);
    return *d;
}

// The cast only takes away the const that the shared look-up adds; the map itself is not const
// here.
DbDesc& DbDescMap::FindDesc(const std::string& name) { return const_cast<DbDesc&>(GetDbDescConst(name)); }

DbDesc& DbDescMap::GetDbDescAt(int32_t position) { return const_cast<DbDesc&>(At(position)->second); }

const DbDesc& DbDescMap::GetDbDescAtConst(int32_t position) const { return At(position)->second; }

DbDesc& DbDescMap::SelectAt(int32_t position)
{
    // The range check runs before the cursor is touched, so a bad position keeps the previous
    // selection. The second look-up by name turns the const iterator into one that the cursor can
    // hold.
    auto it = At(position);
    cursor = databases.find(it->first);
    return cursor->second;
}

bool DbDescMap::HasDb(const std::string& name) const { return Find(UpperName(name)) != nullptr; }

// A database that is not open gives false here, where GetDbDesc would raise.
bool DbDescMap::HasTable(const std::string& db, const std::string& table) const
{
    const DbDesc* d = Find(UpperName(db));
    return d && d->HasTable(table);
}

// ---- transactions, server parameters --------------------------------------------

int32_t DbDescMap::CallBeginTransaction(const std::string& name)
{
    // A missing entry point raises, but the library's own status goes back unchecked, for callers
    // that want to judge it themselves.
    auto begin = NeedEntry(Functions().pfBeginTransaction, "pfBeginTransaction", Pos(kLineBeginEntry));
    return begin(handler, name.c_str(), 0, 0);
}

bool DbDescMap::BeginTransaction(const std::string& name, bool flag)
{
    int32_t status = CallBeginTransaction(name);
    if (status == 0)
        return true;
    // Status 10023 is an ordinary "no" only when the flag is false; with the flag set it raises
    // like other failures.
    if (status == 10023 && !flag)
        return false;
    Raise(status, kLineBegin, StrVector() << name);
}

int32_t DbDescMap::CallEndTransaction(bool commit)
{
    auto end = NeedEntry(Functions().pfEndTransaction, "pfEndTransaction", Pos(kLineEndEntry));
    // The library takes the decision as one byte, 1 to commit and 0 otherwise.
    return end(handler, static_cast<uint8_t>(commit ? 1 : 0));
}

void DbDescMap::EndTransaction(bool commit)
{
    CheckStatus(CallEndTransaction(commit), Pos(kLineEnd), StrVector());
}

bool DbDescMap::GetServerParam(const char* name, std::string& value, bool throwIfMissing)
{
    FunctionLoader& f = Functions();
    auto get = NeedEntry(f.pfGetServerParam, "pfGetServerParam", Pos(kLineParamEntry));
    // The free function is fetched before the request, so no text can be handed out that could not
    // be given back.
    LayerBlockGuard block(NeedEntry(f.pfFreePtr, "pfFreePtr", Pos(kLineParamFree)));
    char* text = nullptr;
    int32_t status = get(handler, name, &text);
    if (status == 0) {
        // The guard takes the text only on success and frees it on return, so it has to be copied
        // into the string before that. A null text becomes an empty string.
        block.Hold(text);
        value = text ? text : "";
        return true;
    }
    // For a missing parameter the value is emptied, so a caller cannot go on with an old one. When
    // the status raises instead, the value stays untouched.
    if (status == 10002 && !throwIfMissing) {
        value.clear();
        return false;
    }
    Raise(status, kLineParam, StrVector() << (name ? name : ""));
}

void DbDescMap::SetServerParam(const char* name, const char* value)
{
    auto set = NeedEntry(Functions().pfSetServerParam, "pfSetServerParam", Pos(kLineSetParamEntry));
    CheckStatus(set(handler, name, value), Pos(kLineSetParam), StrVector() << (name ? name : ""));
}

// ---- options of every database ----------------------------------------------------

DbDescMap& DbDescMap::AddOptionAll(int32_t option)
{
    // Reaches the databases open at this moment; the map does not remember the option for those
    // added later.
    for (auto& [name, d] : databases)
        d.AddOptionAll(option);
    return *this;
}

DbDescMap& DbDescMap::RemoveOptionAll(int32_t option)
{
    for (auto& [name, d] : databases)
        d.RemoveOptionAll(option);
    return *this;
}

DbDescMap& DbDescMap::AddOptionsAll(const KoSet<int32_t>& options)
{
    for (auto& [name, d] : databases)
        d.AddOptionsAll(options);
    return *this;
}

DbDescMap& DbDescMap::RemoveOptionsAll(const KoSet<int32_t>& options)
{
    for (auto& [name, d] : databases)
        d.RemoveOptionsAll(options);
    return *this;
}

DbDescMap& DbDescMap::SetOptionsAll(const KoSet<int32_t>& options)
{
    for (auto& [name, d] : databases)
        d.SetOptionsAll(options);
    return *this;
}

// ---- dotted names and locks -------------------------------------------------------

void DbDescMap::TokenizeName(const std::string& name, std::vector<std::string>& parts)
{
    // Appends to the list without clearing it and drops empty pieces, so "a..b" gives A and B. For
    // "sys.tab" the first dot is at 3, SYS is added and the scan goes on at 4; no further dot is
    // found, so the end 7 closes TAB and the next start 8 ends the loop.
    size_t i = 0;
    while (i < name.size()) {
        size_t dot = name.find('.', i);
        if (dot == std::string::npos)
            dot = name.size();
        if (dot > i)
            parts.push_back(UpperName(name.substr(i, dot - i)));
        i = dot + 1;
    }
}

// The caller must pass count as 0. The search stops at the second hit, which is enough to know
// that a name is ambiguous; the id and number are then those of the second database. Without a
// hit, number keeps the caller's value and the result is kNone.
uint32_t DbDescMap::FindTableInAllDbs(const std::string& table, int32_t& count, uint32_t& number) const
{
    uint32_t result = kNone;
    for (auto it = databases.begin(); it != databases.end() && count < 2; ++it) {
        int32_t id = it->second.GetTableId(table.c_str());
        if (id != -1) {
            number = static_cast<uint32_t>(it->second.GetDbNumber());
            result = static_cast<uint32_t>(id);
            ++count;
        }
    }
    return result;
}

void DbDescMap::MakeLockEntry(const std::string& dotted, uint32_t& number, uint32_t& tableId) const
{
    std::vector<std::string> parts;
    TokenizeName(dotted, parts);
    int32_t count = 0;
    // A bare table name is accepted only if exactly one open database has it: none raises 2002,
    // two or more raise 2042.
    if (parts.size() == 1) {
        tableId = FindTableInAllDbs(parts[0], count, number);
        if (count == 0)
            Raise(2002, kLineLockNoTable, StrVector() << parts[0]);
        if (count >= 2)
            Raise(2042, kLineLockTwice, StrVector() << parts[0]);
        return;
    }
    // Two parts are read as database.table and nothing else; unlike in ResolveName, there is no
    // table.field reading, because a lock needs no field.
    if (parts.size() == 2) {
        std::string joined = parts[0] + "." + parts[1];
        const DbDesc* d = Find(parts[0]);
        if (!d)
            Raise(2000, kLineLockNoDb, StrVector() << joined);
        int32_t id = d->GetTableId(parts[1].c_str());
        if (id == -1)
            Raise(2002, kLineLockNoDbTable, StrVector() << joined);
        tableId = static_cast<uint32_t>(id);
        number = static_cast<uint32_t>(d->GetDbNumber());
        return;
    }
    // Reached with no part at all or with three or more.
    Raise(2019, kLineLockParts, StrVector() << dotted);
}

void DbDescMap::LockRecords(const LockPairs& pairs)
{
    auto lock = NeedEntry(Functions().pfLockRecords, "pfLockRecords", Pos(kLineLocksEntry));
    // The entries lie back to back at 9 bytes each: three pairs give 27 bytes, and the third entry
    // starts at offset 18.
    std::vector<uint8_t> block(sizeof(LockEntry) * pairs.size());
    for (size_t i = 0; i < pairs.size(); ++i) {
        LockEntry e{};
        // All names are resolved before the library is called, so one bad name raises with no lock
        // of the list requested.
        MakeLockEntry(pairs[i].first, e.database, e.table);
        // Only the first character of the mode text counts; an empty text gives mode 0.
        e.mode = static_cast<uint8_t>(pairs[i].second.empty() ? 0 : pairs[i].second[0]);
        std::memcpy(block.data() + i * sizeof(LockEntry), &e, sizeof e);
    }
    CheckStatus(lock(handler, static_cast<uint32_t>(block.size()), block.data()), Pos(kLineLocks), StrVector());
}

void DbDescMap::ResolveName(const std::string& dotted, uint32_t& number, uint32_t& tableId,
                            uint32_t& fieldId) const
{
    // Whatever cannot be resolved stays at kNone, which is how callers see a failure, since
    // unknown names do not raise here. FindTableInAllDbs also needs number preset, as it leaves it
    // alone without a hit.
    number = tableId = fieldId = kNone;
    std::vector<std::string> parts;
    TokenizeName(dotted, parts);
    int32_t count = 0;
    if (parts.size() == 1) {
        tableId = FindTableInAllDbs(parts[0], count, number);
        return;
    }
    // An open database wins over a table of the same name: "a.b" is database.table if A is open
    // and table.field otherwise.
    const DbDesc* d = parts.size() >= 2 ? Find(parts[0]) : nullptr;
    if (parts.size() == 2 && d) {
        // An unknown table gives kNone here while number still names the database.
        tableId = static_cast<uint32_t>(d->GetTableId(parts[1].c_str()));
        number = static_cast<uint32_t>(d->GetDbNumber());
        return;
    }
    if (parts.size() == 2) {
        tableId = FindTableInAllDbs(parts[0], count, number);
        if (number == kNone)
            return;
        // The search above yields only the database's number, so the description has to be found
        // again by it before the field can be looked up.
        for (const auto& [name, entry] : databases)
            if (static_cast<uint32_t>(entry.GetDbNumber()) == number) {
                fieldId = static_cast<uint32_t>(entry.GetFieldId(parts[0].c_str(), parts[1].c_str()));
                break;
            }
        return;
    }
    // With three parts the database must be open; otherwise all three results stay at kNone. An
    // unknown table also leaves number unset, unlike the two-part case.
    if (parts.size() == 3 && d) {
        int32_t id = d->GetTableId(parts[1].c_str());
        if (id != -1) {
            tableId = static_cast<uint32_t>(id);
            number = static_cast<uint32_t>(d->GetDbNumber());
            fieldId = static_cast<uint32_t>(d->GetFieldId(parts[1].c_str(), parts[2].c_str()));
        }
    }
}

void DbDescMap::SplitName(const std::string& dotted, std::string& db, std::string& table, std::string& field) const
{
    std::vector<std::string> parts;
    TokenizeName(dotted, parts);
    // A single name is passed on as written, while the parts of longer names come out in upper
    // case. Outputs without a matching part are not cleared, and a name with no part or more than
    // three changes nothing.
    if (parts.size() == 1) {
        table = dotted;
    } else if (parts.size() == 2) {
        // As ResolveName reads it: database.table when the first name is open, else table.field.
        if (Find(parts[0])) {
            db = parts[0];
            table = parts[1];
        } else {
            table = parts[0];
            field = parts[1];
        }
    } else if (parts.size() == 3) {
        db = parts[0];
        table = parts[1];
        field = parts[2];
    }
}

// ---- the SYSDB look-up of file blobs ---------------------------------------------

bool LookUpFileBlobInSysdb(const char* alias, DbDesc& description, int32_t& fbId)
{
    DbDescMap map;
    map.SetHandler(description.GetHandler());
    // The result is not tested, because GetDbDesc raises 2000 if SYSDB did not get into the map.
    map.OpenTablespace("SYSDB", kSysDbNumber, 0, true);
    DbDesc sysdb = map.GetDbDesc("SYSDB");
    RdzTable blobs(&sysdb, "fileblobs");
    blobs.FieldByName("fb_alias").SetString(alias ? alias : "");
    // An unknown alias, or a null one searched as empty text without a match, returns false and
    // leaves fbId as it was.
    if (!blobs.FindRec("fb_alias"))
        return false;
    fbId = blobs.FieldByName("fb_id").AsLong();
    return true;
}

// ---- the box of a failed version and collation step --------------------------------

namespace {

constexpr size_t kBoxTextLimit = 512;
constexpr size_t kBoxDetailsLimit = 511;
constexpr uint32_t kBoxTextColour = 0x0000A4;   // red 164, green 0, blue 0

void ShowDescribeError(const KorExceptBase& e)
{
    using namespace korutils;
    std::string caption = GetTextOrDefault(24052, "Error occured:");
    std::string text = std::string(e.what()).substr(0, kBoxTextLimit);
    // Kept in a variable of its own because the details below take a pointer to its characters.
    // The temporary texts in that call live until the whole expression ends, so their pointers
    // hold as well.
    std::string position = e.FormatErrPos("%s\t%s\n  %s\t%s\n  %s\t%d");
    std::string details = Format("%s\n  %s, %i\n  %s\t%d\n  %s", GetTextOrDefault(24050, "Additional datas:").c_str(),
                                 kSource, kLineAddDbBox, GetTextOrDefault(24051, "ErrCode:").c_str(),
                                 e.GetErrorCode(), position.c_str())
                              .substr(0, kBoxDetailsLimit);
    KorMsgBox::Show(nullptr, caption, _TextInfo(text, _FontInf("", 14, 1, kBoxTextColour, kCharsetInherit), kColourNotSet),
                    _TextInfo(details, _FontInf("", 0, kFontInherit, kColourNotSet, kCharsetInherit), kColourNotSet),
                    winapi::MB_TOPMOST, nullptr);
}

}  // namespace
