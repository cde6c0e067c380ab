// Watches the process-wide objects from before their construction until after
// their destruction. The observer is built first and destroyed last; the
// summary line comes from its destructor, and a failure ends the process with
// status 1 there.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "KorMsgText.h"
#include "KorStartup.h"
#include "winapi/testing.h"

using korutils::StartupObject;

namespace {

// Both counters are constant-initialized and have no destructor, so they can be used before main
// and still in ~Observer.
int g_passed = 0;
int g_failed = 0;

// Records a result and carries on, so one run shows all failures; ~Observer turns the count into
// the exit status.
void Check(bool ok, const std::string& what) {
    if (ok) {
        ++g_passed;
    } else {
        ++g_failed;
        std::printf("FAILED: %s\n", what.c_str());
    }
}

// The expected order of construction. main compares it forwards and ~Observer backwards, so a new
// startup object needs its place here and in the message that says nine.
const StartupObject kOrder[] = {
    StartupObject::NumberFormatCache, StartupObject::MessageTextCache,
    StartupObject::DefaultLocaleName, StartupObject::LcidCache,
    StartupObject::CriticalLocaleData, StartupObject::TimeZoneRec,
    StartupObject::LocaleInfoMap,      StartupObject::ReferenceDate,
    StartupObject::DateTokenTable,
};
constexpr size_t kCount = sizeof kOrder / sizeof kOrder[0];

// With nine objects, events 0 to 8 are the constructions and 9 to 17 the destructions. An index
// beyond the recorded count fails the check.
void CheckEvent(size_t index, StartupObject object, bool built) {
    const korutils::StartupEvent e = korutils::StartupEventAt(index);
    Check(index < korutils::StartupEventCount() && e.object == object && e.built == built,
          std::string("event ") + std::to_string(index) + ": " + (built ? "built " : "destroyed ") +
              korutils::StartupObjectName(object));
}

// Calls into the platform made before main, seen through the fault plan
// (a rule that watches and never fails).
int g_platformCalls = 0;
// Only calls to the functions named here are counted; a startup object that begins to use another
// one needs it added.
const char* const kWatched[] = {"GetLocaleInfoA",     "EnumSystemLocalesA", "FormatMessageA",
                                "LoadStringA",        "GetModuleHandleA",   "GetModuleHandleExA",
                                "GetModuleFileNameA", "LocalAlloc",         "LoadLibraryA",
                                "GetTimeZoneInformation", "FileTimeToSystemTime", "SystemTimeToFileTime",
                                "FileTimeToLocalFileTime", "LocalFileTimeToFileTime", "CreateFileA",
                                "FindFirstFileA",     "GetFileAttributesA"};

struct Observer {
    size_t eventsWhenBuilt;

    // The event count is taken before anything else, so main can prove that no startup object was
    // built earlier.
    Observer() : eventsWhenBuilt(korutils::StartupEventCount()) {
        for (const char* function : kWatched) {
            // The predicate counts the call and returns false, so the rule does not apply and the
            // real function goes on as usual.
            winapi::FaultPlan::Fail(function, 0).When([](std::string_view) {
                ++g_platformCalls;
                return false;
            });
        }
    }

    // Runs after main has returned. Destruction must mirror construction: for i = 0, event 9 has
    // to be kOrder[8], the DateTokenTable, and event 17 has to be kOrder[0].
    ~Observer() {
        Check(korutils::StartupEventCount() == 2 * kCount, "every object destroyed once");
        for (size_t i = 0; i < kCount; ++i) CheckEvent(kCount + i, kOrder[kCount - 1 - i], false);
        std::printf("%d passed, %d failed\n", g_passed, g_failed);
        // _exit does not flush stdio buffers, so without this the summary could be lost when the
        // output is a pipe or file.
        std::fflush(stdout);
        // The status returned by main is already fixed at this point; ending the process here is
        // what replaces it with 1.
        if (g_failed != 0) _exit(1);
    }
};

KOR_STARTUP(KOR_STARTUP_FIRST) Observer g_observer;

}  // namespace

int main(int argc, char** argv) {
    // Has to come before the lookups further down, which raise the same counter.
    Check(g_platformCalls == 0, "no platform call before main");
    Check(g_observer.eventsWhenBuilt == 0, "the observer comes before every object");
    Check(korutils::StartupEventCount() == kCount, "nine objects built before main");
    for (size_t i = 0; i < kCount; ++i) CheckEvent(i, kOrder[i], true);

    // Built empty: nothing was looked up before main.
    Check(korutils::NumberFormatCache().empty(), "NumberFormatCache empty");
    Check(korutils::MessageTextCache().empty(), "MessageTextCache empty");
    Check(korutils::DefaultLocaleNameStorage().empty(), "DefaultLocaleName empty");
    Check(korutils::LcidCache().empty(), "LcidCache empty");
    const korutils::critical_locale_data& state = korutils::CriticalLocaleData();
    Check(state.foundLcid == 0 && state.name[0] == '\0' && state.abbrev3 == nullptr &&
              state.language == nullptr && state.country == nullptr,
          "critical_locale_data empty");

    // Read before EnsureTimeZone, which loads the record later in main.
    const korDate::TimeZoneRec& zone = *korDate::GetTimeZoneRec();
    Check(!zone.loaded && zone.bias == 0 && zone.standardName.empty(), "TimeZoneRec unloaded");
    Check(korDate::GetLocaleInfoMap().empty(), "LocaleInfoMap empty");
    // The date is packed as year * 10000 + month * 100 + day, and weekdays count from Sunday as 0,
    // so Wednesday is 3.
    Check(korDate::GetReferenceDate().date.date == 18000101 && korDate::GetReferenceDate().weekday == 3,
          "ReferenceDate is 1800-01-01, a Wednesday");
    Check(korDate::GetDateTokenTable().empty(), "DateTokenTable empty");

    // The watch does see calls.
    (void)korutils::LcidFromLocaleName("ENU");
    // Without this, a watch that was never in place would also satisfy the zero check at the top
    // of main.
    Check(g_platformCalls > 0, "platform calls are seen");
    // The rules are removed and the objects emptied, because the lookup of "ENU" has filled the
    // LcidCache that is expected empty below.
    winapi::FaultPlan::Clear();
    korutils::ResetStartupObjects();

    // The first argument names the expected locale, so the same program can be run under different
    // environments.
    const std::string expected = argc > 1 ? argv[1] : "ENU";
    const std::string name = korutils::DefaultLocaleName();
    Check(name == expected, "DefaultLocaleName is " + expected + " (got " + name + ")");
    Check(korutils::DefaultLocaleNameStorage() == expected, "the name is kept");
    Check(korutils::LcidCache().empty(), "reading the default name resolves no locale name");

    // Use the caches once, so that destruction has something to release.
    (void)korutils::LcidFromLocaleName("HUN");
    Check(korutils::LcidCache().count("HUN") == 1, "LcidCache filled on use");
    // And the date objects too, whatever the zone and locale of the environment.
    korDate::EnsureTimeZone(false);
    Check(korDate::GetTimeZoneRec()->loaded == 1, "TimeZoneRec loads on use");
    Check(!korDate::GetDateStrftime(false).empty(), "LocaleInfoMap filled on use");
    Check(korDate::GetDateTokenTable().size() == 20, "DateTokenTable filled on use");
    // Reaching this line does not mean success: failures counted so far, and those found during
    // destruction, decide the status in ~Observer.
    return 0;
}
