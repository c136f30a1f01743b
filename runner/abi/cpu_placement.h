#pragma once
/* Where a helper thread of the start-up runs. A new thread starts on the CPU of the thread
 * that made it and, woken there, takes turns with that thread even while other CPUs idle:
 * a helper made by the main thread would take the main thread's time slices on the way to
 * the first frame. Plain C (the launcher links no C++ library); C needs _GNU_SOURCE. */
#include <errno.h>
#include <pthread.h>
#include <sched.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Keeps `thread` off the CPU the calling thread runs on now, when the calling thread may run
 * on another CPU as well. Returns 0 when placed, ENOENT when there is nothing to do (one CPU
 * allowed, or this CPU not among them), else the error the system gave. `thread` must not
 * have ended: the id of a thread that has ended names the calling thread to the system. */
static inline int zd_keep_thread_off_this_cpu(pthread_t thread) {
    cpu_set_t allowed;
    const int here = sched_getcpu();
    if (here < 0)
        return errno ? errno : EINVAL;
    if (sched_getaffinity(0, sizeof(allowed), &allowed) != 0)
        return errno ? errno : EINVAL;
    if (here >= CPU_SETSIZE || !CPU_ISSET(here, &allowed) || CPU_COUNT(&allowed) < 2)
        return ENOENT;
    CPU_CLR(here, &allowed);
    return pthread_setaffinity_np(thread, sizeof(allowed), &allowed);
}

#ifdef __cplusplus
}
#endif
