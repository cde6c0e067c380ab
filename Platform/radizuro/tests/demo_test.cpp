/*
 * Runs the admin tool's demo command as a separate process and then uses the store it made through
 * the library, first with the right password and then with a wrong one. Without
 * RADIZURO_ADMIN_PATH the test is not compiled.
 */
#include <sys/wait.h>

#include <cstdlib>

#include "fixture.h"

using namespace rdztest;

namespace {

#ifdef RADIZURO_ADMIN_PATH
// The store made by "radizuro-admin demo" takes a log-on as DEMO/DEMO, opens
// SYSDB and APPRIGHT, and takes and drops a command.
TEST(DemoStore, LogOnInsertAndDrop) {
  char tmpl[] = "/tmp/rdzdemo-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string dir = tmpl;
  std::string cmd = "RADIZURO_DATA='" + dir + "/data' '" RADIZURO_ADMIN_PATH "' demo >/dev/null";
  int rc = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << cmd;
  // Set only now for this process; the tool got its own value on its command line.
  setenv("RADIZURO_DATA", (dir + "/data").c_str(), 1);
  int32_t h = 0;
  ASSERT_EQ(CreateDbHandler_4(&h), 0);
  RdzLogonRec r = Logon("DEMO", "DEMO", "local");
  EXPECT_EQ(InitUserEx_8(h, &r), 0);
  EXPECT_EQ(OpenDbExA_16(h, 19, "SYSDB", 0), 0);
  EXPECT_EQ(OpenDbExA_16(h, 20, "APPRIGHT", 0), 0);
  Rec c = Command(4242, 1, 0, "DEMO_CMD");
  void* p = c.ptr();
  EXPECT_EQ(NewRec_20(h, 20, tCommands, rlCommands, &p), 0);
  EXPECT_EQ(DelRec_20(h, 20, tCommands, rlCommands, &p), 0);
  // The record still holds the key after the delete, so it can serve for the lookup.
  EXPECT_EQ(FindRec_20(h, 20, tCommands, rlCommands, &p), RDZ_NOT_FOUND);
  // Differs from the right password only in case, which must count.
  RdzLogonRec wrong = Logon("DEMO", "demo", "local");
  int32_t h2 = 0;
  ASSERT_EQ(CreateDbHandler_4(&h2), 0);
  EXPECT_EQ(InitUserEx_8(h2, &wrong), RDZ_BAD_PASSWORD);
  FreeDbHandler_4(h);
  FreeDbHandler_4(h2);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}
#endif

}  // namespace
