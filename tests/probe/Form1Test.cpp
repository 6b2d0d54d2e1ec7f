/*
 * Drives the form through simulated clicks and checks its layout, the message each click produces
 * and the number of VWIN32 handles open at that moment. Most checks replace the disk list with a
 * scripted one and the message boxes with a recorder. The last test uses the machine's disks and
 * real modal boxes instead. In both cases the handle count has to be back at 0 once a click is
 * done.
 */
#include "probe/Form1.h"
#include "probe/Vwin32.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

namespace {

struct TBox
{
  QString Kind;
  QString Text;
  int OpenHandles; // while the box is up
};

// Stands in for the modal boxes without blocking. It reads the handle count during the call,
// because by the time the click returns the form has closed its handle.
class TScriptedMessages : public IProbeMessages
{
public:
  void Error(const QString& text) override { Boxes.push_back({"error", text, TVwin32Handle::OpenHandles()}); }
  void Information(const QString& text) override
  {
    Boxes.push_back({"information", text, TVwin32Handle::OpenHandles()});
  }
  std::vector<TBox> Boxes;
};

using TDisks = std::optional<std::vector<TBiosDisk>>;

const TBiosDisk Disk{1000, 255, 63};
const TBiosDisk SixteenHeads{1000, 16, 63};

QPushButton* Button(QWidget& form, const char* name) { return form.findChild<QPushButton*>(name); }

} // namespace

// QTest stores column values in a QVariant, which needs the type declared, and the macro must
// stand at global scope.
Q_DECLARE_METATYPE(TDisks)

class Form1Test : public QObject
{
  Q_OBJECT

private slots:
  void WindowAndButtons()
  {
    TForm1 form;
    QCOMPARE(form.windowTitle(), QString("Form1"));
    QCOMPARE(form.size(), QSize(435, 300));
    const struct
    {
      const char* Name;
      const char* Caption;
      QRect Geometry;
      bool Enabled;
    } buttons[] = {
        {"Button1", "Button1", {304, 56, 75, 25}, false},
        {"Button2", "Button2", {304, 88, 75, 25}, false},
        {"Button3", "Read Geometry", {16, 24, 113, 25}, true},
    };
    for (const auto& b : buttons) {
      QPushButton* button = Button(form, b.Name);
      QVERIFY2(button, b.Name);
      QCOMPARE(button->text(), QString(b.Caption));
      QCOMPARE(button->geometry(), b.Geometry);
      QCOMPARE(button->isEnabled(), b.Enabled);
    }
  }

  void ReadGeometryShowsTheAnswer_data()
  {
    QTest::addColumn<TDisks>("disks");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("openWhileShown");
    // Without a disk source the device does not open, so no handle is counted; 6 is the Windows
    // code for an invalid handle.
    QTest::newRow("no VWIN32") << TDisks{} << "error" << "Error = 6" << 0;
    QTest::newRow("no disks") << TDisks{std::vector<TBiosDisk>{}} << "error" << "Error AH = 0007" << 1;
    QTest::newRow("two disks") << TDisks{{Disk, Disk}} << "error" << "Error AH = 0007" << 1;
    // Two disks fail and three succeed, so the form asks for the third. 0F03 joins its last head,
    // 15, with the disk count, 3; 255 heads and four disks give FE04.
    QTest::newRow("three disks, 16 heads") << TDisks{{Disk, Disk, SixteenHeads}} << "information" << "0F03" << 1;
    QTest::newRow("four disks, 255 heads") << TDisks{{Disk, Disk, Disk, Disk}} << "information" << "FE04" << 1;
  }

  void ReadGeometryShowsTheAnswer()
  {
    QFETCH(TDisks, disks);
    QFETCH(QString, kind);
    QFETCH(QString, text);
    QFETCH(int, openWhileShown);
    TScopedDiskSource source([disks] { return disks; });
    // Declared before the form, which holds a pointer to it, so that it is destroyed after the
    // form.
    TScriptedMessages messages;
    TForm1 form(&messages);
    form.show();

    // Several clicks show up a leaked handle: the count seen by a later box would rise to 2 and
    // then 3.
    for (int click = 0; click < 3; ++click)
      QTest::mouseClick(Button(form, "Button3"), Qt::LeftButton);
    QTest::mouseClick(Button(form, "Button1"), Qt::LeftButton);
    QTest::mouseClick(Button(form, "Button2"), Qt::LeftButton);

    QCOMPARE(messages.Boxes.size(), size_t(3)); // the disabled buttons do nothing
    for (const auto& box : messages.Boxes) {
      QCOMPARE(box.Kind, kind);
      QCOMPARE(box.Text, text);
      QCOMPARE(box.OpenHandles, openWhileShown);
    }
    QCOMPARE(TVwin32Handle::OpenHandles(), 0);
  }

  // The machine's own disks, through the real boxes: whatever the answer, one
  // box with one OK button per click, and VWIN32 open only while it is up.
  void RepeatedClicksOnThisMachine()
  {
    TForm1 form;
    form.show();
    for (int click = 0; click < 4; ++click) {
      int buttons = 0;
      // -1 is a count no box can report, so a click that brings up no box fails the comparison
      // below.
      int openWhileShown = -1;
      // Queued before the click because mouseClick does not return while the box is up; the timer
      // fires inside the box's own event loop, and accept() ends that loop.
      QTimer::singleShot(0, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
          buttons = box->buttons().size();
          openWhileShown = TVwin32Handle::OpenHandles();
          box->accept();
        }
      });
      QTest::mouseClick(Button(form, "Button3"), Qt::LeftButton);
      QCOMPARE(buttons, 1);
      QCOMPARE(openWhileShown, 1);
      QCOMPARE(TVwin32Handle::OpenHandles(), 0);
    }
  }
};

QTEST_MAIN(Form1Test)
#include "Form1Test.moc"
