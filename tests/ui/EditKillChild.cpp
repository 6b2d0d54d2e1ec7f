// Runs one edit command on a writable image in a real window and then waits,
// never closing: EditKillTest kills it and checks what the image holds.
//   ui_edit_kill_child <settings folder> <image> newfolder|rename|delete|deletetree
#include "UiFixture.h"
#include "platform/DeviceTable.h"
#include "ui/TreeNode.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>
#include <cstdio>
#include <unistd.h>

namespace {

bool RunCommand(TMainForm& form, const QString& command)
{
  QTreeWidgetItem* top = TopNode(form);
  form.TreeView1->setCurrentItem(top);
  top->setExpanded(true);
  if (command == "newfolder") {
    form.Action("NewFolder1")->trigger();
  } else if (command == "rename") {
    form.TreeView1->setFocus();
    form.TreeView1->setCurrentItem(ChildNamed(top, "music"));
    form.Action("Rename1")->trigger();
    auto* editor = form.TreeView1->findChild<QLineEdit*>();
    if (!editor)
      return false;
    editor->setText("tunes");
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents();
  } else if (command == "delete") {
    TFileListModel& model = form.ListView1->Model();
    form.ListView1->FocusList();
    for (int row = 0; row < model.rowCount(); ++row)
      if (model.Record(row)->Name == "file2")
        form.ListView1->Selection()->select(model.index(row, 0), QItemSelectionModel::Select);
    form.Action("Delete2")->trigger();
  } else if (command == "deletetree") {
    form.TreeView1->setCurrentItem(ChildNamed(top, "docs"));
    form.Action("Delete3")->trigger();
  } else {
    return false;
  }
  return true;
}

} // namespace

int main(int argc, char** argv)
{
  QApplication app(argc, argv);
  if (argc != 4)
    return 2;
  TScopedSettingsFolder settings(argv[1]);
  TScopedDeviceTable devices; // no disks of the machine: only the image
  devices->SetPhysicalDrives({});
  devices->SetDriveLetters({});
  {
    TOptions options; // saved when it goes
    options.WriteSupport = true;
  }
  TScriptedDialogs dialogs;
  dialogs.Answers = {true, true}; // write support, then the delete question
  // Never destroyed: the process ends by SIGKILL with the volume still open.
  auto* form = new TMainForm(&dialogs);
  if (!form->FormCreate({QString::fromLocal8Bit(argv[2])}) || !RunCommand(*form, argv[3]))
    return 3;
  if (!dialogs.Errors.isEmpty()) {
    std::fprintf(stderr, "%s\n", qPrintable(dialogs.Errors.join('\n')));
    return 4;
  }
  std::printf("done\n");
  std::fflush(stdout);
  for (;;)
    pause();
}
