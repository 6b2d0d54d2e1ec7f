/*
 * Puts messages, questions and file choosers to the user through Qt's modal dialogs and turns the
 * results into plain answers. A call returns only when its dialog is closed. The message boxes
 * share the application's display name as title; the three choosers send their path through
 * Chosen, so a cancelled one yields nothing. Opening and saving also pass their filter through
 * QtFilter first.
 */
#include "ui/Dialogs.h"

#include "settings/Options.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>

namespace {

QString Title() { return QApplication::applicationDisplayName(); }

// Qt's choosers report Cancel as an empty string; as nullopt it cannot be mistaken for a path.
std::optional<QString> Chosen(const QString& path)
{
  if (path.isEmpty())
    return std::nullopt;
  return path;
}

} // namespace

void TQtDialogs::Error(const QString& text) { QMessageBox::critical(Parent, Title(), text, QMessageBox::Ok); }

void TQtDialogs::Information(const QString& text)
{
  QMessageBox::information(Parent, Title(), text, QMessageBox::Ok);
}

bool TQtDialogs::Confirm(const QString& text, TConfirmButtons buttons)
{
  // The declining button is also the default, so Enter pressed by mistake never confirms.
  const auto no = buttons == TConfirmButtons::YesNo ? QMessageBox::No : QMessageBox::Cancel;
  return QMessageBox::question(Parent, Title(), text, QMessageBox::Yes | no, no) == QMessageBox::Yes;
}

TReplaceAnswer TQtDialogs::AskReplace(const QString& text)
{
  QMessageBox box(QMessageBox::Question, Title(), text, QMessageBox::NoButton, Parent);
  QPushButton* replace = box.addButton("&Replace", QMessageBox::AcceptRole);
  // Enter keeps the file there: a key pressed by mistake loses nothing.
  QPushButton* skip = box.addButton("&Skip", QMessageBox::RejectRole);
  QPushButton* replaceAll = box.addButton("Replace &All", QMessageBox::AcceptRole);
  QPushButton* skipAll = box.addButton("S&kip All", QMessageBox::RejectRole);
  QPushButton* cancel = box.addButton(QMessageBox::Cancel);
  box.setDefaultButton(skip);
  // Escape and the close button count as Cancel, which ends the command, and not as a Skip of this
  // one file.
  box.setEscapeButton(cancel);
  box.exec();
  // Compared by button, not by role: Replace and Replace All share one role, as do the skips and
  // Cancel.
  const QAbstractButton* clicked = box.clickedButton();
  if (clicked == replace)
    return TReplaceAnswer::Replace;
  if (clicked == skip)
    return TReplaceAnswer::Skip;
  if (clicked == replaceAll)
    return TReplaceAnswer::ReplaceAll;
  if (clicked == skipAll)
    return TReplaceAnswer::SkipAll;
  return TReplaceAnswer::Cancel;
}

std::optional<TSecretBytes> TQtDialogs::AskPassphrase(const QString& container, int attempt)
{
  QInputDialog box(Parent);
  box.setWindowTitle("Unlock " + container);
  box.setLabelText((attempt > 1 ? QString("No key slot opens with this passphrase.\n") : QString()) +
                   "Passphrase for " + container + ":");
  box.setTextEchoMode(QLineEdit::Password);
  box.setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
  if (box.exec() != QDialog::Accepted)
    return std::nullopt;
  // Out of Qt's strings into locked memory at once, the copies overwritten.
  QString typed = box.textValue();
  box.setTextValue(QString(typed.size(), QChar('x')));
  QByteArray bytes = typed.toUtf8();
  typed.fill(QChar(0));
  // Sized in UTF-8 bytes, not characters: "é" takes two. An empty passphrase closed with OK still
  // returns a secret, of size 0; only a cancelled box returns nullopt.
  TSecretBytes secret(static_cast<size_t>(bytes.size()));
  std::copy(bytes.begin(), bytes.end(), secret.Data());
  bytes.fill('\0');
  return secret;
}

std::optional<QString> TQtDialogs::OpenFile(const QString& caption, const QString& filter, const QString& folder)
{
  return Chosen(QFileDialog::getOpenFileName(Parent, caption, folder, QtFilter(filter)));
}

std::optional<QString> TQtDialogs::SaveFile(const QString& caption, const QString& fileName, const QString& filter)
{
  return Chosen(QFileDialog::getSaveFileName(Parent, caption, fileName, QtFilter(filter)));
}

std::optional<QString> TQtDialogs::ChooseDirectory(const QString& caption, const QString& start)
{
  return Chosen(QFileDialog::getExistingDirectory(Parent, caption, start));
}

int TQtDialogs::Exec(QDialog& dialog) { return dialog.exec(); }

bool TQtDialogs::ShowOptions(TOptions& options, QWidget* parent) { return options.ShowDialog(parent); }

// "qudev files|*.qdv|All files|*.*" becomes "qudev files (*.qdv);;All files (*)".
QString TQtDialogs::QtFilter(const QString& filter)
{
  const QStringList parts = filter.split('|');
  QStringList filters;
  // Labels and patterns go in pairs: a last label without a pattern is dropped, and an empty
  // filter gives an empty result.
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString patterns = parts[i + 1];
    // Qt separates patterns by spaces: "*.a;*.b" becomes "*.a *.b".
    patterns.replace(';', ' ');
    if (patterns == "*.*") // every file, also those without a dot
      patterns = "*";
    // A label that shows its patterns already ("all files (*.*)") gets the
    // ones the dialog uses instead: Qt reads them from the parentheses.
    QString label = parts[i];
    // Only the last parenthesis goes: "Disks (raw) (*.img)" keeps "Disks (raw)".
    if (label.endsWith(')') && label.contains(" ("))
      label.truncate(label.lastIndexOf(" ("));
    filters << label + " (" + patterns + ")";
  }
  return filters.join(";;");
}
