#pragma once
// An image (or the part of it from offset, size bytes) attached to a loop
// device and mounted by the kernel; undone on destruction. Skipped() tells
// why when the machine does not allow it (tests then skip).
#include <cstdint>
#include <string>
#include <vector>

class TMounted
{
public:
  TMounted(const std::string& image, const std::string& point, int64_t offset = 0, int64_t size = 0,
           const std::vector<std::string>& options = {});
  ~TMounted();
  TMounted(const TMounted&) = delete;
  TMounted& operator=(const TMounted&) = delete;

  const std::string& Skipped() const { return Why; }
  // Unmounts now (the kernel writes everything back), as the destructor would.
  void Unmount();

private:
  std::string Loop, Point, Why;
};
