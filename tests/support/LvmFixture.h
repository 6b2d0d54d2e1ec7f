#pragma once
// An LVM2 volume group made by LVM's own tools on loop devices of sparse
// image files, with nothing activated (no device-mapper here): the tools
// write the labels and metadata, and the test writes each logical volume's
// bytes where LVM's report says its extents lie.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class TLvmFixture
{
public:
  // images: new sparse files of sizeMiB each, made physical volumes of vg.
  TLvmFixture(const std::vector<std::string>& images, uint64_t sizeMiB, const std::string& vg);
  ~TLvmFixture();
  TLvmFixture(const TLvmFixture&) = delete;
  TLvmFixture& operator=(const TLvmFixture&) = delete;

  // Why the machine cannot build it (no loop devices: not root); tests skip.
  const std::string& Skipped() const { return Why; }
  // Runs an LVM command ("lvcreate", "-L", "8M", ...) on the group's devices
  // (an image's path among its arguments names its device); raises when it
  // fails.
  void Lvm(std::vector<std::string> command);
  // Reads where every logical volume lies and detaches the loop devices;
  // from then on only WriteVolume.
  void Finish();
  // Writes bytes (all-zero 64 KiB runs left as holes) from the start of lv.
  void WriteVolume(const std::string& lv, const std::string& bytes);
  const std::vector<std::string>& Images() const { return Files; }

private:
  struct TStretch
  {
    uint64_t Start, Length, StripeBytes;
    std::vector<std::pair<std::string, uint64_t>> Stripes; // image, byte offset
  };
  std::vector<std::string> Files, Loops;
  std::string Group, Why;
  std::map<std::string, std::vector<TStretch>> Volumes;
};

