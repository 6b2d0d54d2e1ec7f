// A program killed with SIGKILL right after an edit command, its volume never
// closed, has lost nothing: the image is clean and holds the command's result.
#include "EditFixture.h"

#include "support/Run.h"

#include <QProcess>
#include <QTest>

// Makes a fresh image for each row, has a child process run one edit command on it in a real
// window, and kills that child while its volume is still open. The data function supplies the
// revision, the command word and the root listing expected afterwards. The image is then judged
// from outside, by e2fsck and debugfs, so a change that existed only in the child's memory would
// show up as missing.
class TEditKillTest : public QObject
{
  Q_OBJECT

private slots:
  void killedAfterCommandLosesNothing_data();
  void killedAfterCommandLosesNothing();
};

void TEditKillTest::killedAfterCommandLosesNothing_data()
{
  QTest::addColumn<int>("revision");
  QTest::addColumn<QString>("command");
  QTest::addColumn<QStringList>("root");
  for (int revision : {0, 1}) {
    const QByteArray rev = " revision " + QByteArray::number(revision);
    QTest::newRow("new folder" + rev) << revision << "newfolder"
                                      << QStringList({"docs", "file1", "file2", "lost+found", "music", "new folder",
                                                      "shared"});
    QTest::newRow("rename" + rev) << revision << "rename"
                                  << QStringList({"docs", "file1", "file2", "lost+found", "shared", "tunes"});
    QTest::newRow("delete" + rev) << revision << "delete"
                                  << QStringList({"docs", "file1", "lost+found", "music", "shared"});
    QTest::newRow("delete tree" + rev) << revision << "deletetree"
                                       << QStringList({"file1", "file2", "lost+found", "music", "shared"});
  }
}

void TEditKillTest::killedAfterCommandLosesNothing()
{
  QFETCH(int, revision);
  QFETCH(QString, command);
  QFETCH(QStringList, root);
  TEditFixture f;
  const std::string image = f.MakeImage(revision);

  QProcess child;
  child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  child.start(EDIT_KILL_CHILD, {QString::fromStdString(f.Temp / "child-settings"), QString::fromStdString(image), command});
  QVERIFY(child.waitForStarted());
  // The child prints only after its command has returned, so waiting for output puts the kill
  // after the command and not in the middle of it.
  QVERIFY2(child.waitForReadyRead(60000), "the command did not finish");
  QCOMPARE(child.readLine().trimmed(), QByteArray("done"));
  child.kill(); // SIGKILL: nothing closes, nothing is written on the way out
  QVERIFY(child.waitForFinished());
  // CrashExit shows that the signal ended the child; a normal exit would mean it had left by one
  // of its error returns.
  QCOMPARE(child.exitStatus(), QProcess::CrashExit);

  std::string report;
  QVERIFY2(E2fsckClean(image, &report), report.c_str());
  QCOMPARE(f.DiskNames("/"), root);
  // 040755 is octal: a directory, 040000, with the permissions rwxr-xr-x.
  if (command == "newfolder")
    QCOMPARE(f.DiskMode("/new folder"), 040755u);
  if (command == "deletetree")
    QCOMPARE(f.DiskLinks("/shared"), 1); // its second name went with docs
}

QTEST_MAIN(TEditKillTest)
#include "EditKillTest.moc"
