#pragma once
// The process-wide objects, built before main in one fixed order by one
// start-up unit (KorStartup.cpp) and destroyed at exit in reverse order.
//
// Building them runs no platform call: every object starts empty and is filled
// on first use.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "KorDateUtils.h"
#include "KorMsgText.h"
#include "KorNumber.h"
#include "KorWinUtils.h"

// Start-up groups, built in ascending order (GCC init_priority; lower runs
// earlier, 101..999 are free for observers of tests). Within a group the
// objects of one unit are built in the order of their definitions. An object
// of another unit takes its place with KOR_STARTUP(group) before it.
#define KOR_STARTUP_FIRST 1000     // observers, before everything else
#define KOR_STARTUP_CLIENT 1100    // database client: structure, cache, function table
#define KOR_STARTUP_CORE 1200      // core utilities: the five objects below
#define KOR_STARTUP_DATETIME 1300  // files, dates and times
#define KOR_STARTUP(group) __attribute__((init_priority(group)))

namespace korutils {

NumberFormatMap& NumberFormatCache();
MessageTextTable& MessageTextCache();
std::string& DefaultLocaleNameStorage();
LcidCacheMap& LcidCache();
critical_locale_data& CriticalLocaleData();

// Tests: empty the caches and the stored locale name again.
void ResetStartupObjects();
// Tests: the time-zone record back to unloaded; the locale-date map empty.
void ResetTimeZoneRec();
void ResetLocaleInfoMap();

// Every build and destruction of a start-up object is noted here (a fixed
// array that needs no initialisation of its own), so a program can check the
// order.
enum class StartupObject : uint8_t {
    NumberFormatCache = 1,
    MessageTextCache,
    DefaultLocaleName,
    LcidCache,
    CriticalLocaleData,
    DbStructEmpty,
    DbStructCache,
    FunctionLoader,
    TimeZoneRec,
    LocaleInfoMap,
    ReferenceDate,
    DateTokenTable,
};

struct StartupEvent {
    StartupObject object;
    bool built;  // false: destroyed
};

// Objects of other units note their own build and destruction here.
void NoteStartupEvent(StartupObject object, bool built);

size_t StartupEventCount();
StartupEvent StartupEventAt(size_t index);
const char* StartupObjectName(StartupObject object);

}  // namespace korutils

// The date code's objects (files, dates and times group). Not thread-safe: the
// program has one thread.
namespace korDate {
TimeZoneRec* GetTimeZoneRec();
LocaleInfoMap& GetLocaleInfoMap();
DateTokenTable& GetDateTokenTable();
// GetReferenceDate() is declared in KorDateUtils.h.
}  // namespace korDate
