// The journal and fault injection: the lines recorded, the faults armed, and the switches tests turn.
#include <testing/Journal.h>

#include "JournalPrivate.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <mutex>

namespace host::journal {

// Keeps a list of text lines and a list of armed faults, both behind one mutex, with atomic flags
// that let callers skip the work when nothing is on. Engine code appends through write and asks
// injectedFault whether a call is to fail; tests turn the switches, arm faults and read copies of
// the lines. A change to recording or arming is followed by updateWatching, which folds both flags
// into the combined ones.
std::atomic<bool> gOn{false};
std::atomic<bool> gFaultsArmed{false};
std::atomic<bool> gModuleTransition{false};
std::atomic<bool> gWatching{false};
volatile int gWatchingWord = 0;

namespace {

struct Fault {
    std::string op;
    int n;
    bool onward;  // every call from the n-th on, not just the n-th
    int code;
    // Calls counted since arming; arming the same op again starts over from 0.
    int calls;
};

// A function-local static is built on first use, so the mutex is ready even for code that runs
// during static initialization.
std::mutex& lock() {
    static std::mutex mutex;
    return mutex;
}

std::vector<std::string>& entries() {
    static std::vector<std::string> lines;
    return lines;
}

std::vector<Fault>& faults() {
    static std::vector<Fault> list;
    return list;
}

}  // namespace

void write(const std::string& line) {
    std::lock_guard<std::mutex> guard(lock());
    // Tested under the lock; with recording off the line is dropped.
    if (gOn.load(std::memory_order_relaxed)) entries().push_back(line);
}

std::string address(const void* pointer) {
    // Not %p: its form differs between C libraries, and the journal's is "0x...".
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "0x%" PRIxPTR, reinterpret_cast<std::uintptr_t>(pointer));
    return buffer;
}

bool injectedFault(const char* op, Status* status) {
    if (!gFaultsArmed.load(std::memory_order_relaxed)) return false;
    std::lock_guard<std::mutex> guard(lock());
    for (Fault& f : faults()) {
        if (f.op != op) continue;
        ++f.calls;
        // With n = 3, calls 1 and 2 pass and call 3 fails; call 4 fails only when onward is set.
        if (f.calls == f.n || (f.onward && f.calls > f.n)) {
            if (status) *status = Status::fromInt(f.code);
            return true;
        }
        // arm keeps one entry per op, so no later entry can match.
        return false;
    }
    return false;
}

}  // namespace host::journal

namespace host::testing {

using namespace host::journal;

static void updateWatching() {
    const bool watching = gOn.load(std::memory_order_relaxed) || gFaultsArmed.load(std::memory_order_relaxed);
    gWatching.store(watching, std::memory_order_relaxed);
    gWatchingWord = watching ? 1 : 0;
}

void journalOn() {
    gOn.store(true, std::memory_order_relaxed);
    updateWatching();
}

void journalOff() {
    // The recorded lines stay readable until journalClear.
    gOn.store(false, std::memory_order_relaxed);
    updateWatching();
}

void journalClear() {
    std::lock_guard<std::mutex> guard(lock());
    entries().clear();
}

std::vector<std::string> journal() {
    std::lock_guard<std::mutex> guard(lock());
    return entries();
}

std::vector<std::string> journal(const std::string& op) {
    std::lock_guard<std::mutex> guard(lock());
    std::vector<std::string> out;
    for (const std::string& line : entries()) {
        // Matches op as the whole first word: "open" finds "open" and "open x" but not "opened". A
        // line shorter than op already fails the compare, so the index stays in range.
        if (line.compare(0, op.size(), op) == 0 && (line.size() == op.size() || line[op.size()] == ' '))
            out.push_back(line);
    }
    return out;
}

static void arm(const std::string& op, int n, bool onward, int code) {
    std::lock_guard<std::mutex> guard(lock());
    for (Fault& f : faults()) {
        if (f.op == op) {
            // Replaces the earlier fault whole, so its count and its onward setting do not carry
            // over.
            f = Fault{op, n, onward, code, 0};
            gFaultsArmed.store(true, std::memory_order_relaxed);
            updateWatching();
            return;
        }
    }
    faults().push_back(Fault{op, n, onward, code, 0});
    gFaultsArmed.store(true, std::memory_order_relaxed);
    updateWatching();
}

void failNth(const std::string& op, int n, int code) { arm(op, n, false, code); }
void failFrom(const std::string& op, int n, int code) { arm(op, n, true, code); }

void clearFaults() {
    std::lock_guard<std::mutex> guard(lock());
    faults().clear();
    gFaultsArmed.store(false, std::memory_order_relaxed);
    // Watching stays true if the journal is still on.
    updateWatching();
}

}  // namespace host::testing
