// A plug's value in and out: setAttr's checks, clamping and conversion, getAttr, the numeric paths.
#include <host/Session.h>

#include "JournalPrivate.h"
#include "SessionState.h"

namespace host {

// ---- setAttr ----

namespace {

// Checks the kind and shape of a value against the attribute, child by child for a compound, and
// stops at the first mismatch. `why` is written only on refusal and names the attribute that
// refused, which may be a nested child. Limits are not checked here; setValue clamps to them later
// and warns.
bool acceptable(const Attribute* a, const Value& v, std::string* why) {
    switch (a->fn) {
    case Attribute::Fn::numeric:
        if (v.kind == Value::Kind::boolean || v.kind == Value::Kind::integer || v.kind == Value::Kind::number)
            return true;
        *why = a->longName + " takes a number";
        return false;
    case Attribute::Fn::typed:
        if (v.kind == Value::Kind::string) return true;
        *why = a->longName + " takes a string";
        return false;
    case Attribute::Fn::compound:
        // The child count has to match exactly, because Assign below indexes `v.children` by the
        // attribute's children without checking again.
        if (v.kind != Value::Kind::compound || v.children.size() != a->children.size()) {
            *why = a->longName + " takes " + std::to_string(a->children.size()) + " values, one per child";
            return false;
        }
        for (std::size_t i = 0; i < a->children.size(); ++i)
            if (!acceptable(a->children[i], v.children[i], why)) return false;
        return true;
    }
    return false;
}

// Searches depth first, the attribute itself before its children, and returns the first that is
// not writable, or null. One read-only child is therefore enough to refuse a set on the whole
// compound.
const Attribute* unwritableIn(const Attribute* a) {
    if (!a->writable) return a;
    for (const Attribute* c : a->children)
        if (const Attribute* u = unwritableIn(c)) return u;
    return nullptr;
}

}  // namespace

Result SessionState::setValue(PlugRef plug, const Value& value) {
    Node* n = plug.node;
    Attribute* a = plug.attribute;
    // Named only in messages: building the name costs an allocation.
    auto name = [&] { return plugName(n, a); };
    // Each refusal comes before the first slot is written, so a refused set leaves the node's
    // values as they were.
    if (const Attribute* u = unwritableIn(a))
        return Result::fail(Status::kInvalidParameter,
                            "cannot set " + name() + ": " + (u == a ? name() : plugName(n, u)) + " is not writable");
    if (PlugRef in = sourceOf(n, a))
        return Result::fail(Status::kInvalidParameter, "cannot set " + name() + ": it is connected from " +
                                                            plugName(in.node, in.attribute));
    // The check above covers a connection into the plug or a parent; this one covers a connection
    // into a child, whose value belongs to its source.
    if (PlugRef below = incomingBelow(n, a))
        return Result::fail(Status::kInvalidParameter,
                            "cannot set " + name() + ": " + plugName(below.node, below.attribute) + " is connected");
    std::string why;
    if (!acceptable(a, value, &why)) return Result::fail(Status::kInvalidParameter, "cannot set " + name() + ": " + why);

    // Writes the value depth first into the slots of the attribute and its children. It relies on
    // `acceptable` having matched the shape.
    struct Assign {
        SessionState& s;
        Node* n;
        void operator()(Attribute* a, const Value& v) {
            Slot& slot = n->slot(a);
            // A slot made clean must be reported to `cleaned`, which takes the spread marks off
            // destinations leading to it. With a mark left on, a later propagate would stop there
            // and this slot would never go out of date again.
            if (slot.dirty) {
                slot.dirty = false;
                s.cleaned(n, a);
            }
            if (a->isCompound()) {
                for (std::size_t i = 0; i < a->children.size(); ++i) (*this)(a->children[i], v.children[i]);
            } else if (a->isString()) {
                // The new text is made before the old one is released, so the slot never points at
                // a text it has given up.
                pt_text made = text::make(v.text);
                text::release(slot.text);
                slot.text = made;
            } else {
                // The attribute's own limits come first and the type's range second. With a
                // minimum of 0, a value of -3 is stored as 0 and a warning is sent; the set still
                // succeeds.
                double x = v.number;
                if (a->hasMin && x < a->minValue) {
                    s.say(MessageKind::warning, "setAttr " + s.plugName(n, a) + ": " + formatNumber(x) +
                                                    " is below the minimum " + formatNumber(a->minValue) +
                                                    "; clamped to " + formatNumber(a->minValue));
                    x = a->minValue;
                } else if (a->hasMax && x > a->maxValue) {
                    s.say(MessageKind::warning, "setAttr " + s.plugName(n, a) + ": " + formatNumber(x) +
                                                    " is above the maximum " + formatNumber(a->maxValue) +
                                                    "; clamped to " + formatNumber(a->maxValue));
                    x = a->maxValue;
                }
                double lo = 0, hi = 0;
                if (a->outsideTypeRange(x, &lo, &hi)) {
                    // `lo` and `hi` were filled by the range check. For a range of 0 to 255, 300
                    // is not below 0, so it becomes 255.
                    const double to = x < lo ? lo : hi;
                    s.say(MessageKind::warning, "setAttr " + s.plugName(n, a) + ": " + formatNumber(x) +
                                                    " is outside the range of a " + a->typeName() + " (" +
                                                    formatNumber(lo) + " to " + formatNumber(hi) +
                                                    "); clamped to " + formatNumber(to));
                    x = to;
                }
                slot.number = a->convert(x);
            }
        }
    };
    Assign{*this, n}(a, value);
    // One walk for the whole attribute, after all its children are written. As the origin, the
    // written family is not itself put out of date, only what it affects or feeds.
    propagate(n, a, true);
    return Result{};
}

// ---- getAttr ----

namespace {

// Builds the value from the slots as they stand and computes nothing, so getValue has to pull the
// plug and its children first.
Value valueOf(Node* n, const Attribute* a) {
    const Slot& slot = n->slot(a);
    switch (a->fn) {
    case Attribute::Fn::compound: {
        std::vector<Value> children;
        children.reserve(a->children.size());
        for (const Attribute* c : a->children) children.push_back(valueOf(n, c));
        return Value::compound(std::move(children));
    }
    case Attribute::Fn::typed: return Value::string(text::toString(slot.text));
    case Attribute::Fn::numeric: break;
    }
    // All numeric types share the slot's double; the attribute's type alone picks the kind handed
    // out.
    if (a->numericType == PT_NUMERIC_BOOLEAN) return Value::boolean(slot.number != 0);
    if (a->isIntegral()) return Value::integer(static_cast<int>(slot.number));
    return Value::real(slot.number);
}

}  // namespace

// Brings the plug up to date, then copies its value out. A null `value` asks for the evaluation
// alone, as Session::evaluate does.
Result SessionState::getValue(PlugRef plug, Value* value) {
    failure = Failure{};
    struct Pull {
        SessionState& s;
        Node* n;
        // Pulls the attribute before its children and gives up at the first failure, in which case
        // the caller's `value` is left untouched.
        Status operator()(Attribute* a) {
            Status status = s.pull(n, a);
            if (!status) return status;
            for (Attribute* c : a->children) {
                status = (*this)(c);
                if (!status) return status;
            }
            return Status::kSuccess;
        }
    };
    Status status = Pull{*this, plug.node}(plug.attribute);
    if (!status) return failureResult(plug);
    if (value) *value = valueOf(plug.node, plug.attribute);
    return Result::ok();
}

// ---- the cheap numeric paths ----

Result Session::setDouble(PlugRef plug, double value) {
    // setValue uses the plug's node and attribute unchecked, so a null plug has to be stopped
    // here.
    if (!plug) return Result::fail(Status::kInvalidParameter, "setDouble on a null plug");
    Node* n = plug.node;
    Attribute* a = plug.attribute;
    Slot& slot = n->slot(a);
    // A writable, unconnected number within its limits and its type's
    // range, stored as setValue would store it; anything else (refusals, clamping and their messages)
    // goes the whole way.
    if (a->isNumeric() && a->writable && !slot.fed && value >= a->plainLo && value <= a->plainHi) {
        // The same duty as in setValue's Assign: a slot that becomes clean is reported before the
        // change spreads.
        if (slot.dirty) {
            slot.dirty = false;
            state_->cleaned(n, a);
        }
        slot.number = a->convert(value);
        state_->propagate(n, a, true);
        return Result{};
    }
    // A NaN fails both limit comparisons and so comes this way too, as do strings and compounds,
    // which setValue refuses with its message.
    return state_->setValue(plug, Value::real(value));
}

Result Session::getDouble(PlugRef plug, double* value) {
    if (!plug) return Result::fail(Status::kInvalidParameter, "getDouble on a null plug");
    // Refused before the pull, so asking a string or a compound for a number computes nothing.
    if (!plug.attribute->isNumeric())
        return Result::fail(Status::kInvalidParameter,
                            state_->plugName(plug.node, plug.attribute) + " does not hold a number");
    SessionState& s = *state_;
    s.failure = Failure{};
    Status status = s.pull(plug.node, plug.attribute);
    if (!status) return s.failureResult(plug);
    if (value) *value = plug.node->slot(plug.attribute).number;
    return Result{};
}

}  // namespace host
