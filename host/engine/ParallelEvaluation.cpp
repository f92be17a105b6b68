// Session::evaluate: a set of plugs on several threads, as a parallel
// evaluation manager schedules them.
//
// A module's compute changes its node without a lock, so a node must never be
// computed on two threads at once. Plugs are therefore grouped: two plugs go
// into one group when their evaluation can reach a common node, the node
// itself or any node upstream through connections (an over-estimate, as
// compute may request any input). Groups are independent; each runs on one
// thread, its plugs one after another, and the threads share nothing but
// the session's read-only structure, the message sink (locked) and the journal
// (locked). Evaluation's scratch state, the undo list of a compute and the
// first failure, is per thread.
#include <host/Session.h>

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "SessionState.h"

namespace host {

namespace {

class Groups {
public:
    std::size_t add(Node* node) {
        auto [it, inserted] = index_.emplace(node, parent_.size());
        if (inserted) parent_.push_back(parent_.size());
        return it->second;
    }
    std::size_t root(std::size_t i) {
        while (parent_[i] != i) i = parent_[i] = parent_[parent_[i]];
        return i;
    }
    void join(std::size_t a, std::size_t b) { parent_[root(a)] = root(b); }

private:
    std::unordered_map<Node*, std::size_t> index_;
    std::vector<std::size_t> parent_;
};

// Joins `node` with every node upstream of it.
void joinUpstream(Groups& groups, Node* node) {
    const std::size_t own = groups.add(node);
    std::vector<Node*> pending{node};
    std::unordered_set<Node*> seen{node};
    while (!pending.empty()) {
        Node* n = pending.back();
        pending.pop_back();
        for (const PlugRef& source : n->sources) {
            if (!source || !seen.insert(source.node).second) continue;
            groups.join(own, groups.add(source.node));
            pending.push_back(source.node);
        }
    }
}

}  // namespace

std::vector<Result> Session::evaluate(const std::vector<PlugRef>& plugs, unsigned threads) {
    SessionState& s = *state_;
    std::vector<Result> results(plugs.size());

    Groups groups;
    for (std::size_t i = 0; i < plugs.size(); ++i) {
        if (!plugs[i]) {
            results[i] = Result::fail(Status::kInvalidParameter, "evaluate: a null plug");
            continue;
        }
        joinUpstream(groups, plugs[i].node);
    }
    // The plugs of each group, in the order given.
    std::unordered_map<std::size_t, std::size_t> groupOfRoot;
    std::vector<std::vector<std::size_t>> work;
    for (std::size_t i = 0; i < plugs.size(); ++i) {
        if (!plugs[i]) continue;
        const std::size_t root = groups.root(groups.add(plugs[i].node));
        auto [it, inserted] = groupOfRoot.emplace(root, work.size());
        if (inserted) work.emplace_back();
        work[it->second].push_back(i);
    }

    std::atomic<std::size_t> next{0};
    auto worker = [&] {
        for (std::size_t g; (g = next.fetch_add(1, std::memory_order_relaxed)) < work.size();)
            for (std::size_t i : work[g]) results[i] = s.getValue(plugs[i], nullptr);
    };

    const std::size_t wanted = std::min<std::size_t>(threads == 0 ? 1 : threads, work.size());
    std::vector<std::thread> pool;
    for (std::size_t t = 1; t < wanted; ++t) {
        try {
            pool.emplace_back(worker);
        } catch (const std::system_error&) {
            break;  // fewer threads than asked; the caller's thread still works
        }
    }
    worker();
    for (std::thread& t : pool) t.join();
    return results;
}

}  // namespace host
