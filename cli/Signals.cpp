/*
 * The handler records the number of the last signal to arrive, and ReleaseSignals raises that
 * number again once the default actions are back; raised any earlier, it would only be recorded
 * once more.
 */
#include "cli/Signals.h"

#include <csignal>

namespace {

const int Held[] = {SIGINT, SIGTERM, SIGHUP};
volatile std::sig_atomic_t Arrived = 0;
bool Holding = false;

void Remember(int signal) { Arrived = signal; }

} // namespace

void HoldSignals()
{
  if (Holding)
    return;
  Holding = true;
  struct sigaction action = {};
  action.sa_handler = Remember;
  action.sa_flags = SA_RESTART; // a read or write under way carries on
  sigemptyset(&action.sa_mask);
  for (int signal : Held)
    sigaction(signal, &action, nullptr);
}

bool SignalHeld() { return Arrived != 0; }

void ReleaseSignals()
{
  if (!Holding)
    return;
  Holding = false;
  for (int signal : Held)
    std::signal(signal, SIG_DFL);
  if (Arrived != 0)
    std::raise(Arrived);
}
