/*
 * Checks how the library answers when calls fail, by switched-in faults or by bad arguments, and
 * that failing calls leave records and memory as they were. Faults are set through
 * RdzTest_SetFault within the process, or through RADIZURO_FAULTS in a child that runs this same
 * binary with a filter. A table of lambdas covers the bad arguments, and a loop compares the count
 * of outstanding blocks before and after.
 */
#include <spawn.h>
#include <sys/wait.h>

#include <functional>

#include "fixture.h"

extern char** environ;

using namespace rdztest;

namespace {

class FaultTest : public StoreTest {};

// The third argument of RdzTest_SetFault picks the calls: 0 for every call, n for the nth only, -n
// for the nth and all later ones. Status 0 removes the fault.
TEST_F(FaultTest, SwitchForms) {
  int32_t h = User();
  ASSERT_EQ(Insert(h, tCommands, Command(1, 1, 0, "A")), 0);
  Rec probe = Command(1, 0, 0, "");
  // Kept for comparison: a faulted call must leave the caller's record as it was.
  Rec before = probe;
  void* p = probe.ptr();
  ASSERT_EQ(RdzTest_SetFault("FindRec_20", RDZ_E_STORE, 0), RDZ_OK);
  EXPECT_EQ(FindRec_20(h, kApp, tCommands, rlCommands, &p), RDZ_E_STORE);
  EXPECT_EQ(probe.b, before.b);
  EXPECT_EQ(FirstRec_20(h, kApp, tCommands, rlCommands, &p), RDZ_OK);  // others unaffected
  FreePtr_4(p);
  // FirstRec_20 pointed p at a block of the library, which has just been released, so p must go
  // back to the probe before the next lookup.
  p = probe.ptr();
  EXPECT_EQ(FindRec_20(h, kApp, tCommands, rlCommands, &p), RDZ_E_STORE);
  ASSERT_EQ(RdzTest_SetFault("FindRec_20", 0, 0), RDZ_OK);
  EXPECT_EQ(FindRec_20(h, kApp, tCommands, rlCommands, &p), RDZ_OK);

  // Only the second call.
  ASSERT_EQ(RdzTest_SetFault("GetCount_16", -20061, 2), RDZ_OK);
  int32_t n = 0;
  std::vector<int32_t> got;
  for (int i = 0; i < 4; ++i) got.push_back(GetCount_16(h, kApp, tCommands, &n));
  EXPECT_EQ(got, (std::vector<int32_t>{0, -20061, 0, 0}));
  // From the third call on.
  ASSERT_EQ(RdzTest_SetFault("GetCount_16", 10005, -3), RDZ_OK);
  // Counting starts again when a fault is set. The four calls above do not count: calls 1 and 2
  // succeed, 3 to 5 answer 10005.
  got.clear();
  for (int i = 0; i < 5; ++i) got.push_back(GetCount_16(h, kApp, tCommands, &n));
  EXPECT_EQ(got, (std::vector<int32_t>{0, 0, 10005, 10005, 10005}));
  // Unknown and null export names are refused instead of being ignored.
  EXPECT_EQ(RdzTest_SetFault("NoSuch_4", 10017, 0), RDZ_E_ARG);
  EXPECT_EQ(RdzTest_SetFault(nullptr, 10017, 0), RDZ_E_ARG);
  // A fault answers before the handler check, with no effect.
  int32_t fresh = 0;
  ASSERT_EQ(RdzTest_SetFault("CreateDbHandler_4", RDZ_E_NOMEM, 0), RDZ_OK);
  EXPECT_EQ(CreateDbHandler_4(&fresh), RDZ_E_NOMEM);
  EXPECT_EQ(fresh, 0);
  // The fault on GetCount_16 from its third call on is still set here, so the success of the next
  // call shows that all faults were cleared.
  EXPECT_EQ(RdzTest_ClearFaults(), RDZ_OK);
  EXPECT_EQ(GetCount_16(h, kApp, tCommands, &n), 0);
}

// Runs in a child started with RADIZURO_FAULTS set (see EnvironmentVariable).
TEST(FaultEnvChild, Body) {
  const char* env = getenv("RADIZURO_FAULTS");
  if (!env) GTEST_SKIP() << "runs only as a child";
  int32_t h = 0;
  EXPECT_EQ(CreateDbHandler_4(&h), 0);
  RdzLogonRec r = Logon("USER", "PW");
  // The refusal comes from the fault set for this export.
  EXPECT_EQ(InitUserEx_8(h, &r), RDZ_USER_DISABLED);
  std::vector<int32_t> got;
  // Null result pointers make the real call answer RDZ_E_ARG, so the fault stands out at the
  // second call only.
  for (int i = 0; i < 4; ++i) got.push_back(GetServiceNames_16(h, nullptr, nullptr, nullptr));
  EXPECT_EQ(got, (std::vector<int32_t>{RDZ_E_ARG, -20061, RDZ_E_ARG, RDZ_E_ARG}));
  got.clear();
  // The failed log-on leaves the handler without a user, hence RDZ_E_STATE from the real first
  // call. The fault then covers the second call and later ones.
  for (int i = 0; i < 3; ++i) got.push_back(Reindex_4(h));
  EXPECT_EQ(got, (std::vector<int32_t>{RDZ_E_STATE, 10017, 10017}));
}

// Starts this binary again with the variable set and a filter for the child test alone, so the
// child cannot start further children.
TEST_F(FaultTest, EnvironmentVariable) {
  std::string self = "/proc/self/exe";
  char exe[4096] = {0};
  // readlink writes no terminating zero. The array is zeroed and one byte is held back, so the
  // path stays a valid C string.
  ASSERT_GT(readlink(self.c_str(), exe, sizeof exe - 1), 0);
  std::string filter = "--gtest_filter=FaultEnvChild.Body";
  char* argv[] = {exe, filter.data(), nullptr};
  // Holds the three forms (every call, @2 for the second, @2+ from the second on) and two unusable
  // entries, which must not disturb the others. This is the child's whole environment; nothing is
  // inherited.
  std::vector<std::string> env = {"RADIZURO_FAULTS=InitUserEx_8=10067,GetServiceNames_16=-20061@2,"
                                  "Reindex_4=10017@2+,bogus,Nope_4=1",
                                  "RADIZURO_DATA=" + dir};
  // The pointers refer to the strings in env, so env must not change or go away before the spawn.
  // The list must end with a null pointer.
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, exe, nullptr, nullptr, argv, envp.data()), 0);
  int status = 0;
  waitpid(pid, &status, 0);
  // gtest exits with 0 only when no test failed, so the exit code carries the child's result back.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// One row of the table below: the call is stored as a function and runs only when the loop reaches
// it, and the name identifies it in a failure message.
struct BadCase {
  const char* name;
  std::function<int32_t()> call;
  int32_t expected;
};

// Uses a logged-on handler h without admin rights and a handler with no log-on for the wrong-state
// case. The lambdas capture by reference, so the variables they use must outlive the loop.
TEST_F(FaultTest, BadInput) {
  int32_t h = User();
  int32_t created = NewHandler();
  ASSERT_EQ(Insert(h, tCommands, Command(1, 1, 0, "A")), 0);
  Rec rec = Command(1, 1, 0, "A");
  void* rp = rec.ptr();
  void* nullRec = nullptr;
  void* out = nullptr;
  // One byte more than the record length, for the length check.
  uint32_t len = rlCommands, badLen = rlCommands + 1;
  int32_t id = 0;
  char holder[32];
  Rec noZero = Command(1, 1, 0, "A");
  // Overwrites the 33 bytes from offset 93 on, so the text there has no terminating zero and
  // NewRec_20 must refuse the record.
  std::memset(noZero.b.data() + 93, 'x', 33);
  void* nz = noZero.ptr();
  std::string longName(70, 'N');
  // An arbitrary value for the arguments of the unsupported calls. They answer RDZ_E_UNSUPPORTED
  // without using it as a pointer, and SetEventPtr_8 does so even for handler -5.
  uintptr_t g = 0xdeadbeef;
  // Some rows also fix the order of checks. Bookmark 999 gives RDZ_E_ID with mode 0 but RDZ_E_ARG
  // with mode 5, so the mode is checked first. The blob of 64 MiB plus one byte points at a 4-byte
  // variable, so its size must be refused before its bytes are read.
  const BadCase cases[] = {
      {"FreePtr foreign", [&] { return FreePtr_4(&id); }, RDZ_E_ARG},
      {"FreePtr null", [&] { return FreePtr_4(nullptr); }, RDZ_OK},
      {"CreateDbHandler null", [&] { return CreateDbHandler_4(nullptr); }, RDZ_E_ARG},
      {"unknown handler", [&] { return FindRec_20(424242, kApp, tCommands, rlCommands, &rp); }, RDZ_E_HANDLER},
      {"handler 10014", [&] { return GetCount_16(RDZ_NO_HANDLER, kApp, tCommands, &id); }, RDZ_E_HANDLER},
      {"wrong state", [&] { return GetCount_16(created, kApp, tCommands, &id); }, RDZ_E_STATE},
      {"FindRec rec null", [&] { return FindRec_20(h, kApp, tCommands, rlCommands, nullptr); }, RDZ_E_ARG},
      {"FindRec *rec null", [&] { return FindRec_20(h, kApp, tCommands, rlCommands, &nullRec); }, RDZ_E_ARG},
      {"FindRec not open", [&] { return FindRec_20(h, 44, tCommands, rlCommands, &rp); }, RDZ_E_NOTOPEN},
      {"FindRec table -1", [&] { return FindRec_20(h, kApp, -1, rlCommands, &rp); }, RDZ_E_ID},
      {"FindRec RL", [&] { return FindRec_20(h, kApp, tCommands, 0, &rp); }, RDZ_E_ARG},
      {"NewRec no zero byte", [&] { return NewRec_20(h, kApp, tCommands, rlCommands, &nz); }, RDZ_E_ARG},
      {"FindList key -1", [&] { return FindList_28(h, &len, &rp, &out, kApp, tCommands, -1); }, RDZ_E_ID},
      {"FindList key of another table", [&] { return FindList_28(h, &len, &rp, &out, kApp, tCommands, 2000); },
       RDZ_E_ID},
      {"FindList length", [&] { return FindList_28(h, &badLen, &rp, &out, kApp, tCommands, fCmdId); }, RDZ_E_ARG},
      {"FindList result null", [&] { return FindList_28(h, &len, &rp, nullptr, kApp, tCommands, fCmdId); },
       RDZ_E_ARG},
      {"FindListOr data null", [&] { return FindListOr_28(h, &len, nullptr, &out, kApp, tCommands, fCmdId); },
       RDZ_E_ARG},
      {"FindListOr *data null, length", [&] { return FindListOr_28(h, &len, &nullRec, &out, kApp, tCommands, fCmdId); },
       RDZ_E_ARG},
      {"GetAllRec length null", [&] { return GetAllRec_20(h, kApp, tCommands, nullptr, &out); }, RDZ_E_ARG},
      {"DefineKey bad", [&] { return DefineKey_16(h, kApp, tCommands, 999); }, RDZ_E_ID},
      {"cursor unknown", [&] { return CursorOperation_20(h, 999, 0, rlCommands, rec.ptr()); }, RDZ_E_ID},
      {"cursor mode", [&] { return CursorOperation_20(h, 1, 9, rlCommands, rec.ptr()); }, RDZ_E_ARG},
      {"bookmark unknown", [&] { return BookmarkOperation_12(h, 999, 0); }, RDZ_E_ID},
      {"bookmark mode", [&] { return BookmarkOperation_12(h, 999, 5); }, RDZ_E_ARG},
      {"GetNextId name too long", [&] { return GetNextId_12(h, longName.c_str(), &id); }, RDZ_E_ARG},
      {"GetServerParam absent", [&] {
         char* t = nullptr;
         return GetServerParam_12(h, "country_table", &t);
       }, RDZ_NOT_FOUND},
      {"SetServerParam not admin", [&] { return SetServerParam_12(h, "X", "1"); }, RDZ_E_DENIED},
      {"WhoMadeLock holder null", [&] { return WhoMadeLock_20(h, kApp, tCommands, 1, nullptr); }, RDZ_E_ARG},
      {"WhoMadeLock none", [&] { return WhoMadeLock_20(h, kApp, tCommands, 1, holder); }, RDZ_NOT_FOUND},
      {"FindBlob 0", [&] { return FindBlob_16(h, 0, &len, &out); }, RDZ_NOT_FOUND},
      {"DelBlob unknown", [&] { return DelBlob_8(h, 77); }, RDZ_NOT_FOUND},
      {"NewBlob bytes null", [&] { return NewBlob_16(h, &id, 4, nullptr); }, RDZ_E_ARG},
      {"NewBlob too big", [&] { return NewBlob_16(h, &id, (64u << 20) + 1, &id); }, RDZ_E_ARG},
      {"OpenDbExA flag", [&] { return OpenDbExA_16(h, kApp, "", 3); }, RDZ_E_ARG},
      {"ReadCurrentRec none", [&] { return ReadCurrentRec_20(h, kApp, tParameters, rlParameters, &out); },
       RDZ_NOT_FOUND},
      {"GetV3FileInfo not 'd'", [&] {
         // All bytes are zero, so the entry lacks the 'd' that the call requires.
         uint8_t e[60] = {0};
         uint32_t a, b, c;
         return GetV3FileInfo_24(h, "", e, &a, &b, &c);
       }, RDZ_E_ARG},
      {"GetServiceNames null", [&] { return GetServiceNames_16(h, nullptr, &len, &id); }, RDZ_E_ARG},
      {"CreateDatabase not admin", [&] { return CreateDatabase_16(h, "NEWDB", "", ""); }, RDZ_E_DENIED},
      {"DropDatabase not admin", [&] { return DropDatabase_8(h, "APPRIGHT"); }, RDZ_E_DENIED},
      {"ArchiveDb not admin", [&] { return ArchiveDb_4(h); }, RDZ_E_DENIED},
      {"StepToRelative", [&] { return StepToRelative_16(h, g, g, g); }, RDZ_E_UNSUPPORTED},
      {"SetEventPtr", [&] { return SetEventPtr_8(-5, g); }, RDZ_E_UNSUPPORTED},
      {"SetEventCookie", [&] { return SetEventCookie_8(h, g); }, RDZ_E_UNSUPPORTED},
      {"SqlGetResult", [&] { return SqlGetResult_24(h, g, g, g, g, g); }, RDZ_E_UNSUPPORTED},
      {"SqlGetResultText", [&] { return SqlGetResultText_8(h, g); }, RDZ_E_UNSUPPORTED},
      {"CloseDb", [&] { return CloseDb_8(h, g); }, RDZ_E_UNSUPPORTED},
      {"OpenDbEx", [&] { return OpenDbEx_12(h, g, g); }, RDZ_E_UNSUPPORTED},
      {"GetKorVersion", [&] { return GetKorVersion_12(h, g, g); }, RDZ_E_UNSUPPORTED},
      {"AddToTransaction", [&] { return AddToTransaction_12(h, g, g); }, RDZ_E_UNSUPPORTED},
      {"FindData", [&] { return FindData_28(h, nullptr, nullptr, 1, 2, 3, 4); }, RDZ_E_UNSUPPORTED},
      {"WriteData", [&] { return WriteData_24(h, 1, nullptr, 2, 3, 4); }, RDZ_E_UNSUPPORTED},
      {"GetServerTime", [&] { return GetServerTime_8(h, g); }, RDZ_E_UNSUPPORTED},
      {"GetStatuses", [&] { return GetStatuses_12(h, g, g); }, RDZ_E_UNSUPPORTED},
      {"EngineStatistic", [&] { return EngineStatistic_16(h, g, g, g); }, RDZ_E_UNSUPPORTED},
      {"KillUser", [&] { return KillUser_8(h, g); }, RDZ_E_UNSUPPORTED},
      {"GetMaxuser", [&] { return GetMaxuser_4(h); }, RDZ_E_UNSUPPORTED},
      {"GetCompanyDataFile", [&] { return GetCompanyDataFile_12(h, g, g); }, RDZ_E_UNSUPPORTED},
      {"GetConditionedCount", [&] { return GetConditionedCount_32(h, g, g, g, g, g, g, g); }, RDZ_E_UNSUPPORTED},
      {"SqlOperation", [&] { return SqlOperation_12(h, g, g); }, RDZ_E_UNSUPPORTED},
      {"Restructure", [&] { return Restructure_16(h, g, g, g); }, RDZ_E_UNSUPPORTED},
      {"SetUserInfo", [&] { return SetUserInfo_8(h, g); }, RDZ_E_UNSUPPORTED},
      {"ServerLog", [&] { return ServerLog_8(h, g); }, RDZ_E_UNSUPPORTED},
      {"CreateBlobStream", [&] { return CreateBlobStream_12(h, 1, 2); }, RDZ_E_UNSUPPORTED},
      {"WriteBlobStream", [&] { return WriteBlobStream_16(h, 1, 2, 3); }, RDZ_E_UNSUPPORTED},
      {"ReadBlobStream", [&] { return ReadBlobStream_16(h, 1, nullptr, nullptr); }, RDZ_E_UNSUPPORTED},
      {"CloseBlobStream", [&] { return CloseBlobStream_12(h, 1, 2); }, RDZ_E_UNSUPPORTED},
      {"DestroyBlobStream", [&] { return DestroyBlobStream_8(h, 1); }, RDZ_E_UNSUPPORTED},
      {"GetUserInfo", [&] { return GetUserInfo_8(h, g); }, RDZ_E_UNSUPPORTED},
      {"WriteDbLog", [&] { return WriteDbLog_20(h, g, g, g, g); }, RDZ_E_UNSUPPORTED},
  };
  for (const auto& c : cases) EXPECT_EQ(c.call(), c.expected) << c.name;
  // The caller's record is untouched by every refusal above.
  EXPECT_EQ(rec.b, Command(1, 1, 0, "A").b);
}

TEST_F(FaultTest, FreedBlockAndLoopsLeakNothing) {
  int32_t h = User();
  // The values 0, 1 and 2 are spread over the 20 rows, 7, 7 and 6 times, and 3 does not occur.
  for (int i = 0; i < 20; ++i) ASSERT_EQ(Insert(h, tParameters, Parameter(i + 1, i % 3)), 0);
  uint64_t base = 0, bytes = 0;
  // Taken after the inserts, so blocks that already exist do not count as leaks.
  RdzTest_OutstandingBlocks(&base, &bytes);
  for (int i = 0; i < 50; ++i) {
    // Set anew on each pass: FindList_28 needs the record length in it, and GetAllRec_20
    // overwrites it with the size of its result.
    uint32_t len = rlParameters;
    void* out = nullptr;
    // On every fourth pass the probe looks for 3, which no row has, so the path without a result
    // is checked for leaks too.
    Rec probe = Parameter(0, i % 4);
    void* p = probe.ptr();
    int32_t rc = FindList_28(h, &len, &p, &out, kApp, tParameters, fPrmCmdId);
    // Only a successful search hands out a block to release.
    if (rc == RDZ_OK) {
      EXPECT_EQ(FreePtr_4(out), RDZ_OK);
    }
    ASSERT_EQ(GetAllRec_20(h, kApp, tParameters, &len, &out), RDZ_OK);
    EXPECT_EQ(len, 20 * rlParameters);
    EXPECT_EQ(FreePtr_4(out), RDZ_OK);
    if (i == 0) {
      // The library no longer knows the address after the first release, so it answers with an
      // error instead of freeing it again.
      EXPECT_EQ(FreePtr_4(out), RDZ_E_ARG);  // released twice
    }
  }
  uint64_t now = 0, nowBytes = 0;
  RdzTest_OutstandingBlocks(&now, &nowBytes);
  // Both the number of blocks and their total size must be back at the starting values.
  EXPECT_EQ(now, base);
  EXPECT_EQ(nowBytes, bytes);
}

}  // namespace
