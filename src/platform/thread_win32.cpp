// Win32 side of the thread layer: _beginthreadex, slim reader/writer locks and condition
// variables (neither allocates nor fails), so the module needs no threads library of its own.
#include "platform/thread.h"

#include <process.h>
#include <windows.h>

#include <new>

// Lock and Signal are raw byte storage that Srw and Condition reinterpret as the Windows objects,
// so these checks keep that storage large enough.
static_assert(sizeof(SRWLOCK) <= kLockBytes, "lock storage");
static_assert(sizeof(CONDITION_VARIABLE) <= kSignalBytes, "signal storage");

namespace {

// Start carries run and context to the new thread on the heap, because StartThread may return
// before the thread reads them.
struct Start {
    void (*run)(void* context);
    void* context;
};

SRWLOCK* Srw(Lock* lock) { return reinterpret_cast<SRWLOCK*>(lock->storage); }
CONDITION_VARIABLE* Condition(Signal* signal) { return reinterpret_cast<CONDITION_VARIABLE*>(signal->storage); }

unsigned __stdcall RunThread(void* argument) {
    // The record is copied before it is freed, so the new thread alone deletes what StartThread
    // allocated.
    const Start start = *static_cast<Start*>(argument);
    delete static_cast<Start*>(argument);
    start.run(start.context);
    return 0;
}

}  // namespace

bool StartThread(void (*run)(void* context), void* context, Thread* thread) {
    Start* start = new (std::nothrow) Start{run, context};
    if (start == nullptr) return false;
    // _beginthreadex rather than CreateThread: the thread calls the C library.
    const uintptr_t handle = _beginthreadex(nullptr, 0, RunThread, start, 0, nullptr);
    // The thread never started, so RunThread will not free the record and it is freed here.
    if (handle == 0) {
        delete start;
        return false;
    }
    thread->handle = static_cast<intptr_t>(handle);
    return true;
}

// Waits without limit for the thread to end, then closes its handle, so thread's handle is spent
// afterwards.
void JoinThread(Thread thread) {
    const HANDLE handle = reinterpret_cast<HANDLE>(thread.handle);
    WaitForSingleObject(handle, INFINITE);
    CloseHandle(handle);
}

int32_t LogicalProcessorCount() {
    const DWORD count = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
    // GetActiveProcessorCount returns zero on failure, which is reported as one processor.
    return count >= 1 ? static_cast<int32_t>(count) : 1;
}

void InitLock(Lock* lock) { InitializeSRWLock(Srw(lock)); }
// SRW locks and condition variables need no cleanup, so destroying one does nothing.
void DestroyLock(Lock*) {}
void AcquireLock(Lock* lock) { AcquireSRWLockExclusive(Srw(lock)); }
void ReleaseLock(Lock* lock) { ReleaseSRWLockExclusive(Srw(lock)); }

void InitSignal(Signal* signal) { InitializeConditionVariable(Condition(signal)); }
void DestroySignal(Signal*) {}
// The lock is released while asleep and held again on return. Wakeups can come without a signal,
// so callers recheck their condition.
void WaitSignal(Signal* signal, Lock* lock) { SleepConditionVariableSRW(Condition(signal), Srw(lock), INFINITE, 0); }
void WakeOne(Signal* signal) { WakeConditionVariable(Condition(signal)); }
void WakeAll(Signal* signal) { WakeAllConditionVariable(Condition(signal)); }
