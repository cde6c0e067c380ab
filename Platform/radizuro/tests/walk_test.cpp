// Walks record by record while others write: with rows read ahead a walk
// answers exactly what it answers reading one row per step.
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fixture.h"

using namespace rdztest;

namespace {

// ReadingAheadChangesNoAnswer casts the indexes 0 to 3 to these three enums and uses them for its
// name tables, so the order here must match the order there.
enum class Walk { Next, Prev, FindNext, FindPrev };
enum class Writer { Same, SameInTransaction, Other, Process };
enum class Change { InsertAhead, InsertBehind, DeleteAhead, DeleteBehind };

// One recorded answer, either of a walk step or of the writer. The record is empty when a step
// after the first failed, so leftover bytes cannot cause a difference.
struct Step {
  int32_t status;
  std::vector<uint8_t> rec;
  bool operator==(const Step& o) const { return status == o.status && rec == o.rec; }
};

class WalkTest : public StoreTest {
 protected:
  static constexpr int32_t kRows = 200;

  // Empties the table first, so each run starts from the same 200 rows whatever the previous one
  // left. CMD_ID is id / 3, so up to three rows share a value (3, 4 and 5 all have 1) and the walk
  // has to keep its place among equal keys.
  void Seed(int32_t h) {
    ASSERT_EQ(TruncateFile_12(h, kApp, tParameters), 0);
    ASSERT_EQ(BeginTransaction_16(h, "SEED", 0, 0), 0);
    for (int32_t id = 1; id <= kRows; ++id) ASSERT_EQ(Insert(h, tParameters, Parameter(id, id / 3)), 0);
    ASSERT_EQ(EndTransaction_8(h, 1), 0);
  }

  static int32_t I32(const std::vector<uint8_t>& rec, size_t at) {
    int32_t v = 0;
    // A record too short for the field reads as 0, which lets the failure message in the test
    // print the id of an empty record.
    if (rec.size() >= at + 4) std::memcpy(&v, rec.data() + at, 4);
    return v;
  }
  static int32_t Id(const std::vector<uint8_t>& rec) { return I32(rec, 0); }
  static int32_t Cmd(const std::vector<uint8_t>& rec) { return I32(rec, 4); }

  // Makes one change relative to the walk's position and returns its status. Ahead follows the
  // direction: descending from PRM_ID 100, DeleteAhead aims at 80 and DeleteBehind at 120.
  int32_t Apply(int32_t h, Change c, bool ascending, const std::vector<uint8_t>& current, int32_t step) {
    const int32_t ahead = ascending ? 1 : -1;
    Rec r(rlParameters);
    switch (c) {
      // Adding step keeps the new ids distinct within a run, and 10000 and 20000 keep them clear
      // of the seeded 1 to 200. The place in the walk comes from CMD_ID, 5 values further on or
      // back.
      case Change::InsertAhead: return Insert(h, tParameters, Parameter(10000 + step, Cmd(current) + 5 * ahead));
      case Change::InsertBehind: return Insert(h, tParameters, Parameter(20000 + step, Cmd(current) - 5 * ahead));
      case Change::DeleteAhead: r = Parameter(Id(current) + 20 * ahead, (Id(current) + 20 * ahead) / 3); break;
      case Change::DeleteBehind: r = Parameter(Id(current) - 20 * ahead, (Id(current) - 20 * ahead) / 3); break;
    }
    void* p = r.ptr();
    // Near the ends the target may not exist, such as 210 when ascending from 190. That status is
    // recorded, not treated as a test failure.
    return DelRec_20(h, kApp, tParameters, rlParameters, &p);
  }

  // The answers of one walk along CMD_ID with a change made by the writer at
  // every 20th step.
  std::vector<Step> Run(Walk w, Writer who, Change change) {
    int32_t h = User(), other = User();
    Seed(h);
    EXPECT_EQ(DefineKey_16(h, kApp, tParameters, fPrmCmdId), 0);
    // Its own writes not yet committed are seen by the walk too.
    if (who == Writer::SameInTransaction) {
      EXPECT_EQ(BeginTransaction_16(h, "WALK", 0, 0), 0);
    }
    const bool ascending = w == Walk::Next || w == Walk::FindNext;
    std::vector<Step> out;
    void* block = nullptr;
    int32_t st = (ascending ? FirstRec_20 : LastRec_20)(h, kApp, tParameters, rlParameters, &block);
    std::vector<uint8_t> current(rlParameters);
    if (st == 0) std::memcpy(current.data(), block, rlParameters);
    FreePtr_4(block);
    out.push_back({st, current});
    // The walk normally ends with a nonzero status; the limit of 600 stops one that would never
    // reach an end.
    for (int32_t step = 1; st == 0 && step < 3 * kRows; ++step) {
      if (step % 20 == 0) {
        int32_t ws = 0;
        if (who == Writer::Same || who == Writer::SameInTransaction) {
          ws = Apply(h, change, ascending, current, step);
        } else if (who == Writer::Other) {
          ws = Apply(other, change, ascending, current, step);
        } else {
          pid_t pid = fork();
          if (pid == 0) {
            // The child uses a handler of its own, so the change comes from a separate connection
            // that the parent's handler knows nothing of.
            int32_t c = 0;
            CreateDbHandler_4(&c);
            RdzLogonRec r = Logon("USER", "PW");
            if (InitUserEx_8(c, &r) != 0 || OpenDbExA_16(c, kApp, "APPRIGHT", 0) != 0) _exit(99);
            _exit(Apply(c, change, ascending, current, step) == 0 ? 0 : 1);
          }
          int status = 0;
          waitpid(pid, &status, 0);
          // Exit code 0 is a change made, 1 a change refused, 99 a failed logon or open; 98 stands
          // for a child that did not exit normally.
          ws = WIFEXITED(status) ? WEXITSTATUS(status) : 98;
        }
        // The writer's status becomes an entry of its own, negated, so the two runs must also
        // agree on which changes took effect.
        out.push_back({-ws, {}});
      }
      if (w == Walk::Next || w == Walk::Prev) {
        // Cleared so that a failing step cannot leave the pointer freed in the step before for
        // FreePtr_4 below.
        block = nullptr;
        st = (w == Walk::Next ? NextRec_20 : PrevRec_20)(h, kApp, tParameters, rlParameters, &block);
        if (st == 0) std::memcpy(current.data(), block, rlParameters);
        FreePtr_4(block);
      } else {
        // FindRecNext_20 and FindRecPrev_20 start from the record passed in and overwrite it with
        // the one found. Working on a copy keeps current intact when the call fails.
        std::vector<uint8_t> rec = current;
        void* p = rec.data();
        st = (w == Walk::FindNext ? FindRecNext_20 : FindRecPrev_20)(h, kApp, tParameters, rlParameters, &p);
        if (st == 0) current = rec;
      }
      out.push_back({st, st == 0 ? current : std::vector<uint8_t>{}});
    }
    if (who == Writer::SameInTransaction) {
      // Aborts, so the changes made during the walk are discarded.
      EXPECT_EQ(EndTransaction_8(h, 0), 0);
    }
    FreeDbHandler_4(other);
    FreeDbHandler_4(h);
    return out;
  }
};

TEST_F(WalkTest, ReadingAheadChangesNoAnswer) {
  const char* walks[] = {"NextRec", "PrevRec", "FindRecNext", "FindRecPrev"};
  const char* writers[] = {"same handler", "same handler in a transaction", "another handler", "another process"};
  const char* changes[] = {"insert ahead", "insert behind", "delete ahead", "delete behind"};
  for (int w = 0; w < 4; ++w)
    for (int who = 0; who < 4; ++who)
      for (int c = 0; c < 4; ++c) {
        SCOPED_TRACE(std::string(walks[w]) + ", " + writers[who] + ", " + changes[c]);
        // Each of the 64 combinations runs twice, first reading one row per step and then with
        // read-ahead, on freshly seeded rows.
        RdzTest_ReadAhead(0);
        std::vector<Step> plain = Run(static_cast<Walk>(w), static_cast<Writer>(who), static_cast<Change>(c));
        RdzTest_ReadAhead(1);
        std::vector<Step> ahead = Run(static_cast<Walk>(w), static_cast<Writer>(who), static_cast<Change>(c));
        // Two walks that both broke off at once would also be equal; more than 50 entries show
        // that real walking took place.
        ASSERT_GT(plain.size(), 50u);
        ASSERT_EQ(plain.size(), ahead.size());
        for (size_t i = 0; i < plain.size(); ++i) {
          ASSERT_EQ(plain[i].status, ahead[i].status) << "step " << i;
          ASSERT_TRUE(plain[i] == ahead[i]) << "step " << i << ": PRM_ID " << Id(plain[i].rec) << " against "
                                            << Id(ahead[i].rec);
        }
      }
}

// A walk with nobody writing reads ahead, and still sees a commit of another
// process made between two steps.
TEST_F(WalkTest, SeesACommitBetweenTwoSteps) {
  int32_t h = User();
  Seed(h);
  void* block = nullptr;
  ASSERT_EQ(FirstRec_20(h, kApp, tParameters, rlParameters, &block), 0);
  FreePtr_4(block);
  // FirstRec_20 gave PRM_ID 1 and three steps lead to 4.
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(NextRec_20(h, kApp, tParameters, rlParameters, &block), 0);
    FreePtr_4(block);
  }
  // No read snapshot is held between steps: the log checkpoints completely.
  sqlite3* raw = nullptr;
  // A separate SQLite connection, because the checkpoint is to be judged from outside the library.
  ASSERT_EQ(sqlite3_open((dir + "/local.sqlite").c_str(), &raw), SQLITE_OK);
  sqlite3_stmt* cp = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(raw, "PRAGMA wal_checkpoint(TRUNCATE)", -1, &cp, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(cp), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(cp, 0), 0);  // not blocked by a reader
  sqlite3_finalize(cp);
  sqlite3_close(raw);
  // The walk stands on PRM_ID 4; 5 goes before the next step.
  pid_t pid = fork();
  if (pid == 0) {
    int32_t c = 0;
    CreateDbHandler_4(&c);
    RdzLogonRec r = Logon("USER", "PW");
    if (InitUserEx_8(c, &r) != 0 || OpenDbExA_16(c, kApp, "APPRIGHT", 0) != 0) _exit(99);
    // CMD_ID is 0 here although Seed stored 5 / 3 = 1; the delete is expected to find the row all
    // the same.
    Rec five = Parameter(5, 0);
    void* p = five.ptr();
    _exit(DelRec_20(c, kApp, tParameters, rlParameters, &p) == 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_EQ(NextRec_20(h, kApp, tParameters, rlParameters, &block), 0);
  // Getting 5 would mean the walk answered from rows read before the other process's commit.
  EXPECT_EQ(Records(block, rlParameters, rlParameters)[0].GetI32(0), 6);
}

}  // namespace
