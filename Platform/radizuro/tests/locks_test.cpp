/*
 * Checks record and table locks between processes and between handlers of one process. A forked
 * child takes a lock, reports through a pipe and then sleeps, so the parent can meet a lock that
 * is surely held; killing the child leaves the lock without an owner. Other tests use two handlers
 * in one process, which conflict just as two processes do. The last one makes file writes fail
 * while a handler is freed and then takes its locks from another handler.
 */
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include "fixture.h"

using namespace rdztest;

namespace {

class LocksTest : public StoreTest {
 protected:
  // A child process that logs on as ADMIN, runs `what` and waits to be killed.
  pid_t Child(char what) {
    // The pipe is the ready signal: the parent's read blocks until the child has taken its lock or
    // failed. Without it the parent could try the lock first and get it.
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    // Both tests call this before they create a handler of their own, so the child does not
    // inherit one.
    pid_t pid = fork();
    if (pid == 0) {
      int32_t h = 0;
      CreateDbHandler_4(&h);
      RdzLogonRec r = Logon("ADMIN", "SECRET");
      bool ok = InitUserEx_8(h, &r) == 0 && OpenDbExA_16(h, kApp, "", 0) == 0;
      if (what == 'r') ok = ok && LockRecord_16(h, kApp, tCommands, 7) == 0;
      if (what == 'w') {
        // One entry is nine bytes: database, table, mode. 20 is the database, 0x11 0x27 is 0x2711
        // = 10001 in little-endian order, and 'W' asks for the write lock.
        uint8_t e[9] = {20, 0, 0, 0, 0x11, 0x27, 0, 0, 'W'};
        ok = ok && LockRecords_12(h, 9, e) == 0;
      }
      char b = ok ? 'y' : 'n';
      if (write(fds[1], &b, 1) != 1) _exit(3);
      // The child must not return from here: it would go on with the parent's test and remove the
      // shared directory in TearDown. The loop is needed because pause returns after a handled
      // signal.
      for (;;) pause();
    }
    // With the parent's write end closed, a child that dies early ends the read with 0 bytes
    // instead of leaving it blocked.
    close(fds[1]);
    char b = 0;
    EXPECT_EQ(read(fds[0], &b, 1), 1);
    close(fds[0]);
    EXPECT_EQ(b, 'y');
    return pid;
  }
  // SIGKILL cannot be caught, so the child releases nothing itself. waitpid makes sure that the
  // process is gone before the caller tries the lock again.
  static void Kill(pid_t pid) {
    kill(pid, SIGKILL);
    int st = 0;
    waitpid(pid, &st, 0);
  }
};

TEST_F(LocksTest, RecordLockAcrossProcesses) {
  pid_t child = Child('r');
  int32_t h = User();
  EXPECT_EQ(LockRecord_16(h, kApp, tCommands, 7), RDZ_DUPLICATE);
  EXPECT_EQ(LockRecord_16(h, kApp, tCommands, 8), RDZ_OK);
  EXPECT_EQ(LockRecord_16(h, kApp, tCommands, 8), RDZ_OK);  // again: one lock
  char holder[32];
  // Filled with non-zero bytes so that the zero byte ending the text has to come from the call.
  std::memset(holder, 'x', sizeof holder);
  ASSERT_EQ(WhoMadeLock_20(h, kApp, tCommands, 7, holder), RDZ_OK);
  std::string text(holder);
  EXPECT_EQ(text.rfind("ADMIN@", 0), 0u) << text;
  // The holder reads as user, '@', some text, ':' and the process id; rfind takes the last colon,
  // so colons in between do no harm.
  EXPECT_EQ(text.substr(text.rfind(':') + 1), std::to_string(child));
  EXPECT_EQ(WhoMadeLock_20(h, kApp, tCommands, 9, holder), RDZ_NOT_FOUND);
  uint32_t len = 0;
  void* data = nullptr;
  ASSERT_EQ(GetRecLocks_12(h, &len, &data), RDZ_OK);
  auto locks = Records(data, len, RDZ_LOCKINFO_SIZE);
  // The child's lock on 7 and this handler's on 8; locking 8 twice added one entry.
  ASSERT_EQ(locks.size(), 2u);
  EXPECT_EQ(locks[0].GetI32(0), kApp);
  EXPECT_EQ(locks[0].GetI32(4), tCommands);
  EXPECT_EQ(locks[0].GetI32(8), 7);
  EXPECT_EQ(static_cast<pid_t>(locks[0].GetI32(16)), child);
  EXPECT_EQ(locks[0].GetText(20), "ADMIN");
  // A lock held by someone else answers RDZ_DUPLICATE on unlocking, a lock nobody holds
  // RDZ_NOT_FOUND.
  EXPECT_EQ(UnlockRecord_16(h, kApp, tCommands, 7), RDZ_DUPLICATE);
  EXPECT_EQ(UnlockRecord_16(h, kApp, tCommands, 9), RDZ_NOT_FOUND);
  EXPECT_EQ(LockRecord_16(h, kApp, -1, 7), RDZ_E_ID);
  EXPECT_EQ(LockRecord_16(h, 33, tCommands, 7), RDZ_E_NOTOPEN);
  Kill(child);
  EXPECT_EQ(LockRecord_16(h, kApp, tCommands, 7), RDZ_OK);  // the child's lock is stale
  EXPECT_EQ(UnlockRecord_16(h, kApp, tCommands, 7), RDZ_OK);
}

TEST_F(LocksTest, TableWriteLockAcrossProcesses) {
  pid_t child = Child('w');
  int32_t h = User();
  uint8_t r[9] = {20, 0, 0, 0, 0x11, 0x27, 0, 0, 'r'};
  EXPECT_EQ(LockRecords_12(h, 9, r), RDZ_DUPLICATE);
  // A write lock on the table also keeps other handlers from locking single records in it.
  EXPECT_EQ(LockRecord_16(h, kApp, tCommands, 1), RDZ_DUPLICATE);
  Kill(child);
  EXPECT_EQ(LockRecords_12(h, 9, r), RDZ_OK);
  EXPECT_EQ(LockRecord_16(h, kApp, tCommands, 1), RDZ_OK);
}

TEST_F(LocksTest, TableLockModes) {
  int32_t a = User(), b = User();
  auto entry = [](uint32_t db, uint32_t t, char mode) {
    std::vector<uint8_t> e(9);
    for (int i = 0; i < 4; ++i) {
      e[i] = static_cast<uint8_t>(db >> (8 * i));
      e[4 + i] = static_cast<uint8_t>(t >> (8 * i));
    }
    e[8] = static_cast<uint8_t>(mode);
    return e;
  };
  auto call = [](int32_t h, std::vector<std::vector<uint8_t>> es) {
    std::vector<uint8_t> all;
    for (auto& e : es) all.insert(all.end(), e.begin(), e.end());
    return LockRecords_12(h, static_cast<uint32_t>(all.size()), all.data());
  };
  EXPECT_EQ(call(a, {entry(20, 10001, 'R')}), RDZ_OK);
  EXPECT_EQ(call(b, {entry(20, 10001, 'R')}), RDZ_OK);  // shared
  // The entry for 10002 is free, but the one for 10001 meets a's shared lock, so the whole call is
  // refused. The next line proves it by locking 10002 from a.
  EXPECT_EQ(call(b, {entry(20, 10002, 'W'), entry(20, 10001, 'W')}), RDZ_DUPLICATE);
  EXPECT_EQ(call(a, {entry(20, 10002, 'X')}), RDZ_OK);  // nothing of b's failed call was taken
  EXPECT_EQ(call(a, {entry(20, 10002, 'U'), entry(20, 10001, 'u')}), RDZ_OK);
  EXPECT_EQ(call(b, {entry(20, 10002, 'W')}), RDZ_OK);
  EXPECT_EQ(call(a, {entry(20, 10001, 'Q')}), RDZ_E_ARG);
  EXPECT_EQ(call(a, {entry(20, 99999, 'R')}), RDZ_E_ID);
  EXPECT_EQ(call(a, {entry(55, 10001, 'R')}), RDZ_E_NOTOPEN);
  uint8_t e[9] = {0};
  EXPECT_EQ(LockRecords_12(a, 0, e), RDZ_E_ARG);
  // The length must be a non-zero multiple of nine.
  EXPECT_EQ(LockRecords_12(a, 8, e), RDZ_E_ARG);
  EXPECT_EQ(LockRecords_12(a, 9, nullptr), RDZ_E_ARG);
  std::vector<uint8_t> many(9 * 1025, 0);
  EXPECT_EQ(LockRecords_12(a, static_cast<uint32_t>(many.size()), many.data()), RDZ_E_ARG);
}

// A handler whose release could not reach the lock file (an I/O error) must
// not hold its locks for the rest of the process's life.
TEST_F(LocksTest, LocksOfAFreedHandlerGoEvenWhenItsReleaseFailed) {
  int32_t a = User(), b = User();
  ASSERT_EQ(LockRecord_16(a, kApp, tCommands, 7), RDZ_OK);
  uint8_t w[9] = {20, 0, 0, 0, 0x12, 0x27, 0, 0, 'W'};  // 20, 10002, 'W'
  ASSERT_EQ(LockRecords_12(a, 9, w), RDZ_OK);
  struct rlimit old {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  // A write beyond the limit raises SIGXFSZ, which ends the process by default; ignored, it makes
  // the write fail with an error instead.
  auto prev = signal(SIGXFSZ, SIG_IGN);
  struct rlimit low = old;
  // Only the soft limit is lowered, so that it can be raised again afterwards.
  low.rlim_cur = 1;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &low), 0);
  int32_t st = FreeDbHandler_4(a);
  // Limit and signal are restored before anything is checked, so later lock calls can write again.
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, prev);
  EXPECT_EQ(st, RDZ_OK);
  EXPECT_EQ(LockRecord_16(b, kApp, tCommands, 7), RDZ_OK);
  EXPECT_EQ(LockRecords_12(b, 9, w), RDZ_OK);
}

}  // namespace
