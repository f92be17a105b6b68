#pragma once
// One call of compute (what a data block stands for), its undo log, and a request's first failure.
#include <host/Types.h>

#include "Compiler.h"
#include "Node.h"
#include "Text.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace host {

// What a slot held before a compute first wrote it. Only string slots ever
// hold text, so only theirs is kept, apart, and an entry stays plain data.
struct UndoEntry {
    Slot* slot;
    double number;
    bool dirty;
    bool text;  // its text is the next one in UndoLog::texts
};

// Past this many computes one inside another a request is refused: they
// only nest so deep by pulling inputs their types do not declare, and the
// stack is finite.
constexpr unsigned kMaxNesting = 256;

// Where the layer builds a compute's data block: a pointer's room holding
// the compute's handle. A module may keep its block past the compute (it
// must not); the room stays the thread's, so what the block then reads is
// its own compute's handle, which the data block's entries refuse, and not
// whatever a stack frame holds by then. Rooms go round per nesting depth,
// one compute of a depth running at a time: a kept block reads its own
// handle until kRoomsADepth more computes of its depth have run.
constexpr unsigned kRoomsADepth = 4;

// A thread's record of what its running computes changed.
struct UndoLog {
    std::vector<UndoEntry> entries;
    std::vector<Text> texts;
    unsigned depth = 0;  // computes running, one inside another
    unsigned rounds[kMaxNesting + 1] = {};               // each depth's next room
    pt_eval* rooms[(kMaxNesting + 1) * kRoomsADepth] = {};
};

// The first failure of an evaluation, for the message to the caller. Plain
// data, so that a thread's copy needs no set-up call on each access.
struct Failure {
    Node* node = nullptr;
    Attribute* attribute = nullptr;
    Status::Code code = Status::kSuccess;
    unsigned nesting = 0;  // non-zero: refused for nesting this deep, not failed
};

class SessionState;

// One call of compute; what an MDataBlock refers to. The block and its
// handles hold its handle, a number never given to another compute (not its
// address: a later compute's frame may lie where this one's did), and the
// data block's entries take only the handle of a compute still running.
class Evaluation {
public:
    SessionState* state;
    Node* node;
    UndoLog* undo;  // the thread's
    std::size_t undoMark;
    std::size_t textMark;
    // Its depth in the thread's nest of computes, 1 for the outermost; 0
    // past what Slot::logged holds, where every write is logged.
    std::uint8_t depth;
    // An input that could not be pulled, or a write that could not be
    // logged for undo: the compute fails with it, and is undone.
    Status upstreamFailure = Status::kSuccess;
    pt_eval* token = nullptr;
    Evaluation* outer = nullptr;  // the compute this one runs inside, on its thread

    // The innermost running compute when `eval` is its handle, else null.
    // Inline, one comparison: every data-block request asks it, and nearly
    // always with that handle; the rest ask live.
    static Evaluation* innermost(pt_eval* eval) { return eval == tToken ? tInnermost : nullptr; }
    // The running compute whose handle `eval` is, or null: for a null
    // handle, or one of a compute that has ended (or of another thread).
    static Evaluation* live(pt_eval* eval) {
        if (eval == tToken) return tInnermost;
        return eval ? liveOuter(eval) : nullptr;
    }
    // The thread's innermost running compute and its handle (null and null
    // outside any compute).
    static HOST_PLAIN_THREAD_LOCAL pt_eval* tToken HOST_PROGRAM_TLS;
    static HOST_PLAIN_THREAD_LOCAL Evaluation* tInnermost HOST_PROGRAM_TLS;
    // A fresh handle, never given before on any thread.
    static pt_eval* nextToken();

    // Runs while the layer computes: the innermost compute of its thread.
    void enter() {
        token = nextToken();
        outer = tInnermost;
        tInnermost = this;
        tToken = token;
    }
    void leave() {
        tInnermost = outer;
        tToken = outer ? outer->token : nullptr;
    }

    // Before the data block writes `slot`; `text` for a string slot. Only
    // the first write of a compute is logged: restoring goes newest first,
    // so a slot's oldest entry is the one that decides.
    // False when memory ran out: the write could not be undone, so it is
    // not made.
    bool remember(Slot& slot, bool text) { return (depth != 0 && slot.logged == depth) || log(slot, text); }

private:
    // Inline, as the data block's stores are flattened around it.
    bool log(Slot& slot, bool text) noexcept {
        try {
            // The text first: an entry never names a text that is not there.
            if (text) undo->texts.push_back(Text(slot.text));
            try {
                undo->entries.push_back(UndoEntry{&slot, slot.number, slot.dirty, text});
            } catch (...) {
                if (text) undo->texts.pop_back();
                throw;
            }
        } catch (...) {
            return false;
        }
        // Marked once logged, so that a failed push leaves no mark behind.
        slot.logged = depth;
        return true;
    }

    // Out of line: a compute's handle used inside a compute it runs inside.
    HOST_NOINLINE static Evaluation* liveOuter(pt_eval* eval);
};

}  // namespace host
