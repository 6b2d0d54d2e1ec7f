// The file page of the properties: what i_block holds by the inode's kind,
// the times as ext2 names them with nanoseconds and creation time where the
// record keeps them, the flags by name.
#include "support/Run.h"
#include "support/TempDir.h"

#include "volume/LinuxPartition.h"
#include "files/INode.h"
#include "files/PathWalk.h"
#include "ui/PropertiesDlg.h"
#include "ui/TimeText.h"

#include <QLabel>
#include <algorithm>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <unistd.h>

// QTest runs filePage() once for each row that filePage_data() adds, and each run builds a new
// volume in its own temporary folder, so no row can disturb another.
class TPropertiesTest : public QObject
{
  Q_OBJECT
private slots:
  void filePage_data();
  void filePage();
};

namespace {

// An ext4 volume (256-byte records, extents) or a plain ext2 one (128-byte
// records, block maps) with a file, a fast and a slow link and two devices.
std::string MakeVolume(const TTempDir& temp, bool ext4)
{
  const std::string tree = temp / (ext4 ? "tree4" : "tree2");
  std::filesystem::create_directories(tree);
  std::ofstream(tree + "/data") << std::string(5000, 'x');
  // A target under 60 bytes fits in i_block itself; the second one, 100 letters and a slash, does
  // not and needs a data block. The first holds a control byte so that there is something to
  // escape.
  if (::symlink("dir/\x01odd", (tree + "/short").c_str()) != 0 ||
      ::symlink(std::string(100, 'a').insert(50, "/").c_str(), (tree + "/long").c_str()) != 0)
    throw std::runtime_error("symlink");
  const std::string image = temp / (ext4 ? "v4.img" : "v2.img");
  if (ext4)
    MakeExt2(image, "8192", {"-t", "ext4", "-I", "256"}, tree);
  else
    MakeExt2(image, "8192", {"-t", "ext2", "-I", "128"}, tree);
  // The numbers 1 and 3 both fit in 8 bits, the old device encoding; 259 and 7000 do not and take
  // the new one, kept in the second word of i_block.
  Debugfs(image, "mknod null c 1 3", true);
  Debugfs(image, "mknod nvme b 259 7000", true);
  Debugfs(image, "sif data mtime @1593604800", true);
  // This sets the whole flag word, so the ext4 value must repeat the extents bit 0x80000 beside
  // 0x10; without it i_block would be taken for a block map.
  Debugfs(image, ext4 ? "sif data flags 0x80010" : "sif data flags 0x10", true); // immutable
  if (ext4) {
    // The low two bits of an extra field extend the seconds and the upper 30 hold nanoseconds,
    // hence the shift by 2. The 20 for crtime_extra below is likewise 5 << 2, five nanoseconds.
    Debugfs(image, "sif data mtime_extra " + std::to_string(123456789u << 2), true);
    Debugfs(image, "sif data crtime @1000000000", true);
    Debugfs(image, "sif data crtime_extra 20", true);
  }
  return image;
}

} // namespace

void TPropertiesTest::filePage_data()
{
  QTest::addColumn<bool>("ext4");
  QTest::addColumn<QString>("path");
  QTest::addColumn<QString>("field");
  QTest::addColumn<QString>("value"); // "" = the row is hidden
  // True only for a regular file with a block map, here /data on the ext2 volume; extents, link
  // targets and device numbers leave the four block rows hidden.
  QTest::addColumn<bool>("blockRows");

  // The expected dates come from TimeText() too, so these rows test the seconds and the fraction
  // in brackets, not the wording of the date.
  const QString mtime = TimeText(1593604800);
  QTest::newRow("fast link: its target, escaped, slashes kept") << true << "/short" << "linktarget"
                                                                << "dir/\\x01odd" << false;
  QTest::newRow("slow link: its target too") << true << "/long" << "linktarget"
                                             << QString(100, 'a').insert(50, '/') << false;
  QTest::newRow("ext2 fast link") << false << "/short" << "linktarget" << "dir/\\x01odd" << false;
  QTest::newRow("old device number") << true << "/null" << "device" << "1:3" << false;
  QTest::newRow("new device number") << false << "/nvme" << "device" << "259:7000" << false;
  QTest::newRow("a file has no link target") << true << "/data" << "linktarget" << "" << false;
  QTest::newRow("nor a device") << false << "/data" << "device" << "" << true;
  QTest::newRow("nanoseconds") << true << "/data" << "mtime" << mtime + " (1593604800.123456789)" << false;
  QTest::newRow("creation time") << true << "/data" << "crtime"
                                 << TimeText(1000000000) + " (1000000000.000000005)" << false;
  QTest::newRow("128-byte record: seconds only") << false << "/data" << "mtime" << mtime + " (1593604800)" << true;
  QTest::newRow("128-byte record: no creation time") << false << "/data" << "crtime" << "" << true;
  // 0x80010 is 524288 + 16 = 524304; the name of the lower bit comes first.
  QTest::newRow("flags by name") << true << "/data" << "flags" << "524304 (immutable, extents)" << false;
  QTest::newRow("exact size") << true << "/data" << "size" << "5000" << false;
}

void TPropertiesTest::filePage()
{
  QFETCH(bool, ext4);
  QFETCH(QString, path);
  QFETCH(QString, field);
  QFETCH(QString, value);
  QFETCH(bool, blockRows);
  TTempDir temp;
  TLinuxPartition volume(MakeVolume(temp, ext4));
  volume.Open();
  const TWalkedPath walked = WalkPath(volume, PathComponents(path.toStdString()), 1);
  QCOMPARE(walked.Stop, TWalkedPath::Whole);
  TINode inode(volume, walked.INode);
  TPropertiesDlg dialog;
  dialog.Fill(nullptr, nullptr, "-", path.mid(1), &inode);
  const auto* label = dialog.findChild<QLabel*>(field);
  QVERIFY(label);
  // The dialog is never shown, so isVisible() would be false for any row; isHidden() tells whether
  // the row itself was hidden.
  QCOMPARE(label->isHidden(), value.isEmpty());
  QCOMPARE(dialog.Value(field), value);
  for (const char* row : {"directblocks", "indirectblocks", "indirect2blocks", "indirect3blocks"})
    QCOMPARE(!dialog.findChild<QLabel*>(row)->isHidden(), blockRows);
  // The time rows say which time each is.
  const QList<QLabel*> labels = dialog.findChildren<QLabel*>();
  for (const char* caption : {"access time", "modification time", "inode change time", "deletion time"})
    QVERIFY2(std::any_of(labels.begin(), labels.end(), [&](QLabel* l) { return l->text() == caption; }), caption);
}

QTEST_MAIN(TPropertiesTest)
#include "PropertiesTest.moc"
