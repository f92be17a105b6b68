/*
 * Names the unit types that MFnNumericAttribute::create passes to the engine as plain numbers.
 */
#pragma once

// Data types of numeric attributes.
class MFnNumericData {
public:
    enum Type {
        kInvalid = 0,
        kBoolean = 1,
        kByte = 2,
        kChar = 3,
        kShort = 4,
        k2Short = 5,
        k3Short = 6,
        kLong = 7,
        // An alias: kInt and kLong are both 7, so one switch can't have a case for each.
        kInt = kLong,
        k2Long = 8,
        k3Long = 9,
        kFloat = 10,
        k2Float = 11,
        k3Float = 12,
        kDouble = 13,
    };
};
