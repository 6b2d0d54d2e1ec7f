/*
 * Supplies the icons of the tree and the list, looked up once and then shared by reference, trying
 * theme names in order before Qt's own icon.
 */
#include "ui/NodeIcons.h"

#include <QApplication>
#include <QStyle>
#include <array>
#include <initializer_list>

namespace {

QIcon ThemeIcon(std::initializer_list<const char*> names, QStyle::StandardPixmap fallback)
{
  for (const char* name : names)
    if (QIcon::hasThemeIcon(name))
      return QIcon::fromTheme(name);
  return QApplication::style()->standardIcon(fallback);
}

} // namespace

const QIcon& NodeIcon(TNodeImage image)
{
  // Entries stand in the order of TNodeImage, which indexes them; the empty icon holds the place
  // of niUnused. They are made on the first call, which needs a running QApplication for its
  // style.
  static const std::array<QIcon, niCount> icons = {
      ThemeIcon({"drive-harddisk"}, QStyle::SP_DriveHDIcon),
      ThemeIcon({"folder"}, QStyle::SP_DirIcon),
      QIcon(),
      ThemeIcon({"inode-symlink", "emblem-symbolic-link"}, QStyle::SP_FileLinkIcon),
      ThemeIcon({"inode-socket", "network-workgroup"}, QStyle::SP_DriveNetIcon),
      ThemeIcon({"inode-fifo", "text-x-script"}, QStyle::SP_MediaSeekForward),
      ThemeIcon({"text-x-generic", "application-x-generic"}, QStyle::SP_FileIcon),
      ThemeIcon({"inode-chardevice", "computer"}, QStyle::SP_ComputerIcon),
      ThemeIcon({"inode-blockdevice", "drive-removable-media"}, QStyle::SP_DriveFDIcon),
  };
  // niCount and above would run past the array, so they show as niFile.
  return icons[image < niCount ? image : niFile];
}
