// The pieces of the window that stand alone: the list model's columns, the
// type texts, the system line and the superblock state text.
#include "ui/AboutBox.h"
#include "ui/Dialogs.h"
#include "ui/FileListModel.h"
#include "ui/NodeFormat.h"
#include "ui/OsVersion.h"
#include "ui/PropertiesDlg.h"
#include "ui/SizeText.h"
#include "ui/TimeText.h"

#include <QItemSelectionModel>
#include <QLocale>
#include <memory>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

// Checks the parts of the window that need no volume: plain text functions are called directly,
// the list model is fed hand-made records, and the dialogs are built without a main window. The
// text functions run from tables, with inputs and expected strings side by side. The model tests
// hand over raw pointers, then read cells back through the item model interface as a view would.
// Time, size and replace-question tests lean on process-wide state (default locale, TZ, the
// running event loop), so they set it up themselves.
class TWidgetsTest : public QObject
{
  Q_OBJECT

private slots:
  // Qt Test calls the slot ending in _data to fill a table, then runs the slot without that ending
  // once per row. The two names must stay in step, or the test runs without its data.
  void typeTextAndImage_data();
  void typeTextAndImage();
  void modelSortsByNameAndFormatsColumns();
  void sortOrder_data();
  void sortOrder();
  void filterKeepsTheSortAndSortKeepsTheSelection();
  void timeTextFollowsTheZoneAcrossDaylightSaving_data();
  void timeTextFollowsTheZoneAcrossDaylightSaving();
  void sizeText();
  void operatingSystemLine_data();
  void operatingSystemLine();
  void stateText_data();
  void stateText();
  void fileDialogFilter();
  void dialogsOfferNeitherMinimiseNorMaximise();
  void replaceQuestionAnswers();
};

void TWidgetsTest::typeTextAndImage_data()
{
  // A value streamed into a row must have exactly the type of its column, hence the int() around
  // the image constants below.
  QTest::addColumn<int>("mode");
  QTest::addColumn<QString>("text");
  QTest::addColumn<int>("image");
  QTest::newRow("fifo") << 0x11A4 << "fifo" << int(niFifo);
  QTest::newRow("char") << 0x21A4 << "character device" << int(niCharDevice);
  QTest::newRow("block") << 0x61A4 << "block device" << int(niBlockDevice);
  QTest::newRow("file") << 0x81A4 << "file" << int(niFile);
  QTest::newRow("link") << 0xA1FF << "sym link" << int(niSymLink);
  QTest::newRow("socket") << 0xC1ED << "socket" << int(niSocket);
  // The top four bits of the mode hold the type. 0x0 and 0xE name none, so both rows expect the
  // text "unknown" together with the plain file image.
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

// Feeds three records in the order b, C, a and finds them by row after the model has sorted them,
// with no call to sort(). Name order ignores case: a comparison by character code would put C
// first.
void TWidgetsTest::modelSortsByNameAndFormatsColumns()
{
  std::vector<std::unique_ptr<TNodeData>> records;
  for (const char* name : {"b", "C", "a"}) {
    records.push_back(std::make_unique<TNodeData>());
    records.back()->Name = name;
    records.back()->Mode = 0x81A4;
  }
  // The second record gets the unusual values. It is C, which sorts last, so the checks below look
  // at row 2. The size is beyond a signed 32-bit number and the uid beyond a signed 16-bit one.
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
  // 3000000000 / 1024^3 is 2.79, shown with one decimal; the tooltip keeps the exact count.
  QCOMPARE(model.data(model.index(2, fcSize), Qt::DisplayRole).toString(), QString("2.8 GiB"));
  QCOMPARE(model.data(model.index(2, fcSize), Qt::ToolTipRole).toString(), QString("3,000,000,000 bytes"));
  // Switches the size column from the scaled text to bare digits. The same record is read again
  // without a new SetRecords.
  model.SetForm({false});
  QCOMPARE(model.data(model.index(2, fcSize), Qt::DisplayRole).toString(), QString("3000000000"));
  QCOMPARE(model.data(model.index(2, fcUid), Qt::DisplayRole).toString(), QString("65534"));
  // 0x81A4 is a regular file (0x8000) with permissions 0644 octal, which gives the leading dash
  // and rw-r--r--.
  QCOMPARE(model.data(model.index(2, fcAttributes), Qt::DisplayRole).toString(), QString("-rw-r--r--"));
  QStringList headers;
  for (int column = 0; column < model.columnCount(); ++column)
    headers << model.headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
  QCOMPARE(headers, (QStringList{"Name", "Size", "Type", "Modified", "UID", "GID", "Attributes"}));
  // The role's value may carry a vertical flag as well, so the mask leaves just the horizontal
  // part to compare.
  const auto alignment = [&](int column) {
    return Qt::Alignment(model.data(model.index(0, column), Qt::TextAlignmentRole).toInt()) & Qt::AlignHorizontal_Mask;
  };
  QCOMPARE(alignment(fcSize), Qt::AlignRight);
  QCOMPARE(alignment(fcAttributes), Qt::AlignRight);
  QCOMPARE(alignment(fcName), Qt::AlignLeft);
  QVERIFY(!model.data(model.index(0, fcName), Qt::DecorationRole).isNull());
}

// The release is cut into major, minor and build number. Text after a number is dropped ("133+"
// gives 133), and a part that is absent counts as 0, so "4" becomes 4.0 with build 0.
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

// The state is a set of bits: bit 0 says clean, bit 1 adds the errors. State 2 has bit 1 alone, so
// it reads as not clean and with errors.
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

// Turns label|pattern pairs into Qt's form, where the pattern stands in brackets and ;; parts the
// entries. *.* becomes *, because in a Qt filter *.* would ask for a dot in the name.
void TWidgetsTest::fileDialogFilter()
{
  QCOMPARE(TQtDialogs::QtFilter("qudev files|*.qdv|All files|*.*"), QString("qudev files (*.qdv);;All files (*)"));
  // The import's label shows its pattern already: said once, as the dialog reads it.
  QCOMPARE(TQtDialogs::QtFilter("all files (*.*)|*.*"), QString("all files (*)"));
}

void TWidgetsTest::dialogsOfferNeitherMinimiseNorMaximise()
{
  TAboutBox about;
  TPropertiesDlg properties;
  // The casts give both pointers one type, which the braced list needs to be deduced.
  for (const QDialog* dialog : {static_cast<QDialog*>(&about), static_cast<QDialog*>(&properties)}) {
    const Qt::WindowFlags flags = dialog->windowFlags();
    // CustomizeWindowHint switches off the default title bar buttons, so the close button has to
    // be asked for by its own flag.
    QVERIFY2(flags.testFlag(Qt::CustomizeWindowHint) && flags.testFlag(Qt::WindowCloseButtonHint),
             qPrintable(dialog->objectName()));
    QVERIFY2(!flags.testFlag(Qt::WindowMinimizeButtonHint) && !flags.testFlag(Qt::WindowMaximizeButtonHint),
             qPrintable(dialog->objectName()));
  }
  QVERIFY(properties.windowFlags().testFlag(Qt::WindowContextHelpButtonHint));
}

// The real box: each button gives its answer, Enter skips (a key pressed by
// mistake replaces nothing) and Escape cancels.
void TWidgetsTest::replaceQuestionAnswers()
{
  const struct
  {
    QString Button; // or empty for the key
    // Read just for the cases whose button text is empty; the others leave it at zero.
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
    // AskReplace blocks in the box's own event loop, so the answer has to be queued before the
    // call. The zero timer fires inside that loop, when the box is the active modal widget.
    // Capturing the case by reference is fine because the call returns within the same pass of the
    // loop.
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      QVERIFY(box);
      QCOMPARE(box->text(), QString("'x' already exists."));
      if (c.Button.isEmpty()) {
        QTest::keyClick(box, c.Key);
        return;
      }
      // Cancel is a standard button whose text comes from Qt and may differ by platform or
      // language, so it is found by its role. The other buttons are matched by text, with the & of
      // the shortcut included.
      if (c.Button == "Cancel")
        return box->button(QMessageBox::Cancel)->click();
      for (QAbstractButton* button : box->buttons())
        if (button->text() == c.Button)
          return button->click();
      // Closes the box before failing: QFAIL leaves just this lambda, and AskReplace would
      // otherwise wait for an answer for good.
      box->reject();
      QFAIL(qPrintable("no button " + c.Button));
    });
    QCOMPARE(dialogs.AskReplace("'x' already exists."), c.Answer);
  }
}

namespace {

// Two folders and four files of several kinds, sizes and times.
struct TSortRecords
{
  TSortRecords()
  {
    struct {
      const char* Name;
      uint16_t Mode;
      uint64_t Size;
      int32_t MTime;
    } const rows[] = {{"zeta", 0x41ED, 4096, 50},     {"Alpha", 0x41ED, 1024, 900}, {"b.txt", 0x81A4, 10, 300},
                      {"a.log", 0x8180, 2000, 100},   {"c", 0xA1FF, 5, 200},        {"d", 0x11A4, 0, 200}};
    for (const auto& row : rows) {
      Records.push_back(std::make_unique<TNodeData>());
      TNodeData& r = *Records.back();
      r.Name = row.Name;
      r.Mode = row.Mode;
      r.Size = row.Size;
      r.MTime = row.MTime;
      r.Uid = uint32_t(row.Size % 7);
    }
  }
  // The pointers stay owned by Records, so this object must outlive a model that was given them.
  // The tests declare it before the model for that reason.
  std::vector<TNodeData*> Pointers() const
  {
    std::vector<TNodeData*> p;
    for (const auto& r : Records)
      p.push_back(r.get());
    return p;
  }
  std::vector<std::unique_ptr<TNodeData>> Records;
};

QStringList Names(const TFileListModel& model)
{
  QStringList names;
  for (int row = 0; row < model.rowCount(); ++row)
    names << model.data(model.index(row, fcName), Qt::DisplayRole).toString();
  return names;
}

// Sets TZ for the whole process and puts the earlier state back when it goes out of scope. The
// zone text is used in the constructor alone, so a temporary may be passed.
class TScopedZone
{
public:
  explicit TScopedZone(const char* zone) : Previous(qgetenv("TZ")), Had(qEnvironmentVariableIsSet("TZ"))
  {
    qputenv("TZ", zone);
  }
  ~TScopedZone()
  {
    if (Had)
      qputenv("TZ", Previous);
    else
      qunsetenv("TZ");
  }

private:
  QByteArray Previous;
  // qgetenv returns an empty array for a variable that is unset as well as for an empty one. This
  // flag tells them apart, so that an unset TZ is unset again.
  bool Had;
};

} // namespace

void TWidgetsTest::sortOrder_data()
{
  QTest::addColumn<int>("column");
  QTest::addColumn<bool>("descending");
  QTest::addColumn<QStringList>("names");
  // Folders first in either order; equal keys in name order.
  QTest::newRow("name") << int(fcName) << false << QStringList{"Alpha", "zeta", "a.log", "b.txt", "c", "d"};
  QTest::newRow("name, again") << int(fcName) << true << QStringList{"zeta", "Alpha", "d", "c", "b.txt", "a.log"};
  QTest::newRow("size") << int(fcSize) << false << QStringList{"Alpha", "zeta", "d", "c", "b.txt", "a.log"};
  QTest::newRow("size, again") << int(fcSize) << true << QStringList{"zeta", "Alpha", "a.log", "b.txt", "c", "d"};
  // Ordered by the type text: "fifo", "file" twice, then "sym link". The two files tie and fall
  // back to their names.
  QTest::newRow("type") << int(fcType) << false << QStringList{"Alpha", "zeta", "d", "a.log", "b.txt", "c"};
  QTest::newRow("modified") << int(fcModified) << false << QStringList{"zeta", "Alpha", "a.log", "c", "d", "b.txt"};
  // Descending turns the tie around too: d comes before c, although both have the time 200.
  QTest::newRow("modified, again") << int(fcModified) << true
                                   << QStringList{"Alpha", "zeta", "b.txt", "d", "c", "a.log"};
  // Compared as text, where "-" comes before "l" and "l" before "p". By mode number the fifo d
  // (0x11A4) would lead the files.
  QTest::newRow("attributes") << int(fcAttributes) << false
                              << QStringList{"Alpha", "zeta", "a.log", "b.txt", "c", "d"};
}

void TWidgetsTest::sortOrder()
{
  QFETCH(int, column);
  QFETCH(bool, descending);
  QFETCH(QStringList, names);
  const TSortRecords records;
  TFileListModel model;
  model.SetRecords(records.Pointers());
  model.sort(column, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
  QCOMPARE(Names(model), names);
  // A new folder's records come in the same sort.
  model.SetRecords(records.Pointers());
  QCOMPARE(Names(model), names);
}

// Filters a list already sorted by size, then sorts again with a row selected. The filter matches
// part of a name and applies to folders too.
void TWidgetsTest::filterKeepsTheSortAndSortKeepsTheSelection()
{
  const TSortRecords records;
  TFileListModel model;
  model.SetRecords(records.Pointers());
  model.sort(fcSize, Qt::DescendingOrder);
  model.SetFilter("A"); // any case
  QCOMPARE(Names(model), (QStringList{"zeta", "Alpha", "a.log"}));
  // The count covers the records given to the model, whatever the filter hides.
  QCOMPARE(model.RecordCount(), size_t(6));
  model.SetFilter(".tX");
  QCOMPARE(Names(model), QStringList{"b.txt"});
  model.SetFilter("");
  QCOMPARE(Names(model).size(), 6);

  QItemSelectionModel selection(&model);
  // The row is looked up by name, so the selection does not depend on where the sort put it.
  selection.select(model.index(int(Names(model).indexOf("b.txt")), 0), QItemSelectionModel::Select);
  model.sort(fcName, Qt::AscendingOrder);
  const QModelIndexList selected = selection.selectedIndexes();
  // A model reset would have cleared the selection, so one index left means that sort() rearranged
  // the rows without a reset.
  QCOMPARE(selected.size(), 1);
  QCOMPARE(model.Record(selected.front().row())->Name, std::string("b.txt"));
}

void TWidgetsTest::timeTextFollowsTheZoneAcrossDaylightSaving_data()
{
  QTest::addColumn<QString>("zone");
  QTest::addColumn<int>("time");
  QTest::addColumn<QString>("classic");
  QTest::addColumn<QString>("german");
  QTest::addColumn<QString>("british");
  // POSIX zone rules need no zone database. The sign counts hours west, so CET-1 is UTC+1; M3.5.0
  // is the last Sunday of March, and the change comes at 02:00 local time unless a /hour follows.
  const QString berlin = "CET-1CEST,M3.5.0,M10.5.0/3", newYork = "EST5EDT,M3.2.0,M11.1.0";
  // A minute before and at the change, and midsummer noon UTC.
  QTest::newRow("Berlin, winter") << berlin << 1585443540 << "29/03/20 01:59" << "29.03.20 01:59" << "29/03/2020 01:59";
  // 1585443600 is 01:00 UTC. Winter time would make it 02:00, but the clock jumps at that moment,
  // so summer time shows 03:00, one minute after 01:59.
  QTest::newRow("Berlin, summer") << berlin << 1585443600 << "29/03/20 03:00" << "29.03.20 03:00" << "29/03/2020 03:00";
  QTest::newRow("Berlin, July") << berlin << 1593604800 << "01/07/20 14:00" << "01.07.20 14:00" << "01/07/2020 14:00";
  QTest::newRow("New York, winter") << newYork << 1583650740 << "08/03/20 01:59" << "08.03.20 01:59"
                                    << "08/03/2020 01:59";
  QTest::newRow("New York, summer") << newYork << 1583650800 << "08/03/20 03:00" << "08.03.20 03:00"
                                    << "08/03/2020 03:00";
  QTest::newRow("New York, July") << newYork << 1593604800 << "01/07/20 08:00" << "01.07.20 08:00"
                                  << "01/07/2020 08:00";
}

void TWidgetsTest::timeTextFollowsTheZoneAcrossDaylightSaving()
{
  QFETCH(QString, zone);
  QFETCH(int, time);
  QFETCH(QString, classic);
  QFETCH(QString, german);
  QFETCH(QString, british);
  // A failing QCOMPARE returns from the function at once; the destructor still restores TZ then.
  const TScopedZone scoped(zone.toLatin1().constData());
  const QLocale before;
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
  QCOMPARE(TimeText(time, TTimeForm::Classic), classic);
  QCOMPARE(TimeText(time, TTimeForm::Locale), british);
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  QCOMPARE(TimeText(time, TTimeForm::Locale), german);
  // The classic form keeps its day, month and two-digit year in any of these locales, but takes
  // the date separator from the default one: 29/03/20 becomes 29.03.20.
  QCOMPARE(TimeText(time, TTimeForm::Classic), QString(classic).replace('/', '.'));
  QLocale::setDefault(before);
}

void TWidgetsTest::sizeText()
{
  const QLocale before;
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
  // The cases sit on the edges: the singular at 1, the last plain count at 1023, the first scaled
  // one at 1024. 2^62 is 4 times 2^60, hence 4.0 EiB. The grouping comma comes from the British
  // locale set above.
  const std::pair<uint64_t, const char*> cases[] = {{0, "0 bytes"},          {1, "1 byte"},
                                                    {1023, "1,023 bytes"},    {1024, "1.0 KiB"},
                                                    {1536, "1.5 KiB"},       {3000000000, "2.8 GiB"},
                                                    {uint64_t(1) << 62, "4.0 EiB"}};
  for (const auto& [bytes, text] : cases)
    QCOMPARE(SizeText(bytes), QString(text));
  QLocale::setDefault(before);
}

// In a widgets build this main creates a QApplication, which the dialogs need. The moc file
// included after it holds the meta-object code of a class declared in a .cpp.
QTEST_MAIN(TWidgetsTest)
#include "WidgetsTest.moc"
