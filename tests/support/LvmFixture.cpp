/*
 * Creates a volume group on loop devices over sparse files, then writes volume contents directly
 * into those files. The constructor attaches the devices and creates the group, Lvm runs further
 * commands on it, and Finish turns LVM's reports into a map from each volume to stretches of image
 * offsets before detaching. WriteVolume needs that map, so it works only after Finish, while Lvm
 * needs the loop devices and so belongs before it.
 */
#include "support/LvmFixture.h"

#include "support/Run.h"

#include <algorithm>
#include <fcntl.h>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace {

// Empty parts are dropped, so a blank column shifts the later ones left. The lvs report below
// therefore asks for the column that may be empty last.
std::vector<std::string> Split(const std::string& text, char by)
{
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, by))
    if (!part.empty())
      parts.push_back(part);
  return parts;
}

// Text of blanks alone gives an empty string. The newline is stripped only at the end, which is
// where losetup's output has it.
std::string Trimmed(const std::string& text)
{
  const size_t first = text.find_first_not_of(" \t");
  const size_t last = text.find_last_not_of(" \t\n");
  return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

// Report lines of an LVM tool, the warnings it prints left out.
std::vector<std::string> ReportLines(const std::string& output)
{
  std::vector<std::string> lines;
  for (const auto& line : Split(output, '\n'))
    if (line.find("WARNING") == std::string::npos && line.find("leaked on") == std::string::npos)
      lines.push_back(Trimmed(line));
  return lines;
}

} // namespace

TLvmFixture::TLvmFixture(const std::vector<std::string>& images, uint64_t sizeMiB, const std::string& vg)
  : Files(images), Group(vg)
{
  for (const auto& image : images) {
    CheckRun(Run({"truncate", "-s", std::to_string(sizeMiB) + "M", image}), "truncate");
    // When attaching fails the constructor returns normally with Why set, so the destructor still
    // runs and detaches the devices attached so far.
    const TRunResult attach = Run({"losetup", "-f", "--show", image});
    if (attach.ExitCode != 0) {
      Why = "no loop device on this machine: " + attach.Output;
      return;
    }
    Loops.push_back(Trimmed(attach.Output));
  }
  for (const auto& loop : Loops)
    Lvm({"pvcreate", "-q", loop});
  std::vector<std::string> create{"vgcreate", "-q", vg};
  create.insert(create.end(), Loops.begin(), Loops.end());
  Lvm(create);
}

TLvmFixture::~TLvmFixture()
{
  for (const auto& loop : Loops)
    Run({"losetup", "-d", loop});
}

void TLvmFixture::Lvm(std::vector<std::string> command)
{
  // An image named among the arguments stands for its loop device.
  for (auto& arg : command)
    for (size_t i = 0; i < Files.size() && i < Loops.size(); ++i)
      if (arg == Files[i])
        arg = Loops[i];
  std::string devices;
  for (const auto& loop : Loops)
    devices += (devices.empty() ? "" : ",") + loop;
  // Nothing activated, nothing archived in /etc/lvm, only our own devices seen.
  command.insert(command.begin() + 1, {"--config", "global{activation=0} backup{backup=0 archive=0}", "--devices",
                                       devices});
  CheckRun(Run(command), command[0]);
}

// Runs while the loop devices are still attached, since the reports read the volume group through
// them.
void TLvmFixture::Finish()
{
  std::map<std::string, std::string> imageOf;
  std::map<std::string, uint64_t> dataStart;
  for (size_t i = 0; i < Loops.size(); ++i)
    imageOf[Loops[i]] = Files[i];
  const auto report = [&](std::vector<std::string> command) {
    std::string devices;
    for (const auto& loop : Loops)
      devices += (devices.empty() ? "" : ",") + loop;
    // Plain byte counts without headings or unit suffixes let the fields go straight to stoull.
    command.insert(command.begin() + 1, {"--config", "global{activation=0}", "--devices", devices, "--noheadings",
                                         "--units", "b", "--nosuffix", "--separator", ";"});
    const TRunResult result = Run(command);
    CheckRun(result, command[0]);
    return ReportLines(result.Output);
  };
  for (const auto& line : report({"pvs", "-o", "pv_name,pe_start"})) {
    const auto fields = Split(line, ';');
    dataStart[fields.at(0)] = std::stoull(fields.at(1));
  }
  const auto extent = std::stoull(report({"vgs", "-o", "vg_extent_size", Group}).at(0));
  for (const auto& line :
       report({"lvs", "-a", "-o", "lv_name,seg_start,seg_size,stripe_size,seg_pe_ranges", Group})) {
    const auto fields = Split(line, ';');
    TStretch stretch{std::stoull(fields.at(1)), std::stoull(fields.at(2)), std::stoull(fields.at(3)), {}};
    // Sub-volumes' ranges ("pool_tdata:0-0") and volumes without any (thin) are left out.
    for (const auto& range : fields.size() > 4 ? Split(fields[4], ' ') : std::vector<std::string>{}) {
      // "/dev/loop3:10-13"
      const size_t colon = range.rfind(':');
      // Cutting at the last colon leaves the device path; a name that isn't one of our loops is a
      // sub-volume and is skipped.
      const auto loop = range.substr(0, colon);
      if (!imageOf.count(loop))
        continue;
      // stoull stops at the dash, so "10-13" gives 10. With 4 MiB extents and data starting at 1
      // MiB, the stripe begins at 41 MiB in the image.
      const uint64_t firstPe = std::stoull(range.substr(colon + 1));
      stretch.Stripes.emplace_back(imageOf.at(loop), dataStart.at(loop) + firstPe * extent);
    }
    Volumes[fields.at(0)].push_back(stretch);
  }
  for (const auto& loop : Loops)
    Run({"losetup", "-d", loop});
  // Emptied so that the destructor doesn't detach the same device names again, when they may
  // already belong to someone else.
  Loops.clear();
}

void TLvmFixture::WriteVolume(const std::string& lv, const std::string& bytes)
{
  constexpr uint64_t Chunk = 64 << 10;
  std::map<std::string, int> fds;
  for (const auto& file : Files)
    fds[file] = ::open(file.c_str(), O_WRONLY);
  for (uint64_t at = 0; at < bytes.size(); at += Chunk) {
    const uint64_t n = std::min<uint64_t>(Chunk, bytes.size() - at);
    // True when the next nonzero byte lies past this chunk, or there is none (npos). Skipping
    // relies on the image reading as zeros there.
    if (bytes.find_first_not_of('\0', at) >= at + n)
      continue;
    for (uint64_t done = 0; done < n;) {
      const uint64_t offset = at + done;
      const TStretch* s = nullptr;
      for (const auto& stretch : Volumes.at(lv))
        if (offset >= stretch.Start && offset < stretch.Start + stretch.Length)
          s = &stretch;
      if (!s)
        throw std::runtime_error(lv + " is shorter than the bytes written");
      const uint64_t in = offset - s->Start;
      uint64_t run = s->Length - in;
      // A linear stretch has one stripe, and the offset simply adds to its start. A thin volume's
      // stretch has none, so at(0) throws.
      std::pair<std::string, uint64_t> where = s->Stripes.at(0);
      where.second += in;
      // Chunks go round the stripes in turn. With two stripes of 64 KiB, offset 150 KiB is in
      // chunk 2: stripe 0, at 64 + 22 = 86 KiB, with 42 KiB left before the next stripe takes
      // over.
      if (s->Stripes.size() > 1) {
        const uint64_t stripes = s->Stripes.size(), chunk = in / s->StripeBytes;
        where = s->Stripes.at(chunk % stripes);
        where.second += (chunk / stripes) * s->StripeBytes + in % s->StripeBytes;
        run = s->StripeBytes - in % s->StripeBytes;
      }
      // One write must not pass the end of the stretch, the stripe chunk or the 64 KiB piece; the
      // loop looks up the place again for the rest.
      run = std::min(run, n - done);
      if (::pwrite(fds.at(where.first), bytes.data() + offset, run, static_cast<off_t>(where.second)) !=
          static_cast<ssize_t>(run))
        throw std::runtime_error("writing " + where.first + " failed");
      done += run;
    }
  }
  for (const auto& [file, fd] : fds)
    ::close(fd);
}
