#pragma once
// Dates under test: a fixed locale set (user default en-US unless given), a
// fixed zone, and the date code's caches emptied at both ends.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "KorDateUtils.h"
#include "KorStartup.h"
#include "winapi/testing.h"

inline void ResetDateCaches() {
    korutils::ResetStartupObjects();
    korutils::ResetLocaleInfoMap();
    korutils::ResetTimeZoneRec();
}

class DateEnvironment {
public:
    explicit DateEnvironment(std::vector<winapi::LocaleData> set = {winapi::LocaleEnUs(), winapi::LocaleEnGb()},
                             winapi::LCID userDefault = 0x0409,
                             std::optional<std::string> zone = std::string("UTC0"))
        : locales_(std::move(set), userDefault), zone_(std::move(zone)) {
        ResetDateCaches();
    }
    ~DateEnvironment() { ResetDateCaches(); }

private:
    winapi::ScopedLocaleSet locales_;
    winapi::ScopedTimeZone zone_;
};

// Another zone for a scope, with the zone record reset at both ends.
class ZoneScope {
public:
    explicit ZoneScope(std::optional<std::string> zone) : zone_(std::move(zone)) { korutils::ResetTimeZoneRec(); }
    ~ZoneScope() { korutils::ResetTimeZoneRec(); }

private:
    winapi::ScopedTimeZone zone_;
};

class DatesTest : public ::testing::Test {
protected:
    DateEnvironment env_;
};

inline korDate::KorDateDataType D(int32_t packed) {
    korDate::KorDateDataType r;
    korDate::SetDateValue(r, packed);
    if (r.date != packed) r.date = packed;  // unchecked values are kept as given
    return r;
}

inline korDate::KorDateTimeDataType DT(int32_t date, int32_t time) {
    return korDate::KorDateTimeDataType(D(date), time);
}

inline constexpr const char* kCet = "CET-1CEST,M3.5.0,M10.5.0/3";
inline constexpr const char* kSydney = "AEST-10AEDT,M10.1.0,M4.1.0/3";
