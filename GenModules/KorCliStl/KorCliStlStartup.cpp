// The database client's process-wide objects, built before main in this order
// (before the core utilities' objects) and destroyed at exit in reverse order:
// the empty structure, the structure cache of the database map, the function
// table of the client library.
#include "DbStruct.h"
#include "FunctionLoader.h"
#include "KorStartup.h"

#include <map>
#include <string>

namespace {

KOR_STARTUP(KOR_STARTUP_CLIENT) DbStruct gEmptyStruct;
// Handler -> upper-case database name -> structure; filled by the database map.
KOR_STARTUP(KOR_STARTUP_CLIENT) std::map<int32_t, std::map<std::string, DbStruct>> gStructCache;
KOR_STARTUP(KOR_STARTUP_CLIENT) FunctionLoader gFunctions(true);

}  // namespace

DbStruct& DbStruct::Empty() { return gEmptyStruct; }

std::map<int32_t, std::map<std::string, DbStruct>>& DbStructCache() { return gStructCache; }

FunctionLoader& Functions() { return gFunctions; }
