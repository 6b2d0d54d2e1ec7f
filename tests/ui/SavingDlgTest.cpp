/*
 * Checks a progress bar that keeps a logical range and position apart from the control's own
 * maximum and value, and the saving dialog that holds two such bars. The dialog tests follow the
 * calls of a saving command: BeginSaving(), BeginFile(), then StepFile() for the blocks, with
 * Cancelled() both letting events through and reporting a cancel. Each test makes its own widgets,
 * so no state passes from one to the next.
 */
#include "ui/BetterProgressBar.h"
#include "ui/SavingDlg.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

class SavingDlgTest : public QObject
{
  Q_OBJECT

private slots:
  // Up to 32768 the control takes a non-empty range as it is; above that its maximum is 32768 and
  // its value is position * 32768 / range, rounded half to even. With range 65536, position 1
  // gives 0.5 and so 0, 3 gives 1.5 and so 2, 5 gives 2.5 and so 2.
  void UpdateBar_data()
  {
    QTest::addColumn<int>("range");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("value");
    QTest::newRow("small range as it is") << 100 << 50 << 100 << 50;
    QTest::newRow("32768 still unscaled") << 32768 << 32768 << 32768 << 32768;
    QTest::newRow("scaled, half to even (down)") << 65536 << 1 << 32768 << 0;
    QTest::newRow("scaled, half to even (up)") << 65536 << 3 << 32768 << 2;
    QTest::newRow("scaled, half to even 2.5") << 65536 << 5 << 32768 << 2;
    QTest::newRow("scaled to the end") << 100000 << 100000 << 32768 << 32768;
    QTest::newRow("stepped past the end stays full") << 2 << 3 << 2 << 2;
    // A QProgressBar from 0 to 0 shows a busy indicator, which a maximum of 1 avoids.
    QTest::newRow("empty range, not stepped") << 0 << 0 << 1 << 0;
    QTest::newRow("empty range, stepped") << 0 << 1 << 1 << 1;
  }

  void UpdateBar()
  {
    QFETCH(int, range);
    QFETCH(int, position);
    TBetterProgressBar bar;
    QCOMPARE(bar.maximum(), 32768);
    QCOMPARE(bar.Range(), 100);
    QCOMPARE(bar.LPosition(), 0);
    bar.SetRange(range);
    bar.SetLPosition(position);
    QCOMPARE(bar.Range(), range);
    // LPosition() keeps what was set even past the end: with range 2 and position 3 it reads back
    // 3, while value() stops at 2.
    QCOMPARE(bar.LPosition(), position);
    QTEST(bar.maximum(), "maximum");
    QTEST(bar.value(), "value");
    QCOMPARE(bar.property("Range").toInt(), range);
  }

  void LStepItAddsTheStep()
  {
    TBetterProgressBar bar;
    bar.SetRange(100000);
    bar.LStepIt(); // the control's default step
    QCOMPARE(bar.LPosition(), 10);
    bar.SetStep(1);
    bar.LStepIt();
    QCOMPARE(bar.LPosition(), 11);
    QCOMPARE(bar.value(), 4); // 11 * 32768 / 100000 = 3.6
  }

  // A copy steps the bar once a block: it must not paint at every step.
  void StepsPaintWithTheNextEvents()
  {
    struct TPaintCounter : QObject
    {
      int Paints = 0;
      bool eventFilter(QObject*, QEvent* event) override
      {
        Paints += event->type() == QEvent::Paint;
        return false;
      }
    } counter;
    TBetterProgressBar bar;
    bar.SetRange(3);
    bar.SetStep(1);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    // Installed only once the window is exposed, so that paints up to then are not counted.
    bar.installEventFilter(&counter);
    // No events run in this loop: the value moves at once, and the repaint waits until QTRY_VERIFY
    // runs the event loop.
    for (int i = 0; i < 3; ++i)
      bar.LStepIt();
    QCOMPARE(counter.Paints, 0);
    QCOMPARE(bar.value(), 3);
    QTRY_VERIFY(counter.Paints > 0);
  }

  void Layout()
  {
    TSavingDlg dlg;
    QCOMPARE(dlg.windowTitle(), QString("Saving..."));
    QCOMPARE(dlg.size(), QSize(313, 160));
    QCOMPARE(dlg.findChild<QLabel*>("Label1")->text(), QString("Saving file"));
    QCOMPARE(dlg.findChild<QLabel*>("FileName")->text(), QString("FileName"));
    QVERIFY(dlg.findChild<QLabel*>("FileName")->wordWrap());
    QCOMPARE(dlg.findChild<TBetterProgressBar*>("DirProgressBar")->geometry(), QRect(16, 80, 281, 16));
    QCOMPARE(dlg.findChild<TBetterProgressBar*>("FileProgressBar")->geometry(), QRect(16, 104, 281, 16));
    auto* cancel = dlg.findChild<QPushButton*>("CancelBtn");
    QCOMPARE(cancel->text(), QString("Cancel"));
    QCOMPARE(cancel->geometry(), QRect(231, 132, 75, 25));
    QVERIFY(!dlg.CancelRequested());
  }

  void ProgressRoutines()
  {
    TSavingDlg dlg;
    dlg.BeginSaving(4);
    QVERIFY(dlg.isVisible());
    QCOMPARE(dlg.windowModality(), Qt::ApplicationModal);
    QCOMPARE(dlg.DirProgressBar->Range(), 4);
    QCOMPARE(dlg.DirProgressBar->LPosition(), 0);

    // A 2500-byte file of 1024-byte blocks: range 2, stepped three times.
    dlg.BeginFile("/tmp/out/notes.txt", 2);
    dlg.Refresh();
    QCOMPARE(dlg.FileName->text(), QString("/tmp/out/notes.txt"));
    // BeginFile() has stepped the directory bar, so that bar counts files begun, not files
    // finished.
    QCOMPARE(dlg.DirProgressBar->LPosition(), 1);
    QCOMPARE(dlg.FileProgressBar->Range(), 2);
    for (int i = 0; i < 3; ++i)
      dlg.StepFile();
    QCOMPARE(dlg.FileProgressBar->LPosition(), 3);
    // The control follows when the dialog is next shown: at each round of events.
    QTest::qWait(TSavingDlg::PumpIntervalMs + 10);
    QVERIFY(!dlg.Cancelled());
    QCOMPARE(dlg.FileProgressBar->value(), 2);

    dlg.AddFiles(5);
    QCOMPARE(dlg.DirProgressBar->Range(), 9);
    QVERIFY(dlg.DirProgressBar->isVisible());
  }

  // Escape and close() would hide a plain QDialog; here all three ways must only record the
  // request and leave the dialog up.
  void CancelFromButtonEscapeAndClose()
  {
    for (int how = 0; how < 3; ++how) {
      TSavingDlg dlg;
      dlg.BeginSaving(1);
      if (how == 0)
        QTest::mouseClick(dlg.CancelBtn, Qt::LeftButton);
      else if (how == 1)
        QTest::keyClick(&dlg, Qt::Key_Escape);
      else
        dlg.close();
      QVERIFY(dlg.CancelRequested());
      QVERIFY(dlg.isVisible()); // the command closes it, not Cancel
    }
  }

  // The copy loop only asks Cancelled(); the click must still get through.
  void CopyLoopTakesTheClick()
  {
    TSavingDlg dlg;
    dlg.BeginSaving(1);
    // The timer fires only when events are processed, and in the loop below only Cancelled() can
    // do that.
    QTimer::singleShot(120, dlg.CancelBtn, [&] { dlg.CancelBtn->click(); });
    QElapsedTimer clock;
    clock.start();
    bool cancelled = false;
    while (!cancelled && clock.elapsed() < 60000) // a bound for a broken pump only
      cancelled = dlg.Cancelled(); // no event loop of our own here
    QVERIFY(cancelled);
  }

  // AllowCancel(false) comes before BeginSaving() and must still hold after it, against a click as
  // well as Escape.
  void ImportCannotBeCancelled()
  {
    TSavingDlg dlg;
    dlg.AllowCancel(false);
    dlg.BeginSaving(1);
    dlg.CancelBtn->click();
    QTest::keyClick(&dlg, Qt::Key_Escape);
    QVERIFY(!dlg.Cancelled());
  }
};

QTEST_MAIN(SavingDlgTest)
#include "SavingDlgTest.moc"
