// Colours as people see them: CIE L*a*b* of an sRGB colour (D65 white), where the plain
// distance between two colours (ΔE 1976) says how different they look.
#pragma once

#include "image/palette.h"

namespace image {

/// A colour in CIE L*a*b*.
struct Lab {
  double l = 0;
  double a = 0;
  double b = 0;
};

/// The L*a*b* of an 8-bit sRGB colour, under the D65 white point.
Lab to_lab(Colour colour);

/// The squared distance between two colours in L*a*b* (ΔE squared).
inline double distance_squared(const Lab& x, const Lab& y) {
  const double dl = x.l - y.l, da = x.a - y.a, db = x.b - y.b;
  return dl * dl + da * da + db * db;
}

}  // namespace image
