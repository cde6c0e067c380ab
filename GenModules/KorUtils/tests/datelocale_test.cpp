/*
 * Checks how locale records are created, filled and cached in a map keyed by LCID. The first
 * lookup of a locale reads its settings and derives further fields from them, such as the short
 * time and the strftime forms; later lookups return the same object without reading again. Because
 * of that cache, a test that needs a fresh fill sets up a new environment or resets the map first.
 */
#include <string>
#include <vector>

#include "DateFixture.h"
#include "Raised.h"

using namespace korDate;

namespace {

// Counts GetLocaleInfoA calls for its scope (a rule that never fails).
class LocaleReads {
public:
    // The predicate runs on each matching call and returns false, so the call goes through and
    // just the counter moves. It captures this, so the object must stay where it was built.
    LocaleReads() {
        winapi::FaultPlan::Fail("GetLocaleInfoA", 0).When([this](std::string_view) {
            ++count_;
            return false;
        });
    }
    int Count() const { return count_; }

private:
    winapi::FaultPlan plan_;
    int count_ = 0;
};

// A British locale with the values that need converting: an hour without leading zero, an empty
// afternoon designator and a week starting on Sunday.
winapi::LocaleData Injected() {
    winapi::LocaleData d = winapi::LocaleEnGb();
    d.texts[winapi::LOCALE_STIMEFORMAT] = "H:mm:ss";
    d.texts[winapi::LOCALE_STIME] = ":";
    d.texts[winapi::LOCALE_S1159] = "AM";
    d.texts[winapi::LOCALE_S2359] = "";
    // Windows counts weekdays from 0 for Monday, so 6 is Sunday; the record stores 7.
    d.numbers[winapi::LOCALE_IFIRSTDAYOFWEEK] = 6;
    return d;
}

}  // namespace

TEST_F(DatesTest, BuiltInRecordIsFilledOnceMondayFirst) {
    LocaleReads reads;
    LocaleInfoRec& c = GetLocaleInfoRecByName("C", true);
    EXPECT_EQ(&GetLocaleInfoRecByName("C", true), &c);
    // The built-in record comes from constants, without a single locale read, and is kept under
    // key 0.
    EXPECT_EQ(reads.Count(), 0);
    EXPECT_EQ(&GetLocaleInfoMap().at(0), &c);
    EXPECT_EQ(c.localeName, "C");
    const std::vector<std::string> shortDays(c.shortDayNames.begin(), c.shortDayNames.end());
    EXPECT_EQ(shortDays, (std::vector<std::string>{"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"}));
    EXPECT_EQ(c.longDayNames[0], "Monday");
    EXPECT_EQ(c.longDayNames[6], "Sunday");
    EXPECT_EQ(c.longMonthNames[11], "December");
    EXPECT_EQ(c.firstDayOfWeek, 1);
    EXPECT_EQ(c.firstWeekRule, 2u);
    EXPECT_EQ(c.oneLetterDesignators[0], "");
    EXPECT_EQ(c.shortTime[1], "%H:%M");
}

TEST(DateLocale, RecordFromTheLocaleLayer) {
    DateEnvironment env({winapi::LocaleEnUs(), Injected()}, 0x0809);
    LocaleReads reads;
    LocaleInfoRec& rec = GetDefaultLocaleInfoRec(true, true);
    EXPECT_GT(reads.Count(), 0);
    const int afterFill = reads.Count();
    // An empty name means the default locale and yields the same record.
    EXPECT_EQ(&GetLocaleInfoRecByName("", true), &rec);
    EXPECT_EQ(&GetDefaultLocaleInfoRec(true, false), &rec);
    EXPECT_EQ(reads.Count(), afterFill);  // filled once
    EXPECT_EQ(rec.localeName, "ENG");
    EXPECT_EQ(rec.longTime[0], "H:mm:ss");
    EXPECT_EQ(rec.shortTime[0], "H:mm");
    // The short time is cut from the long one first and then translated; the # stands for the
    // missing leading zero of a single H.
    EXPECT_EQ(rec.shortTime[1], "%#H:%M");
    EXPECT_EQ(rec.oneLetterDesignators[0], "A");
    // An empty designator has no first letter to take, so the one-letter form stays empty too.
    EXPECT_EQ(rec.oneLetterDesignators[1], "");
    EXPECT_EQ(rec.firstDayOfWeek, 7);
    EXPECT_EQ(rec.shortDayNames[0], "Mon");
    EXPECT_EQ(rec.shortMonthNames[8], "Sept");
    EXPECT_EQ(rec.shortDate[0], "dd/MM/yyyy");
    EXPECT_EQ(rec.shortDate[1], "%d/%m/%Y");
    EXPECT_EQ(rec.yearMonth[1], "%B %Y");
    EXPECT_EQ(rec.dateSeparator, "/");

    // By name: another LCID, its own record.
    LocaleInfoRec& us = GetLocaleInfoRecByName("ENU", true);
    EXPECT_NE(&us, &rec);
    EXPECT_EQ(us.firstDayOfWeek, 7);  // Windows 6 (Sunday) + 1
    EXPECT_EQ(us.longTime[0], "h:mm:ss tt");
    EXPECT_EQ(us.shortTime[0], "h:mm:ss tt");  // the seconds are not at an end
}

// Seconds are stripped repeatedly while they stand at the end, so "HH:mm:ss:ss" loses both groups,
// whereas "h:mm:ss tt" ends in the designator and stays whole.
TEST(DateLocale, ShortTimeTrimsTheSecondsAtEitherEnd) {
    const std::pair<const char*, const char*> cases[] = {
        {"HH:mm:ss", "HH:mm"}, {"H:mm:s", "H:mm"}, {"HH:mm:ss:ss", "HH:mm"}, {"h:mm:ss tt", "h:mm:ss tt"}};
    for (auto [longTime, shortTime] : cases) {
        winapi::LocaleData d = winapi::LocaleEnUs();
        d.texts[winapi::LOCALE_STIMEFORMAT] = longTime;
        // Each case needs its own environment, since a record already filled would keep the
        // previous time format.
        DateEnvironment env({d}, 0x0409);
        EXPECT_EQ(GetDefaultLocaleInfoRec(true, true).shortTime[0], shortTime) << longTime;
    }
}

TEST_F(DatesTest, UnknownLocaleName) {
    auto e = Raised([] { GetLocaleInfoRecByName("Klingon", true); });
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->GetErrorCode(), 13);
    EXPECT_EQ(e->GetErrPos().file, "GenModules\\KorUtils\\KorDateUtils");
    EXPECT_EQ(e->GetErrPos().line, 807);
    EXPECT_EQ(Args(*e), std::vector<std::string>{"Klingon"});
    // Without raising, an unknown name falls back to the default record.
    EXPECT_EQ(&GetLocaleInfoRecByName("Klingon", false), &GetDefaultLocaleInfoRec(true, false));
}

TEST_F(DatesTest, FailedReads) {
    {
        // LCID 0 is not a locale of the layer: the built-in record is never filled from it.
        auto e = Raised<KorExceptSys>([] { GetLocaleInfoRec(0, true); });
        ASSERT_TRUE(e.has_value());
        // 87 is the Windows code for an invalid parameter.
        EXPECT_EQ(e->GetErrorCode(), 87);
        EXPECT_EQ(GetLocaleInfoRecByName("C", false).localeName, "C");
    }
    // Records filled earlier would be returned without any read, so the map is emptied before
    // reads are made to fail.
    korutils::ResetLocaleInfoMap();
    winapi::FaultPlan plan;
    winapi::FaultPlan::Fail("GetLocaleInfoA", 5).When([](std::string_view) { return true; });
    LocaleInfoRec& quiet = GetDefaultLocaleInfoRec(false, false);
    EXPECT_EQ(quiet.firstDayOfWeek, 1);  // defaults stay
    EXPECT_EQ(quiet.designatorPrecedes, 0);
    EXPECT_EQ(quiet.longDayNames[0], "");
    // The checks on quiet come before this reset because it refers to a record held in the map.
    korutils::ResetLocaleInfoMap();
    auto raised = Raised<KorExceptSys>([] { GetDefaultLocaleInfoRec(true, true); });
    ASSERT_TRUE(raised.has_value());
    EXPECT_EQ(raised->GetErrorCode(), 5);
    // 0x0400 is the LCID of the user default; the failed fill leaves its entry in the map instead
    // of removing it.
    EXPECT_EQ(GetLocaleInfoMap().count(0x0400), 1u);  // kept as far as it was filled
}
