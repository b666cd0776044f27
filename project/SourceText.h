#pragma once
#include <QString>

namespace cantiva {

// A fault in a readable source (a beat or a demo), with its own words.
struct TSourceError {
  QString Text;
};

// A whole number from lo to hi; anything else throws a TSourceError naming
// what the field is.
int SourceNumber(const QString& s, int lo, int hi, const QString& what);

}  // namespace cantiva
