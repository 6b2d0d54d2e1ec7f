#include "ui/AboutBox.h"

#include "ui/Contact.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

QString LicenceText()
{
  QFile file(":/zarnfeld/LICENSE");
  if (!file.open(QIODevice::ReadOnly))
    return "This program is free software under the GNU General Public License, version 3 or later.";
  return QString::fromUtf8(file.readAll());
}

} // namespace

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent)
{
  setObjectName("AboutBox");
  setWindowTitle("About");

  auto* tabs = new QTabWidget(this);
  tabs->setObjectName("AboutTabs");

  auto* about = new QWidget;
  auto* aboutLayout = new QVBoxLayout(about);
  auto* picture = new QLabel;
  picture->setObjectName("ProgramIcon");
  picture->setPixmap(QPixmap(":/zarnfeld/zarnfeld-48.png"));
  picture->setAlignment(Qt::AlignCenter);
  aboutLayout->addWidget(picture);
  const QStringList lines = {
      "<b>Zarnfeld</b>",
      "Version " + QApplication::applicationVersion(),
      "An explorer for Linux ext2 filesystems, by the Zarnfeld developers",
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
  aboutLayout->addStretch();
  tabs->addTab(about, "About");

  auto* licence = new QPlainTextEdit(LicenceText());
  licence->setObjectName("LicenceText");
  licence->setReadOnly(true);
  licence->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  tabs->addTab(licence, "Licence");

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  buttons->button(QDialogButtonBox::Ok)->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tabs);
  layout->addWidget(buttons);
  resize(520, 420);
}
