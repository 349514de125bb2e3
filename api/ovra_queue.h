// Intrusive FIFO queues that carry task records from the callers' threads to an
// instance's worker. An element's first member is its link `next` (null at the tail and
// in an element that is in no queue); a queue never allocates or frees elements.
//
// QueueThreadsafe never waits: Dequeue on an empty queue returns null at once (the free
// pool). QueueThreadsafeCntInBlkOutBlk (the work queue) makes Enqueue wait while
// `capacity` elements are queued, and Dequeue/Delete wait while it is empty.
//
// Freezing: an Enqueue/EnqueueHead with freezeAfter != 0 (its element still accepted), or
// InputFreeze, makes every later Enqueue/EnqueueHead return 1 at once without waiting;
// only Reset clears it. The frozen test comes before the lock, so a producer already
// waiting for room still appends once there is room.
//
// Every list change happens under the queue's mutex. Count, Head, Tail and InputFreeze
// take no lock: Head and Tail are for callers that hold the lock or are alone.
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/host/ovra_common.h"

namespace OVRA {

template <class T>
class Queue {
 public:
  Queue() = default;
  Queue(const Queue&) = delete;
  Queue& operator=(const Queue&) = delete;

  // 0 accepted; 1 frozen, null node or a node whose link is set; else the acquire result.
  virtual int Enqueue(T* node, unsigned int freezeAfter) {
    if (frozen.load(std::memory_order_acquire) != 0) return 1;
    Lock();
    int acquired = EnqueueAcquire();
    if (acquired != 0) {
      Unlock();
      return acquired;
    }
    int result = 1;
    if (node != nullptr && node->next == nullptr) {
      if (tail == nullptr)
        head = node;
      else
        tail->next = node;
      tail = node;
      count.fetch_add(1, std::memory_order_relaxed);
      if (freezeAfter != 0) frozen.store(1, std::memory_order_release);
      result = 0;
    }
    EnqueueRelease();
    Unlock();
    return result;
  }

  // Puts the node in front. 1 only for a frozen queue; 0 otherwise, also when refused.
  virtual int EnqueueHead(T* node, unsigned int freezeAfter) {
    if (frozen.load(std::memory_order_acquire) != 0) return 1;
    Lock();
    if (EnqueueAcquire() != 0) {
      Unlock();
      return 0;
    }
    if (node != nullptr && node->next == nullptr) {
      node->next = head;
      head = node;
      if (tail == nullptr) tail = node;
      count.fetch_add(1, std::memory_order_relaxed);
      if (freezeAfter != 0) frozen.store(1, std::memory_order_release);
    }
    EnqueueRelease();
    Unlock();
    return 0;
  }

  // The head element with its link cleared, or null (empty, or the acquire refused).
  virtual T* Dequeue() {
    Lock();
    if (DequeueAcquire() != 0) {
      Unlock();
      return nullptr;
    }
    T* node = head;
    if (node != nullptr) {
      head = static_cast<T*>(node->next);
      node->next = nullptr;
      if (count.fetch_sub(1, std::memory_order_relaxed) == 1) {
        head = nullptr;
        tail = nullptr;
      }
    }
    DequeueRelease();
    Unlock();
    return node;
  }

  // Unlinks the node (its own link is left as it was). 0 removed, 1 absent; 0 also when
  // the acquire refused.
  virtual int Delete(T* node) {
    Lock();
    if (DequeueAcquire() != 0) {
      Unlock();
      return 0;
    }
    int result = 1;
    T* prev = nullptr;
    for (T* cur = head; cur != nullptr; prev = cur, cur = static_cast<T*>(cur->next)) {
      if (cur != node) continue;
      count.fetch_sub(1, std::memory_order_relaxed);
      if (prev == nullptr)
        head = static_cast<T*>(cur->next);
      else
        prev->next = cur->next;
      if (tail == cur) tail = prev;
      result = 0;
      break;
    }
    DequeueRelease();
    Unlock();
    return result;
  }

  // 0 when the node is in the list, 1 when not.
  virtual int Find(T* node, unsigned int alreadyLocked) {
    if (alreadyLocked == 0) Lock();
    int result = 1;
    for (T* cur = head; cur != nullptr; cur = static_cast<T*>(cur->next))
      if (cur == node) {
        result = 0;
        break;
      }
    if (alreadyLocked == 0) Unlock();
    return result;
  }

  virtual void InputFreeze() { frozen.store(1, std::memory_order_release); }

  virtual ~Queue() = default;

  // Empties the list without touching the elements (their links stay, so a chain read
  // with Head() beforehand can still be walked) and unfreezes the queue.
  virtual void Reset(unsigned int alreadyLocked) {
    if (alreadyLocked == 0) Lock();
    head = nullptr;
    tail = nullptr;
    count.store(0, std::memory_order_relaxed);
    frozen.store(0, std::memory_order_release);
    DequeueRelease();
    if (alreadyLocked == 0) Unlock();
  }

  virtual uint32_t Count() { return count.load(std::memory_order_relaxed); }
  virtual T* Head() { return head; }
  virtual T* Tail() { return tail; }

  virtual void Lock() = 0;
  virtual void Unlock() = 0;
  virtual void* GetMutex() = 0;

  // Hooks run with the mutex held.
  virtual int EnqueueAcquire() { return 0; }
  virtual int DequeueAcquire() { return 0; }
  virtual void EnqueueRelease() {}
  virtual void DequeueRelease() {}

 protected:
  T* head = nullptr;
  T* tail = nullptr;
  // Atomic because Count() and the frozen test read them without the lock.
  std::atomic<uint32_t> count{0};
  std::atomic<uint32_t> frozen{0};
};

template <class T>
class QueueThreadsafe : public Queue<T> {
 public:
  QueueThreadsafe() { MutexInit(&mutex); }
  ~QueueThreadsafe() override { MutexDeInit(mutex); }

  void Lock() override { MutexLock(mutex); }
  void Unlock() override { MutexUnlock(mutex); }
  void* GetMutex() override { return mutex; }

 protected:
  void* mutex = nullptr;
};

template <class T>
class QueueThreadsafeCntInBlkOutBlk : public QueueThreadsafe<T> {
 public:
  explicit QueueThreadsafeCntInBlkOutBlk(uint32_t capacity) : capacity(capacity) {
    ConditionInit(&notFull);
    ConditionInit(&notEmpty);
  }
  ~QueueThreadsafeCntInBlkOutBlk() override {
    ConditionDeInit(notFull);
    ConditionDeInit(notEmpty);
  }

  int EnqueueAcquire() override {
    while (this->count.load(std::memory_order_relaxed) >= capacity)
      ConditionWait(notFull, this->mutex, 0);
    return 0;
  }
  int DequeueAcquire() override {
    while (this->count.load(std::memory_order_relaxed) == 0)
      ConditionWait(notEmpty, this->mutex, 0);
    return 0;
  }
  void EnqueueRelease() override { ConditionBroadcast(notEmpty); }
  void DequeueRelease() override { ConditionBroadcast(notFull); }

 protected:
  void* notFull = nullptr;
  void* notEmpty = nullptr;
  uint32_t capacity;
};

}  // namespace OVRA
