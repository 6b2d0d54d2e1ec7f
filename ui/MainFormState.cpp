// What the window remembers from one run to the next: its place and size,
// the splitters, the list's columns and sort, and the images opened last.
#include "ui/MainForm.h"

#include "settings/Options.h"
#include "ui/Dialogs.h"

#include <QAction>
#include <QFileInfo>
#include <QHeaderView>
#include <QMenu>
#include <QSplitter>
#include <QTreeView>
#include <algorithm>

namespace {

// Reverses Encoded. The options keep each state as base64 text because Qt's state bytes are binary
// and may hold zeros.
QByteArray Decoded(const std::string& text) { return QByteArray::fromBase64(QByteArray::fromStdString(text)); }

std::string Encoded(const QByteArray& state) { return state.toBase64().toStdString(); }

} // namespace

void TMainForm::RestoreWindowState()
{
  const TOptions& o = Options();
  // Each state is Qt's own; one that does not restore leaves the design.
  if (!o.WindowGeometry.empty())
    restoreGeometry(Decoded(o.WindowGeometry));
  if (!o.TreeSplitter.empty())
    AdvSplitter1->restoreState(Decoded(o.TreeSplitter));
  if (!o.ListSplitter.empty())
    AdvSplitter2->restoreState(Decoded(o.ListSplitter));
  if (!o.ListColumns.empty())
    ListView1->DetailsView()->header()->restoreState(Decoded(o.ListColumns));
  // A stored column outside 0 to fcCount - 1, such as -1 or fcCount itself, falls back to fcName,
  // so SortBy is not handed a column that does not exist.
  const int column = o.SortColumn >= 0 && o.SortColumn < fcCount ? o.SortColumn : int(fcName);
  // Follows the header's restoreState, which brings back a sort indicator of its own, so the
  // options' column and direction have the last word.
  ListView1->SortBy(column, o.SortDescending ? Qt::DescendingOrder : Qt::AscendingOrder);
  UpdateRecentImages();
}

void TMainForm::SaveWindowState()
{
  TOptions& o = Options();
  o.WindowGeometry = Encoded(saveGeometry());
  o.TreeSplitter = Encoded(AdvSplitter1->saveState());
  o.ListSplitter = Encoded(AdvSplitter2->saveState());
  o.ListColumns = Encoded(ListView1->DetailsView()->header()->saveState());
  o.SortColumn = ListView1->Model().SortColumn();
  o.SortDescending = ListView1->Model().SortOrder() == Qt::DescendingOrder;
}

void TMainForm::NoteRecentImage(const QString& path)
{
  std::vector<std::string>& recent = Options().RecentImages;
  const std::string image = path.toStdString();
  // Erasing before inserting keeps an image from being listed twice: with A, B, C stored, noting C
  // gives C, A, B.
  std::erase(recent, image);
  recent.insert(recent.begin(), image);
  // The newest entry is at the front, so cutting the tail drops the image opened longest ago.
  if (recent.size() > TOptions::MaxRecentImages)
    recent.resize(TOptions::MaxRecentImages);
  UpdateRecentImages();
}

void TMainForm::UpdateRecentImages()
{
  RecentMenu->clear();
  const std::vector<std::string>& recent = Options().RecentImages;
  for (size_t i = 0; i < recent.size(); ++i) {
    const QString path = QString::fromStdString(recent[i]);
    // The number is filled in before the path, so a "%1" or "%2" inside a file name is not taken
    // for a placeholder.
    QAction* item = RecentMenu->addAction(QString("&%1 %2").arg(i + 1).arg(path));
    item->setObjectName(QString("RecentImage%1").arg(i + 1));
    // The path is captured by value because the loop's variables are gone by the time the item is
    // picked.
    Bind(item, [this, path] {
      if (QFileInfo::exists(path))
        return OpenImage(path);
      std::erase(Options().RecentImages, path.toStdString());
      UpdateRecentImages();
      Dialogs().Error("The image " + path + " is no longer there.");
    });
  }
  RecentMenu->setEnabled(!recent.empty());
}
