/*
 * Opens a volume's file by way of a host copy. Both routes, the form's OpenEntry and the "Open
 * With..." action, call Export first, which writes the file into a numbered folder under the
 * private one and returns its path. Open then hands that path to OpenDefault, while OpenWith1Click
 * shows TOpenWithDlg and passes the resulting command to Start. An empty result from Export means
 * there is nothing to open, and both routes then stop without a further message.
 */
#include "ui/OpenFile.h"

#include "files/INodeRecord.h"
#include "transfer/HostNames.h"
#include "ui/DesktopApps.h"
#include "ui/Dialogs.h"
#include "ui/ExportCommands.h"
#include "ui/MainForm.h"
#include "ui/NameText.h"

#include <QAction>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeDatabase>
#include <QProcess>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#include <sys/stat.h>

namespace {

QString HostText(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

} // namespace

TOpenFiles::TOpenFiles(TMainForm& form, TExportCommands& exports)
  : QObject(&form), Form(form), Exports(exports), Private(QDir::tempPath() + "/zarnfeld-open-XXXXXX")
{
  setObjectName("OpenFiles");
  // Both launchers are replaceable members that report success as a bool, which is what the error
  // messages below depend on.
  OpenDefault = [](const QString& path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };
  Start = [](const QString& program, const QStringList& arguments) {
    return QProcess::startDetached(program, arguments);
  };
  Form.OpenEntry = [this](TNodeData& file) { Open(file); };

  auto* openWith = new QAction("Open &With...", &Form);
  openWith->setObjectName("OpenWith1");
  QMenu* popup = Form.FilePopupMenu;
  // value(0) yields null for an empty menu instead of failing, and insertAction then appends;
  // otherwise the new action becomes the first item.
  popup->insertAction(popup->actions().value(0), openWith);
  Form.Bind(openWith, [this] { OpenWith1Click(); });
}

std::optional<QString> TOpenFiles::Export(const TNodeData& file)
{
  // Checked before anything is written, so a link, device or fifo leaves no folder behind.
  if ((file.Mode & S_IFMT_MASK) != S_IFREG_TYPE) {
    Form.Dialogs().Information("Only regular files can be opened; '" + NameText(file.Name) + "' is not one.");
    return std::nullopt;
  }
  if (!Private.isValid())
    throw std::runtime_error("No private folder for opened files: " + Private.errorString().toStdString());
  if (!ExportableName(file.Name, file.InodeNumber))
    return std::nullopt;
  // The counter rises with each attempt, so opening the same file twice gives folders 1 and 2 and
  // the second copy does not collide with the first.
  const std::string folder = QFile::encodeName(Private.path()).toStdString() + "/" + std::to_string(++Copies);
  if (::mkdir(folder.c_str(), 0700) != 0)
    throw std::runtime_error("Cannot make " + folder + ": " + std::strerror(errno));
  const std::string path = HostChildPath(folder, file.Name);
  // Removes whatever part of the file was written before the export stopped; its numbered folder
  // stays until the private folder goes.
  if (!Exports.ExportFile(file, path, false, nullptr)) {
    ::unlink(path.c_str());
    return std::nullopt;
  }
  // A copy, not the volume's file: an application that saves must say where.
  struct stat st{};
  // The mask drops the three write bits and keeps the rest: 0644 becomes 0444 and 0755 becomes
  // 0555. If stat fails, the mode is left alone and the copy is still returned.
  if (::stat(path.c_str(), &st) == 0)
    ::chmod(path.c_str(), st.st_mode & 07555);
  return HostText(path);
}

void TOpenFiles::Open(const TNodeData& file)
{
  const std::optional<QString> copy = Export(file);
  if (copy && !OpenDefault(*copy))
    Form.Dialogs().Error("No application opens '" + NameText(file.Name) + "': choose one with Open With...");
}

void TOpenFiles::OpenWith1Click()
{
  if (!Form.ListHasFocus())
    return;
  const std::vector<TNodeData*> selected = Form.ListView1->SelectedRecords();
  if (selected.empty())
    return;
  const TNodeData& file = *selected.front();
  // Directories are passed over silently; other entries that are not regular files go on to
  // Export, which tells the user.
  if ((file.Mode & S_IFMT_MASK) == S_IFDIR_TYPE)
    return;
  // The copy first: its contents tell its kind when its name does not.
  const std::optional<QString> copy = Export(file);
  if (!copy)
    return;
  TOpenWithDlg chooser(NameText(file.Name), QMimeDatabase().mimeTypeForFile(*copy).name(), &Form);
  // An accepted dialog can still have no application selected and no program typed, which gives an
  // empty command; checking here keeps front() below valid.
  if (Form.Dialogs().Exec(chooser) != QDialog::Accepted || chooser.Command(*copy).isEmpty())
    return;
  const QStringList command = chooser.Command(*copy);
  if (!Start(command.front(), command.mid(1)))
    Form.Dialogs().Error("Could not start " + command.front() + ".");
}

TOpenWithDlg::TOpenWithDlg(const QString& fileName, const QString& mimeType, QWidget* parent)
  : QDialog(parent), Apps(new QListWidget), Program(new QLineEdit)
{
  setObjectName("OpenWithDlg");
  setWindowTitle("Open With");
  Apps->setObjectName("Apps");
  Program->setObjectName("Program");
  Program->setPlaceholderText("a program, e.g. gedit");
  for (const TDesktopApp& app : AppsFor(mimeType)) {
    auto* item = new QListWidgetItem(app.Name, Apps);
    item->setData(Qt::UserRole, app.Exec);
    item->setToolTip(app.Exec);
  }
  if (Apps->count() > 0)
    Apps->setCurrentRow(0);
  // A typed program is the choice; picking an application clears it.
  connect(Program, &QLineEdit::textEdited, this, [this](const QString& text) {
    // Clearing the selection fires itemSelectionChanged, but with nothing selected that handler
    // leaves the typed text alone.
    if (!text.isEmpty())
      Apps->clearSelection();
  });
  connect(Apps, &QListWidget::itemSelectionChanged, this, [this] {
    // clear() does not emit textEdited, which reports only the user's typing, so the two handlers
    // cannot call each other in a loop.
    if (!Apps->selectedItems().isEmpty())
      Program->clear();
  });
  connect(Apps, &QListWidget::itemDoubleClicked, this, &QDialog::accept);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  buttons->button(QDialogButtonBox::Ok)->setObjectName("OKBtn");
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel("Open '" + fileName + "' (a read-only copy) with:"));
  layout->addWidget(Apps);
  layout->addWidget(new QLabel("Other program:"));
  layout->addWidget(Program);
  layout->addWidget(buttons);
  resize(380, 420);
}

QStringList TOpenWithDlg::Command(const QString& path) const
{
  const QString typed = Program->text().trimmed();
  // Typed text is looked at first and wins over a selected application; text of spaces alone
  // counts as none.
  if (!typed.isEmpty()) {
    // Split as a desktop entry's Exec line is: quotes group, no shell.
    return ExecArguments(typed, path);
  }
  const QList<QListWidgetItem*> chosen = Apps->selectedItems();
  if (chosen.isEmpty())
    return {};
  return ExecArguments(chosen.front()->data(Qt::UserRole).toString(), path);
}
