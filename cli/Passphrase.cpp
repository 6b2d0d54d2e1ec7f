/*
 * Fetches the secret that opens an encrypted container, from a key file, a passphrase file or the
 * terminal. All three end in ReadSecret, which fills a buffer sized to the limit and shrinks it to
 * the bytes read; a refusal for length becomes an error in the caller, which knows the source.
 * Descriptor and terminal state are held by objects, so an exception on the way still restores
 * them.
 */
#include "cli/Passphrase.h"

#include "cli/CliError.h"
#include "platform/ErrorCodes.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// A key file larger than this is refused, as cryptsetup refuses one.
constexpr size_t MaxKeyFileBytes = 8u << 20;
// cryptsetup's own bound on a typed passphrase.
constexpr size_t MaxTypedBytes = 512;

class TDescriptor
{
public:
  explicit TDescriptor(int fd) : Fd(fd) {}
  ~TDescriptor()
  {
    if (Fd >= 0)
      ::close(Fd);
  }
  // A copy would close the same descriptor number twice, the second time perhaps after it was
  // reused.
  TDescriptor(const TDescriptor&) = delete;
  TDescriptor& operator=(const TDescriptor&) = delete;
  int Get() const { return Fd; }

private:
  int Fd;
};

// Reads fd into locked memory, stopping at the first line end when oneLine.
// False when it holds more than capacity bytes.
bool ReadSecret(int fd, TSecretBytes& into, bool oneLine)
{
  size_t used = 0;
  const size_t capacity = into.Size();
  for (;;) {
    uint8_t byte = 0;
    // A line is read byte by byte so that nothing after its end is consumed from the input.
    const ssize_t n = oneLine ? ::read(fd, &byte, 1) : ::read(fd, into.Data() + used, capacity - used);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      throw ECliError(std::string("reading the passphrase failed: ") + std::strerror(errno));
    if (n == 0)
      break;
    if (oneLine) {
      if (byte == '\n')
        break;
      // Tested only once another byte has arrived, so a line of exactly 512 bytes passes and the
      // 513th is refused.
      if (used == capacity)
        return false;
      into.Data()[used] = byte;
    }
    used += static_cast<size_t>(n);
    if (!oneLine && used == capacity) {
      uint8_t more = 0;
      // The buffer is full; one more byte tells a file of exactly the limit from a larger one.
      if (::read(fd, &more, 1) > 0)
        return false;
      break;
    }
  }
  // Drops the carriage return of a CRLF line end.
  if (oneLine && used > 0 && into.Data()[used - 1] == '\r')
    --used;
  into.Resize(used);
  return true;
}

TSecretBytes FromFile(const std::string& path, bool oneLine)
{
  TDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.Get() < 0)
    throw ECliError(SystemErrorLine(path, ErrorFromErrno(errno), errno));
  TSecretBytes secret(oneLine ? MaxTypedBytes : MaxKeyFileBytes);
  if (!ReadSecret(file.Get(), secret, oneLine))
    throw ECliError(path + (oneLine ? ": the passphrase's line is longer than " + std::to_string(MaxTypedBytes)
                                    : ": the key file is larger than " + std::to_string(MaxKeyFileBytes)) +
                    " bytes");
  return secret;
}

// Echo off on the terminal while the line is typed, back on however it ends.
class TNoEcho
{
public:
  explicit TNoEcho(int fd) : Fd(fd), Saved(::tcgetattr(fd, &Before) == 0)
  {
    if (!Saved)
      return;
    termios quiet = Before;
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    // Echoes the newline alone, so later output does not continue on the prompt's line.
    quiet.c_lflag |= ECHONL;
    ::tcsetattr(Fd, TCSAFLUSH, &quiet);
  }
  ~TNoEcho()
  {
    if (Saved)
      ::tcsetattr(Fd, TCSAFLUSH, &Before);
  }
  TNoEcho(const TNoEcho&) = delete;
  TNoEcho& operator=(const TNoEcho&) = delete;

private:
  int Fd;
  // Must stay declared before Saved: members are initialized in this order, and the braces would
  // otherwise wipe the settings tcgetattr has just stored.
  termios Before{};
  bool Saved;
};

} // namespace

TCliPassphrase::TCliPassphrase(const TGlobalOptions& options)
  : PassphraseFile(options.PassphraseFile), KeyFile(options.KeyFile)
{
}

int TCliPassphrase::Attempts() const
{
  return PassphraseFile || KeyFile ? 1 : 3;
}

std::optional<TSecretBytes> TCliPassphrase::Passphrase(const std::string& container, int attempt)
{
  // A key file wins when both files are given.
  if (KeyFile)
    return FromFile(*KeyFile, false);
  if (PassphraseFile)
    return FromFile(*PassphraseFile, true);
  if (!::isatty(STDIN_FILENO))
    return std::nullopt;
  const std::string ask = (attempt > 1 ? "No key slot opens with this passphrase. " : "") +
                          std::string("Passphrase for ") + container + ": ";
  if (::write(STDERR_FILENO, ask.data(), ask.size()) < 0)
    return std::nullopt;
  TSecretBytes typed(MaxTypedBytes);
  {
    TNoEcho quiet(STDIN_FILENO);
    if (!ReadSecret(STDIN_FILENO, typed, true))
      throw ECliError("the passphrase is longer than " + std::to_string(MaxTypedBytes) + " bytes");
  }
  return typed;
}
