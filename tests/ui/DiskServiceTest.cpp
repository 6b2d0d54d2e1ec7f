// Disks the user may not open, listed and opened through UDisks2: against a
// stand-in service (python3-dbusmock with tests/ui/udisks2_standin.py) on a
// private bus, and against none at all.
#include "UiFixture.h"

#include "volume/LinuxPartition.h"
#include "platform/ErrorCodes.h"
#include "support/Run.h"
#include "ui/UDisks2Service.h"

#include <QAction>
#include <QDeadlineTimer>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QFileInfo>
#include <QScopeGuard>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTest>
#include <QTreeWidget>
#include <unistd.h>

namespace {

// Checks how the window deals with disks the user may not open, with three things in the place of
// UDisks2: a mock on a private bus, a bus name that was never connected, and a real udisksd. The
// first test describes its blocks in JSON, starts TStandIn with them, hands the form a
// TUDisks2Service before the window starts, then compares the rows, dialogs and log with the calls
// the mock recorded. The last test drives TUDisks2Service without a window, over a loop device.
// Both skip when a program they need does not run here. Qt knows bus connections by name, so each
// one opened is also closed by name.
const QString Drive0 = R"(\\.\PHYSICALDRIVE0)";

QStringList MemoLines(TMainForm& form)
{
  // Flushed first, so that lines still waiting in the log are in the memo when its text is read.
  form.FlushLog();
  return form.DebugMemo->toPlainText().split('\n');
}

// A bus of our own and the stand-in service on it; Skipped() says why not.
class TStandIn
{
public:
  // Starts the bus, then the mock, then a connection of the test's own. A step that fails sets Why
  // and ends the start there.
  explicit TStandIn(const QJsonObject& parameters)
  {
    // With --print-address=1 the bus writes its address to standard output, so the first line to
    // arrive shows both that it listens and where. --nofork keeps it the child that terminate()
    // reaches.
    Bus.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
    if (!Bus.waitForStarted() || !Bus.waitForReadyRead(5000)) {
      Why = "dbus-daemon does not run here";
      return;
    }
    Address = QString::fromUtf8(Bus.readLine()).trimmed();
    // Asked on its own, so that a lacking module gives its own reason at once instead of a wait of
    // 30 seconds for a name that never appears.
    if (Run({"/usr/bin/python3", "-c", "import dbusmock"}).ExitCode != 0) {
      Why = "python3-dbusmock is not installed (scripts/setup.sh installs it)";
      return;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The mock is told to use the system bus; this variable makes that the private one. It is set
    // for the child only, so the test's own environment stays as it is.
    env.insert("DBUS_SYSTEM_BUS_ADDRESS", Address);
    Mock.setProcessEnvironment(env);
    Mock.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    Mock.start("/usr/bin/python3",
               {"-m", "dbusmock", "--system", "-t", ZARNFELD_UDISKS2_STANDIN, "-p",
                QString::fromUtf8(QJsonDocument(parameters).toJson(QJsonDocument::Compact))});
    Connection = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(Address, "standin"));
    // Python's start is slow on a busy machine: a bound for a service that never comes.
    const QDeadlineTimer deadline(30000);
    // The name on the bus is the sign that the mock is ready. The loop ends on the name or on the
    // deadline, so the name is asked for once more below to tell the two apart.
    while (!deadline.hasExpired() && !Connection->interface()->isServiceRegistered("org.freedesktop.UDisks2"))
      QTest::qWait(50);
    if (!Connection->interface()->isServiceRegistered("org.freedesktop.UDisks2"))
      Why = "the stand-in service did not start";
  }
  ~TStandIn()
  {
    // Our handle goes before Qt forgets the named connection, and both go before the processes
    // end. The mock is stopped ahead of the bus it is connected to.
    Connection.reset();
    QDBusConnection::disconnectFromBus("standin");
    for (QProcess* p : {&Mock, &Bus}) {
      p->terminate();
      p->waitForFinished(3000);
    }
  }

  // The methods called on a block's object, as "OpenDevice r".
  QStringList Calls(const QString& block) const
  {
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.UDisks2",
                                                       "/org/freedesktop/UDisks2/block_devices/" + block,
                                                       "org.freedesktop.DBus.Mock", "GetCalls");
    const QDBusMessage reply = Connection->call(call);
    QStringList calls;
    // A failed call comes back as one entry in angle brackets, so a comparison with an empty list
    // fails and shows the error instead of taking it for no calls.
    if (reply.type() != QDBusMessage::ReplyMessage)
      return {"<" + reply.errorMessage() + ">"};
    // The reply is an array of structures (time, method, arguments), which Qt hands over
    // undecoded. The reads must follow that order and those types.
    const QDBusArgument list = reply.arguments().at(0).value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
      qulonglong when = 0;
      QString method;
      QVariantList args;
      list.beginStructure();
      list >> when >> method >> args;
      list.endStructure();
      // Only the first argument is kept: OpenDevice with "r" and its options gives "OpenDevice r".
      // A method without arguments gives its bare name, as trimmed() takes the space off.
      const QString first = args.isEmpty() ? QString() : args.front().toString();
      calls << (method + " " + first).trimmed();
    }
    list.endArray();
    return calls;
  }

  // There is no connection when the bus did not start, so this and Calls() may be used only after
  // Skipped() came back empty.
  QDBusConnection& Connected() { return *Connection; }
  const QString& Skipped() const { return Why; }

private:
  QProcess Bus, Mock;
  QString Address, Why;
  std::unique_ptr<QDBusConnection> Connection;
};

// Describes one block for the mock: device is the path the program sees, backing the host file
// with the bytes. JSON numbers are doubles, which hold sizes exactly up to 2^53.
QJsonObject Block(const std::string& name, const std::string& device, int64_t size, const std::string& backing)
{
  return {{"name", QString::fromStdString(name)},
          {"device", QString::fromStdString(device)},
          {"size", double(size)},
          {"backing", QString::fromStdString(backing)}};
}

} // namespace

class TDiskServiceTest : public QObject
{
  Q_OBJECT

private slots:
  void refusedDisksAreListedAndOpenedThroughTheService();
  void withoutTheServiceTheyAreANote();
  void aRealUdisksdListsAndOpensALoopDevice();
};

// One partition for each case: the first is mounted and opens, the second is refused by the
// service, the third is swap and gets no row.
void TDiskServiceTest::refusedDisksAreListedAndOpenedThroughTheService()
{
  TUiFixture f;
  // The user may open neither the disk nor its partitions: the scan and the
  // volumes are refused, as a desktop user outside group disk is.
  const std::string disk = f.PartitionedDisk();
  const std::string whole = ReadHostFile(disk);
  // Each partition is cut out into a file of its own: the first is the 2 MiB from byte 1048576,
  // the second the 2 MiB from byte 3145728. The offsets and sizes in the JSON below must match
  // these cuts.
  WriteHostFile(f.Temp / "p1.img", whole.substr(1 << 20, 2 << 20));
  WriteHostFile(f.Temp / "p2.img", whole.substr(3 << 20, 2 << 20));
  const std::string part1 = disk + "1", part2 = disk + "2", part3 = disk + "3";
  f.Devices->SetPhysicalDrives({disk});
  for (const QString& name : {Drive0, QString::fromStdString(part1), QString::fromStdString(part2)})
    f.Devices->InjectFailure(name.toStdString(), ERROR_ACCESS_DENIED);

  QJsonObject table = Block("sdz", disk, 8 << 20, disk);
  // Marks the whole disk as the holder of a partition table. The partitions point back to it with
  // "table": "sdz".
  table["table"] = "dos";
  QJsonObject first = Block("sdz1", part1, 2 << 20, f.Temp / "p1.img");
  first["partition"] = QJsonObject{{"number", 1}, {"offset", 1 << 20}, {"type", "0x83"}, {"table", "sdz"}};
  first["idtype"] = "ext2";
  first["mounts"] = QJsonArray{"/media/user/first"};
  // Typed as NTFS, holding ext2: found by what it holds.
  QJsonObject second = Block("sdz2", part2, 2 << 20, f.Temp / "p2.img");
  second["partition"] = QJsonObject{{"number", 2}, {"offset", 3 << 20}, {"type", "0x07"}, {"table", "sdz"}};
  second["idtype"] = "ext2";
  // Makes OpenDevice fail for this block, which the end of the test expects as
  // NotAuthorizedDismissed.
  second["refuse"] = true;
  // Swap: not offered.
  QJsonObject third = Block("sdz3", part3, 1 << 20, f.Temp / "p1.img");
  third["partition"] = QJsonObject{{"number", 3}, {"offset", 5 << 20}, {"type", "0x82"}, {"table", "sdz"}};
  third["idtype"] = "swap";
  TStandIn service(QJsonObject{{"blocks", QJsonArray{table, first, second, third}}});
  if (!service.Skipped().isEmpty())
    QSKIP(qPrintable(service.Skipped()));

  f.StoreOptions([](TOptions& o) {
    o.Floppy = false;
    o.WriteSupport = true;
  });
  // A single No, for the one question expected: hda2 is not mounted, so write support is asked
  // about, and it stays read-only like hda1.
  f.Dialogs.Answers = {false};
  // Set through Prepare, so that the service is in place when Start() lists the disks.
  f.Prepare = [&](TMainForm& form) { form.UseDiskService(std::make_unique<TUDisks2Service>(service.Connected())); };
  TMainForm& form = f.Start();
  QVERIFY(f.Dialogs.Errors.isEmpty());
  QVERIFY(f.Dialogs.Informations.isEmpty());
  QCOMPARE(form.StatusNote->text(), QString()); // the service knows the disk
  QCOMPARE(form.TreeView1->topLevelItemCount(), 2);
  QCOMPARE(TopNode(form, 0)->text(0), QString("hda1 (ext2, 2.0 MiB, read-only)"));
  QCOMPARE(TopNode(form, 1)->text(0), QString("hda2 (ext2, 2.0 MiB, read-only)"));
  // The volume is the partition's own device, not a stretch of the refused disk.
  QCOMPARE(form.Volumes[1]->Device().DevicePath(), part2);
  QCOMPARE(form.Volumes[1]->Device().PartitionLength(), int64_t(2 << 20));
  // Mounted: no write-support question for it, a line instead.
  QCOMPARE(f.Dialogs.Questions.size(), 1);
  QVERIFY(f.Dialogs.Questions[0].contains("partition hda2"));
  QVERIFY(MemoLines(form).contains("Writing disabled on hda1: the filesystem is mounted at /media/user/first"));
  // Nothing was opened, so nothing asked for authorization yet.
  QCOMPARE(service.Calls("sdz1"), QStringList{});

  // Expanding opens through the service; its descriptor reads the volume.
  TopNode(form, 0)->setExpanded(true);
  QVERIFY(f.Dialogs.Errors.isEmpty());
  QVERIFY(ChildNamed(TopNode(form, 0), "lost+found") != nullptr);
  QCOMPARE(service.Calls("sdz1"), QStringList{"OpenDevice r"});

  // A refused authorization is a clear line and the open's box.
  TopNode(form, 1)->setExpanded(true);
  // The engine's box of a failed open, then the error it raises.
  QCOMPARE(f.Dialogs.Errors, (QStringList{"Error opening device err=5", "Error opening device"}));
  QVERIFY2(MemoLines(form).contains("UDisks2 did not open " + QString::fromStdString(part2) +
                                    ": Not authorized to perform operation "
                                    "(org.freedesktop.UDisks2.Error.NotAuthorizedDismissed)"),
           qPrintable(MemoLines(form).join('\n')));
  QCOMPARE(TopNode(form, 1)->childCount(), 0);
}

void TDiskServiceTest::withoutTheServiceTheyAreANote()
{
  TUiFixture f;
  const std::string disk = f.PartitionedDisk();
  f.Devices->SetPhysicalDrives({disk});
  f.Devices->InjectFailure(Drive0.toStdString(), ERROR_ACCESS_DENIED);
  f.StoreOptions([](TOptions& o) { o.Floppy = false; });
  // A bus that is not there: a server or a container.
  f.Prepare = [](TMainForm& form) {
    // A QDBusConnection made from a name that was never connected is a disconnected one, so the
    // service has nobody to ask.
    form.UseDiskService(std::make_unique<TUDisks2Service>(QDBusConnection("no-such-bus")));
  };
  TMainForm& form = f.Start();
  QVERIFY(f.Dialogs.Errors.isEmpty());
  QCOMPARE(form.TreeView1->topLevelItemCount(), 0);
  QCOMPARE(form.StatusNote->text(), QString("1 disk needs authorization: Rescan to ask"));
  QVERIFY(MemoLines(form).contains(QString(R"(Cannot open %1 (\\.\PHYSICALDRIVE0): Permission denied)")
                                     .arg(QString::fromStdString(disk))));
}

// Each thing the machine may lack (daemon, bus, loop device, udev's news of it) leads to a skip;
// only what udisksd then reports is tested.
void TDiskServiceTest::aRealUdisksdListsAndOpensALoopDevice()
{
  const QString daemon = "/usr/libexec/udisks2/udisksd";
  if (!QFileInfo::exists(daemon))
    QSKIP("udisksd is not installed (scripts/setup.sh installs udisks2)");
  TUiFixture f;
  // A system bus of our own that lets udisksd take its name.
  const std::string config = f.Temp / "bus.conf";
  // The usual system bus lets only chosen users own a service name. This policy allows it to
  // everyone on this bus, whose socket lies in the test's temporary folder.
  WriteHostFile(config, "<busconfig><type>system</type><listen>unix:tmpdir=" + f.Temp.Path().string() +
                          "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\"/>"
                          "<allow own=\"*\"/><allow user=\"*\"/></policy></busconfig>\n");
  QProcess bus, udisks;
  bus.start("dbus-daemon", {"--config-file=" + QString::fromStdString(config), "--nofork", "--print-address=1"});
  if (!bus.waitForStarted() || !bus.waitForReadyRead(5000))
    QSKIP("dbus-daemon does not run here");
  const QString address = QString::fromUtf8(bus.readLine()).trimmed();
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("DBUS_SYSTEM_BUS_ADDRESS", address);
  udisks.setProcessEnvironment(env);
  udisks.start(daemon, {});
  const std::string disk = f.PartitionedDisk();
  // Takes the first free loop device, prints its name and has the kernel read the partition table
  // (-P). Output such as "/dev/loop0" and a newline is cut at the newline; a failure leaves the
  // name empty.
  const TRunResult attach = Run({"losetup", "-f", "--show", "-P", disk});
  const std::string loop = attach.ExitCode == 0 ? attach.Output.substr(0, attach.Output.find('\n')) : "";
  // Set up before the skips and checks below, since each of them returns from the function: the
  // loop device is detached and both processes end on every way out.
  auto stop = qScopeGuard([&] {
    if (!loop.empty())
      Run({"losetup", "-d", loop});
    for (QProcess* p : {&udisks, &bus}) {
      p->terminate();
      p->waitForFinished(3000);
    }
  });
  if (loop.empty())
    QSKIP("no loop device on this machine");

  // Whether it sees the loop device at all (it learns of devices from udev),
  // asked from outside before this process connects.
  bool seen = false;
  for (int i = 0; i < 3 && !seen; ++i) {
    QTest::qWait(200);
    // Two limits, as udisksd may not answer at all: busctl gives up on the call after 2 seconds,
    // and timeout ends the whole program after 4.
    const TRunResult objects = Run({"timeout", "4", "busctl", "--timeout=2", "--address=" + address.toStdString(),
                                    "call", "org.freedesktop.UDisks2",
                                    "/org/freedesktop/UDisks2", "org.freedesktop.DBus.ObjectManager",
                                    "GetManagedObjects"});
    // For "/dev/loop0" this looks for "block_devices/loop0", the end of the object's path.
    seen = objects.Output.find("block_devices/" + loop.substr(loop.rfind('/') + 1)) != std::string::npos;
  }
  if (!seen)
    QSKIP("udisksd lists no loop devices here (it learns of devices from udev, or does not answer)");

  std::vector<TServiceBlock> partitions;
  int fd = -1;
  {
    TUDisks2Service service(QDBusConnection::connectToBus(address, "real-udisks"));
    // Its partitions come once udev has told it of them.
    for (const QDeadlineTimer deadline(30000); partitions.empty() && !deadline.hasExpired();) {
      QTest::qWait(100);
      // A listing that failed counts as an empty one, so the loop tries again until the deadline.
      // Number > 0 leaves out the loop device itself.
      for (const TServiceBlock& b : service.ListBlocks().value_or(std::vector<TServiceBlock>{}))
        if (b.Disk == loop && b.Number > 0)
          partitions.push_back(b);
    }
    if (!partitions.empty()) {
      // Open() is given just a device path, so the block is offered to the service first.
      service.Offer(partitions[0]);
      uint32_t error = 0;
      fd = service.Open(partitions[0].Device, false, &error);
    }
  }
  // The inner scope has ended the service by now. The checks come after this line, so that a
  // failing one does not leave the connection open.
  QDBusConnection::disconnectFromBus("real-udisks");
  QCOMPARE(partitions.size(), size_t(2));
  QCOMPARE(partitions[0].Offset, int64_t(1) << 20);
  QCOMPARE(partitions[1].Offset, int64_t(3) << 20);
  QCOMPARE(partitions[0].IdType, std::string("ext2"));
  QCOMPARE(partitions[0].TableType, std::string("dos"));
  QVERIFY2(fd >= 0, "OpenDevice refused");
  char magic[2] = {};
  // The ext2 superblock starts at byte 1024 and its magic number lies 56 bytes in, so this reads
  // bytes 1080 and 1081 through the descriptor the service gave.
  const ssize_t read = ::pread(fd, magic, 2, 1024 + 56);
  ::close(fd);
  QCOMPARE(read, ssize_t(2));
  // Stored low byte first: 0x53, then 0xEF, gives 0x53 | 0xEF << 8 = 0xEF53.
  QCOMPARE(uint8_t(magic[0]) | uint8_t(magic[1]) << 8, 0xEF53);
}

QTEST_MAIN(TDiskServiceTest)
#include "DiskServiceTest.moc"
