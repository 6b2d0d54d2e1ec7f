/*
 * Joins a volume's decoded file name with its known facts into one label.
 */
#include "ui/VolumeNode.h"

#include <QFile>
#include <QLocale>
#include <QStringList>

QString VolumeNodeText(const TVolumeFacts& facts)
{
  QStringList parts;
  if (!facts.Kind.empty())
    parts << QString::fromStdString(facts.Kind);
  // A negative size is left out; zero is still shown.
  if (facts.Bytes >= 0)
    parts << QLocale().formattedDataSize(facts.Bytes, 1, QLocale::DataSizeIecFormat);
  parts << (facts.Writable ? QStringLiteral("writable") : QStringLiteral("read-only"));
  return QFile::decodeName(facts.Name.c_str()) + " (" + parts.join(", ") + ")";
}
