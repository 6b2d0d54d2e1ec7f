#pragma once
// The window's passphrases: a masked box naming the container, three tries.
#include "discovery/VolumeStack.h"
#include "ui/Dialogs.h"

class TWindowPassphrase : public IPassphrasePrompt
{
public:
  explicit TWindowPassphrase(IDialogs& dialogs) : Dialogs(dialogs) {}
  std::optional<TSecretBytes> Passphrase(const std::string& container, int attempt) override
  {
    return Dialogs.AskPassphrase(QString::fromStdString(container), attempt);
  }
  int Attempts() const override { return 3; }

private:
  IDialogs& Dialogs;
};
