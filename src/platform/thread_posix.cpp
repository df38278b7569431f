// POSIX side of the thread layer, for the native build: pthreads.
#include "platform/thread.h"

#include <pthread.h>
#include <unistd.h>

#include <new>

// The records are built in place inside Lock and Signal's byte arrays, so those arrays must be big
// enough and aligned enough for the pthread types.
static_assert(sizeof(pthread_mutex_t) <= kLockBytes && alignof(pthread_mutex_t) <= 8, "lock storage");
static_assert(sizeof(pthread_cond_t) <= kSignalBytes && alignof(pthread_cond_t) <= 8, "signal storage");
// Thread keeps the pthread_t in its intptr_t handle, which StartThread and JoinThread cast to and
// from.
static_assert(sizeof(pthread_t) <= sizeof(intptr_t), "thread handle");

namespace {

struct Start {
    void (*run)(void* context);
    void* context;
};

pthread_mutex_t* Mutex(Lock* lock) { return reinterpret_cast<pthread_mutex_t*>(lock->storage); }
pthread_cond_t* Condition(Signal* signal) { return reinterpret_cast<pthread_cond_t*>(signal->storage); }

// run and context travel to the new thread in a small heap record that the thread frees.
void* RunThread(void* argument) {
    // The record is copied, then freed before run starts, so a long-running run does not keep it
    // alive.
    const Start start = *static_cast<Start*>(argument);
    delete static_cast<Start*>(argument);
    start.run(start.context);
    return nullptr;
}

}  // namespace

bool StartThread(void (*run)(void* context), void* context, Thread* thread) {
    // nothrow makes a failed allocation a false result rather than an exception, as the header
    // promises.
    Start* start = new (std::nothrow) Start{run, context};
    if (start == nullptr) return false;
    pthread_t created;
    if (pthread_create(&created, nullptr, RunThread, start) != 0) {
        // No thread started, so nothing else will free the record.
        delete start;
        return false;
    }
    thread->handle = static_cast<intptr_t>(created);
    return true;
}

void JoinThread(Thread thread) { pthread_join(static_cast<pthread_t>(thread.handle), nullptr); }

int32_t LogicalProcessorCount() {
    // sysconf gives -1 when it cannot tell; that case reports 1, and a count past INT32_MAX is
    // capped.
    const long count = sysconf(_SC_NPROCESSORS_ONLN);
    return count >= 1 ? static_cast<int32_t>(count < INT32_MAX ? count : INT32_MAX) : 1;
}

void InitLock(Lock* lock) { new (lock->storage) pthread_mutex_t(PTHREAD_MUTEX_INITIALIZER); }
void DestroyLock(Lock* lock) { pthread_mutex_destroy(Mutex(lock)); }
void AcquireLock(Lock* lock) { pthread_mutex_lock(Mutex(lock)); }
void ReleaseLock(Lock* lock) { pthread_mutex_unlock(Mutex(lock)); }

void InitSignal(Signal* signal) { new (signal->storage) pthread_cond_t(PTHREAD_COND_INITIALIZER); }
void DestroySignal(Signal* signal) { pthread_cond_destroy(Condition(signal)); }
// pthread_cond_wait may return without a wake-up, which is why callers re-check their condition.
void WaitSignal(Signal* signal, Lock* lock) { pthread_cond_wait(Condition(signal), Mutex(lock)); }
void WakeOne(Signal* signal) { pthread_cond_signal(Condition(signal)); }
void WakeAll(Signal* signal) { pthread_cond_broadcast(Condition(signal)); }
