#pragma once
// Where the CLI's passphrases come from: --passphrase-file (its first line),
// --key-file (its bytes as they are), else the terminal, asked without echo
// when standard input is one. Never an argument, never logged.
#include "cli/Command.h"
#include "discovery/VolumeStack.h"

class TCliPassphrase : public IPassphrasePrompt
{
public:
  explicit TCliPassphrase(const TGlobalOptions& options);
  std::optional<TSecretBytes> Passphrase(const std::string& container, int attempt) override;
  // Three tries on the terminal; a file is right or wrong at once.
  int Attempts() const override;

private:
  std::optional<std::string> PassphraseFile, KeyFile;
};
