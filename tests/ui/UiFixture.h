#pragma once
// What the window tests share: a settings folder of their own, scripted
// dialogs, a sample ext2 image and lookups in the tree and the list.
#include "ScriptedDialogs.h"
#include "platform/DeviceTable.h"
#include "settings/Options.h"
#include "settings/SoftwareRegistry.h"
#include "support/TempDir.h"
#include "ui/MainForm.h"

#include <QStringList>
#include <functional>
#include <memory>
#include <string>

class QTreeWidgetItem;

class TUiFixture
{
public:
  TUiFixture();
  ~TUiFixture();

  // Stores options for the next start, as an earlier run would have.
  void StoreOptions(const std::function<void(TOptions&)>& change);
  // A window through its start-up, with the scripted dialogs.
  TMainForm& Start(const QStringList& images = {});
  // Exits through the File menu (saving the options) and forgets the window.
  void Stop();

  // An image whose root holds the folders b, C, a, .config, empty and sizes
  // (.ten, twenty, thirty of 10, 20 and 30 bytes, thirty owned by uid
  // 65534), the files ~notes (6 bytes), notes~ (12), big and big2 (3000000000
  // each), link (a symbolic link to sizes/twenty), pipe (a fifo) and null (a
  // character device).
  std::string SampleImage();

  // A disk image with two Linux partitions holding ext2 (hda1 and hda2 once
  // it stands in for the first drive).
  std::string PartitionedDisk();

  TTempDir Temp;
  TScopedSettingsFolder Settings;
  TScopedDeviceTable Devices; // no drives unless a test adds them
  TScriptedDialogs Dialogs;
  // Runs on a new window before its start-up (to give it a disk service).
  std::function<void(TMainForm&)> Prepare;
  std::unique_ptr<TMainForm> Form;
};

QTreeWidgetItem* TopNode(TMainForm& form, int index = 0);
QTreeWidgetItem* ChildNamed(QTreeWidgetItem* node, const QString& text);
QStringList ChildTexts(QTreeWidgetItem* node);
QStringList ListedNames(TMainForm& form);
// The listed names that are not folders (the folders come first).
QStringList ListedFiles(TMainForm& form);
