// Data blocks through the C boundary: index lookups into the node's slot
// vector, no name lookups and no allocation unless the journal is on.
#include "Engine.h"
#include "JournalPrivate.h"
#include "SessionState.h"
#include "StatusOut.h"

using host::Attribute;
using host::Evaluation;
using host::setStatus;
using host::Status;

namespace {

// The node's own attribute, or null when `attribute` is not one of its type
// (or the request names a plug of another node).
inline Attribute* ownAttribute(Evaluation* evaluation, const pt_object* attribute, const pt_node* node) {
    Attribute* a = Attribute::from(attribute);
    if (!a || !evaluation || a->type != evaluation->node->type) return nullptr;
    if (node && host::Node::from(node) != evaluation->node) return nullptr;
    return a;
}

void writeNamed(const char* op, const Attribute* a) {
    host::journal::write(std::string(op) + " " + (a ? a->longName : "(none)"));
}

// Records the request; true when it is to fail, with the fault in `injected`.
inline bool watched(const char* op, const Attribute* a, Status* injected) noexcept {
    if (!host::journal::watching()) return false;
    try {
        if (host::journal::on()) writeNamed(op, a);
        return host::journal::fault(op, injected);
    } catch (...) {
        *injected = Status::kInsufficientMemory;
        return true;
    }
}

// Whether a request is refused before it is looked at: a fault injected
// into it, or an attribute not of the node; the status says why.
bool refused(const char* op, const Attribute* a, pt_status* status) noexcept {
    Status injected;
    if (watched(op, a, &injected)) {
        setStatus(status, injected.statusCode());
        return true;
    }
    if (!a) {
        setStatus(status, PT_INVALID_PARAMETER);
        return true;
    }
    return false;
}

// A request with the handle of a compute that has ended: a module kept its
// block or a handle past the compute. What they point at may be gone, so
// nothing is followed; the request is refused and said, and the compute
// running now, which made it, fails.
HOST_NOINLINE void ended(const char* op, const pt_object* attribute) noexcept {
    try {
        const Attribute* a = Attribute::from(attribute);
        host::report(host::MessageKind::error,
                     std::string(op) + " " + (a ? a->longName : std::string("(none)")) +
                         " refused: its data block is of a compute that has ended (a block or handle kept "
                         "past its compute)",
                     Status::kFailure);
    } catch (...) {
        // The message is lost; the refusal stands.
    }
    if (Evaluation* running = Evaluation::tInnermost)
        if (running->upstreamFailure == Status::kSuccess) running->upstreamFailure = Status::kFailure;
}

// For a request whose handle is not the innermost compute's: the running
// compute it is of, or null for a null handle; `ok` false when it is of a
// compute that has ended, refused and said.
HOST_NOINLINE Evaluation* outer(pt_eval* eval, const char* op, const pt_object* attribute, bool* ok) noexcept {
    Evaluation* evaluation = Evaluation::live(eval);
    *ok = evaluation || !eval;
    if (!*ok) ended(op, attribute);
    return evaluation;
}

// The whole way, for what the fast path leaves: the journal or faults on,
// a foreign attribute, a block not of the innermost compute, an input that
// evaluate must see.
HOST_NOINLINE pt_value* input(pt_eval* eval, Evaluation* evaluation, Attribute* a, const pt_object* attribute,
                              const pt_node* node, pt_status* status) noexcept {
    if (!evaluation) {
        bool ok = true;
        evaluation = outer(eval, "inputValue", attribute, &ok);
        if (!ok) {
            setStatus(status, PT_FAILURE);
            return nullptr;
        }
        a = ownAttribute(evaluation, attribute, node);
    }
    if (refused("inputValue", a, status)) return nullptr;
    host::Slot& slot = evaluation->node->slot(a);
    // An unconnected, clean input is what evaluate would answer at once:
    // its stored value, successfully.
    if (slot.fed || slot.dirty || slot.busy) {
        Status pulled = Status::kInsufficientMemory;
        try {
            pulled = evaluation->state->evaluate(evaluation->node, a);
        } catch (...) {
            // Nothing may cross the boundary: out of memory on the way.
        }
        if (!pulled && evaluation->upstreamFailure == Status::kSuccess) evaluation->upstreamFailure = pulled;
        setStatus(status, pulled.statusCode());
    } else {
        setStatus(status, PT_SUCCESS);
    }
    return &slot;
}

HOST_NOINLINE pt_value* output(pt_eval* eval, Evaluation* evaluation, Attribute* a, const pt_object* attribute,
                               const pt_node* node, pt_status* status) noexcept {
    if (!evaluation) {
        bool ok = true;
        evaluation = outer(eval, "outputValue", attribute, &ok);
        if (!ok) {
            setStatus(status, PT_FAILURE);
            return nullptr;
        }
        a = ownAttribute(evaluation, attribute, node);
    }
    if (refused("outputValue", a, status)) return nullptr;
    setStatus(status, PT_SUCCESS);
    return &evaluation->node->slot(a);
}

void recordSet(const Attribute* a, const std::string& value) {
    host::journal::write("set " + (a ? a->longName : std::string("(none)")) + " " + value);
}

// Out of line, so that a set with the journal off keeps no string frame.
HOST_NOINLINE void recordSetNumber(const Attribute* a, double value, pt_number_form as) noexcept {
    try {
        if (as == PT_AS_BOOL)
            recordSet(a, value != 0 ? "true" : "false");
        else if (as == PT_AS_INT)
            recordSet(a, std::to_string(static_cast<int>(value)));
        else
            recordSet(a, host::formatNumber(value));
    } catch (...) {
        // The journal misses a line; the write goes on.
    }
}

HOST_NOINLINE void recordSetText(const Attribute* a, const char* chars, uint32_t length) noexcept {
    try {
        recordSet(a, chars ? std::string(chars, length) : std::string());
    } catch (...) {
    }
}

}  // namespace

extern "C" {

void pt_block_input(pt_eval* eval, const pt_object* attribute, const pt_node* node, pt_status* status,
                    pt_handle* handle) {
    Evaluation* evaluation = Evaluation::innermost(eval);
    Attribute* a = ownAttribute(evaluation, attribute, node);
    handle->attribute = attribute;
    handle->eval = eval;
    if (host::journal::watching() || !a) {
        handle->value = input(eval, evaluation, a, attribute, node, status);
        return;
    }
    host::Slot& slot = evaluation->node->slot(a);
    if (slot.fed || slot.dirty || slot.busy) {
        handle->value = input(eval, evaluation, a, attribute, node, status);
        return;
    }
    setStatus(status, PT_SUCCESS);
    handle->value = &slot;
}

void pt_block_output(pt_eval* eval, const pt_object* attribute, const pt_node* node, pt_status* status,
                     pt_handle* handle) {
    Evaluation* evaluation = Evaluation::innermost(eval);
    Attribute* a = ownAttribute(evaluation, attribute, node);
    handle->attribute = attribute;
    handle->eval = eval;
    if (host::journal::watching() || !a) {
        handle->value = output(eval, evaluation, a, attribute, node, status);
        return;
    }
    setStatus(status, PT_SUCCESS);
    handle->value = &evaluation->node->slot(a);
}

pt_status pt_block_set_clean(pt_eval* eval, const pt_object* attribute, const pt_node* node) {
    try {
        Evaluation* evaluation = Evaluation::innermost(eval);
        if (!evaluation) {
            bool ok = true;
            evaluation = outer(eval, "setClean", attribute, &ok);
            if (!ok) return PT_FAILURE;
        }
        Attribute* a = ownAttribute(evaluation, attribute, node);
        Status injected;
        if (watched("setClean", a, &injected)) return injected.statusCode();
        if (!a) return PT_INVALID_PARAMETER;
        evaluation->state->setClean(evaluation->node, a, evaluation);
        return PT_SUCCESS;
    } catch (...) {
        return PT_INSUFFICIENT_MEMORY;
    }
}

HOST_FLATTEN void pt_value_set_number(pt_eval* eval, const pt_object* attribute, pt_value* value, double number,
                                      pt_number_form as) {
    const Attribute* a = Attribute::from(attribute);
    if (host::journal::on()) recordSetNumber(a, number, as);
    if (!value || !a || !a->isNumeric()) return;
    auto* slot = static_cast<host::Slot*>(value);
    Evaluation* evaluation = Evaluation::innermost(eval);
    if (!evaluation) {
        bool ok = true;
        evaluation = outer(eval, "set", attribute, &ok);
        if (!ok) return;
    }
    if (evaluation && !evaluation->remember(*slot, false)) {
        evaluation->upstreamFailure = Status::kInsufficientMemory;
        return;
    }
    slot->number = a->convert(number);
}

void pt_value_set_text(pt_eval* eval, const pt_object* attribute, pt_value* value, const char* chars,
                       uint32_t length) {
    const Attribute* a = Attribute::from(attribute);
    if (host::journal::on()) recordSetText(a, chars, length);
    if (!value || !a || !a->isString()) return;
    auto* slot = static_cast<host::Slot*>(value);
    Evaluation* evaluation = Evaluation::innermost(eval);
    if (!evaluation) {
        bool ok = true;
        evaluation = outer(eval, "set", attribute, &ok);
        if (!ok) return;
    }
    if (evaluation && !evaluation->remember(*slot, true)) {
        evaluation->upstreamFailure = Status::kInsufficientMemory;
        return;
    }
    host::text::assign(slot->text, pt_text{chars, chars ? length : 0});
}

void pt_value_set_clean(pt_eval* eval, const pt_object* attribute) {
    try {
        Attribute* a = Attribute::from(attribute);
        if (host::journal::on()) writeNamed("setClean", a);
        Evaluation* evaluation = Evaluation::innermost(eval);
        if (!evaluation) {
            bool ok = true;
            evaluation = outer(eval, "setClean", attribute, &ok);
            if (!ok) return;
        }
        if (a && evaluation) evaluation->state->setClean(evaluation->node, a, evaluation);
    } catch (...) {
        // Nothing may cross the boundary; the call has no effect.
    }
}

void pt_journal_read(const char* op, const pt_object* attribute) {
    try {
        if (host::journal::on()) writeNamed(op, Attribute::from(attribute));
    } catch (...) {
        // Nothing may cross the boundary; the call has no effect.
    }
}

}  // extern "C"
