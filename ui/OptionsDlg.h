#pragma once
// The modal options dialog over a TOptions, with three pages: "&View",
// "&Debug" and "General". Every control carries its name as objectName, so
// tests and scripts find it.
#include <QDialog>
#include <QString>

#include <functional>

class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QTabWidget;
class TOptions;

class TOptionsDlg : public QDialog
{
  Q_OBJECT

public:
  TOptionsDlg(TOptions& options, QWidget* parent = nullptr);

  // The copies between the options and the controls that ShowDialog makes
  // before and after the modal loop. ControlsToOptions raises ESettingsError
  // for a bad non-standard type and then changes no option at all.
  void OptionsToControls();
  void ControlsToOptions();

  TOptions& Options;

private slots:
  void RWCheckBoxClick(bool checked);
  void NonStandardCheckBoxClick(bool checked);

private:
  QWidget* MakeViewPage();
  QWidget* MakeDebugPage();
  QWidget* MakeGeneralPage();

  QTabWidget* PageControl1;
  QCheckBox* DotFiles;
  QCheckBox* Backups;
  QCheckBox* FoldersInList;
  QCheckBox* HumanSizes;
  QCheckBox* ClassicTimes;
  QCheckBox* ToolbarCheckBox;
  QCheckBox* StatusCheckBox;
  QLineEdit* PrefixEdit;
  QButtonGroup* DebugLevel;
  QCheckBox* DebugWindow;
  QButtonGroup* ScanMode;
  QCheckBox* RWCheckBox;
  QCheckBox* ReplayJournals;
  QCheckBox* ArchiveMode;
  QCheckBox* NonStandardCheckBox;
  QLineEdit* NonStandardEdit;
  QCheckBox* LookInsideCheckBox;
  QCheckBox* FloppyCheckBox;
};

// How the dialog shows its information box (the write-support warning). The
// default is a modal QMessageBox over the dialog; tests install a recorder so
// no modal loop runs. Returns the previous one; an empty function restores the
// default.
using TInformationBox = std::function<void(QWidget* parent, const QString& text)>;
TInformationBox SetOptionsInformationBox(TInformationBox box);
