#include "vek/io/signal_cleanup.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace vek {

namespace {

// The list lives in fixed slots that the handler reads without taking a lock or allocating:
// a slot's state says whether its name may be read. Blocks of slots are added as runs need
// more (an export lists every image until it renames them all) and freed only when the
// program ends, so the handler never reads a freed slot. A slot holds the address of its name, a
// copy the owner made, so that a slot stays small however long names may be.
enum SlotState : int { FREE, BUSY, LISTED };

struct Slot {
  std::atomic<int> state{FREE};
  std::atomic<const char*> path{nullptr};
};

constexpr std::size_t SLOTS_A_BLOCK = 256;

struct Block {
  Slot slots[SLOTS_A_BLOCK];
  std::atomic<Block*> next{nullptr};
};

Block first_block;

// The blocks added during a run are given back when the program ends, with the signals held
// off meanwhile, so that a handler never walks a block being freed; by then every temporary
// file has been renamed or removed, and the first block is all a late handler needs.
struct AddedBlocks {
  AddedBlocks() = default;
  AddedBlocks(const AddedBlocks&) = delete;
  AddedBlocks& operator=(const AddedBlocks&) = delete;
  ~AddedBlocks();
} added_blocks;

// Files being made: the handler lets those calls finish, so that no file is made after it
// has looked at the list. Once `ending` is set, no new file is made.
std::atomic<int> creating{0};
std::atomic<bool> ending{false};

constexpr int CLEANUP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// How long the handler waits for files being made; bounded, for the signal may have come on
// the very thread making one, which cannot finish until the handler returns.
constexpr int WAIT_STEPS = 100;
constexpr long WAIT_STEP_NS = 1000000;

// Only async-signal-safe calls: nanosleep, unlink, sigaction, sigprocmask, raise.
void remove_listed_and_end(int signal) {
  ending.store(true);
  for (int step = 0; step < WAIT_STEPS && creating.load() > 0; ++step) {
    const timespec pause{0, WAIT_STEP_NS};
    ::nanosleep(&pause, nullptr);
  }
  for (Block* block = &first_block; block != nullptr; block = block->next.load()) {
    for (Slot& slot : block->slots) {
      if (slot.state.load() == LISTED) ::unlink(slot.path.load());
    }
  }
  struct sigaction usual {};
  usual.sa_handler = SIG_DFL;
  sigemptyset(&usual.sa_mask);
  ::sigaction(signal, &usual, nullptr);
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, signal);
  ::sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
  ::raise(signal);
}

AddedBlocks::~AddedBlocks() {
  sigset_t held;
  sigemptyset(&held);
  for (const int signal : CLEANUP_SIGNALS) sigaddset(&held, signal);
  sigset_t before;
  ::pthread_sigmask(SIG_BLOCK, &held, &before);
  for (Block* block = first_block.next.exchange(nullptr); block != nullptr;) {
    Block* const next = block->next.load();
    delete block;
    block = next;
  }
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

void install_handlers() {
  struct sigaction cleanup {};
  cleanup.sa_handler = remove_listed_and_end;
  sigemptyset(&cleanup.sa_mask);
  for (const int signal : CLEANUP_SIGNALS) sigaddset(&cleanup.sa_mask, signal);
  for (const int signal : CLEANUP_SIGNALS) {
    struct sigaction old {};
    // Only the default is replaced: a signal ignored (nohup) stays ignored, and a handler
    // someone else installed stays theirs.
    if (::sigaction(signal, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
    ::sigaction(signal, &cleanup, nullptr);
  }
}

Slot* take_free_slot() {
  for (Block* block = &first_block;; block = block->next.load()) {
    for (Slot& slot : block->slots) {
      int free = FREE;
      if (slot.state.compare_exchange_strong(free, BUSY)) return &slot;
    }
    if (block->next.load() == nullptr) {
      Block* added = new Block;
      Block* none = nullptr;
      if (!block->next.compare_exchange_strong(none, added)) delete added;  // another won
    }
  }
}

}  // namespace

int RemovedOnSignal::create(const std::string& path, mode_t mode) {
  release();
  static std::once_flag installed;
  std::call_once(installed, install_handlers);
  // What may allocate comes first: nothing may fail between the count going up and down.
  char* name = new char[path.size() + 1];
  std::memcpy(name, path.c_str(), path.size() + 1);
  Slot* slot = take_free_slot();
  ++creating;
  if (ending.load()) {
    --creating;
    slot->state.store(FREE);
    delete[] name;
    errno = EINTR;
    return -1;
  }
  // Listed before the file exists, so that no moment is left in which a signal finds the file
  // made but not listed.
  slot->path.store(name);
  slot->state.store(LISTED);
  slot_ = slot;
  name_ = name;
  // O_EXCL: nothing already at the name, such as a symbolic link someone placed there, is
  // ever opened or followed.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  const int error = errno;
  if (fd < 0) release();  // before the handler may look: what is at the name is not ours
  --creating;
  errno = error;
  return fd;
}

void RemovedOnSignal::release() {
  if (slot_ == nullptr) return;
  static_cast<Slot*>(slot_)->state.store(FREE);
  // Once a handler has begun it may be reading the name: it is left to the end of the run,
  // which comes at once. Before that, a handler that begins later finds the slot free.
  if (!ending.load()) delete[] name_;
  slot_ = nullptr;
  name_ = nullptr;
}

}  // namespace vek
