/*
 * Turns a style index into a Qt style sheet by filling a template resource's @name@ placeholders
 * from that style's colour resource.
 */
#include "app/Styles.h"

#include <QFile>
#include <QRegularExpression>

namespace cantiva {

namespace {

QString ReadResource(const QString& path) {
  QFile f(path);
  // A resource that cannot be opened reads as empty: a missing template gives an empty sheet, and
  // missing colours leave the placeholders in.
  if (!f.open(QIODevice::ReadOnly)) return QString();
  return QString::fromUtf8(f.readAll());
}

}  // namespace

QStringList StyleNames() {
  return {QStringLiteral("Default"),    QStringLiteral("LightGray"), QStringLiteral("CopperDark"),
          QStringLiteral("NightDark"),  QStringLiteral("Turquoise"), QStringLiteral("Coral")};
}

// Each style is the shared template with its own palette filled in.
QString StyleSheet(int index) {
  const QStringList names = StyleNames();
  if (index < 0 || index >= names.size()) return QString();
  QString sheet = ReadResource(QStringLiteral(":/styles/Template.qss"));
  const QString colors = ReadResource(QStringLiteral(":/styles/%1.colors").arg(names[index]));
  // Only lines of the form name: #RRGGBB count, and other lines are skipped; a line "Back:
  // #102030" turns every "@Back@" into "#102030".
  static const QRegularExpression line(QStringLiteral("^\\s*(\\w+)\\s*:\\s*(#[0-9A-Fa-f]{6})\\s*$"),
                                       QRegularExpression::MultilineOption);
  for (auto it = line.globalMatch(colors); it.hasNext();) {
    const auto m = it.next();
    sheet.replace(QLatin1Char('@') + m.captured(1) + QLatin1Char('@'), m.captured(2));
  }
  return sheet;
}

}  // namespace cantiva
