/*
 * Builds the texts for --help, --version and usage errors; the functions return strings and print
 * nothing themselves. Names, synopses, summaries and details come from the TCommand entries, while
 * the option descriptions and general notes are literals that have to be kept in step with the
 * program by hand. UsageLine and Options are the shared pieces: CommandHelp puts a command's
 * details between them, UsageText follows the line with a pointer to --help, and ProgramHelp lists
 * the whole table before the options.
 */
#include "cli/Usage.h"

namespace {

const char* const Program = "zarnfeld-cli";

std::string UsageLine(const TCommand& command)
{
  // The leading std::string makes each + a string concatenation, since two char pointers cannot be
  // added. With OnVolume set, Name "ls" and Synopsis "VOLUME", the line reads "usage: zarnfeld-cli
  // [--debug LEVEL] [--partition N] ls VOLUME".
  return std::string("usage: ") + Program + " [--debug LEVEL]" + (command.OnVolume ? " [--partition N]" : "") + " " +
         command.Name + " " + command.Synopsis + "\n";
}

std::string Options(bool onVolume)
{
  std::string text = "Options:\n"
                     "  --debug LEVEL    write the debug log up to LEVEL (0-3 or off, low, medium, high)\n"
                     "                   to standard error\n";
  // The volume options go between the common ones, so both forms keep the same order; without
  // onVolume just these four drop out.
  if (onVolume)
    text += "  --partition N    VOLUME is a whole disk (image or device): use its partition N,\n"
            "                   numbered as the partition table numbers it (logical from 5)\n"
            "  --lv VG/LV       use the LVM2 logical volume LV of the volume group VG, found on\n"
            "                   VOLUME (any partition, inside LUKS containers) and the --with disks\n"
            "  --with FILE      a further disk or image holding physical volumes of the group\n"
            "                   (may be repeated)\n"
            "  --no-replay      a volume whose journal needs recovery is read as it stands,\n"
            "                   not as its journal (replayed in memory) leaves it\n";
  text += "  --passphrase-file FILE  unlock LUKS containers with the first line of FILE\n"
          "  --key-file FILE  unlock LUKS containers with the bytes of FILE as they are\n"
          "                   (without either, the passphrase is asked on the terminal)\n";
  return text + "  --strict         warnings (things noticed on the way) fail the command too\n"
                "  --force-write    write also a volume whose state says it was not cleanly\n"
                "                   unmounted or has errors (check it with e2fsck -f first)\n"
                "  --help           this text; COMMAND --help explains a command\n"
                "  --version        the program's name and version\n";
}

} // namespace

std::string ProgramHelp()
{
  std::string text = std::string("usage: ") + Program + " [--debug LEVEL] [--partition N] COMMAND ARGS...\n\n" +
                     "Reads and changes ext2 filesystems on images, block devices and disk partitions\n"
                     "without mounting them.\n\nCommands:\n";
  for (const TCommand& c : Commands()) {
    std::string head = "  " + c.Name + " " + c.Synopsis;
    text += head + "\n      " + c.Summary + "\n";
  }
  // Options(true), because the general help has to cover the volume commands too. Backslashes are
  // doubled for C++: four in the source print as two.
  text += "\n" + Options(true) +
          "\nVOLUME is a filesystem image, a block device, or with --partition a whole disk.\n"
          "LVM2 logical volumes and LUKS1/LUKS2 containers are read, never written.\n"
          "PATH is /-separated from the root; each component matches a name exactly, the\n"
          "first such entry in directory order; symbolic links are not followed.\n"
          "The options may also follow the command (up to a '--').\n"
          "Only mkdir, rm, mv and import open the volume for writing.\n"
          "Names are shown escaped: \\\\ for a backslash, \\n, \\t and the other C escapes for\n"
          "control characters, \\xNN for bytes that are not UTF-8; ls -0 gives them raw.\n"
          "Errors and warnings go to standard error as one line each.\n"
          "Exit status: 0 success (warnings included, unless --strict), 1 error, 2 usage error.\n";
  return text;
}

std::string CommandHelp(const TCommand& command)
{
  return UsageLine(command) + "\n" + command.Details + "\n" + Options(command.OnVolume);
}

std::string UsageText(const TCommand* command)
{
  // Null means there is no command to name, so the general form is given; this test must come
  // before the dereference below.
  if (!command)
    return std::string("usage: ") + Program + " [--debug LEVEL] [--partition N] COMMAND ARGS...\n" +
           "Try '" + Program + " --help' for the commands.\n";
  return UsageLine(*command) + "Try '" + Program + " " + command->Name + " --help' for more.\n";
}

std::string VersionText()
{
  // The version macro must expand to text, as an integer would not concatenate.
  return std::string(Program) + " (Zarnfeld) " + ZARNFELD_VERSION + "\n" +
         "License GPLv3: GNU GPL version 3 <https://gnu.org/licenses/gpl.html>.\n";
}
