// Pull evaluation: what a request pulls brought up to date, and compute run with an undo log.
#include "JournalPrivate.h"
#include "SessionState.h"

#include <atomic>

namespace host {

thread_local Failure SessionState::failure HOST_PROGRAM_TLS;

thread_local UndoLog* SessionState::tUndoLog HOST_PROGRAM_TLS = nullptr;

UndoLog& SessionState::firstUndoLog() {
    static thread_local UndoLog holder;
    tUndoLog = &holder;
    return holder;
}

namespace {

// A thread's state of its pull: what failed while it brought the upstream
// plugs up to date (so that the plug's own evaluation, reaching one of them
// again, gets the same answer without computing it twice), and the scratch
// of its walk.
struct PullState {
    struct Failed {
        const Slot* slot;
        Failure failure;
    };
    std::vector<Failed> failed;
    struct Step {
        PlugRef plug;
        bool expanded;
    };
    std::vector<Step> stack;
};

thread_local PullState tPull HOST_PROGRAM_TLS;

// One number per walk, whichever thread makes it: threads walk disjoint
// nodes, and a mark left by another walk is never taken for this one's.
std::atomic<std::uint32_t> gPullWalks{0};

// Handles are handed to threads in batches, so that a compute takes one
// without touching memory other threads write.
std::atomic<std::uintptr_t> gTokens{0};
constexpr std::uintptr_t kTokenBatch = 1 << 12;
// The thread's next handle; a multiple of the batch (0 at first) is the end
// of its batch.
thread_local std::uintptr_t tNextToken HOST_PROGRAM_TLS = 0;

}  // namespace

HOST_PLAIN_THREAD_LOCAL pt_eval* Evaluation::tToken HOST_PROGRAM_TLS = nullptr;
HOST_PLAIN_THREAD_LOCAL Evaluation* Evaluation::tInnermost HOST_PROGRAM_TLS = nullptr;

pt_eval* Evaluation::nextToken() {
    std::uintptr_t token = tNextToken;
    // A batch's first number is skipped: batch 0's is 0, which is no handle.
    if (token % kTokenBatch == 0) token = gTokens.fetch_add(kTokenBatch, std::memory_order_relaxed) + 1;
    tNextToken = token + 1;
    return reinterpret_cast<pt_eval*>(token);
}

Evaluation* Evaluation::liveOuter(pt_eval* eval) {
    for (Evaluation* e = tInnermost; e; e = e->outer)
        if (e->token == eval) return e;
    return nullptr;
}

Status SessionState::pullUpstream(Node* node, Attribute* attribute) {
    PullState& p = tPull;
    p.stack.clear();
    p.failed.clear();
    // Whatever happens, the memo of this pull does not outlive it.
    struct Forget {
        PullState& p;
        ~Forget() { p.failed.clear(); }
    } forget{p};
    // Two marks a walk: a slot being expanded, and one brought up to date.
    std::uint32_t walk = gPullWalks.fetch_add(2, std::memory_order_relaxed) + 2;
    if (walk < 2) walk = gPullWalks.fetch_add(2, std::memory_order_relaxed) + 2;  // 0 and 1 mark nothing
    const std::uint32_t expanded = walk, done = walk + 1;
    // The plugs a request of (n, a) will pull from other nodes.
    auto upstream = [&](Node* n, Attribute* a, auto&& visit) {
        const Slot& slot = n->slot(a);
        if (slot.fed) {
            if (PlugRef s = sourceOf(n, a)) visit(s);
            return;
        }
        if (!a->computed) return;
        for (Attribute* f : a->graph.feeders)
            if (n->slot(f).fed)
                if (PlugRef s = sourceOf(n, f)) visit(s);
    };
    // Depth first, sources before the plugs they feed: a source already on
    // the stack below is pushed again above, so that it is brought up to
    // date first; its lower entry then finds it done.
    p.stack.push_back({PlugRef{node, attribute}, false});
    while (!p.stack.empty()) {
        PullState::Step step = p.stack.back();
        Slot& slot = step.plug.node->slot(step.plug.attribute);
        if (!step.expanded) {
            if (slot.pulled == done || slot.pulled == expanded) {
                p.stack.pop_back();  // done already (connections make no cycles)
                continue;
            }
            slot.pulled = expanded;
            p.stack.back().expanded = true;
            upstream(step.plug.node, step.plug.attribute, [&](PlugRef s) {
                if (s.node->slot(s.attribute).pulled != done) p.stack.push_back({s, false});
            });
            continue;
        }
        p.stack.pop_back();
        slot.pulled = done;
        if (p.stack.empty()) break;  // the request itself, evaluated below
        if (!slot.dirty && !slot.fed) continue;
        const Failure before = failure;
        failure = Failure{};
        // A refusal for nesting is not kept: the request's own evaluation,
        // with everything above brought up to date, may well get there.
        if (!evaluate(step.plug.node, step.plug.attribute) && failure.node && failure.nesting == 0)
            p.failed.push_back({&slot, failure});
        failure = before;
    }
    return evaluate(node, attribute);
}

Status SessionState::evaluate(Node* node, Attribute* attribute) {
    Slot& slot = node->slot(attribute);
    // Asked for from inside its own compute: the stored value is the answer.
    if (slot.busy) return Status::kSuccess;
    PullState& p = tPull;
    if (!p.failed.empty()) {
        for (const PullState::Failed& f : p.failed) {
            if (f.slot != &slot) continue;
            if (!failure.node) failure = f.failure;
            return f.failure.code;
        }
    }
    PlugRef source = slot.fed ? sourceOf(node, attribute) : PlugRef{};
    if (source) {
        if (attribute->isCompound()) {
            for (Attribute* c : attribute->children) {
                Status status = evaluate(node, c);
                if (!status) return status;
            }
            if (slot.dirty) {
                slot.dirty = false;
                cleaned(node, attribute);
            }
            return Status::kSuccess;
        }
        Status status = evaluate(source.node, source.attribute);
        if (!status) return status;
        const Slot& from = source.node->slot(source.attribute);
        // Through a connection a value is converted to the type, never clamped.
        if (attribute->isString())
            text::assign(slot.text, from.text);
        else
            slot.number = attribute->convert(from.number);
        if (slot.dirty) {
            slot.dirty = false;
            cleaned(node, attribute);
        }
        return Status::kSuccess;
    }
    if (!slot.dirty) return Status::kSuccess;

    Status status = compute(node, attribute);
    if (status == Status::kUnknownParameter && attribute->isCompound()) {
        bool allClean = true;
        for (Attribute* c : attribute->children) {
            Status childStatus = evaluate(node, c);
            if (!childStatus) return childStatus;
            if (node->slot(c).dirty) allClean = false;
        }
        if (allClean && slot.dirty) {
            slot.dirty = false;
            cleaned(node, attribute);
        }
        return Status::kSuccess;
    }
    if (!status && !failure.node) failure = Failure{node, attribute, status.statusCode()};
    return status;
}

Status SessionState::compute(Node* node, Attribute* attribute) {
    UndoLog& log = undoLog();
    if (journal::on()) {
        try {
            journal::write("compute " + attribute->longName);
        } catch (...) {
            // The journal misses a line; the compute goes on.
        }
    }
    if (log.depth >= kMaxNesting) {
        if (!failure.node) failure = Failure{node, attribute, Status::kFailure, kMaxNesting};
        return Status::kFailure;
    }
    const std::size_t mark = log.entries.size();
    const std::size_t textMark = log.texts.size();
    const unsigned depth = ++log.depth;
    const auto depthMark = static_cast<std::uint8_t>(depth <= 0xff ? depth : 0);
    Evaluation evaluation{this, node, &log, mark, textMark, depthMark};
    Status status;
    {
        Slot& slot = node->slot(attribute);
        slot.busy = true;
        evaluation.enter();
        pt_eval** room = &log.rooms[depth * kRoomsADepth + log.rounds[depth]++ % kRoomsADepth];
        *room = evaluation.token;
        status = Status::fromInt(gLayer->compute(node->impl, node->handle(), attribute->handle(), room));
        evaluation.leave();
        node->slot(attribute).busy = false;
    }
    // An input that could not be pulled fails the compute that asked for it.
    if (status && evaluation.upstreamFailure != Status::kSuccess) status = evaluation.upstreamFailure;
    --log.depth;
    const auto first = log.entries.begin() + static_cast<std::ptrdiff_t>(mark);
    if (status) {
        for (auto e = first; e != log.entries.end(); ++e) e->slot->logged = 0;
    } else {
        // A failed compute changes nothing: restore what its data block wrote.
        std::size_t t = log.texts.size();
        for (auto e = log.entries.end(); e != first;) {
            --e;
            e->slot->number = e->number;
            if (e->text) text::assign(e->slot->text, log.texts[--t].get());
            e->slot->dirty = e->dirty;
            e->slot->logged = 0;
        }
    }
    log.entries.erase(first, log.entries.end());
    if (log.texts.size() != textMark)
        log.texts.erase(log.texts.begin() + static_cast<std::ptrdiff_t>(textMark), log.texts.end());
    return status;
}

void SessionState::setClean(Node* node, Attribute* attribute, Evaluation* evaluation) {
    Slot& slot = node->slot(attribute);
    if (evaluation && !evaluation->remember(slot, attribute->isString())) {
        evaluation->upstreamFailure = Status::kInsufficientMemory;
        return;
    }
    if (slot.dirty) {
        slot.dirty = false;
        cleaned(node, attribute);
    }
    // A compound's value is its children's, so cleaning it cleans them.
    for (Attribute* c : attribute->children) setClean(node, c, evaluation);
}

Result SessionState::failureResult(PlugRef requested) {
    std::string code = Status::toString(failure.code);
    std::string culprit = failure.node ? plugName(failure.node, failure.attribute) : std::string("?");
    std::string why = failure.nesting
                          ? "computes nest deeper than " + std::to_string(failure.nesting) + " at " + culprit
                          : failure.code == Status::kUnknownParameter
                          ? "compute of " + culprit + " did not handle the plug (" + code + ")"
                          : "compute of " + culprit + " failed (" + code + ")";
    return Result::fail(failure.code, "cannot evaluate " + plugName(requested.node, requested.attribute) + ": " + why);
}

}  // namespace host
