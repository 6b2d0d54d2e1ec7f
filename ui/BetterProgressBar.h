#pragma once
// A progress bar whose range and position are 32-bit: the control itself
// counts to at most 32768, larger ranges are scaled down to that.
#include <QProgressBar>

class TBetterProgressBar : public QProgressBar
{
  Q_OBJECT
  Q_PROPERTY(int Range READ Range WRITE SetRange)
  Q_PROPERTY(int LPosition READ LPosition WRITE SetLPosition)

public:
  static constexpr int ControlMaximum = 32768;

  explicit TBetterProgressBar(QWidget* parent = nullptr);

  int Range() const { return FRange; }
  void SetRange(int range);
  int LPosition() const { return FLPosition; }
  void SetLPosition(int position);
  // The control's step, 16 bits wide as it always was.
  int Step() const { return FStep; }
  void SetStep(int step) { FStep = static_cast<int16_t>(step); }

  void UpdateBar();
  void LStepIt();

  // Deferred: the control follows Range and LPosition only at Sync, so a
  // copy that steps the bar once a block pays for the control only as often
  // as it is shown.
  void SetDeferred(bool deferred) { Deferred = deferred; }
  void Sync();

private:
  void SetControl();
  bool Deferred = false;
  bool Stale = false;
  int FRange = 100;
  int FLPosition = 0;
  int16_t FStep = 10;
};
