// The window on every volume of the ext4 fixture table: the tree and the list
// show what the host tree holds, and "Export Directory" gives it back.
#include "UiFixture.h"
#include "support/Ext4Fixture.h"
#include "ui/TransferCommands.h"

#include <QAction>
#include <QLabel>
#include <QMap>
#include <QTreeWidget>
#include <QtTest>
#include <filesystem>
#include <map>

namespace fs = std::filesystem;

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The folders and the other entries of a host folder, sorted; device nodes
// only the volume has are added by the caller.
void HostEntries(const fs::path& dir, QStringList& folders, QStringList& others)
{
  for (const auto& item : fs::directory_iterator(dir))
    (!item.is_symlink() && item.is_directory() ? folders : others) << Q(item.path().filename().string());
  folders.sort();
  others.sort();
}

} // namespace

class Ext4WindowTest : public QObject
{
  Q_OBJECT

private slots:
  void showsAndExportsTheTree_data()
  {
    QTest::addColumn<QString>("variant");
    for (const TExt4Variant& v : Ext4Variants())
      QTest::newRow(v.Name.c_str()) << Q(v.Name);
  }

  void showsAndExportsTheTree()
  {
    QFETCH(QString, variant);
    const TExt4Fixture& fixture = Ext4Fixture(Ext4Variant(variant.toStdString()));
    TUiFixture f;
    TMainForm& form = f.Start({Q(fixture.Image)});
    InstallTransferCommands(form);
    QTreeWidgetItem* root = TopNode(form);
    root->setExpanded(true);

    // Every folder of the tree, reached through the tree view as a user would.
    std::vector<std::pair<QTreeWidgetItem*, fs::path>> pending = {{root, fixture.Tree}};
    int folders = 0;
    while (!pending.empty()) {
      auto [node, host] = pending.back();
      pending.pop_back();
      node->setExpanded(true);
      form.TreeView1->setCurrentItem(node);
      QStringList hostFolders, hostOthers;
      HostEntries(host, hostFolders, hostOthers);
      if (node == root)
        hostFolders << "lost+found";
      if (host.filename() == "special")
        hostOthers << "blockdev" << "chardev";
      QStringList shownFolders = ChildTexts(node), shownOthers = ListedFiles(form);
      hostFolders.sort();
      shownFolders.sort();
      hostOthers.sort();
      shownOthers.sort();
      QCOMPARE(shownFolders, hostFolders);
      QCOMPARE(shownOthers, hostOthers);
      ++folders;
      for (int i = 0; i < node->childCount(); ++i)
        if (node->child(i)->text(0) != "lost+found")
          pending.push_back({node->child(i), host / node->child(i)->text(0).toStdString()});
    }
    QVERIFY(folders > 8);

    // Each folder of the root exported (the root's files include the 5 GiB one).
    const std::string out = f.Temp / "out";
    fs::create_directory(out);
    std::map<std::string, std::string> expected;
    for (int i = 0; i < root->childCount(); ++i) {
      const QString name = root->child(i)->text(0);
      if (name == "lost+found")
        continue;
      form.TreeView1->setFocus();
      form.TreeView1->setCurrentItem(root->child(i));
      f.Dialogs.Files = {Q(out)};
      form.Action("MenuItem2")->trigger();
      for (auto& [path, bytes] : HostFiles(fixture.Tree / name.toStdString()))
        expected[name.toStdString() + "/" + path] = bytes;
      expected[name.toStdString() + "/"];
    }
    QCOMPARE(f.Dialogs.Errors, QStringList{});
    QVERIFY(HostFiles(out) == expected);
  }

  // The properties of a folder say how its data is kept and whether its
  // checksums hold; a larger record's birth time is there.
  void propertiesShowTheExt4Fields_data()
  {
    QTest::addColumn<QString>("variant");
    QTest::addColumn<QString>("data");      // the start of the "datamap" field
    QTest::addColumn<QString>("checksums"); // the "checksums" field
    QTest::newRow("ext4_4k") << "ext4_4k" << "2 extents, depth 0" << "inode holds, 99 directory blocks hold";
    QTest::newRow("inline_data") << "inline_data" << "inline, " << "inode holds";
    QTest::newRow("no_metadata_csum") << "no_metadata_csum" << "2 extents, depth 0" << "<no field>";
    QTest::newRow("ext3") << "ext3" << "<no field>" << "<no field>";
  }

  void propertiesShowTheExt4Fields()
  {
    QFETCH(QString, variant);
    QFETCH(QString, data);
    QFETCH(QString, checksums);
    const TExt4Fixture& fixture = Ext4Fixture(Ext4Variant(variant.toStdString()));
    TUiFixture f;
    TMainForm& form = f.Start({Q(fixture.Image)});
    TopNode(form)->setExpanded(true);
    QMap<QString, QString> shown;
    f.Dialogs.OnExec = [&](QDialog& dialog) {
      for (QLabel* label : dialog.findChildren<QLabel*>())
        if (!label->objectName().isEmpty())
          shown[label->objectName()] = label->text();
      return int(QDialog::Accepted);
    };
    // deep holds one entry: kept in the inode where inline_data allows.
    const QString folder = variant == "inline_data" ? "deep" : "many";
    form.TreeView1->setFocus();
    form.TreeView1->setCurrentItem(ChildNamed(TopNode(form), folder));
    form.Action("Properties1")->trigger();
    QCOMPARE(shown.value("INodeFileName"), folder);
    QVERIFY2(shown.value("datamap", "<no field>").startsWith(data), qPrintable(shown.value("datamap")));
    QCOMPARE(shown.value("checksums", "<no field>"), checksums);
    QCOMPARE(shown.contains("crtime"), true); // 256-byte records everywhere here
  }
};

QTEST_MAIN(Ext4WindowTest)
#include "Ext4WindowTest.moc"
