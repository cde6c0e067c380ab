/*
 * Four threads with a handler each insert, draw from one shared counter and read back at the same
 * time; the totals are checked after the join.
 */
#include <thread>

#include "fixture.h"

using namespace rdztest;

namespace {

class ThreadsTest : public StoreTest {};

TEST_F(ThreadsTest, HandlersOnSeveralThreads) {
  std::vector<int32_t> hs;
  for (int i = 0; i < 4; ++i) hs.push_back(User());
  std::vector<std::thread> threads;
  std::vector<int> failures(hs.size(), 0);
  for (size_t t = 0; t < hs.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        // Id ranges do not overlap: thread 2 uses 2001 to 2025, so no insert meets a duplicate.
        int32_t id = static_cast<int32_t>(t * 1000 + i + 1);
        Rec c = Command(id, static_cast<int32_t>(t), 0, "C" + std::to_string(id));
        void* p = c.ptr();
        if (NewRec_20(hs[t], kApp, tCommands, rlCommands, &p) != 0) ++failures[t];
        int32_t v = 0;
        if (GetNextId_12(hs[t], "THREADS", &v) != 0) ++failures[t];
        if (FindRec_20(hs[t], kApp, tCommands, rlCommands, &p) != 0) ++failures[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int f : failures) EXPECT_EQ(f, 0);
  int32_t n = 0, v = 0;
  EXPECT_EQ(GetCount_16(hs[0], kApp, tCommands, &n), 0);
  EXPECT_EQ(n, 100);
  // 4 threads times 25 draws used up 1 to 100, none lost or given twice.
  EXPECT_EQ(GetNextId_12(hs[0], "THREADS", &v), 0);
  EXPECT_EQ(v, 101);
}

}  // namespace
