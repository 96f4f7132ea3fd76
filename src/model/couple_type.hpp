// A couple type: a husband of wage class i with a wife of wage class j,
// both counted from 1 as in the economics.
#pragma once

namespace coupletax {

struct CoupleType {
    int i;  // husband class
    int j;  // wife class

    friend bool operator==(const CoupleType&, const CoupleType&) = default;
};

}  // namespace coupletax
