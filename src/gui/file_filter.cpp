#include "gui/file_filter.h"

#include <QStringList>

namespace verup::gui {

QString QtFileFilter(const QString& filter) {
  const QStringList parts = filter.split(QLatin1Char('|'));
  QStringList entries;
  for (qsizetype i = 0; i < parts.size(); i += 2) {
    const QString& description = parts[i];
    QString patterns = i + 1 < parts.size() ? parts[i + 1] : QString();
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    if (patterns.trimmed().isEmpty()) patterns = QStringLiteral("*");
    // Qt takes the patterns from the last parenthesised group of an entry.
    entries << QStringLiteral("%1 (%2)").arg(description, patterns.trimmed());
  }
  return entries.join(QStringLiteral(";;"));
}

}  // namespace verup::gui
