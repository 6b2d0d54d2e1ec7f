/*
 * Builds a dialog of two tabs, the program's credits and a read-only view of its licence, above a
 * single OK button. All the content is set up once in the constructor, with the texts and picture
 * taken from constants and the program's embedded resources.
 */
#include "ui/AboutBox.h"

#include "ui/Contact.h"
#include "ui/DialogBorder.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// Ends in an empty line, so that the licence text appended to it starts as a paragraph of its own.
const char* const LicenceNotice =
    "Zarnfeld is free software: you can redistribute it and/or modify it under the\n"
    "terms of the GNU General Public License as published by the Free Software\n"
    "Foundation, either version 3 of the License, or (at your option) any later\n"
    "version.\n\n"
    "Zarnfeld is distributed in the hope that it will be useful, but WITHOUT ANY\n"
    "WARRANTY; without even the implied warranty of MERCHANTABILITY or FITNESS FOR A\n"
    "PARTICULAR PURPOSE. See the GNU General Public License below for more details.\n\n";

// The notice, then the licence itself as the program carries it.
QString LicenceText()
{
  QFile file(":/zarnfeld/LICENSE");
  // If the resource can't be opened the text is empty, and the tab shows the notice alone.
  const QString licence = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  return QString(LicenceNotice) + licence;
}

} // namespace

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent)
{
  setObjectName("AboutBox");
  setWindowTitle("About");
  SetDialogBorder(*this);

  auto* tabs = new QTabWidget(this);
  tabs->setObjectName("AboutTabs");

  // Made without a parent: addTab below hands the page to the tab widget, which then deletes it
  // with the dialog.
  auto* about = new QWidget;
  auto* aboutLayout = new QVBoxLayout(about);
  auto* picture = new QLabel;
  picture->setObjectName("ProgramIcon");
  picture->setPixmap(QPixmap(":/zarnfeld/zarnfeld-48.png"));
  picture->setAlignment(Qt::AlignCenter);
  aboutLayout->addWidget(picture);
  // The version is joined to its text by the compiler, so the macro must be a string literal. The
  // first line shows bold because QLabel detects rich text by itself.
  const QStringList lines = {
      "<b>Zarnfeld</b>",
      "Version " ZARNFELD_VERSION,
      "An explorer for Linux ext2, ext3 and ext4 filesystems, by the Zarnfeld developers",
      "with experimental write support",
      QString("Please send problem reports and comments to %1").arg(MaintainerContact),
  };
  for (const QString& line : lines) {
    auto* label = new QLabel(line);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    aboutLayout->addWidget(label);
  }
  // Takes up the spare height, so the lines stay together at the top.
  aboutLayout->addStretch();
  tabs->addTab(about, "About");

  auto* licence = new QPlainTextEdit(LicenceText());
  licence->setObjectName("LicenceText");
  licence->setReadOnly(true);
  // The licence has its own line breaks and indents; no wrapping and a fixed-width font keep its
  // layout.
  licence->setLineWrapMode(QPlainTextEdit::NoWrap);
  licence->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  tabs->addTab(licence, "Licence");

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  buttons->button(QDialogButtonBox::Ok)->setDefault(true);
  // The button box only emits accepted; without this connection OK would not close the dialog.
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tabs);
  layout->addWidget(buttons);
  resize(640, 480);
}
