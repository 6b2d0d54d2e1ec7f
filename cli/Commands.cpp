/*
 * Defines the commands as data. One static table holds a row per command with its texts, the
 * options it accepts, its operand limits and the function that runs it. The parser finds a row by
 * name through FindCommand and checks the arguments against it; RunCli then calls the row's Action
 * with that same row, the program's options and the parsed arguments. The parser does not read the
 * help text, so a change to an option has to be made in the text and in the option lists alike.
 */
#include "cli/Actions.h"
#include "cli/Command.h"

// The table is built on the first call, and later calls return the same one. Pointers into it are
// kept, as in TCommandLine::Command, so it has to stay const and in static storage: a table built
// per call, or one that grew, would leave them dangling.
const std::vector<TCommand>& Commands()
{
  // Fields are filled by position, in the order TCommand declares them, so a swap of two texts
  // would compile unnoticed. The row for import ends in "aH", three long options, 3, -1, true: -a
  // and -H are allowed, "--owner=" takes a value by its trailing '=', at least three operands are
  // needed (volume, directory, one host path) and -1 sets no upper limit. The true marks a command
  // whose first operand is the volume, which RunCli reads, so such a row needs a minimum of 1 or
  // more; scan has false and may run with none.
  static const std::vector<TCommand> table = {
    {"ls", "[-l] [-a] [-0] [--json] VOLUME PATH", "list a directory in disk order",
     "Lists the entries of the directory PATH in the order they are stored, without\n"
     "'.' and '..' unless -a is given. A PATH that is not a directory lists itself.\n"
     "Names are escaped: \\\\ for a backslash, \\n, \\t and the other C escapes for\n"
     "control characters, \\xNN for bytes that are not UTF-8 (and for a '/').\n"
     "  -l   long form, tab-separated: mode, links, uid, gid, size, modification time\n"
     "       (Unix seconds), name\n"
     "  -a   include '.' and '..'\n"
     "  -0, --null   raw names, each record ended by a NUL byte instead of a newline\n"
     "  --json       one JSON document: the entries with inode, type, mode, links,\n"
     "               uid, gid, size and mtime\n",
     "la0", {"--null", "--json"}, 2, 2, true, RunLs},
    {"stat", "[--json] VOLUME PATH", "show an entry's inode and what it means",
     "Prints the inode dump of PATH, as the explorer writes it to its debug log, then\n"
     "what it means: the file type, the size, a link's target, a device's major and\n"
     "minor number, the times in ISO 8601 (UTC, with nanoseconds where the inode\n"
     "stores them), where the data lies and the names of the extended attributes.\n"
     "  --json   one JSON document: the same, and every field of the inode record\n"
     "           under its ext4 name\n",
     "", {"--json"}, 2, 2, true, RunStat},
    {"readlink", "[-0] VOLUME PATH", "print a symbolic link's target",
     "Prints the target of the symbolic link PATH, escaped like a name.\n"
     "  -0, --null   the raw target, ended by a NUL byte instead of a newline\n",
     "0", {"--null"}, 2, 2, true, RunReadlink},
    {"super", "[--json] VOLUME", "show the superblock",
     "Prints the superblock dump, as the explorer writes it to its debug log.\n"
     "  --json   one JSON document with every field of the superblock under its ext4 name\n",
     "", {"--json"}, 1, 1, true, RunSuper},
    {"cat", "VOLUME PATH...", "write files' bytes to standard output",
     "Writes the bytes of each regular file PATH to standard output, one after the\n"
     "other; a PATH that cannot be read is reported and the next one follows.\n",
     "", {}, 2, -1, true, RunCat},
    {"export", "[-a] [--merge] [--text] [--tar] VOLUME PATH HOSTDIR", "copy a file or a directory tree to the host",
     "Copies the regular file PATH to HOSTDIR/name, or the directory PATH with\n"
     "everything below it to HOSTDIR/name/...; the root directory's contents go into\n"
     "HOSTDIR itself. Holes of sparse files stay holes. Only regular files and\n"
     "directories are copied; what is passed over is counted in one line on\n"
     "standard error. Files lose their set-id bits, as the copies are yours.\n"
     "Nothing is written over what HOSTDIR holds, unless --merge.\n"
     "  -a, --archive   keep links, owners and special files: symbolic links as\n"
     "                  links (never followed), hard links within the export,\n"
     "                  fifos, devices (as root), times with nanoseconds, extended\n"
     "                  attributes (user.*, ACLs; trusted.* and security.* as\n"
     "                  root) and, run as root, owners (else set-id bits are dropped)\n"
     "  --merge         write into folders that exist, replacing files of the same\n"
     "                  name (what is there but not in the volume stays)\n"
     "  --text          put a carriage return before every line feed\n"
     "  --tar           write one POSIX (pax) archive instead, to the file HOSTDIR\n"
     "                  or with - to standard output: everything -a keeps, owners\n"
     "                  and devices too (tar run as root makes them), holes as\n"
     "                  sparse entries, extended attributes as pax records\n",
     "a", {"--archive", "--merge", "--tar", "--text"}, 3, 3, true, RunExport},
    {"import", "[-a] [-H] [--replace] [--owner UID:GID] VOLUME DIR HOSTPATH...", "copy host files and directories in",
     "Copies each host file or directory HOSTPATH, with everything below it, into the\n"
     "directory DIR of the volume. A HOSTPATH of '-' followed by NAME copies standard\n"
     "input into the file DIR/NAME. Holes of sparse files stay holes. Symbolic links\n"
     "(also one named as HOSTPATH: never followed), fifos, sockets and devices are\n"
     "passed over and counted on standard error. Set-id bits are dropped.\n"
     "Opens the volume for writing.\n"
     "  -a, --archive   keep links, owners and special files: symbolic links,\n"
     "                  hard links within the import, fifos and devices are made as\n"
     "                  such, times keep their nanoseconds, extended attributes\n"
     "                  (user.*, ACLs; trusted.* and security.* as root) are kept\n"
     "                  where the volume has ext_attr, and run as root the owners\n"
     "                  too; set-id bits stay only run as root (the owner kept or\n"
     "                  given with --owner)\n"
     "  -H              follow a symbolic link named as HOSTPATH\n"
     "  --replace       an entry of the same name is replaced (a folder is merged\n"
     "                  into); the old inode is freed only after the new one is in\n"
     "                  place\n"
     "  --owner UID:GID give everything imported this owner\n",
     "aH", {"--archive", "--replace", "--owner="}, 3, -1, true, RunImport},
    {"mkdir", "VOLUME PATH", "make a directory",
     "Makes the directory PATH; its parent must exist. Opens the volume for writing.\n", "", {}, 2, 2, true,
     RunMkdir},
    {"rm", "[-r] VOLUME PATH", "remove a file, or with -r a directory tree",
     "Removes the entry PATH; a file loses this link and is freed when it has no other.\n"
     "  -r   remove a directory with everything below it\n"
     "Opens the volume for writing.\n",
     "r", {}, 2, 2, true, RunRm},
    {"mv", "VOLUME PATH NEWNAME", "rename an entry within its directory",
     "Gives the entry PATH the name NEWNAME in the same directory. Opens the volume\n"
     "for writing.\n",
     "", {}, 3, 3, true, RunMv},
    {"scan", "[--layout] [--json] [DISK...]", "find the Linux partitions on disks",
     "Runs the partition-table scan over the machine's disks, or over the given\n"
     "whole-disk images or devices standing in for drives 0, 1, ... and prints one\n"
     "tab-separated line per Linux partition: name, device, start offset and length\n"
     "in bytes, partition type.\n"
     "  --layout   use the operating system's partition list (finds GPT partitions)\n"
     "  --json     one JSON document: name, device, number, start, length, type\n",
     "", {"--layout", "--json"}, 0, -1, false, RunScan},
  };
  // In the rows above, short and long spellings such as -0 and --null are separate entries that
  // the parser does not join, so an action has to look for both. --help and -h need no entry, as
  // the parser takes them before it looks at a row's lists.
  return table;
}

// Compares names exactly, case included, and takes the first row that matches, so names have to be
// unique. The pointer stays valid until the program ends.
const TCommand* FindCommand(const std::string& name)
{
  for (const TCommand& c : Commands())
    if (c.Name == name)
      return &c;
  // Null is an ordinary answer: ParseCommandLine reports it as an unknown command, and UsageError
  // in RunCli's file passes it on to UsageText for a mistake that belongs to no command.
  return nullptr;
}
