// A client module with handlers only: no time-stamp export. It counts the
// calls it gets, so a test can tell that none reached it.
#include <cstdint>

namespace {
int32_t g_calls = 0;
}

extern "C" {

__attribute__((visibility("default"))) int32_t CreateDbHandler_4(int32_t* handler)
{
    ++g_calls;
    if (handler)
        *handler = 1;
    return 0;
}

__attribute__((visibility("default"))) int32_t Connect_8(int32_t, const char*)
{
    ++g_calls;
    return 0;
}

__attribute__((visibility("default"))) int32_t FreeDbHandler_4(int32_t)
{
    ++g_calls;
    return 0;
}

__attribute__((visibility("default"))) int32_t NoAdminModule_Calls() { return g_calls; }
}
