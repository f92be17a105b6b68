#pragma once
// The host's side of the journal and fault injection: checks that cost one
// relaxed load when nothing is watching, and the text forms of the journal.
#include <host/Types.h>

#include <atomic>
#include <string>

namespace host::journal {

extern std::atomic<bool> gOn;
extern std::atomic<bool> gFaultsArmed;
// Either of the two: the one test on paths that would record or fail.
extern std::atomic<bool> gWatching;
// The same, as the word the interface layer reads through pt_watching.
extern volatile int gWatchingWord;
// Set while a module's file is being opened or closed: the only time the
// construction and destruction of MObject / MTypeId values are recorded.
extern std::atomic<bool> gModuleTransition;

inline bool on() { return gOn.load(std::memory_order_relaxed); }
inline bool watching() { return gWatching.load(std::memory_order_relaxed); }
inline bool lifetimeOn() {
    return gOn.load(std::memory_order_relaxed) && gModuleTransition.load(std::memory_order_relaxed);
}

// Counts this call of `op` and tells whether it is to fail; `status` then
// holds the fault. Armed faults only: fault() asks first.
bool injectedFault(const char* op, Status* status);

// True when this call of `op` is to fail; `status` then holds the fault.
inline bool fault(const char* op, Status* status) {
    if (!gFaultsArmed.load(std::memory_order_relaxed)) return false;
    return injectedFault(op, status);
}

void write(const std::string& line);

// "0x" and the address in lower-case hex.
std::string address(const void* pointer);

class TransitionScope {
public:
    TransitionScope() { gModuleTransition.store(true, std::memory_order_relaxed); }
    ~TransitionScope() { gModuleTransition.store(false, std::memory_order_relaxed); }
    TransitionScope(const TransitionScope&) = delete;
    TransitionScope& operator=(const TransitionScope&) = delete;
};

}  // namespace host::journal
