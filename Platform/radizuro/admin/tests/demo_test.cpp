// The demo store, used through the C interface as a program would.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "admin.h"
#include "radizuro.h"
#include "schema.h"
#include "shipped.h"

namespace {

// Copies the two bytes out because the image offsets passed here need not be aligned for a 16-bit
// read.
int16_t I16(const uint8_t* p) {
  int16_t v;
  std::memcpy(&v, p, 2);  // little-endian host
  return v;
}

// Each test gets its own store in a new temporary directory, filled by the demo command and
// removed afterwards.
class DemoStore : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/rdz-demo-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    std::ostringstream out, err;
    std::istringstream in;
    ASSERT_EQ(rdz::admin::Run({"--data-dir", dir_, "demo"}, out, err, in), 0) << err.str();
    // The variable is set before the handle is created, so it already names this directory when
    // the C interface starts up.
    ASSERT_EQ(setenv("RADIZURO_DATA", dir_.c_str(), 1), 0);
    ASSERT_EQ(CreateDbHandler_4(&h_), RDZ_OK);
  }
  // GoogleTest calls this even when SetUp stopped at an ASSERT, in which case h_ may still be 0.
  void TearDown() override {
    FreeDbHandler_4(h_);
    unsetenv("RADIZURO_DATA");
    std::filesystem::remove_all(dir_);
  }

  int32_t Logon(const char* user, const char* password) {
    RdzLogonRec rec;
    // Zeroing first leaves every field not set below at zero; snprintf then cuts overlong texts
    // and terminates them.
    std::memset(&rec, 0, sizeof rec);
    rec.size = RDZ_LOGONREC_SIZE;
    rec.version = 4;
    std::snprintf(rec.user, sizeof rec.user, "%s", user);
    std::snprintf(rec.password, sizeof rec.password, "%s", password);
    return InitUserEx_8(h_, &rec);
  }

  std::string dir_;
  int32_t h_ = 0;
};

TEST_F(DemoStore, LogsOnAsDemoAndWritesACommand) {
  // The refused logons come first, so the third call also shows that the same handle can still log
  // on.
  EXPECT_EQ(Logon("DEMO", "WRONG"), RDZ_BAD_PASSWORD);
  EXPECT_EQ(Logon("NOBODY", "DEMO"), RDZ_UNKNOWN_USER);
  ASSERT_EQ(Logon("DEMO", "DEMO"), RDZ_OK);
  ASSERT_EQ(OpenDbExA_16(h_, 19, "SYSDB", 0), RDZ_OK);
  ASSERT_EQ(OpenDbExA_16(h_, 20, "APPRIGHT", 0), RDZ_OK);

  // The client's own user check: DBUSER found by the scrambled name, enabled.
  std::vector<uint8_t> user(69, 0);
  std::string name = rdz::schema::Scrambled("DEMO");
  std::memcpy(user.data(), name.data(), name.size());
  void* p = user.data();
  ASSERT_EQ(FindRec_20(h_, 19, 10000, 69, &p), RDZ_OK);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(user.data() + 32)), rdz::schema::Scrambled("DEMO"));
  EXPECT_EQ(user[64], 0x01);
  int32_t userId = 0;
  // The one-byte flag at 64 puts this number at the odd offset 65, hence memcpy; 65 + 4 gives the
  // record length 69.
  std::memcpy(&userId, user.data() + 65, 4);
  EXPECT_EQ(userId, 1);

  // The shipped dictionary: COMMANDS is table 10001 with RL 161.
  void* image = nullptr;
  uint32_t length = 0;
  ASSERT_EQ(GetDbDescription_16(h_, 20, &image, &length), RDZ_OK);
  // The bytes are copied before FreePtr_4 gives the library's buffer back.
  std::vector<uint8_t> bytes(static_cast<uint8_t*>(image), static_cast<uint8_t*>(image) + length);
  ASSERT_EQ(FreePtr_4(image), RDZ_OK);
  ASSERT_TRUE(rdz::schema::ValidateImage(bytes.data(), bytes.size()));
  std::string_view shipped;
  for (const auto& f : rdz::admin::Shipped())
    if (f.name == "appright") shipped = f.text;
  EXPECT_EQ(bytes, rdz::schema::BuildImage(rdz::schema::ParseSchemaText(shipped, "appright.xml")));
  // A 22-byte header precedes 60-byte file entries: with 8 files the tables start at 22 + 480 =
  // 502. The second 12-byte entry is COMMANDS.
  const size_t tables = 22 + 60 * static_cast<size_t>(I16(&bytes[8]));
  EXPECT_EQ(I16(&bytes[10]), 8);
  EXPECT_EQ(I16(&bytes[tables + 12 + 2]) - I16(&bytes[tables + 12 + 4]), 161);

  // The application DEMO exists; a command goes in and out again.
  std::vector<uint8_t> app(25, 0);
  std::memcpy(app.data() + 4, "DEMO", 4);
  // The id in app is still 0, so the search has to go by the name at offset 4; the find then fills
  // in id 1.
  ASSERT_EQ(DefineKey_16(h_, 20, 10000, 1), RDZ_OK);  // APP_SHORTNAME
  p = app.data();
  ASSERT_EQ(FindRec_20(h_, 20, 10000, 25, &p), RDZ_OK);
  EXPECT_EQ(app[0], 1);

  std::vector<uint8_t> cmd(161, 0);
  int32_t id = 0;
  ASSERT_EQ(GetNextId_12(h_, "APPRIGHT_COMMANDS", &id), RDZ_OK);
  std::memcpy(cmd.data(), &id, 4);
  cmd[4] = 1;
  // Three 4-byte numbers and an 81-byte text come before the short name, which puts it at 93.
  std::memcpy(cmd.data() + 12 + 81, "FILE", 4);
  p = cmd.data();
  ASSERT_EQ(BeginTransaction_16(h_, "ITEM_I", 0, 0), RDZ_OK);
  ASSERT_EQ(NewRec_20(h_, 20, 10001, 161, &p), RDZ_OK);
  ASSERT_EQ(EndTransaction_8(h_, 1), RDZ_OK);
  // The buffer is unchanged since the committed insert, so the same record must now be refused.
  EXPECT_EQ(NewRec_20(h_, 20, 10001, 161, &p), RDZ_DUPLICATE);
  ASSERT_EQ(DelRec_20(h_, 20, 10001, 161, &p), RDZ_OK);
  EXPECT_EQ(FindRec_20(h_, 20, 10001, 161, &p), RDZ_NOT_FOUND);
}

}  // namespace
