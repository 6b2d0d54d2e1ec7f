/*
 * Lists block devices through the UDisks2 D-Bus service and opens those offered to it beforehand.
 * ListBlocks fetches the service's whole object tree in one call, then joins each block device to
 * its drive and partition table by looking up their object paths in that same reply. Open works
 * only on names in the map that Offer fills, so a listed device has to be offered first. Both
 * calls block the calling thread until a reply or their timeout.
 */
#include "ui/UDisks2Service.h"

#include "volume/DebugLog.h"
#include "platform/ErrorCodes.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <fcntl.h>

namespace {

const QString Service = QStringLiteral("org.freedesktop.UDisks2");
const QString Root = QStringLiteral("/org/freedesktop/UDisks2");
const QString BlockIface = Service + ".Block";
const QString PartitionIface = Service + ".Partition";
const QString TableIface = Service + ".PartitionTable";
const QString FilesystemIface = Service + ".Filesystem";
const QString DriveIface = Service + ".Drive";
constexpr int ListTimeout = 5000;
constexpr int AuthorizationTimeout = 10 * 60 * 1000; // the user types a password meanwhile

using TInterfaces = QMap<QString, QVariantMap>;
using TObjects = QMap<QDBusObjectPath, TInterfaces>;

// UDisks2 gives paths as NUL-terminated byte arrays.
std::string Bytes(const QVariant& value)
{
  // Every trailing NUL goes, so "/dev/sda1\0" becomes "/dev/sda1"; a missing property gives an
  // empty string.
  QByteArray bytes = value.toByteArray();
  while (bytes.endsWith('\0'))
    bytes.chop(1);
  return bytes.toStdString();
}

std::vector<std::string> ByteStrings(const QVariant& value)
{
  std::vector<std::string> strings;
  // A missing property holds no D-Bus argument and yields an empty list.
  if (!value.canConvert<QDBusArgument>())
    return strings;
  const QDBusArgument list = value.value<QDBusArgument>();
  list.beginArray();
  while (!list.atEnd()) {
    QByteArray bytes;
    list >> bytes;
    strings.push_back(Bytes(bytes));
  }
  list.endArray();
  return strings;
}

// A missing value gives an empty path, which then finds no object in the map.
QString PathOf(const QVariant& value) { return value.value<QDBusObjectPath>().path(); }

} // namespace

TUDisks2Service::TUDisks2Service(const QDBusConnection& bus) : Bus(bus)
{
  qDBusRegisterMetaType<TInterfaces>();
  qDBusRegisterMetaType<TObjects>();
}

std::optional<std::vector<TServiceBlock>> TUDisks2Service::ListBlocks()
{
  if (!Bus.isConnected())
    return std::nullopt;
  QDBusMessage call =
    QDBusMessage::createMethodCall(Service, Root, "org.freedesktop.DBus.ObjectManager", "GetManagedObjects");
  const QDBusMessage reply = Bus.call(call, QDBus::Block, ListTimeout);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
    DebugLog("UDisks2 is not available: " + reply.errorMessage().toStdString(), dlLow);
    // No value means the service did not answer; an empty list means it answered without block
    // devices.
    return std::nullopt;
  }
  TObjects objects;
  reply.arguments().at(0).value<QDBusArgument>() >> objects;

  std::vector<TServiceBlock> blocks;
  for (auto object = objects.cbegin(); object != objects.cend(); ++object) {
    const TInterfaces& interfaces = object.value();
    // Drives and other objects are passed over here but stay in the map for the lookups below.
    if (!interfaces.contains(BlockIface))
      continue;
    const QVariantMap block = interfaces.value(BlockIface);
    TServiceBlock b;
    b.Object = object.key().path().toStdString();
    b.Device = Bytes(block.value("Device"));
    // A block is its own disk unless it is a partition: /dev/sda1 gets /dev/sda below, from the
    // block that holds its table.
    b.Disk = b.Device;
    b.Size = static_cast<int64_t>(block.value("Size").toULongLong());
    b.IdType = block.value("IdType").toString().toStdString();
    // With no drive found the map is empty and both flags read as false.
    const TInterfaces drive = objects.value(QDBusObjectPath(PathOf(block.value("Drive"))));
    b.Removable = drive.value(DriveIface).value("Removable").toBool() ||
                  drive.value(DriveIface).value("MediaRemovable").toBool();
    b.HasTable = interfaces.contains(TableIface);
    if (b.HasTable)
      b.TableType = interfaces.value(TableIface).value("Type").toString().toStdString();
    if (interfaces.contains(PartitionIface)) {
      const QVariantMap partition = interfaces.value(PartitionIface);
      b.Number = static_cast<int32_t>(partition.value("Number").toUInt());
      b.Offset = static_cast<int64_t>(partition.value("Offset").toULongLong());
      b.PartitionType = partition.value("Type").toString().toStdString();
      b.IsContainer = partition.value("IsContainer").toBool();
      const TInterfaces table = objects.value(QDBusObjectPath(PathOf(partition.value("Table"))));
      b.Disk = Bytes(table.value(BlockIface).value("Device"));
      b.TableType = table.value(TableIface).value("Type").toString().toStdString();
    }
    if (interfaces.contains(FilesystemIface))
      b.MountPoints = ByteStrings(interfaces.value(FilesystemIface).value("MountPoints"));
    blocks.push_back(std::move(b));
  }
  return blocks;
}

// Returns a descriptor the caller owns, or -1. Only the result tells success, since *error keeps
// ERROR_ACCESS_DENIED even when the open works.
int TUDisks2Service::Open(const std::string& name, bool writable, uint32_t* error)
{
  *error = ERROR_ACCESS_DENIED;
  const auto offered = Offered.find(name);
  // A name never offered fails before any call, so no password is asked for.
  if (offered == Offered.end())
    return -1;
  QDBusMessage call = QDBusMessage::createMethodCall(Service, QString::fromStdString(offered->second), BlockIface,
                                                     "OpenDevice");
  QVariantMap options;
  // The kernel refuses an exclusive open of a mounted device.
  if (writable)
    options.insert("flags", int(O_EXCL));
  call << QString(writable ? "rw" : "r") << options;
  // Without this flag polkit would refuse instead of asking the user.
  call.setInteractiveAuthorizationAllowed(true);
  DebugLog("Asking UDisks2 to open " + name + (writable ? " for writing" : ""), dlLow);
  const QDBusMessage reply = Bus.call(call, QDBus::Block, AuthorizationTimeout);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
    const QString why = reply.errorName();
    // A refused authorization keeps the preset access error. A name such as "DeviceBusy" becomes a
    // sharing violation, and the rest, a timeout included, file not found.
    if (!why.contains("NotAuthorized") && !why.contains("AccessDenied"))
      *error = why.contains("Busy") ? ERROR_SHARING_VIOLATION : ERROR_FILE_NOT_FOUND;
    DebugLog("UDisks2 did not open " + name + ": " + reply.errorMessage().toStdString() + " (" + why.toStdString() +
                 ")",
             dlOff);
    return -1;
  }
  const QDBusUnixFileDescriptor fd = reply.arguments().at(0).value<QDBusUnixFileDescriptor>();
  // The reply's descriptor is closed along with its wrapper object, so the caller gets a
  // duplicate, which programs started later do not inherit.
  const int own = fd.isValid() ? ::fcntl(fd.fileDescriptor(), F_DUPFD_CLOEXEC, 0) : -1;
  if (own < 0)
    DebugLog("UDisks2 gave no descriptor for " + name, dlOff);
  return own;
}
