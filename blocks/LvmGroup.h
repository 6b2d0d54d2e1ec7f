#pragma once
// LVM2 volume groups assembled from the physical volumes found among the
// sources opened together, and their logical volumes opened as sources.
#include "blocks/BlockSource.h"
#include "blocks/LvmText.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct TLvmLogicalVolume
{
  std::string Name;
  // "linear", "striped", "mirror", "raid1", "snapshot", "thin", ...
  std::string Layout;
  uint64_t Bytes = 0;
  // Why it cannot be read ("vgz/thin1 is a thin volume: ..."); empty when it can.
  std::string Refusal;
};

class TLvmVolumeGroup
{
public:
  // The group described by metadata (its top section), over the physical
  // volumes found so far by their UUID (32 characters). Raises ESourceError
  // when the metadata lacks what every group has.
  TLvmVolumeGroup(const TLvmSection& metadata, uint64_t seqno,
                  const std::map<std::string, std::shared_ptr<IBlockSource>>& found);

  const std::string& Name() const { return GroupName; }
  const std::string& Uuid() const { return GroupUuid; }
  uint64_t Seqno() const { return SequenceNumber; }
  uint64_t ExtentBytes() const { return ExtentSize; }
  // The visible logical volumes in the metadata's order.
  const std::vector<TLvmLogicalVolume>& LogicalVolumes() const { return Volumes; }
  // UUIDs (as the metadata writes them) of physical volumes not found.
  const std::vector<std::string>& MissingVolumes() const { return Missing; }
  // The names of the sources holding the group's physical volumes.
  std::vector<std::string> PhysicalVolumeNames() const;

  // The logical volume name as a source; raises ESourceError with its refusal.
  TBlockSourcePtr Open(const std::string& name) const;

private:
  struct TPhysical
  {
    std::string Uuid;
    std::shared_ptr<IBlockSource> Source; // null: missing
    uint64_t DataStart = 0;               // pe_start in bytes
    uint64_t Extents = 0;
  };
  const TLvmSection* Section(const std::string& name) const;
  // budget: sub-volumes still to be tried, so that damaged metadata naming
  // legs that fail again and again cannot take forever.
  TBlockSourcePtr Build(const std::string& name, int depth, int& budget) const;
  std::string Refusal(const TLvmSection& lv, const std::string& layout) const;

  TLvmSection Metadata;
  std::string GroupName;
  std::string GroupUuid;
  uint64_t SequenceNumber = 0;
  uint64_t ExtentSize = 0;
  std::map<std::string, TPhysical> Physicals; // by the metadata's name ("pv0")
  std::vector<std::string> Missing;
  std::vector<TLvmLogicalVolume> Volumes;
};

// Finds the physical volumes among sources and assembles every group they
// hold from its newest metadata copy that passes its checksum (an older copy,
// with a warning, when none does). What is damaged goes to warnings.
std::vector<TLvmVolumeGroup> AssembleLvmGroups(const std::vector<std::shared_ptr<IBlockSource>>& sources,
                                               std::vector<std::string>& warnings);
