/*
 * Turns the LVM2 metadata found on a set of sources into volume groups whose logical volumes open
 * as block sources. AssembleLvmGroups picks one copy of the metadata per group and hands it to the
 * TLvmVolumeGroup constructor, which matches physical volumes by UUID and builds visible volumes
 * once on trial. A volume that fails stays listed with the reason as its Refusal, which Open
 * raises later. Build does the mapping and calls itself for the legs of mirrors and raid1. Sizes
 * are counted in sectors or extents and become bytes through Times.
 */
#include "blocks/LvmGroup.h"

#include "blocks/LvmLabel.h"
#include "blocks/LvmVolumeSource.h"

#include <algorithm>
#include <limits>

namespace {

constexpr uint64_t SectorBytes = 512;
// Sub-volumes nest a level or two (a raid1 image, a mirror leg); a deeper
// chain, or one that loops, is damaged metadata.
constexpr int MaxNesting = 4;
// Depth alone does not bound the work: a leg that fails leads to the next, so several legs on each
// level multiply. This caps the builds for one volume in total.
constexpr int MaxBuilds = 256;

// The metadata may write a UUID with dashes, while the sources found are keyed by the label's form
// without them.
std::string Undashed(std::string uuid)
{
  uuid.erase(std::remove(uuid.begin(), uuid.end(), '-'), uuid.end());
  return uuid;
}

uint64_t Positive(const TLvmSection& section, const char* key, const std::string& where)
{
  const auto n = section.Number(key);
  if (!n || *n <= 0)
    throw ESourceError(where + ": the metadata has no valid " + key);
  return static_cast<uint64_t>(*n);
}

// Unlike Positive, zero passes: a first segment starts at extent 0.
uint64_t NotNegative(const TLvmSection& section, const char* key, const std::string& where)
{
  const auto n = section.Number(key);
  if (!n || *n < 0)
    throw ESourceError(where + ": the metadata has no valid " + key);
  return static_cast<uint64_t>(*n);
}

// The limit is the int64 maximum, not the uint64 one, so the sum of two results still fits in 64
// bits. With b at 4 MiB (2^22), an a of 2^41 is refused and 2^41 - 1 passes.
uint64_t Times(uint64_t a, uint64_t b, const std::string& where)
{
  if (b != 0 && a > std::numeric_limits<int64_t>::max() / b)
    throw ESourceError(where + ": the metadata gives a size too large");
  return a * b;
}

// Orders the segments by start extent, whatever their names or places in the text, because Build
// walks them front to back. The result points into lv, which must outlive it.
std::vector<const TLvmSection*> SegmentsOf(const TLvmSection& lv, const std::string& where)
{
  std::vector<const TLvmSection*> segments;
  for (const auto& s : lv.Sections)
    if (s.Name.rfind("segment", 0) == 0)
      segments.push_back(&s);
  if (segments.empty())
    throw ESourceError(where + ": the metadata gives it no segments");
  std::vector<std::pair<uint64_t, const TLvmSection*>> ordered;
  for (const auto* s : segments)
    ordered.emplace_back(NotNegative(*s, "start_extent", where), s);
  std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  segments.clear();
  for (const auto& [start, s] : ordered)
    segments.push_back(s);
  return segments;
}

// The reason a segment type is not read, or empty for the ones that are.
std::string TypeRefusal(const std::string& type)
{
  static const std::map<std::string, std::string> names{
    {"thin", "a thin volume"},        {"thin-pool", "a thin pool"},   {"cache", "a cached volume"},
    {"cache-pool", "a cache pool"},   {"writecache", "a cached volume"}, {"vdo", "a VDO volume"},
    {"vdo-pool", "a VDO pool"},       {"integrity", "an integrity volume"}, {"snapshot", "a snapshot"},
  };
  if (type == "striped" || type == "mirror" || type == "raid1")
    return {};
  if (const auto it = names.find(type); it != names.end())
    return it->second;
  // raid1 has returned above, so this takes the other levels: raid5 gives "a raid5 volume".
  if (type.rfind("raid", 0) == 0)
    return "a " + type + " volume";
  return "of the segment type \"" + type + "\"";
}

} // namespace

// Physical volumes are recorded first because the trial builds below look them up. Bad group-wide
// values raise and lose the whole group; an ESourceError over one logical volume is caught and
// becomes that volume's Refusal.
TLvmVolumeGroup::TLvmVolumeGroup(const TLvmSection& metadata, uint64_t seqno,
                                 const std::map<std::string, std::shared_ptr<IBlockSource>>& found)
  : Metadata(metadata), GroupName(metadata.Name), SequenceNumber(seqno)
{
  GroupUuid = Metadata.Text("id").value_or("");
  // Stored in 512-byte sectors: 8192 makes extents of 4 MiB.
  ExtentSize = Times(Positive(Metadata, "extent_size", GroupName), SectorBytes, GroupName);
  if (const TLvmSection* pvs = Metadata.Child("physical_volumes"))
    for (const auto& pv : pvs->Sections) {
      TPhysical physical;
      physical.Uuid = pv.Text("id").value_or("");
      // A volume flagged MISSING counts as absent even when its disk was found, as its data may
      // have fallen behind the group's.
      if (const auto it = found.find(Undashed(physical.Uuid)); it != found.end() && !pv.HasWord("flags", "MISSING"))
        physical.Source = it->second;
      else
        Missing.push_back(physical.Uuid);
      physical.DataStart = Times(NotNegative(pv, "pe_start", GroupName), SectorBytes, GroupName);
      physical.Extents = NotNegative(pv, "pe_count", GroupName);
      // Absent volumes are entered too, with no Source, so that Build can name the UUID it lacks.
      Physicals[pv.Name] = std::move(physical);
    }

  // Snapshots' copy-on-write stores: "snap" -> "origin".
  std::map<std::string, std::string> snapshotOf;
  const TLvmSection* lvs = Metadata.Child("logical_volumes");
  if (!lvs)
    return;
  // The link sits in a segment that names both volumes and may come anywhere in the text, so it is
  // collected before any volume is judged.
  for (const auto& lv : lvs->Sections)
    for (const auto& s : lv.Sections)
      if (s.Text("type") == "snapshot")
        snapshotOf[s.Text("cow_store").value_or("")] = s.Text("origin").value_or("");

  for (const auto& lv : lvs->Sections) {
    // Hidden volumes, such as the images of a raid1, are not listed; Build still reaches them
    // through Section.
    if (!lv.HasWord("status", "VISIBLE"))
      continue;
    TLvmLogicalVolume volume;
    volume.Name = lv.Name;
    const std::string full = GroupName + "/" + lv.Name;
    // Its own segments can look like those of an ordinary volume, so the refusal is set before
    // they are examined, and later ones do not replace it.
    if (const auto it = snapshotOf.find(lv.Name); it != snapshotOf.end()) {
      volume.Layout = "snapshot";
      volume.Refusal = full + " is a snapshot of " + GroupName + "/" + it->second +
                       ": reading a snapshot is not supported (its origin reads as it is now)";
    }
    try {
      uint64_t extents = 0;
      bool striped = false;
      for (const TLvmSection* s : SegmentsOf(lv, full)) {
        extents += NotNegative(*s, "extent_count", full);
        const std::string type = s->Text("type").value_or("");
        striped |= type == "striped" && s->Number("stripe_count").value_or(1) > 1;
        // A linear layout can still give way to a later segment's, any other stays: linear
        // followed by two stripes ends as "striped", and a mirror segment after that changes
        // nothing.
        if (volume.Layout.empty() || volume.Layout == "linear")
          volume.Layout = type == "striped" ? (striped ? "striped" : "linear") : type;
        if (const std::string why = TypeRefusal(type); !why.empty() && volume.Refusal.empty())
          volume.Refusal = full + " is " + why + ": reading it is not supported";
      }
      // Set before the trial build, so a volume that cannot be opened still shows its size.
      volume.Bytes = Times(extents, ExtentSize, full);
      int budget = MaxBuilds;
      if (volume.Refusal.empty())
        Build(lv.Name, 0, budget);
    } catch (const ESourceError& e) {
      if (volume.Refusal.empty())
        volume.Refusal = e.what();
    }
    Volumes.push_back(std::move(volume));
  }
}

// Absent physical volumes are skipped, so the list can be shorter than the metadata's.
std::vector<std::string> TLvmVolumeGroup::PhysicalVolumeNames() const
{
  std::vector<std::string> names;
  for (const auto& [name, pv] : Physicals)
    if (pv.Source)
      names.push_back(pv.Source->Name());
  return names;
}

// Looks among all the group's logical volumes, including hidden ones that Volumes does not list.
const TLvmSection* TLvmVolumeGroup::Section(const std::string& name) const
{
  const TLvmSection* lvs = Metadata.Child("logical_volumes");
  return lvs ? lvs->Child(name) : nullptr;
}

// Only listed volumes can be opened by name; a sub-volume is reported as unknown. The source is
// built afresh on each call.
TBlockSourcePtr TLvmVolumeGroup::Open(const std::string& name) const
{
  for (const auto& volume : Volumes)
    if (volume.Name == name) {
      if (!volume.Refusal.empty())
        throw ESourceError(volume.Refusal);
      int budget = MaxBuilds;
      return Build(name, 0, budget);
    }
  throw ESourceError("The volume group " + GroupName + " has no logical volume " + name);
}

// Turns each segment into byte ranges on sources below it: physical volumes for striped segments,
// another built volume for mirrors and raid1. Depth grows by one per level, while budget is shared
// by reference across the whole tree and is not given back when a leg fails. Any fault raises, so
// a source that is returned has every segment resolved.
TBlockSourcePtr TLvmVolumeGroup::Build(const std::string& name, int depth, int& budget) const
{
  const std::string full = GroupName + "/" + name;
  const TLvmSection* lv = Section(name);
  if (!lv)
    throw ESourceError(GroupName + ": the metadata names a logical volume " + name + " it does not describe");
  if (depth > MaxNesting)
    throw ESourceError(full + ": its sub-volumes nest too deep");
  // A budget of 256 lets 256 calls through; the next raises.
  if (--budget < 0)
    throw ESourceError(full + ": its metadata names too many sub-volumes");

  std::vector<TLvmSegment> segments;
  uint64_t next = 0;
  for (const TLvmSection* s : SegmentsOf(*lv, full)) {
    const uint64_t first = NotNegative(*s, "start_extent", full);
    const uint64_t count = Positive(*s, "extent_count", full);
    // The segments are sorted, so comparing with the end of the last one is enough. The first must
    // start at 0, and an overlap fails here too.
    if (first != next)
      throw ESourceError(full + ": its segments leave a gap at extent " + std::to_string(next));
    next = first + count;
    TLvmSegment segment;
    segment.Start = Times(first, ExtentSize, full);
    segment.Length = Times(count, ExtentSize, full);
    const std::string type = s->Text("type").value_or("");
    const TLvmValue* areas = nullptr;

    if (type == "striped") {
      const uint64_t stripes = Positive(*s, "stripe_count", full);
      areas = s->Find("stripes");
      // The list is flat, a name and a start extent per stripe: two stripes give four items.
      // Extents must divide evenly, since each stripe holds the same number.
      if (!areas || areas->Items.size() != 2 * stripes || count % stripes != 0)
        throw ESourceError(full + ": the metadata's stripes do not match its stripe count");
      if (stripes > 1) {
        segment.StripeBytes = Times(Positive(*s, "stripe_size", full), SectorBytes, full);
        // Stripes must fill an extent exactly: a stripe_size of 128 sectors is 64 KiB, which goes
        // 64 times into a 4 MiB extent.
        if (segment.StripeBytes > segment.Length / stripes || ExtentSize % segment.StripeBytes != 0)
          throw ESourceError(full + ": the metadata gives a stripe size that does not fit its extents");
      }
      // 1000 extents over two stripes put 500 on each physical volume.
      const uint64_t each = count / stripes;
      for (size_t i = 0; i < areas->Items.size(); i += 2) {
        const TLvmValue& pvName = areas->Items[i];
        const TLvmValue& pe = areas->Items[i + 1];
        const auto it = Physicals.find(pvName.Text);
        if (pvName.Kind != TLvmValue::TKind::Text || pe.Kind != TLvmValue::TKind::Number || pe.Number < 0 ||
            it == Physicals.end())
          throw ESourceError(full + ": the metadata names a physical volume it does not describe");
        const TPhysical& pv = it->second;
        if (!pv.Source)
          throw ESourceError(full + " needs the physical volume " + pv.Uuid + ", which is missing");
        const auto start = static_cast<uint64_t>(pe.Number);
        const uint64_t end = Times(start + each, ExtentSize, full);
        // Checked against the metadata's own extent count and against the real size, as a disk or
        // image may be shorter than described. DataStart and end both come from Times, so their
        // sum cannot wrap.
        if (start + each > pv.Extents || pv.DataStart + end > pv.Source->Size())
          throw ESourceError(full + ": its extents lie past the end of " + pv.Source->Name());
        // Where the stripe begins in the physical volume: with data from 1 MiB and 4 MiB extents,
        // extent 10 lies at 41 MiB.
        segment.Stripes.push_back({pv.Source, pv.DataStart + Times(start, ExtentSize, full)});
      }
    } else if (type == "mirror" || type == "raid1") {
      // One complete leg holds everything: take the first that opens.
      areas = s->Find(type == "mirror" ? "mirrors" : "raids");
      const size_t step = 2;
      const size_t firstLeg = type == "mirror" ? 0 : 1; // raid1: (meta, image) pairs
      std::string why;
      for (size_t i = firstLeg; areas && i < areas->Items.size() && segment.Stripes.empty(); i += step) {
        if (areas->Items[i].Kind != TLvmValue::TKind::Text)
          continue;
        // A raid1 image is read at the segment's own start extent, while a mirror names a start
        // for each leg.
        uint64_t at = first;
        if (type == "mirror") {
          if (i + 1 >= areas->Items.size() || areas->Items[i + 1].Number < 0)
            continue;
          at = static_cast<uint64_t>(areas->Items[i + 1].Number);
        }
        try {
          std::shared_ptr<IBlockSource> leg = Build(areas->Items[i].Text, depth + 1, budget);
          if (Times(at + count, ExtentSize, full) > leg->Size())
            throw ESourceError(full + ": a leg is shorter than the volume");
          segment.Stripes.push_back({std::move(leg), Times(at, ExtentSize, full)});
        } catch (const ESourceError& e) {
          // A leg that fails is passed over. The first reason is kept, to be raised if no other
          // leg opens.
          if (why.empty())
            why = e.what();
        }
      }
      if (segment.Stripes.empty())
        throw ESourceError(why.empty() ? full + ": the metadata gives it no legs" : why);
    } else {
      throw ESourceError(full + " is " + TypeRefusal(type) + ": reading it is not supported");
    }
    segments.push_back(std::move(segment));
  }

  TSourceFacts facts{{"logical volume", full}};
  // A sub-volume is not in Volumes, nor is a volume during its trial build, so neither gets a
  // layout line.
  for (const auto& volume : Volumes)
    if (volume.Name == name)
      facts.emplace_back("layout", volume.Layout);
  facts.emplace_back("volume group", GroupName + " (" + GroupUuid + ", seqno " + std::to_string(SequenceNumber) +
                                         ")");
  return std::make_unique<TLvmVolumeSource>(full, std::move(segments), std::move(facts));
}

// Works in two passes: all sources are read first, gathering physical volumes and metadata copies,
// because a group can be built only when every disk it may need is known. Trouble with one source
// or group becomes a warning and the rest go on.
std::vector<TLvmVolumeGroup> AssembleLvmGroups(const std::vector<std::shared_ptr<IBlockSource>>& sources,
                                               std::vector<std::string>& warnings)
{
  struct TCandidate
  {
    TLvmSection Top;
    uint64_t Seqno;
    bool Current;
  };
  std::map<std::string, std::shared_ptr<IBlockSource>> found;
  // Two groups that share a name but not a UUID stay apart.
  std::map<std::string, std::vector<TCandidate>> byGroup; // by the group's UUID
  for (const auto& source : sources) {
    try {
      const auto label = ReadLvmLabel(*source);
      if (!label)
        continue;
      // The first source with a given UUID wins. A duplicate, such as a copied disk image, also
      // has its metadata ignored.
      if (!found.emplace(label->Uuid, source).second) {
        warnings.push_back(source->Name() + " holds the physical volume " + DashedLvmUuid(label->Uuid) +
                           ", found before on " + found[label->Uuid]->Name() + ": it is left out");
        continue;
      }
      for (auto& copy : ReadLvmMetadata(*source, *label, warnings)) {
        if (!copy.ChecksumOk) {
          warnings.push_back(source->Name() + ": the metadata in the area at offset " +
                             std::to_string(copy.AreaOffset) + " fails its checksum");
          continue;
        }
        try {
          TLvmSection text = ParseLvmText(copy.Text);
          for (auto& top : text.Sections) {
            const auto seqno = top.Number("seqno");
            const auto id = top.Text("id");
            // A volume group's section has both a seqno and an id; sections without them are
            // skipped, and the first that qualifies is the only one taken from this copy.
            if (!seqno || !id || *seqno < 0)
              continue;
            byGroup[*id].push_back({std::move(top), static_cast<uint64_t>(*seqno), copy.Current});
            break;
          }
        } catch (const ELvmTextError& e) {
          // An older copy that does not parse is dropped without a word, as it would only have
          // been a fallback.
          if (copy.Current)
            warnings.push_back(source->Name() + ": the metadata does not parse: " + e.what());
        }
      }
    } catch (const ESourceError& e) {
      warnings.push_back(e.what());
    }
  }

  std::vector<TLvmVolumeGroup> groups;
  for (auto& [id, candidates] : byGroup) {
    const TCandidate* best = nullptr;
    // Any current copy beats every older one, whatever the numbers: between a current seqno 7 and
    // an older 9, 7 is taken. On a tie the first found stays.
    for (const bool current : {true, false}) {
      for (const auto& c : candidates)
        if (c.Current == current && (!best || c.Seqno > best->Seqno))
          best = &c;
      if (best)
        break;
    }
    // best is set here: a group enters byGroup only together with a candidate.
    if (!best->Current)
      warnings.push_back(best->Top.Name + ": no current copy of its metadata passes its checksum; an older copy "
                                          "(seqno " + std::to_string(best->Seqno) + ") is used");
    try {
      groups.emplace_back(best->Top, best->Seqno, found);
    } catch (const ESourceError& e) {
      warnings.push_back(e.what());
    }
  }
  return groups;
}
