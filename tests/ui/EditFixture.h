#pragma once
// What the edit-command tests share: a writable (or read-only) mke2fs-made
// volume of either revision opened in the window, the in-place editor, and
// what debugfs and e2fsck say of the image once the window has closed.
#include "UiFixture.h"

#include <QString>
#include <QStringList>
#include <map>
#include <string>
#include <vector>

class QAbstractItemView;
class QLineEdit;
class QModelIndex;

class TEditFixture : public TUiFixture
{
public:
  // An image of the given revision holding:
  //   docs/ a.txt b.txt c.txt shared2 deep/(x deeper/) other/(inner/)
  //   music/ file1 file2 (3 blocks) shared (the same inode as docs/shared2)
  // opened writable or read-only, with its top node selected.
  // Further mke2fs options may add features.
  TMainForm& Open(int revision, bool writable = true, const std::vector<std::string>& options = {});
  // Only the image (in Image).
  std::string MakeImage(int revision, const std::vector<std::string>& options = {});
  // The window on the image made already.
  TMainForm& Launch(bool writable = true);

  QTreeWidgetItem* Node(const QString& path); // "docs/deep"; "" for the top node
  void Expand(const QString& path);
  void Select(const QString& path); // a tree node, made current
  // Gives the list the focus and selects exactly these names.
  void SelectFiles(const QStringList& names);

  // The open edit box of a view, if any.
  QLineEdit* Editor(QAbstractItemView* view);
  // Types the text into the open edit box and confirms (Return) or cancels (Escape).
  void FinishEdit(QAbstractItemView* view, const QString& text, bool confirm = true);

  // Closes the window and checks the image with e2fsck -fn; false (with the
  // report as a test failure) when it is not clean.
  bool CloseClean();
  // After CloseClean: the names in a directory of the image (no "." or "..")
  // and an entry's mode and link count, as debugfs reads them.
  QStringList DiskNames(const std::string& path);
  unsigned DiskMode(const std::string& path);
  int DiskLinks(const std::string& path);
  std::string DiskBytes(const std::string& path);
  std::string ImageBytes() const;

  std::string Image;
};

// A slow second click on a label: two clicks further apart than a double click.
void SlowSecondClick(QAbstractItemView* view, const QModelIndex& index);
