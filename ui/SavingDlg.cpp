/*
 * Shows the progress of a copy that runs on the same thread and collects the user's wish to stop
 * it. BeginSaving opens the dialog, BeginFile names each file, and the StepFile methods move its
 * bar; Cancelled tells the copy loop whether to stop. The name and the bar positions are only
 * noted at first, and Pump, at most once per PumpIntervalMs, brings them to the screen and lets
 * events through. Closing the dialog is left to the caller.
 */
#include "ui/SavingDlg.h"

#include "ui/BetterProgressBar.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <algorithm>
#include <cstdint>

TSavingDlg::TSavingDlg(QWidget* owner) : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint)
{
  setObjectName("SavingDlg");
  setWindowTitle("Saving...");
  setFixedSize(313, 160);

  Bevel1 = new QFrame(this);
  Bevel1->setObjectName("Bevel1");
  Bevel1->setFrameShape(QFrame::Box);
  Bevel1->setFrameShadow(QFrame::Sunken);
  Bevel1->setGeometry(8, 8, 297, 121);

  Label1 = new QLabel("Saving file", this);
  Label1->setObjectName("Label1");
  Label1->setGeometry(24, 24, std::max(49, Label1->sizeHint().width()), std::max(13, Label1->sizeHint().height()));

  FileName = new QLabel("FileName", this);
  FileName->setObjectName("FileName");
  FileName->setWordWrap(true);
  FileName->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // The name gives way to a wide label but keeps its right edge: a label 100 wide ends at 123, so
  // the name starts at 131 and gets 158.
  const int nameLeft = std::max(96, Label1->geometry().right() + 8);
  FileName->setGeometry(nameLeft, 24, 289 - nameLeft, 49);

  DirProgressBar = new TBetterProgressBar(this);
  DirProgressBar->setObjectName("DirProgressBar");
  DirProgressBar->setGeometry(16, 80, 281, 16);

  FileProgressBar = new TBetterProgressBar(this);
  FileProgressBar->setObjectName("FileProgressBar");
  FileProgressBar->setGeometry(16, 104, 281, 16);
  DirProgressBar->SetDeferred(true);
  FileProgressBar->SetDeferred(true);

  CancelBtn = new QPushButton("Cancel", this);
  CancelBtn->setObjectName("CancelBtn");
  CancelBtn->setGeometry(231, 132, 75, 25);
  CancelBtn->setAutoDefault(false);
  connect(CancelBtn, &QPushButton::clicked, this, &TSavingDlg::CancelBtnClick);

  FormCreate();
}

void TSavingDlg::FormCreate() { FCancelled = false; }

void TSavingDlg::CancelBtnClick()
{
  // Escape and the window's close button also come through here, so a disabled button holds them
  // off too.
  if (CancelBtn->isEnabled())
    FCancelled = true;
}

void TSavingDlg::reject() { CancelBtnClick(); }

void TSavingDlg::closeEvent(QCloseEvent* event)
{
  // Closing the window asks the copy to stop; the command closes the dialog.
  CancelBtnClick();
  event->ignore();
}

void TSavingDlg::showEvent(QShowEvent* event)
{
  Refresh();
  QDialog::showEvent(event);
  if (QScreen* screen = this->screen())
    move(screen->availableGeometry().center() - rect().center());
}

void TSavingDlg::Refresh()
{
  if (NameStale)
    FileName->setText(PendingName);
  NameStale = false;
  DirProgressBar->Sync();
  FileProgressBar->Sync();
}

void TSavingDlg::AllowCancel(bool allow) { CancelBtn->setEnabled(allow); }

void TSavingDlg::Pump()
{
  if (SincePump.elapsed() < PumpIntervalMs)
    return;
  Refresh();
  QCoreApplication::processEvents();
  // The interval starts after the events are handled, so slow repaints do not eat into the time
  // for copying.
  SincePump.start();
}

bool TSavingDlg::Cancelled()
{
  // Events go through first, so a waiting click on Cancel can count in this very answer.
  Pump();
  return FCancelled;
}

void TSavingDlg::BeginSaving(int fileCount)
{
  DirProgressBar->SetRange(fileCount);
  DirProgressBar->SetLPosition(0);
  DirProgressBar->SetStep(1);
  if (fileCount > 1)
    DirProgressBar->setVisible(true);
  // Modal over the window while it copies: the copy loop lets events through
  // (Pump), and only this dialog may take input then.
  setWindowModality(Qt::ApplicationModal);
  show();
  raise();
  activateWindow();
  // The first round of events comes after one interval: a copy that ends
  // sooner (a folder of small files) costs no repaint of the window.
  SincePump.start();
}

void TSavingDlg::BeginFile(const std::string& name, int blockCount)
{
  PendingName = QString::fromStdString(name);
  NameStale = true;
  FileProgressBar->SetRange(blockCount);
  FileProgressBar->SetLPosition(0);
  FileProgressBar->SetStep(1);
  // The bar steps when a file begins, not when it ends.
  if (DirProgressBar->isVisibleTo(this))
    DirProgressBar->LStepIt();
}

void TSavingDlg::StepFile()
{
  FileProgressBar->LStepIt();
  Pump();
}

void TSavingDlg::StepFileBy(uint64_t count)
{
  // The bar's position is 32-bit: a long hole fills it, never wraps it.
  const int64_t position = int64_t{FileProgressBar->LPosition()} + static_cast<int64_t>(std::min<uint64_t>(count, INT32_MAX));
  // Both terms are at most 2147483647, so the 64-bit sum cannot overflow; 2147483640 plus 100 is
  // cut back to 2147483647.
  FileProgressBar->SetLPosition(static_cast<int>(std::min<int64_t>(position, INT32_MAX)));
  Pump();
}

void TSavingDlg::AddFiles(int count)
{
  // The total may grow during the copy: four more files turn a range of 1 into 5, and the bar is
  // then worth showing.
  DirProgressBar->SetRange(DirProgressBar->Range() + count);
  DirProgressBar->setVisible(true);
}
