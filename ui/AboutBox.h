#pragma once
// The about box: the program's picture and credits, and its licence.
#include <QDialog>

class TAboutBox : public QDialog
{
  Q_OBJECT
public:
  explicit TAboutBox(QWidget* parent = nullptr);
};
