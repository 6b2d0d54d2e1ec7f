#include "fuzz/Harnesses.h"
#include "fuzz/Quiet.h"

#include "volume/EngineError.h"
#include "settings/IntegerText.h"
#include "settings/Options.h"

#include <QString>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

// The per-user settings of this process live in a folder of its own.
const std::filesystem::path& SettingsFile()
{
  static const std::filesystem::path file = [] {
    std::filesystem::path home = "/tmp/zarnfeld-fuzz-settings-" + std::to_string(getpid());
    std::filesystem::create_directories(home / "Kestrow");
    setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    return home / "Kestrow" / "zarnfeld.conf";
  }();
  return file;
}

} // namespace

int FuzzSettings(const uint8_t* data, size_t size)
{
  const std::filesystem::path& file = SettingsFile();
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  TQuietSeams seams;
  try {
    TOptions options;
    // The options' own checks on what was read.
    (void)options.Problems();
  } catch (const EEngineError&) {
  }
  // The number parsers the options use, on the text as a whole.
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  int32_t value = 0;
  (void)HexToInt32(text, value);
  (void)DecimalToInt32(text, value);
  (void)StoredTextToInt32(text, value);
  return 0;
}
