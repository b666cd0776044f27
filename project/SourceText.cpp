/*
 * Parses decimal text into an int within inclusive bounds, or throws a TSourceError naming the
 * field.
 */
#include "project/SourceText.h"

namespace cantiva {

int SourceNumber(const QString& s, int lo, int hi, const QString& what) {
  bool ok = false;
  const int v = s.toInt(&ok, 10);
  // With lo 1 and hi 12, "12" passes while "13" or "x" throws.
  if (!ok || v < lo || v > hi)
    throw TSourceError{QStringLiteral("%1 \"%2\" is not a number from %3 to %4")
                           .arg(what, s).arg(lo).arg(hi)};
  return v;
}

}  // namespace cantiva
