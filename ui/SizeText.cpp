#include "ui/SizeText.h"

#include <QLocale>

QString SizeText(uint64_t bytes)
{
  // A single byte is "1 byte"; Qt says "bytes" to every count.
  if (bytes == 1)
    return QStringLiteral("1 byte");
  return QLocale().formattedDataSize(qint64(std::min<uint64_t>(bytes, INT64_MAX)), 1, QLocale::DataSizeIecFormat);
}
