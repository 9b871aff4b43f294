// The order in which requests to many hosts start under a limit at once and per host.
#include "http/host_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qelvu {
namespace {

// Starts what may start now; the jobs, in the order they started.
std::vector<std::string> StartAll(THostQueue<std::string>& queue) {
  std::vector<std::string> started;
  while (auto start = queue.Start()) {
    EXPECT_EQ(start->job.substr(0, start->host.size()), start->host);
    started.push_back(start->job);
  }
  return started;
}

using Jobs = std::vector<std::string>;

TEST(HostQueueTest, FirstWaitingWhoseHostHasRoomStartsNext) {
  THostQueue<std::string> queue(3, 2);
  for (const char* job : {"a1", "a2", "a3", "b1", "c1"}) queue.Push(std::string(1, job[0]), job);
  // a3 waits for its host; those after it go first, up to the limit at once.
  EXPECT_EQ(StartAll(queue), (Jobs{"a1", "a2", "b1"}));
  EXPECT_EQ(queue.Running(), 3);
  EXPECT_EQ(queue.RunningTo("a"), 2);
  queue.Finished("b");
  // Passed over, a3 kept its place ahead of c1, but its host is still full.
  EXPECT_EQ(StartAll(queue), (Jobs{"c1"}));
  queue.Finished("a");
  EXPECT_EQ(StartAll(queue), (Jobs{"a3"}));
  EXPECT_EQ(queue.Waiting(), 0u);
  for (const char* host : {"a", "a", "c"}) queue.Finished(host);
  EXPECT_EQ(queue.Running(), 0);
  EXPECT_EQ(queue.RunningTo("a"), 0);
}

TEST(HostQueueTest, AHostThatNeverAnswersHoldsOnlyItsOwnSlots) {
  THostQueue<std::string> queue(6, 2);
  for (int i = 0; i < 10; ++i) queue.Push("dead", "dead" + std::to_string(i));
  for (int i = 0; i < 10; ++i) queue.Push("live", "live" + std::to_string(i));
  EXPECT_EQ(StartAll(queue), (Jobs{"dead0", "dead1", "live0", "live1"}));
  // The dead host's requests never end; the live host's go through all the same.
  for (int i = 2; i < 10; ++i) {
    queue.Finished("live");
    EXPECT_EQ(StartAll(queue), (Jobs{"live" + std::to_string(i)}));
  }
  EXPECT_EQ(queue.Waiting(), 8u);
  EXPECT_EQ(queue.RunningTo("dead"), 2);
}

TEST(HostQueueTest, DroppedRequestsNeverStart) {
  THostQueue<std::string> queue(1, 1);
  for (const char* job : {"a1", "b1", "b2", "c1"}) queue.Push(std::string(1, job[0]), job);
  EXPECT_EQ(StartAll(queue), (Jobs{"a1"}));
  Jobs dropped;
  queue.DropWaiting([](const std::string& job) { return job[0] == 'b'; },
                    [&](const std::string& job) { dropped.push_back(job); });
  EXPECT_EQ(dropped, (Jobs{"b1", "b2"}));
  EXPECT_TRUE(queue.AnyWaiting([](const std::string& job) { return job == "c1"; }));
  EXPECT_FALSE(queue.AnyWaiting([](const std::string& job) { return job == "b1"; }));
  queue.Finished("a");
  EXPECT_EQ(StartAll(queue), (Jobs{"c1"}));
  queue.Finished("c");
  queue.Push("d", "d1");
  queue.Clear();
  EXPECT_EQ(StartAll(queue), Jobs{});
}

}  // namespace
}  // namespace qelvu
