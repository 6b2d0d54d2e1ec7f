// The pieces of the window that stand alone: the list model's columns, the
// type texts, the system line and the superblock state text.
#include "ui/Dialogs.h"
#include "ui/FileListModel.h"
#include "ui/NodeFormat.h"
#include "ui/OsVersion.h"
#include "ui/PropertiesDlg.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

class TWidgetsTest : public QObject
{
  Q_OBJECT

private slots:
  void typeTextAndImage_data();
  void typeTextAndImage();
  void modelSortsByNameAndFormatsColumns();
  void operatingSystemLine_data();
  void operatingSystemLine();
  void stateText_data();
  void stateText();
  void fileDialogFilter();
  void replaceQuestionAnswers();
};

void TWidgetsTest::typeTextAndImage_data()
{
  QTest::addColumn<int>("mode");
  QTest::addColumn<QString>("text");
  QTest::addColumn<int>("image");
  QTest::newRow("fifo") << 0x11A4 << "fifo" << int(niFifo);
  QTest::newRow("char") << 0x21A4 << "character device" << int(niCharDevice);
  QTest::newRow("block") << 0x61A4 << "block device" << int(niBlockDevice);
  QTest::newRow("file") << 0x81A4 << "file" << int(niFile);
  QTest::newRow("link") << 0xA1FF << "sym link" << int(niSymLink);
  QTest::newRow("socket") << 0xC1ED << "socket" << int(niSocket);
  QTest::newRow("no type") << 0x01A4 << "unknown" << int(niFile);
  QTest::newRow("bad type") << 0xE1A4 << "unknown" << int(niFile);
}

void TWidgetsTest::typeTextAndImage()
{
  QFETCH(int, mode);
  QFETCH(QString, text);
  QFETCH(int, image);
  QCOMPARE(QString::fromStdString(TypeText(uint16_t(mode))), text);
  QCOMPARE(int(ImageIndex(uint16_t(mode))), image);
}

void TWidgetsTest::modelSortsByNameAndFormatsColumns()
{
  std::vector<std::unique_ptr<TNodeData>> records;
  for (const char* name : {"b", "C", "a"}) {
    records.push_back(std::make_unique<TNodeData>());
    records.back()->Name = name;
    records.back()->Mode = 0x81A4;
  }
  records[1]->Size = 3000000000;
  records[1]->Uid = 65534;
  TFileListModel model;
  model.SetRecords({records[0].get(), records[1].get(), records[2].get()});
  QCOMPARE(model.rowCount(), 3);
  QCOMPARE(model.columnCount(), 7);
  QStringList names;
  for (int row = 0; row < 3; ++row)
    names << model.data(model.index(row, fcName), Qt::DisplayRole).toString();
  QCOMPARE(names, (QStringList{"a", "b", "C"}));
  QCOMPARE(model.Record(2), records[1].get());
  QCOMPARE(model.data(model.index(2, fcSize), Qt::DisplayRole).toString(), QString("3000000000"));
  QCOMPARE(model.data(model.index(2, fcUid), Qt::DisplayRole).toString(), QString("65534"));
  QCOMPARE(model.data(model.index(2, fcAttributes), Qt::DisplayRole).toString(), QString("-rw-r--r--"));
  QStringList headers;
  for (int column = 0; column < model.columnCount(); ++column)
    headers << model.headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
  QCOMPARE(headers, (QStringList{"Name", "Size", "Type", "Modified", "UID", "GID", "Attributes"}));
  const auto alignment = [&](int column) {
    return Qt::Alignment(model.data(model.index(0, column), Qt::TextAlignmentRole).toInt()) & Qt::AlignHorizontal_Mask;
  };
  QCOMPARE(alignment(fcSize), Qt::AlignRight);
  QCOMPARE(alignment(fcAttributes), Qt::AlignRight);
  QCOMPARE(alignment(fcName), Qt::AlignLeft);
  QVERIFY(!model.data(model.index(0, fcName), Qt::DecorationRole).isNull());
}

void TWidgetsTest::operatingSystemLine_data()
{
  QTest::addColumn<QString>("sysname");
  QTest::addColumn<QString>("release");
  QTest::addColumn<QString>("line");
  QTest::newRow("debian") << "Linux" << "6.1.0-18-amd64" << "Linux 6.1 build number 0";
  QTest::newRow("patch level") << "Linux" << "5.15.133+" << "Linux 5.15 build number 133";
  QTest::newRow("short") << "Linux" << "4" << "Linux 4.0 build number 0";
  QTest::newRow("nothing known") << "" << "" << "Unknown OS 0.0 build number 0";
}

void TWidgetsTest::operatingSystemLine()
{
  QFETCH(QString, sysname);
  QFETCH(QString, release);
  QFETCH(QString, line);
  QCOMPARE(QString::fromStdString(OperatingSystemLine(sysname.toStdString(), release.toStdString())), line);
}

void TWidgetsTest::stateText_data()
{
  QTest::addColumn<int>("state");
  QTest::addColumn<QString>("text");
  QTest::newRow("0") << 0 << "Not clean";
  QTest::newRow("1") << 1 << "Clean";
  QTest::newRow("2") << 2 << "Not clean & contains errors";
  QTest::newRow("3") << 3 << "Clean & contains errors";
}

void TWidgetsTest::stateText()
{
  QFETCH(int, state);
  QFETCH(QString, text);
  QCOMPARE(TPropertiesDlg::StateText(uint16_t(state)), text);
}

void TWidgetsTest::fileDialogFilter()
{
  QCOMPARE(TQtDialogs::QtFilter("qudev files|*.qdv|All files|*.*"), QString("qudev files (*.qdv);;All files (*)"));
}

// The real box: each button gives its answer, Enter skips (a key pressed by
// mistake replaces nothing) and Escape cancels.
void TWidgetsTest::replaceQuestionAnswers()
{
  const struct
  {
    QString Button; // or empty for the key
    Qt::Key Key;
    TReplaceAnswer Answer;
  } cases[] = {
    {"&Replace", {}, TReplaceAnswer::Replace},     {"&Skip", {}, TReplaceAnswer::Skip},
    {"Replace &All", {}, TReplaceAnswer::ReplaceAll}, {"S&kip All", {}, TReplaceAnswer::SkipAll},
    {"Cancel", {}, TReplaceAnswer::Cancel},       {{}, Qt::Key_Return, TReplaceAnswer::Skip},
    {{}, Qt::Key_Escape, TReplaceAnswer::Cancel},
  };
  QWidget parent;
  TQtDialogs dialogs(&parent);
  for (const auto& c : cases) {
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      QVERIFY(box);
      QCOMPARE(box->text(), QString("'x' already exists."));
      if (c.Button.isEmpty()) {
        QTest::keyClick(box, c.Key);
        return;
      }
      if (c.Button == "Cancel")
        return box->button(QMessageBox::Cancel)->click();
      for (QAbstractButton* button : box->buttons())
        if (button->text() == c.Button)
          return button->click();
      box->reject();
      QFAIL(qPrintable("no button " + c.Button));
    });
    QCOMPARE(dialogs.AskReplace("'x' already exists."), c.Answer);
  }
}

QTEST_MAIN(TWidgetsTest)
#include "WidgetsTest.moc"
