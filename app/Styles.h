#pragma once
#include <QString>
#include <QStringList>

namespace cantiva {

// The six window styles, in the order of the style list.
QStringList StyleNames();
// The style sheet of style index (0 "Default" .. 5); empty for any other index.
QString StyleSheet(int index);

}  // namespace cantiva
