#pragma once
// UDisks2 over D-Bus: lists the machine's block devices with what they
// hold, and opens one the user may not open directly with Block.OpenDevice,
// which asks for authorization through polkit. The descriptor it hands back
// goes down to the platform layer like any opened device.
#include "discovery/DiskService.h"
#include "platform/DeviceTable.h"

#include <QDBusConnection>
#include <map>

class TUDisks2Service : public IDiskService, public IDeviceBroker
{
public:
  explicit TUDisks2Service(const QDBusConnection& bus = QDBusConnection::systemBus());

  std::optional<std::vector<TServiceBlock>> ListBlocks() override;

  // Devices offered are opened through the service once a direct open is
  // refused; nothing else is (a scan of every disk never prompts).
  void Offer(const TServiceBlock& block) { Offered[block.Device] = block.Object; }
  bool Handles(const std::string& name) const override { return Offered.count(name) > 0; }
  int Open(const std::string& name, bool writable, uint32_t* error) override;

private:
  QDBusConnection Bus;
  std::map<std::string, std::string> Offered; // device -> object path
};
