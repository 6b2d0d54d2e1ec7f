#include "ui/BetterProgressBar.h"

#include <algorithm>
#include <cmath>

TBetterProgressBar::TBetterProgressBar(QWidget* parent) : QProgressBar(parent)
{
  setRange(0, ControlMaximum);
  setValue(0);
  setTextVisible(false);
}

void TBetterProgressBar::SetRange(int range)
{
  FRange = range;
  UpdateBar();
}

void TBetterProgressBar::SetLPosition(int position)
{
  FLPosition = position;
  UpdateBar();
}

void TBetterProgressBar::UpdateBar()
{
  Stale = true;
  if (!Deferred)
    Sync();
}

void TBetterProgressBar::Sync()
{
  if (!Stale)
    return;
  Stale = false;
  // Qt repaints a progress bar at once on every visible change; a copy steps
  // it once a block, so the paint waits for the next round of events instead.
  const bool updates = updatesEnabled();
  setUpdatesEnabled(false);
  SetControl();
  setUpdatesEnabled(updates);
}

void TBetterProgressBar::SetControl()
{
  int maximum = FRange;
  int position = FLPosition;
  if (FRange > ControlMaximum) {
    maximum = ControlMaximum;
    // Rounded to the nearest, halves to even (the default rounding mode).
    position = static_cast<int>(std::nearbyint(double(FLPosition) * ControlMaximum / FRange));
  }
  // A 0..0 bar would turn into a busy indicator: show an empty range as one
  // step, full once anything was stepped. Positions past the end stay full.
  if (maximum <= 0) {
    setRange(0, 1);
    setValue(position > 0 ? 1 : 0);
    return;
  }
  setRange(0, maximum);
  setValue(std::clamp(position, 0, maximum));
}

void TBetterProgressBar::LStepIt()
{
  FLPosition += FStep;
  UpdateBar();
}
