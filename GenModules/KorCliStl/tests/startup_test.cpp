#include "DbStruct.h"
#include "FunctionLoader.h"
#include "KorStartup.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using korutils::StartupObject;

// The database client's objects are built before main, first of all and in
// their own order, then the core utilities' objects and the date objects.
TEST(Startup, ClientObjectsComeFirst)
{
    std::vector<StartupObject> built;
    for (size_t i = 0; i < korutils::StartupEventCount(); ++i) {
        korutils::StartupEvent e = korutils::StartupEventAt(i);
        ASSERT_TRUE(e.built) << "nothing is destroyed before main ends";
        built.push_back(e.object);
    }
    std::vector<StartupObject> expected = {
        StartupObject::DbStructEmpty,     StartupObject::DbStructCache,    StartupObject::FunctionLoader,
        StartupObject::NumberFormatCache, StartupObject::MessageTextCache, StartupObject::DefaultLocaleName,
        StartupObject::LcidCache,         StartupObject::CriticalLocaleData, StartupObject::TimeZoneRec,
        StartupObject::LocaleInfoMap,     StartupObject::ReferenceDate,    StartupObject::DateTokenTable,
    };
    EXPECT_EQ(built, expected);
    EXPECT_EQ(DbStruct::Empty().TableCount(), 0u);
    EXPECT_TRUE(Functions().IsLoaded());
}

}  // namespace
