// Queue family: list discipline, refusals, freezing and reset on the free pool; waiting
// for room and for elements on the work queue, with real threads.
#include "api/ovra_queue.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <thread>
#include <vector>

#include "api/ovra_tasks.h"

namespace {

using Node = _PRC_TargetTask;
using Pool = PanoFreePool;
using Work = PanoWorkQueue;

// Long enough that a thread which should be blocked would have run past the call.
constexpr auto kSettle = std::chrono::milliseconds(60);

std::vector<Node*> walk(OVRA::Queue<Node>& q) {
  std::vector<Node*> out;
  for (Node* n = q.Head(); n != nullptr; n = n->next) out.push_back(n);
  return out;
}

TEST(QueueList, FifoOrderHeadInsertAndRefusals) {
  Pool q;
  Node a, b, c, linked, other;
  linked.next = &other;
  EXPECT_EQ(q.Enqueue(&a, 0), 0);
  EXPECT_EQ(q.Enqueue(&b, 0), 0);
  EXPECT_EQ(q.Enqueue(nullptr, 0), 1);
  EXPECT_EQ(q.Enqueue(&linked, 0), 1);   // a node still linked elsewhere is refused
  EXPECT_EQ(q.EnqueueHead(&linked, 0), 0);  // refused, but reported as 0
  EXPECT_EQ(q.EnqueueHead(&c, 0), 0);
  EXPECT_EQ(linked.next, &other);
  EXPECT_EQ(walk(q), (std::vector<Node*>{&c, &a, &b}));
  EXPECT_EQ(q.Count(), 3u);
  EXPECT_EQ(q.Tail(), &b);

  EXPECT_EQ(q.Dequeue(), &c);
  EXPECT_EQ(c.next, nullptr);
  EXPECT_EQ(q.Enqueue(&c, 0), 0);  // a dequeued node can go straight back in
  EXPECT_EQ(walk(q), (std::vector<Node*>{&a, &b, &c}));
  EXPECT_EQ(q.Dequeue(), &a);
  EXPECT_EQ(q.Dequeue(), &b);
  EXPECT_EQ(q.Dequeue(), &c);
  EXPECT_EQ(q.Dequeue(), nullptr);  // the pool never waits
  EXPECT_EQ(q.Head(), nullptr);
  EXPECT_EQ(q.Tail(), nullptr);
  EXPECT_EQ(q.Count(), 0u);
  EXPECT_EQ(q.EnqueueHead(&a, 0), 0);  // into an empty queue: head and tail
  EXPECT_EQ(q.Tail(), &a);
}

TEST(QueueList, DeleteUnlinksAnywhereAndKeepsTheNodesLink) {
  Pool q;
  Node a, b, c;
  for (Node* n : {&a, &b, &c}) ASSERT_EQ(q.Enqueue(n, 0), 0);
  EXPECT_EQ(q.Find(&b, 0), 0);
  EXPECT_EQ(q.Delete(&b), 0);
  EXPECT_EQ(b.next, &c);  // left as it was
  EXPECT_EQ(q.Find(&b, 0), 1);
  EXPECT_EQ(q.Delete(&b), 1);
  EXPECT_EQ(q.Delete(&c), 0);  // the tail: tail moves back
  EXPECT_EQ(q.Tail(), &a);
  EXPECT_EQ(q.Count(), 1u);
  Node d;
  EXPECT_EQ(q.Enqueue(&d, 0), 0);
  EXPECT_EQ(walk(q), (std::vector<Node*>{&a, &d}));
  EXPECT_EQ(q.Delete(&a), 0);  // the head
  EXPECT_EQ(walk(q), (std::vector<Node*>{&d}));
}

TEST(QueueFreeze, FreezeAfterAcceptsThenRefusesUntilReset) {
  Pool q;
  Node a, b, c;
  EXPECT_EQ(q.Enqueue(&a, 1), 0);
  EXPECT_EQ(q.Enqueue(&b, 0), 1);
  EXPECT_EQ(q.EnqueueHead(&b, 0), 1);
  EXPECT_EQ(walk(q), (std::vector<Node*>{&a}));
  EXPECT_EQ(q.Dequeue(), &a);  // a frozen queue still gives its elements out
  q.Reset(0);
  EXPECT_EQ(q.Enqueue(&b, 0), 0);
  q.InputFreeze();
  EXPECT_EQ(q.Enqueue(&c, 0), 1);
}

TEST(QueueFreeze, FrozenFullWorkQueueRefusesWithoutWaiting) {
  Work q(4);
  Node n[5];
  for (int i = 0; i < 3; ++i) ASSERT_EQ(q.Enqueue(&n[i], 0), 0);
  ASSERT_EQ(q.Enqueue(&n[3], 1), 0);  // fills it and freezes it
  EXPECT_EQ(q.Enqueue(&n[4], 0), 1);  // would block forever if it waited for room
  EXPECT_EQ(q.Count(), 4u);
}

TEST(QueueReset, KeepsLinksSoTheOldChainCanBeWalked) {
  Pool q;
  Node a, b, c;
  for (Node* n : {&a, &b, &c}) ASSERT_EQ(q.Enqueue(n, 0), 0);
  q.Lock();
  Node* chain = q.Head();
  q.Reset(1);
  q.Unlock();
  EXPECT_EQ(q.Count(), 0u);
  EXPECT_EQ(q.Head(), nullptr);
  std::vector<Node*> seen;
  for (Node* n = chain; n != nullptr; n = n->next) seen.push_back(n);
  EXPECT_EQ(seen, (std::vector<Node*>{&a, &b, &c}));
}

TEST(QueueReset, AlreadyLockedCallsNeitherLockNorUnlock) {
  Work q(4);
  Node a;
  ASSERT_EQ(q.Enqueue(&a, 0), 0);
  q.Lock();
  EXPECT_EQ(q.Find(&a, 1), 0);  // would deadlock if it locked
  q.Reset(1);
  // The lock must still be held by this thread: another thread cannot take it.
  int tryResult = 0;
  std::thread probe([&] {
    tryResult = pthread_mutex_trylock(static_cast<pthread_mutex_t*>(q.GetMutex()));
    if (tryResult == 0) pthread_mutex_unlock(static_cast<pthread_mutex_t*>(q.GetMutex()));
  });
  probe.join();
  q.Unlock();
  EXPECT_EQ(tryResult, EBUSY);
}

TEST(WorkQueueBlocking, FifthEnqueueWaitsUntilTheWorkerTakesOne) {
  Work q(4);
  Node n[5];
  for (int i = 0; i < 4; ++i) ASSERT_EQ(q.Enqueue(&n[i], 0), 0);
  std::atomic<int> done{0};
  std::thread producer([&] {
    EXPECT_EQ(q.Enqueue(&n[4], 0), 0);
    done = 1;
  });
  std::this_thread::sleep_for(kSettle);
  EXPECT_EQ(done.load(), 0);
  EXPECT_EQ(q.Dequeue(), &n[0]);
  producer.join();
  EXPECT_EQ(done.load(), 1);
  EXPECT_EQ(q.Count(), 4u);
  EXPECT_EQ(q.Tail(), &n[4]);
}

TEST(WorkQueueBlocking, DequeueAndDeleteWaitForAnElement) {
  Work q(4);
  Node a, b;
  std::atomic<Node*> got{nullptr};
  std::thread consumer([&] { got = q.Dequeue(); });
  std::this_thread::sleep_for(kSettle);
  EXPECT_EQ(got.load(), nullptr);
  ASSERT_EQ(q.Enqueue(&a, 0), 0);
  consumer.join();
  EXPECT_EQ(got.load(), &a);

  std::atomic<int> deleted{-1};
  std::thread deleter([&] { deleted = q.Delete(&b); });
  std::this_thread::sleep_for(kSettle);
  EXPECT_EQ(deleted.load(), -1);
  ASSERT_EQ(q.Enqueue(&b, 0), 0);
  deleter.join();
  EXPECT_EQ(deleted.load(), 0);
  EXPECT_EQ(q.Count(), 0u);
}

TEST(WorkQueueBlocking, ProducerWaitingForRoomStillAppendsAfterAFreeze) {
  Work q(4);
  Node n[6];
  for (int i = 0; i < 4; ++i) ASSERT_EQ(q.Enqueue(&n[i], 0), 0);
  std::atomic<int> result{-1};
  std::thread producer([&] { result = q.Enqueue(&n[4], 0); });
  std::this_thread::sleep_for(kSettle);
  q.InputFreeze();
  EXPECT_EQ(q.Enqueue(&n[5], 0), 1);
  EXPECT_EQ(q.Dequeue(), &n[0]);
  producer.join();
  EXPECT_EQ(result.load(), 0);
  EXPECT_EQ(q.Tail(), &n[4]);
}

TEST(WorkQueueBlocking, ManyProducersOneConsumerDeliverEveryNodeOnceInOrder) {
  constexpr int kProducers = 4, kPerProducer = 500;
  Work q(4);
  std::vector<std::vector<Node>> nodes(kProducers, std::vector<Node>(kPerProducer));
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p)
    producers.emplace_back([&, p] {
      for (Node& n : nodes[p]) ASSERT_EQ(q.Enqueue(&n, 0), 0);
    });
  std::vector<int> nextIndex(kProducers, 0);
  for (int i = 0; i < kProducers * kPerProducer; ++i) {
    Node* n = q.Dequeue();
    ASSERT_NE(n, nullptr);
    ASSERT_EQ(n->next, nullptr);
    bool found = false;
    for (int p = 0; p < kProducers && !found; ++p) {
      if (n >= nodes[p].data() && n < nodes[p].data() + kPerProducer) {
        EXPECT_EQ(n - nodes[p].data(), nextIndex[p]) << "producer " << p << " out of order";
        ++nextIndex[p];
        found = true;
      }
    }
    ASSERT_TRUE(found);
    ASSERT_LE(q.Count(), 4u);
  }
  for (std::thread& t : producers) t.join();
  EXPECT_EQ(q.Count(), 0u);
}

}  // namespace
