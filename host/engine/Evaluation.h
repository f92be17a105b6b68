#pragma once
// One call of compute (what a data block stands for), its undo log, and a request's first failure.
#include <host/Types.h>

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

// A thread's record of what its running computes changed.
struct UndoLog {
    std::vector<UndoEntry> entries;
    std::vector<Text> texts;
    unsigned depth = 0;  // computes running, one inside another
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

// One call of compute; what an MDataBlock refers to.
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

public:
    static Evaluation* from(pt_eval* eval) { return reinterpret_cast<Evaluation*>(eval); }
    pt_eval* handle() { return reinterpret_cast<pt_eval*>(this); }
};

}  // namespace host
