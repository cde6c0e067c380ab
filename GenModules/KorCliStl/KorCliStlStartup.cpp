// The database client's process-wide objects, built before main in this order
// (before the core utilities' objects) and destroyed at exit in reverse order:
// the empty structure, the structure cache of the database map, the function
// table of the client library.
#include "DbStruct.h"
#include "FunctionLoader.h"
#include "KorStartup.h"

#include <map>
#include <string>
#include <utility>

namespace {

using korutils::StartupObject;

// Notes its object's build and destruction in the start-up log.
template <class T, StartupObject Id>
struct Noted {
    template <class... Args>
    explicit Noted(Args&&... args) : value(std::forward<Args>(args)...)
    {
        korutils::NoteStartupEvent(Id, true);
    }
    ~Noted() { korutils::NoteStartupEvent(Id, false); }
    Noted(const Noted&) = delete;
    Noted& operator=(const Noted&) = delete;
    T value;
};

using StructCache = std::map<int32_t, std::map<std::string, DbStruct>>;

KOR_STARTUP(KOR_STARTUP_CLIENT) Noted<DbStruct, StartupObject::DbStructEmpty> gEmptyStruct;
// Handler -> upper-case database name -> structure; filled by the database map.
KOR_STARTUP(KOR_STARTUP_CLIENT) Noted<StructCache, StartupObject::DbStructCache> gStructCache;
KOR_STARTUP(KOR_STARTUP_CLIENT) Noted<FunctionLoader, StartupObject::FunctionLoader> gFunctions(true);

}  // namespace

DbStruct& DbStruct::Empty() { return gEmptyStruct.value; }

std::map<int32_t, std::map<std::string, DbStruct>>& DbStructCache() { return gStructCache.value; }

FunctionLoader& Functions() { return gFunctions.value; }
