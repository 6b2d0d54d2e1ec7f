// Images holding LUKS containers in the window: the passphrase asked in a
// masked box naming the container (three tries, Cancel leaves it locked), the
// filesystem inside opened read-only, the passphrase nowhere afterwards.
#include "UiFixture.h"

#include "support/LuksFixture.h"
#include "support/TempDir.h"
#include "support/Run.h"
#include "ui/TreeNode.h"

#include <QPlainTextEdit>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>

class TContainersTest : public QObject
{
  Q_OBJECT

private slots:
  void aLuksImageOpensWithItsPassphrase();
};

void TContainersTest::aLuksImageOpensWithItsPassphrase()
{
  TUiFixture f;
  TTempDir keys; // apart from the window's folders, which are searched below
  const QString secret = "Tr0ub4dor&3";
  WriteHostFile(keys / "key", secret.toStdString());
  WriteHostFile(keys / "tree/hello", "inside\n");
  const std::string plain = keys / "plain.img";
  MakeExt2(plain, "4096", {"-t", "ext4"}, keys / "tree");
  const std::string image = f.Temp / "luks.img";
  MakeLuks(image, 20, keys / "key", plain);
  f.StoreOptions([](TOptions& o) { o.DebugLevel = 3; });
  TMainForm& form = f.Start();
  const QString name = QString::fromStdString(image);

  // Cancel: nothing opens, and the box said why.
  f.Dialogs.Passphrases = {QString()};
  form.OpenImage(name);
  QCOMPARE(form.TreeView1->topLevelItemCount(), 0);
  QCOMPARE(f.Dialogs.PassphraseQuestions, QStringList{name + " #1"});
  QCOMPARE(f.Dialogs.Errors.size(), 1);
  QVERIFY(f.Dialogs.Errors[0].contains("is a locked LUKS2 container"));

  // Three wrong tries, then no more.
  f.Dialogs.Errors.clear();
  f.Dialogs.PassphraseQuestions.clear();
  f.Dialogs.Passphrases = {"a", "b", "c", secret};
  form.OpenImage(name);
  QCOMPARE(form.TreeView1->topLevelItemCount(), 0);
  QCOMPARE(f.Dialogs.PassphraseQuestions, (QStringList{name + " #1", name + " #2", name + " #3"}));
  QVERIFY(f.Dialogs.Errors.join("\n").contains("No key slot of " + name + " opens with this passphrase"));

  // A wrong one and then the right one: the filesystem inside is a volume.
  f.Dialogs.Errors.clear();
  f.Dialogs.Passphrases = {"wrong", secret};
  form.OpenImage(name);
  QCOMPARE(f.Dialogs.Errors, QStringList{});
  QCOMPARE(form.TreeView1->topLevelItemCount(), 1);
  form.TreeView1->setCurrentItem(TopNode(form));
  QVERIFY(ListedFiles(form).contains("hello"));
  QVERIFY(!form.DebugMemo->toPlainText().isEmpty());
  QVERIFY(!form.DebugMemo->toPlainText().contains(secret));

  // Nothing the window keeps holds the passphrase.
  f.Stop();
  for (const auto& file : std::filesystem::recursive_directory_iterator(f.Temp.Path()))
    if (file.is_regular_file() && file.path() != image)
      QVERIFY2(ReadHostFile(file.path()).find(secret.toStdString()) == std::string::npos, file.path().c_str());
}

QTEST_MAIN(TContainersTest)
#include "ContainersTest.moc"
