#pragma once
// The progress dialog of the export and import commands: the current file's
// name, a bar over the files of the command and one over the blocks of the
// current file, and Cancel.
#include "transfer/SavingProgress.h"

#include <QDialog>
#include <QElapsedTimer>

class QFrame;
class QLabel;
class QPushButton;
class TBetterProgressBar;

class TSavingDlg : public QDialog, public ISavingProgress
{
  Q_OBJECT

public:
  explicit TSavingDlg(QWidget* owner = nullptr);

  QFrame* Bevel1;
  QLabel* Label1;
  QLabel* FileName;
  TBetterProgressBar* DirProgressBar;
  TBetterProgressBar* FileProgressBar;
  QPushButton* CancelBtn;

  bool Cancelled() override;
  bool CancelRequested() const { return FCancelled; }
  // The import cannot be stopped: its Cancel button is disabled.
  void AllowCancel(bool allow);

  void BeginSaving(int fileCount) override;
  void BeginFile(const std::string& name, int blockCount) override;
  void StepFile() override;
  void StepFileBy(uint64_t count) override;
  void AddFiles(int count) override;

  // Brings the name and the bars' controls up to date (they follow the copy
  // only when shown: before each round of events).
  void Refresh();

  // How often the copy loop lets the dialog repaint and take a Cancel click.
  static constexpr int PumpIntervalMs = 50;

public slots:
  void CancelBtnClick();
  void reject() override; // Escape: the cancel button, not a close

protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

private:
  void FormCreate();
  void Pump();
  bool FCancelled = false;
  QString PendingName;
  bool NameStale = false;
  QElapsedTimer SincePump;
};
