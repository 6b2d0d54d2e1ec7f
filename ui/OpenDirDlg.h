#pragma once
// The host directory chooser: the desktop's own, reached through the window's
// dialogs seam. It remembers where the user left it, so one instance shared
// by the export commands opens there again.
#include <QString>
#include <functional>
#include <string>

class IDialogs;

class TOpenDirDlg
{
public:
  // remembered, when given, names where the folder is kept from one run to
  // the next (asked each time: the options may come later than the chooser).
  explicit TOpenDirDlg(IDialogs& dialogs, QString start = {}, std::function<std::string*()> remembered = {});

  static inline const QString Caption = QStringLiteral("Select directory");

  // True when the user chose a directory. A chooser that cannot be shown
  // (its folder gone, a failure of the desktop's dialog) is shown once more
  // from the home folder.
  bool Execute();
  QString Directory() const { return FDirectory; }
  // Where the chooser opens next: where it was left, else the remembered
  // folder, else the home folder.
  QString StartFolder() const;
  // A folder chosen elsewhere (a file's Save As) becomes the one to open next.
  void Remember(const QString& folder);

private:
  IDialogs& Dialogs;
  QString FDirectory;
  std::function<std::string*()> Remembered;
};

inline bool ExecuteDirDlg(TOpenDirDlg& dlg) { return dlg.Execute(); }
inline QString GetDirectory(const TOpenDirDlg& dlg) { return dlg.Directory(); }
