#pragma once
// The probe's only window: two buttons that never act and "Read Geometry".
#include "probe/ProbeMessages.h"

#include <QWidget>

class QPushButton;

class TForm1 : public QWidget
{
  Q_OBJECT

public:
  // messages: where the boxes go (nullptr: real message boxes over the window).
  explicit TForm1(IProbeMessages* messages = nullptr, QWidget* parent = nullptr);

  QPushButton* Button1;
  QPushButton* Button2;
  QPushButton* Button3;

private slots:
  void Button1Click() {}
  void Button2Click() {}
  void Button3Click();

private:
  TMessageBoxes Boxes;
  IProbeMessages* Messages;
};
