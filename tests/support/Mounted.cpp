/*
 * Attaches an image to a free loop device with losetup and mounts that device with mount. Loop and
 * Point are filled only once their step has succeeded, so Unmount undoes just what was done; a
 * failed step leaves its output in Why.
 */
#include "support/Mounted.h"

#include "support/Run.h"

#include <filesystem>

TMounted::TMounted(const std::string& image, const std::string& point, int64_t offset, int64_t size,
                   const std::vector<std::string>& options)
{
  std::vector<std::string> losetup = {"losetup", "-f", "--show"};
  if (size > 0)
    losetup.insert(losetup.end(), {"-o", std::to_string(offset), "--sizelimit", std::to_string(size)});
  losetup.push_back(image);
  const TRunResult attach = Run(losetup);
  if (attach.ExitCode != 0) {
    Why = "no loop device on this machine: " + attach.Output;
    return;
  }
  Loop = attach.Output.substr(0, attach.Output.find('\n'));
  std::filesystem::create_directories(point);
  std::vector<std::string> mount = {"mount"};
  mount.insert(mount.end(), options.begin(), options.end());
  mount.insert(mount.end(), {Loop, point});
  const TRunResult mounted = Run(mount);
  if (mounted.ExitCode != 0)
    Why = "mounting is not allowed here: " + mounted.Output;
  else
    Point = point;
}

TMounted::~TMounted() { Unmount(); }

void TMounted::Unmount()
{
  // The mount goes first, as it keeps the loop device busy. Clearing both names lets the
  // destructor follow an explicit call harmlessly.
  if (!Point.empty())
    Run({"umount", Point});
  if (!Loop.empty())
    Run({"losetup", "-d", Loop});
  Point.clear();
  Loop.clear();
}
