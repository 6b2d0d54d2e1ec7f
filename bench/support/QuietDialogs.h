/*
 * Implements IDialogs without opening a box, so that a TMainForm can run unattended; whatever is
 * asked gets the declining answer: false, no value or Cancel.
 */
#pragma once
// The window's dialogs for a benchmark: boxes go nowhere, errors to stderr,
// every question answered no. Nothing timed should ask.
#include "settings/Options.h"
#include "ui/Dialogs.h"

#include <QString>
#include <cstdio>
#include <optional>

// The benchmarks declare it before the TMainForm that takes its address, so it is destroyed after
// the form.
class TQuietDialogs : public IDialogs
{
public:
  // On stderr, to keep error texts apart from the figures Report prints on stdout.
  void Error(const QString& text) override { std::fprintf(stderr, "error: %s\n", qPrintable(text)); }
  void Information(const QString&) override {}
  bool Confirm(const QString&, TConfirmButtons) override { return false; }
  std::optional<TSecretBytes> AskPassphrase(const QString&, int) override { return std::nullopt; }
  TReplaceAnswer AskReplace(const QString&) override { return TReplaceAnswer::Cancel; }
  std::optional<QString> OpenFile(const QString&, const QString&, const QString&) override { return std::nullopt; }
  std::optional<QString> SaveFile(const QString&, const QString&, const QString&) override { return std::nullopt; }
  std::optional<QString> ChooseDirectory(const QString&, const QString&) override { return std::nullopt; }
  // 0 is QDialog::Rejected, as if the user had cancelled.
  int Exec(QDialog&) override { return 0; }
  bool ShowOptions(TOptions&, QWidget*) override { return false; }
};
