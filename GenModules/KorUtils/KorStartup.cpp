// The one unit that builds the process-wide objects. Their order is the order
// of the definitions below; every object registers its destructor when it is
// built, so they go at exit in reverse order. The accessors live here too:
// whoever uses an object links this unit and with it all of them.
#include "KorStartup.h"

namespace korutils {

namespace {

constexpr size_t kMaxEvents = 64;
// Constant-initialised: usable before and after every dynamic initialiser.
constinit StartupEvent g_events[kMaxEvents] = {};
constinit size_t g_eventCount = 0;

void Note(StartupObject object, bool built) {
    if (g_eventCount < kMaxEvents) g_events[g_eventCount++] = StartupEvent{object, built};
}

template <class T, StartupObject Id>
struct Noted {
    T value{};
    Noted() { Note(Id, true); }
    ~Noted() { Note(Id, false); }
    Noted(const Noted&) = delete;
    Noted& operator=(const Noted&) = delete;
};

// Database client (structure, structure cache, client function table): its
// objects come first; they are built in their own units with
// KOR_STARTUP_CLIENT as init_priority.

// Core utilities, in this order.
KOR_STARTUP(KOR_STARTUP_CORE) Noted<NumberFormatMap, StartupObject::NumberFormatCache> g_numberFormatCache;
KOR_STARTUP(KOR_STARTUP_CORE) Noted<MessageTextTable, StartupObject::MessageTextCache> g_messageTextCache;
KOR_STARTUP(KOR_STARTUP_CORE) Noted<std::string, StartupObject::DefaultLocaleName> g_defaultLocaleName;
KOR_STARTUP(KOR_STARTUP_CORE) Noted<LcidCacheMap, StartupObject::LcidCache> g_lcidCache;
KOR_STARTUP(KOR_STARTUP_CORE) Noted<critical_locale_data, StartupObject::CriticalLocaleData> g_criticalLocaleData;

// Files, dates and times, in this order.
KOR_STARTUP(KOR_STARTUP_DATETIME) Noted<korDate::TimeZoneRec, StartupObject::TimeZoneRec> g_timeZoneRec;
KOR_STARTUP(KOR_STARTUP_DATETIME) Noted<korDate::LocaleInfoMap, StartupObject::LocaleInfoMap> g_localeInfoMap;
KOR_STARTUP(KOR_STARTUP_DATETIME) Noted<korDate::ReferenceDateRec, StartupObject::ReferenceDate> g_referenceDate;
KOR_STARTUP(KOR_STARTUP_DATETIME) Noted<korDate::DateTokenTable, StartupObject::DateTokenTable> g_dateTokenTable;

}  // namespace

NumberFormatMap& NumberFormatCache() { return g_numberFormatCache.value; }
MessageTextTable& MessageTextCache() { return g_messageTextCache.value; }
std::string& DefaultLocaleNameStorage() { return g_defaultLocaleName.value; }
LcidCacheMap& LcidCache() { return g_lcidCache.value; }
critical_locale_data& CriticalLocaleData() { return g_criticalLocaleData.value; }

void ResetStartupObjects() {
    g_numberFormatCache.value.clear();
    g_messageTextCache.value.clear();
    g_defaultLocaleName.value.clear();
    g_lcidCache.value.clear();
    g_criticalLocaleData.value.Reset();
}

void ResetTimeZoneRec() { g_timeZoneRec.value = korDate::TimeZoneRec{}; }
void ResetLocaleInfoMap() { g_localeInfoMap.value.clear(); }

void NoteStartupEvent(StartupObject object, bool built) { Note(object, built); }

size_t StartupEventCount() { return g_eventCount; }

StartupEvent StartupEventAt(size_t index) {
    return index < g_eventCount ? g_events[index] : StartupEvent{};
}

const char* StartupObjectName(StartupObject object) {
    switch (object) {
        case StartupObject::NumberFormatCache: return "NumberFormatCache";
        case StartupObject::MessageTextCache: return "MessageTextCache";
        case StartupObject::DefaultLocaleName: return "DefaultLocaleName";
        case StartupObject::LcidCache: return "LcidCache";
        case StartupObject::CriticalLocaleData: return "critical_locale_data";
        case StartupObject::DbStructEmpty: return "DbStruct::Empty";
        case StartupObject::DbStructCache: return "DbDescMap::StructCache";
        case StartupObject::FunctionLoader: return "FunctionLoader";
        case StartupObject::TimeZoneRec: return "TimeZoneRec";
        case StartupObject::LocaleInfoMap: return "LocaleInfoMap";
        case StartupObject::ReferenceDate: return "ReferenceDate";
        case StartupObject::DateTokenTable: return "DateTokenTable";
    }
    return "";
}

}  // namespace korutils

namespace korDate {
TimeZoneRec* GetTimeZoneRec() { return &korutils::g_timeZoneRec.value; }
LocaleInfoMap& GetLocaleInfoMap() { return korutils::g_localeInfoMap.value; }
const ReferenceDateRec& GetReferenceDate() { return korutils::g_referenceDate.value; }
DateTokenTable& GetDateTokenTable() { return korutils::g_dateTokenTable.value; }
}  // namespace korDate
