/*
 * Damages the store behind the library's back, by raw SQL or by a file that is no database, and
 * checks that this surfaces as RDZ_E_STORE from the call that meets it. A damaged dictionary shows
 * at opening its database, a bad format or file already at logon.
 */
#include <sqlite3.h>

#include "fixture.h"

using namespace rdztest;

namespace {

class ValidationTest : public StoreTest {
 protected:
  void Sql(const std::string& sql) {
    auto store = rdz::store::Store::Open(dir, "local");
    ASSERT_EQ(sqlite3_exec(store->Handle(), sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
  }
};

TEST_F(ValidationTest, DamagedDictionaryIsRefusedOnOpen) {
  struct Case {
    const char* name;
    const char* image;
  } cases[] = {
      {"truncated", "x'52445A31'"},
      {"header announcing more than the image holds", "x'52445A3100000000050005001400000000000000FF7F'"},
      {"empty", "x''"},
  };
  for (const auto& c : cases) {
    // Only database 20 is damaged, so logon and opening kSys must still work. Each round
    // overwrites the image of the round before.
    Sql(std::string("UPDATE rdz_databases SET image=") + c.image + " WHERE number=20");
    int32_t h = NewHandler();
    RdzLogonRec r = Logon("USER", "PW");
    ASSERT_EQ(InitUserEx_8(h, &r), 0);
    EXPECT_EQ(OpenDbExA_16(h, kApp, "", 0), RDZ_E_STORE) << c.name;
    EXPECT_EQ(OpenDbExA_16(h, kSys, "", 0), RDZ_OK) << c.name;
  }
}

TEST_F(ValidationTest, UnknownStoreFormat) {
  Sql("UPDATE rdz_format SET version=99");
  int32_t h = NewHandler();
  RdzLogonRec r = Logon("USER", "PW");
  EXPECT_EQ(InitUserEx_8(h, &r), RDZ_E_STORE);
  // Connect_8 is a second way into the store and must refuse the format as well.
  int32_t c = NewHandler();
  EXPECT_EQ(Connect_8(c, "local"), RDZ_E_STORE);
}

TEST_F(ValidationTest, NotAStoreFile) {
  std::string path = dir + "/junk.sqlite";
  FILE* f = fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fputs("this is not a database", f);
  fclose(f);
  int32_t h = NewHandler();
  RdzLogonRec r = Logon("USER", "PW", "junk");
  EXPECT_EQ(InitUserEx_8(h, &r), RDZ_E_STORE);
  r = Logon("USER", "PW");
  EXPECT_EQ(InitUserEx_8(h, &r), RDZ_OK);  // the handler is still usable
}

}  // namespace
