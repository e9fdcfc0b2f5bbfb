#include "alloc_watch.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>

#include "pipeline/reader_process.h"

#if defined(__SANITIZE_ADDRESS__)
#define ALLOC_WATCH_OFF 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ALLOC_WATCH_OFF 1
#endif
#endif

#ifndef ALLOC_WATCH_OFF

// The C library's allocator under its own names, so that passing a request
// on needs no symbol lookup (which itself allocates).
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* old, size_t size);
}

namespace {

// Lock-free, so that the crash handler may read it.
std::atomic<unsigned> g_refusals{0};
static_assert(std::atomic<unsigned>::is_always_lock_free);

void refusedIf(bool refused) {
  if (refused) g_refusals.fetch_add(1, std::memory_order_relaxed);
}

void crashed(int) {
  if (g_refusals.load(std::memory_order_relaxed) > 0) _exit(kReaderOutOfMemory);
  // Otherwise the default action is back (SA_RESETHAND): the fault
  // repeats on return, or the pending signal arrives, and ends the reader
  // as before.
}

// The handler's own stack, for a fault that comes from a stack overflow.
alignas(16) char g_altStack[64 * 1024];

}  // namespace

extern "C" {

void* malloc(size_t size) {
  void* p = __libc_malloc(size);
  refusedIf(p == nullptr && size > 0);
  return p;
}

void* calloc(size_t count, size_t size) {
  void* p = __libc_calloc(count, size);
  refusedIf(p == nullptr && count > 0 && size > 0);
  return p;
}

void* realloc(void* old, size_t size) {
  void* p = __libc_realloc(old, size);
  refusedIf(p == nullptr && size > 0);
  return p;
}

}  // extern "C"

void watchAllocations() {
  stack_t stack{};
  stack.ss_sp = g_altStack;
  stack.ss_size = sizeof g_altStack;
  sigaltstack(&stack, nullptr);
  struct sigaction action {};
  action.sa_handler = crashed;
  action.sa_flags = SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGSEGV, SIGBUS, SIGABRT}) sigaction(sig, &action, nullptr);
}

#else

// AddressSanitizer has an allocator and fault handlers of its own; the
// starting program watches the reader's resident size there.
void watchAllocations() {}

#endif
