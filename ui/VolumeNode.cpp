#include "ui/VolumeNode.h"

#include <QFile>
#include <QLocale>
#include <QStringList>

QString VolumeNodeText(const TVolumeFacts& facts)
{
  QStringList parts;
  if (!facts.Kind.empty())
    parts << QString::fromStdString(facts.Kind);
  if (facts.Bytes >= 0)
    parts << QLocale().formattedDataSize(facts.Bytes, 1, QLocale::DataSizeIecFormat);
  parts << (facts.Writable ? QStringLiteral("writable") : QStringLiteral("read-only"));
  // An image of a format says so first: "vm.qcow2 (qcow2, 20 GiB virtual, 1.3 GiB on disk; ext4, ...)".
  const QString image = facts.Image.empty() ? QString() : QString::fromStdString(facts.Image) + "; ";
  return QFile::decodeName(facts.Name.c_str()) + " (" + image + parts.join(", ") + ")";
}
