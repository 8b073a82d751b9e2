#pragma once
// Qt hands a posted event from one thread to another under its own locks, which
// ThreadSanitizer cannot see (Qt is not built with it). The poster marks the hand-over on an
// address before posting, the receiver the take-over on the same address when the event
// arrives, so the sanitizer knows the receiving thread's work follows the poster's.

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define LINK_UNDER_TSAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__) || defined(LINK_UNDER_TSAN)
#include <sanitizer/tsan_interface.h>
#define LINK_HANDED_OVER(addr) __tsan_release(addr)
#define LINK_TAKEN_OVER(addr) __tsan_acquire(addr)
#else
#define LINK_HANDED_OVER(addr) ((void)(addr))
#define LINK_TAKEN_OVER(addr) ((void)(addr))
#endif
