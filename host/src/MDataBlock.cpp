// The data block and its handles: index lookups into the node's slot vector,
// no name lookups and no allocation unless the journal is on.
#include <maya/MDataBlock.h>
#include <maya/MDataHandle.h>

#include <cmath>
#include <limits>

#include "JournalPrivate.h"
#include "SessionState.h"

using host::Attribute;
using host::Evaluation;

void host::Evaluation::log(Slot& slot, bool text) {
    undo->entries.push_back(UndoEntry{&slot, slot.number, slot.dirty, text});
    if (text) undo->texts.push_back(slot.text);
    // Marked once logged, so that a failed push leaves no mark behind.
    slot.logged = depth;
}

namespace {

void setStatus(MStatus* status, MStatus value) {
    if (status) *status = value;
}

// The node's own attribute, or null when `attribute` is not one of its type.
Attribute* ownAttribute(Evaluation* evaluation, const MObject& attribute) {
    Attribute* a = Attribute::from(attribute);
    if (!a || !evaluation || a->type != evaluation->node->type) return nullptr;
    return a;
}

Attribute* ownAttribute(Evaluation* evaluation, const MPlug& plug) {
    if (!evaluation || plug.hostNode() != evaluation->node) return nullptr;
    Attribute* a = plug.hostAttribute();
    return a && a->type == evaluation->node->type ? a : nullptr;
}

void writeNamed(const char* op, const Attribute* a) {
    host::journal::write(std::string(op) + " " + (a ? a->longName : "(none)"));
}

// The test inline, the text out of line: most calls find the journal off.
inline void recordNamed(const char* op, const Attribute* a) {
    if (host::journal::on()) writeNamed(op, a);
}

// Records the request; true when it is to fail, with the fault in `injected`.
inline bool watched(const char* op, const Attribute* a, MStatus* injected) {
    if (!host::journal::watching()) return false;
    recordNamed(op, a);
    return host::journal::fault(op, injected);
}

// The whole way, for what the fast paths below leave: the journal or faults
// on, a foreign attribute, an input that evaluate must see. Kept out of line
// so that the fast paths need no registers of their own.
HOST_NOINLINE MDataHandle input(Evaluation* evaluation, Attribute* a, MStatus* status) {
    MStatus injected;
    if (watched("inputValue", a, &injected)) {
        setStatus(status, injected);
        return MDataHandle();
    }
    if (!a) {
        setStatus(status, MStatus::kInvalidParameter);
        return MDataHandle();
    }
    host::Slot& slot = evaluation->node->slot(a);
    // An unconnected, clean input is what evaluate would answer at once:
    // its stored value, successfully.
    if (slot.fed || slot.dirty || slot.busy) {
        MStatus pulled = evaluation->state->evaluate(evaluation->node, a);
        if (!pulled && evaluation->upstreamFailure == MStatus::kSuccess) evaluation->upstreamFailure = pulled;
        setStatus(status, pulled);
    } else {
        setStatus(status, MStatus::kSuccess);
    }
    return MDataHandle(&slot, a, evaluation);
}

HOST_NOINLINE MDataHandle output(Evaluation* evaluation, Attribute* a, MStatus* status) {
    MStatus injected;
    if (watched("outputValue", a, &injected)) {
        setStatus(status, injected);
        return MDataHandle();
    }
    if (!a) {
        setStatus(status, MStatus::kInvalidParameter);
        return MDataHandle();
    }
    setStatus(status, MStatus::kSuccess);
    return MDataHandle(&evaluation->node->slot(a), a, evaluation);
}

MStatus clean(Evaluation* evaluation, Attribute* a) {
    MStatus injected;
    if (watched("setClean", a, &injected)) return injected;
    if (!a) return MStatus::kInvalidParameter;
    evaluation->state->setClean(evaluation->node, a, evaluation);
    return MStatus::kSuccess;
}

}  // namespace

namespace {

// What input() answers for an own, unconnected, clean input with nothing watching.
inline MDataHandle fastInput(Evaluation* evaluation, Attribute* a, MStatus* status) {
    if (host::journal::watching() || !a) return input(evaluation, a, status);
    host::Slot& slot = evaluation->node->slot(a);
    if (slot.fed || slot.dirty || slot.busy) return input(evaluation, a, status);
    setStatus(status, MStatus::kSuccess);
    return MDataHandle(&slot, a, evaluation);
}

// What output() answers for an own attribute with nothing watching.
inline MDataHandle fastOutput(Evaluation* evaluation, Attribute* a, MStatus* status) {
    if (host::journal::watching() || !a) return output(evaluation, a, status);
    setStatus(status, MStatus::kSuccess);
    return MDataHandle(&evaluation->node->slot(a), a, evaluation);
}

}  // namespace

MDataHandle MDataBlock::inputValue(const MObject& attribute, MStatus* status) {
    return fastInput(evaluation_, ownAttribute(evaluation_, attribute), status);
}

MDataHandle MDataBlock::inputValue(const MPlug& plug, MStatus* status) {
    return fastInput(evaluation_, ownAttribute(evaluation_, plug), status);
}

MDataHandle MDataBlock::outputValue(const MObject& attribute, MStatus* status) {
    return fastOutput(evaluation_, ownAttribute(evaluation_, attribute), status);
}

MDataHandle MDataBlock::outputValue(const MPlug& plug, MStatus* status) {
    return fastOutput(evaluation_, ownAttribute(evaluation_, plug), status);
}

MStatus MDataBlock::setClean(const MPlug& plug) { return clean(evaluation_, ownAttribute(evaluation_, plug)); }

MStatus MDataBlock::setClean(const MObject& attribute) {
    return clean(evaluation_, ownAttribute(evaluation_, attribute));
}

// ---- MDataHandle ----

namespace {

MString& emptyString() {
    // Handed out by reference from null handles; callers may not keep changes.
    static thread_local MString empty;
    empty = MString();
    return empty;
}

template <typename Integer>
Integer toInteger(double value) {
    if (std::isnan(value)) return 0;
    if (value <= static_cast<double>(std::numeric_limits<Integer>::min())) return std::numeric_limits<Integer>::min();
    if (value >= static_cast<double>(std::numeric_limits<Integer>::max())) return std::numeric_limits<Integer>::max();
    return static_cast<Integer>(value);
}

}  // namespace

MString& MDataHandle::asString() const {
    recordNamed("asString", attribute_);
    return slot_ ? slot_->text : emptyString();
}

double MDataHandle::asDouble() const {
    recordNamed("asDouble", attribute_);
    return slot_ ? slot_->number : 0.0;
}

float MDataHandle::asFloat() const {
    recordNamed("asFloat", attribute_);
    return slot_ ? static_cast<float>(slot_->number) : 0.0f;
}

bool MDataHandle::asBool() const {
    recordNamed("asBool", attribute_);
    return slot_ ? slot_->number != 0 : false;
}

int MDataHandle::asInt() const {
    recordNamed("asInt", attribute_);
    return slot_ ? toInteger<int>(slot_->number) : 0;
}

short MDataHandle::asShort() const {
    recordNamed("asShort", attribute_);
    return slot_ ? toInteger<short>(slot_->number) : static_cast<short>(0);
}

void MDataHandle::store(double value) {
    if (!slot_ || !attribute_ || !attribute_->isNumeric()) return;
    if (evaluation_) evaluation_->remember(*slot_, false);
    slot_->number = attribute_->convert(value);
}

static void recordSet(const host::Attribute* a, const std::string& value) {
    if (host::journal::on()) host::journal::write("set " + (a ? a->longName : std::string("(none)")) + " " + value);
}

// Out of line, so that a set with the journal off keeps no string frame.
static HOST_NOINLINE void recordSetNumber(const host::Attribute* a, double value) {
    recordSet(a, host::journal::number(value));
}

static HOST_NOINLINE void recordSetInteger(const host::Attribute* a, int value) {
    recordSet(a, std::to_string(value));
}

void MDataHandle::set(double value) {
    if (host::journal::on()) recordSetNumber(attribute_, value);
    store(value);
}

void MDataHandle::set(float value) {
    if (host::journal::on()) recordSetNumber(attribute_, static_cast<double>(value));
    store(static_cast<double>(value));
}

void MDataHandle::set(int value) {
    if (host::journal::on()) recordSetInteger(attribute_, value);
    store(static_cast<double>(value));
}

void MDataHandle::set(bool value) {
    if (host::journal::on()) recordSet(attribute_, value ? "true" : "false");
    store(value ? 1.0 : 0.0);
}

void MDataHandle::set(const MString& value) {
    if (host::journal::on()) recordSet(attribute_, value.asChar());
    if (!slot_ || !attribute_ || !attribute_->isString()) return;
    if (evaluation_) evaluation_->remember(*slot_, true);
    slot_->text = value;
}

void MDataHandle::setClean() {
    recordNamed("setClean", attribute_);
    if (slot_ && attribute_ && evaluation_) evaluation_->state->setClean(evaluation_->node, attribute_, evaluation_);
}
