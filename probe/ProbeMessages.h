#pragma once
// The boxes the probe shows, each with one OK button. The window shows real
// message boxes; tests put a recorder in their place.
#include <QString>

class QWidget;

class IProbeMessages
{
public:
  virtual ~IProbeMessages() = default;
  virtual void Error(const QString& text) = 0;
  virtual void Information(const QString& text) = 0;
};

class TMessageBoxes : public IProbeMessages
{
public:
  explicit TMessageBoxes(QWidget* parent) : Parent(parent) {}
  void Error(const QString& text) override;
  void Information(const QString& text) override;

private:
  QWidget* Parent;
};
