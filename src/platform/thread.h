// Threads, a lock and wake-ups for the frame pipeline: Win32 calls in the module, POSIX natively.
// Every call reports failure by its result (no exceptions), so a thread that cannot be started
// only makes the export write on the caller's thread.
#pragma once
#include <cstddef>
#include <cstdint>

struct Thread {
    intptr_t handle;
};

// Room for the system's lock and condition records (at most 40 and 48 bytes on the systems
// built for; the .cpp files check it).
constexpr size_t kLockBytes = 64;
constexpr size_t kSignalBytes = 64;

struct Lock {
    alignas(8) uint8_t storage[kLockBytes];
};

// A condition a thread waits on under a Lock.
struct Signal {
    alignas(8) uint8_t storage[kSignalBytes];
};

// Starts run(context) on a new thread. Returns false, with no thread started, when the system
// refuses one.
bool StartThread(void (*run)(void* context), void* context, Thread* thread);

// Waits for the thread to end and releases it.
void JoinThread(Thread thread);

// Returns the number of logical processors this process may run on (at least 1).
int32_t LogicalProcessorCount();

// Lock and Signal records are made ready by Init and released by Destroy; neither fails. A
// zero-filled Lock is ready as it is (SRWLOCK_INIT and glibc's PTHREAD_MUTEX_INITIALIZER are zeros)
// for a lock that lives as long as the module.
void InitLock(Lock* lock);
void DestroyLock(Lock* lock);
void AcquireLock(Lock* lock);
void ReleaseLock(Lock* lock);

void InitSignal(Signal* signal);
void DestroySignal(Signal* signal);
// Releases lock, waits until woken (or spuriously), takes lock again. Callers re-check their condition.
void WaitSignal(Signal* signal, Lock* lock);
void WakeOne(Signal* signal);
void WakeAll(Signal* signal);
