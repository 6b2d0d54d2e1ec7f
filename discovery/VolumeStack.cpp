/*
 * Peels the layers between disks and filesystems and either lists them or opens one. Levels walks
 * each disk with Describe, which recurses through containers and collects physical volumes, then
 * assembles those into groups and walks their logical volumes. Open follows a single path to one
 * source and throws where it cannot go on, while Levels turns source errors met inside a disk or
 * logical volume into warnings. Both go through Unlocked for LUKS, and Warnings gathers until
 * TakeWarnings empties it.
 */
#include "discovery/VolumeStack.h"

#include "blocks/LuksHeader.h"
#include "blocks/LuksSource.h"
#include "blocks/LvmGroup.h"
#include "blocks/LvmLabel.h"
#include "blocks/WindowSource.h"
#include "discovery/DiskContent.h"

#include <algorithm>

namespace {

// LUKS inside an LV inside LUKS is as deep as real disks go.
constexpr int MaxContainers = 4;

std::string Joined(const std::vector<std::string>& names)
{
  std::string text;
  for (const auto& name : names)
    text += (text.empty() ? "" : ", ") + name;
  return text;
}

} // namespace

// The prompt is kept as a plain pointer and not owned, so it must outlive the stack.
TVolumeStack::TVolumeStack(std::vector<TStackDisk> disks, IPassphrasePrompt* prompt)
  : Disks(std::move(disks)), Prompt(prompt)
{
}

std::vector<std::string> TVolumeStack::TakeWarnings()
{
  // The first of equal warnings keeps its place; the list ends empty, so a later call gives only
  // newer ones.
  std::vector<std::string> taken;
  for (auto& w : Warnings)
    if (std::find(taken.begin(), taken.end(), w) == taken.end())
      taken.push_back(std::move(w));
  Warnings.clear();
  return taken;
}

// The name built here, such as "disk.img partition 2", is also what the passphrase prompt is
// given.
std::shared_ptr<IBlockSource> TVolumeStack::Partition(const TStackDisk& disk, const TPartitionSpan& span) const
{
  return std::make_shared<TWindowSource>(disk.Source, static_cast<uint64_t>(span.Start),
                                         static_cast<uint64_t>(span.Length), "partition",
                                         disk.Source->Name() + " partition " + std::to_string(span.Number));
}

std::shared_ptr<IBlockSource> TVolumeStack::Unlocked(std::shared_ptr<IBlockSource> source, int depth)
{
  // Depths 0 to 3 are checked for a header; at depth 4 the source comes back as it is, which
  // bounds the recursion.
  const auto header = depth < MaxContainers ? ReadLuksHeader(*source) : std::nullopt;
  if (!header)
    return source;
  const std::string name = source->Name();
  // Without a prompt the loop is skipped and the container is reported as locked; a prompt that
  // gives 0 attempts is still asked once.
  const int attempts = Prompt ? std::max(1, Prompt->Attempts()) : 0;
  for (int attempt = 1; attempt <= attempts; ++attempt) {
    auto passphrase = Prompt->Passphrase(name, attempt);
    if (!passphrase)
      break;
    try {
      auto key = UnlockLuks(*source, *passphrase);
      // The payload may itself start with a LUKS header, so it goes round again one deeper.
      return Unlocked(std::make_shared<TLuksSource>(source, std::move(key)), depth + 1);
    } catch (const EWrongPassphrase&) {
      if (attempt == attempts)
        throw;
    }
  }
  throw ESourceError(name + " is a locked " + header->Kind() + " container: no passphrase was given");
}

// Appends a level before those inside it, so the flat list with its depths reads as a tree.
// Physical volumes end up in volumes for the caller to assemble, filesystems in Readable.
void TVolumeStack::Describe(const std::shared_ptr<IBlockSource>& source, int depth, std::vector<TStackLevel>& levels,
                            std::vector<std::shared_ptr<IBlockSource>>& volumes)
{
  const TDiskContent content = RecogniseContent(*source, 0, static_cast<int64_t>(source->Size()));
  switch (content.Kind) {
  case TContentKind::LuksContainer: {
    const auto header = ReadLuksHeader(*source);
    TStackLevel level{depth, content.Name, source->Name(), source->Size(), "UUID " + (header ? header->Uuid : "")};
    std::shared_ptr<IBlockSource> inner;
    try {
      // Up to four containers nested directly in one another are opened in this one call, so they
      // show as a single level.
      inner = Unlocked(source, 0);
      const TSourceFacts facts = inner->Facts();
      if (!facts.empty())
        level.Detail = facts[0].second + ", " + level.Detail;
    } catch (const ESourceError& e) {
      level.What += " (locked)";
      Warnings.push_back(e.what());
    }
    levels.push_back(level);
    // inner stays null when unlocking failed. The bound, 3 * 4 = 12, stops a chain of containers
    // from recursing without end.
    if (inner && depth < 3 * MaxContainers)
      Describe(inner, depth + 1, levels, volumes);
    return;
  }
  case TContentKind::PhysicalVolume: {
    const auto label = ReadLvmLabel(*source);
    levels.push_back({depth, content.Name, source->Name(), source->Size(),
                      "UUID " + (label ? DashedLvmUuid(label->Uuid) : "")});
    volumes.push_back(source);
    return;
  }
  case TContentKind::Filesystem:
    levels.push_back({depth, content.Name, source->Name(), source->Size(), ""});
    Readable.push_back(source);
    return;
  case TContentKind::Nothing:
    return;
  }
}

std::vector<TStackLevel> TVolumeStack::Levels()
{
  std::vector<TStackLevel> levels;
  std::vector<std::shared_ptr<IBlockSource>> volumes;
  Readable.clear();
  // Disks come first and groups after, because a group can be put together only once the physical
  // volumes of every disk are known.
  for (const auto& disk : Disks) {
    levels.push_back({0, "disk", disk.Source->Name(), disk.Source->Size(), disk.Source->Kind()});
    try {
      if (disk.Partitions.empty())
        Describe(disk.Source, 1, levels, volumes);
      for (const auto& span : disk.Partitions) {
        auto part = Partition(disk, span);
        levels.push_back({1, "partition", part->Name(), part->Size(), std::to_string(span.Number)});
        Describe(part, 2, levels, volumes);
      }
    } catch (const ESourceError& e) {
      // Ends this disk only: its levels so far stay and the next disk is still walked.
      Warnings.push_back(e.what());
    }
  }
  for (const auto& group : AssembleLvmGroups(volumes, Warnings)) {
    std::string detail = "UUID " + group.Uuid() + ", seqno " + std::to_string(group.Seqno()) + ", on " +
                         Joined(group.PhysicalVolumeNames());
    if (!group.MissingVolumes().empty())
      detail += "; missing " + Joined(group.MissingVolumes());
    levels.push_back({0, "volume group", group.Name(), 0, detail});
    for (const auto& lv : group.LogicalVolumes()) {
      levels.push_back({1, "logical volume", group.Name() + "/" + lv.Name, lv.Bytes,
                        lv.Refusal.empty() ? lv.Layout : lv.Refusal});
      if (!lv.Refusal.empty())
        continue;
      try {
        // Physical volumes found inside a logical volume are listed but dropped here: no groups
        // are assembled from them.
        std::vector<std::shared_ptr<IBlockSource>> inside;
        Describe(group.Open(lv.Name), 2, levels, inside);
      } catch (const ESourceError& e) {
        Warnings.push_back(e.what());
      }
    }
  }
  return levels;
}

std::vector<std::shared_ptr<IBlockSource>> TVolumeStack::PhysicalCandidates(bool lenient)
{
  std::vector<std::shared_ptr<IBlockSource>> found;
  const auto consider = [&](std::shared_ptr<IBlockSource> source) {
    try {
      found.push_back(Unlocked(std::move(source), 0));
    } catch (const ESourceError& e) {
      // Lenient leaves out a source that fails and notes why; otherwise the first failure ends the
      // search.
      if (!lenient)
        throw;
      Warnings.push_back(e.what());
    }
  };
  for (const auto& disk : Disks) {
    if (disk.Partitions.empty())
      consider(disk.Source);
    for (const auto& span : disk.Partitions)
      consider(Partition(disk, span));
  }
  return found;
}

std::shared_ptr<IBlockSource> TVolumeStack::Base(std::optional<int> partition) const
{
  if (Disks.empty())
    return nullptr;
  const TStackDisk& first = Disks.front();
  if (!partition)
    return first.Source;
  for (const auto& span : first.Partitions)
    if (span.Number == *partition)
      return Partition(first, span);
  return nullptr;
}

std::shared_ptr<IBlockSource> TVolumeStack::Open(std::optional<int> partition, const std::optional<std::string>& lv)
{
  std::shared_ptr<IBlockSource> base = Base(partition);
  if (!base)
    throw ESourceError(Disks.empty() ? "No disk given"
                                     : Disks.front().Source->Name() + ": no partition " +
                                         std::to_string(partition.value_or(0)));
  const TStackDisk& first = Disks.front();

  if (!lv) {
    auto inner = Unlocked(base, 0);
    // A physical volume holds no filesystem of its own to return, so its volumes are looked up
    // only to name them in the error.
    if (ReadLvmLabel(*inner)) {
      std::vector<std::string> names;
      for (const auto& group : AssembleLvmGroups({inner}, Warnings))
        for (const auto& volume : group.LogicalVolumes())
          names.push_back(group.Name() + "/" + volume.Name);
      throw ESourceError(inner->Name() + " is an LVM2 physical volume: name one of its logical volumes (" +
                         (names.empty() ? "none found" : Joined(names)) + ")");
    }
    return inner;
  }

  std::vector<std::shared_ptr<IBlockSource>> candidates;
  // A named partition narrows the first disk to that partition; without one, every partition, and
  // every disk that has none, is a candidate.
  if (partition) {
    candidates.push_back(Unlocked(base, 0));
    // The --with disks may hold the group's other PVs.
    TVolumeStack others({Disks.begin() + 1, Disks.end()}, Prompt);
    for (auto& source : others.PhysicalCandidates(false))
      candidates.push_back(std::move(source));
  } else {
    candidates = PhysicalCandidates(false);
  }
  // The first slash divides the name: "vg0/root" gives group vg0 and volume root.
  const size_t slash = lv->find('/');
  const std::string groupName = lv->substr(0, slash), volumeName = lv->substr(slash + 1);
  std::vector<std::string> groupNames;
  for (const auto& group : AssembleLvmGroups(candidates, Warnings)) {
    if (group.Name() == groupName)
      return Unlocked(group.Open(volumeName), 0); // a LUKS container inside the LV
    groupNames.push_back(group.Name());
  }
  throw ESourceError("No LVM2 volume group " + groupName + " on " + first.Source->Name() +
                     (Disks.size() > 1 ? " and the other disks" : "") +
                     (groupNames.empty() ? " (it holds none)" : " (it holds " + Joined(groupNames) + ")"));
}
