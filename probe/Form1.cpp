/*
 * Builds the probe window with three buttons, of which only the third is enabled, and passes a
 * click on that one to ProbeDriveParameters. The buttons are children of the form, so Qt deletes
 * them with it.
 */
#include "probe/Form1.h"

#include "probe/ProbeDriveParameters.h"

#include <QPushButton>

namespace {

QPushButton* MakeButton(QWidget* form, const char* name, const QString& caption, QRect geometry, bool enabled)
{
  auto* button = new QPushButton(caption, form);
  button->setObjectName(QString::fromLatin1(name));
  button->setGeometry(geometry);
  button->setEnabled(enabled);
  return button;
}

} // namespace

// Without a messages object from the caller, Messages points at the form's own Boxes. An object
// passed in is not owned and must stay alive as long as the form can be clicked.
TForm1::TForm1(IProbeMessages* messages, QWidget* parent)
    : QWidget(parent), Boxes(this), Messages(messages ? messages : &Boxes)
{
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Form1"));
  setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
  move(272, 182);
  resize(435, 300);

  Button1 = MakeButton(this, "Button1", QStringLiteral("Button1"), {304, 56, 75, 25}, false);
  Button2 = MakeButton(this, "Button2", QStringLiteral("Button2"), {304, 88, 75, 25}, false);
  Button3 = MakeButton(this, "Button3", QStringLiteral("Read Geometry"), {16, 24, 113, 25}, true);
  connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
  connect(Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
}

void TForm1::Button3Click() { ProbeDriveParameters(*Messages); }
