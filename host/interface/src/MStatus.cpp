#include <maya/MStatus.h>
#include <maya/MString.h>

#include <string>

#include "Engine.h"

const char* MStatus::toString(MStatusCode code) { return pt_status_name(static_cast<pt_status>(code)); }

void MStatus::perror(const char* text) const {
    const char* shown = text ? text : "";
    if (pt_journal_on()) pt_journal_write((std::string("perror ") + toString(code_) + ":" + shown).c_str());
    pt_say(PT_ERROR, shown, static_cast<pt_status>(code_));
}

void MStatus::perror(const MString& text) const { perror(text.asChar()); }
