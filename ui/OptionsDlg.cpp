/*
 * Builds the three-page options dialog and carries values between its controls and the TOptions it
 * was opened on. TOptions::ShowDialog runs the sequence: construct, OptionsToControls, centre,
 * modal loop, and ControlsToOptions only after OK, so Cancel leaves the options untouched. The
 * constructor creates the controls but reads no option, which is why OptionsToControls has to run
 * before the dialog is shown or read back. The dialog holds a reference, not a copy, so OK writes
 * straight into the caller's object.
 */
#include "ui/OptionsDlg.h"

#include "ui/DialogBorder.h"

#include "settings/IntegerText.h"
#include "settings/Options.h"
#include "settings/SettingsError.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// One hook for the whole program, not one per dialog; it stays in place until it is swapped out
// again.
TInformationBox InformationBox;

void ShowInformation(QWidget* parent, const QString& text)
{
  // An empty std::function tests false; calling it would throw std::bad_function_call.
  if (InformationBox)
    InformationBox(parent, text);
  else
    QMessageBox::information(parent, QObject::tr("Information"), text);
}

// Creates a widget from the forwarded arguments and names it. The widgets made here get no parent
// yet: the layout, scroll or tab widget they are added to adopts them.
template <class TWidget, class... TArgs> TWidget* Named(const char* name, TArgs&&... args)
{
  auto* widget = new TWidget(std::forward<TArgs>(args)...);
  widget->setObjectName(name);
  return widget;
}

// A titled box holding widgets one below the other.
QGroupBox* GroupOf(const char* name, const QString& title, const QList<QWidget*>& widgets)
{
  auto* box = Named<QGroupBox>(name, title);
  auto* column = new QVBoxLayout(box);
  for (QWidget* widget : widgets)
    column->addWidget(widget);
  // Keeps the widgets at the top when a neighbouring box in the same row is taller, as with the
  // two boxes of the view page.
  column->addStretch();
  return box;
}

// A titled box of radio buttons whose ids are their item indices, like a
// radio group: the buttons are named <name>0, <name>1, ...
QButtonGroup* AddRadioGroup(QBoxLayout* layout, const char* name, const QString& title,
                            const QStringList& items)
{
  // Created without a parent because its box does not exist yet; setParent below ties its lifetime
  // to the box.
  auto* buttons = new QButtonGroup;
  QList<QWidget*> radios;
  for (int i = 0; i < items.size(); ++i) {
    auto* button = new QRadioButton(items[i]);
    button->setObjectName(name + QString::number(i));
    // The id is the item's index, so checkedId() gives back the number that is stored in the
    // options.
    buttons->addButton(button, i);
    radios.push_back(button);
  }
  QGroupBox* box = GroupOf(name, title, radios);
  buttons->setParent(box);
  layout->addWidget(box);
  return buttons;
}

// Checks the button at index, pulled into the group's range: with four buttons, 7 checks button 3
// and -2 checks button 0. Relies on ids running from 0 without gaps, as AddRadioGroup assigns
// them, and on a group with at least one button.
void SetItemIndex(QButtonGroup* group, int index)
{
  group->button(std::clamp(index, 0, int(group->buttons().size()) - 1))->setChecked(true);
}

int HorizontalSpacing(const QWidget* widget)
{
  return widget->style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing, nullptr, widget);
}

// An edit sized for a given number of characters.
void SetWidthInCharacters(QLineEdit* edit, int characters)
{
  // Measured with W, a wide letter, so ordinary text of that length fits; the frame is added on
  // both sides, with 8 pixels to spare.
  const int text = edit->fontMetrics().horizontalAdvance(QString(characters, u'W'));
  edit->setMinimumWidth(text + 2 * edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) + 8);
}
}

TInformationBox SetOptionsInformationBox(TInformationBox box)
{
  // After the swap the parameter holds the previous box, which is returned; passing it back in
  // later restores it.
  std::swap(InformationBox, box);
  return box;
}

// Keeps a reference to options, which must outlive the dialog.
TOptionsDlg::TOptionsDlg(TOptions& options, QWidget* parent) : QDialog(parent), Options(options)
{
  setObjectName("OptionsDlg");
  setWindowTitle(tr("Options"));
  SetDialogBorder(*this);

  PageControl1 = Named<QTabWidget>("PageControl1");
  PageControl1->addTab(MakeViewPage(), tr("&View"));
  PageControl1->addTab(MakeDebugPage(), tr("&Debug"));
  PageControl1->addTab(MakeGeneralPage(), tr("General"));
  // Opens on the General page: 2 is its position in the addTab calls above, so reordering the tabs
  // means changing this too.
  PageControl1->setCurrentIndex(2);

  auto* okButton = Named<QPushButton>("OKBtn", tr("OK"));
  okButton->setDefault(true);
  auto* cancelButton = Named<QPushButton>("CancelBtn", tr("Cancel"));
  // Accepting only ends the modal loop; the options are written by ShowDialog after exec returns.
  connect(okButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(okButton);
  buttons->addWidget(cancelButton);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(PageControl1);
  layout->addLayout(buttons);
  // A fixed dialog border: the size follows the contents and the font.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

QWidget* TOptionsDlg::MakeViewPage()
{
  auto* page = Named<QWidget>("ViewPage");

  DotFiles = Named<QCheckBox>("DotFiles", tr("Show &dot files"));
  Backups = Named<QCheckBox>("Backups", tr("Show &backups"));
  FoldersInList = Named<QCheckBox>("FoldersInList", tr("Show &folders in the list"));
  HumanSizes = Named<QCheckBox>("HumanSizes", tr("Sizes in &KiB, MiB, GiB"));
  ClassicTimes = Named<QCheckBox>("ClassicTimes", tr("Times as dd/mm/yy &hh:mm"));
  ToolbarCheckBox = Named<QCheckBox>("ToolbarCheckBox", tr("Show &tool bar"));
  StatusCheckBox = Named<QCheckBox>("StatusCheckBox", tr("Show &status bar"));
  auto* boxes = new QHBoxLayout;
  boxes->addWidget(GroupOf("GroupBox1", tr("File Listing"), {DotFiles, Backups, FoldersInList, HumanSizes, ClassicTimes}));
  boxes->addWidget(GroupOf("GroupBox2", tr("Screen"), {ToolbarCheckBox, StatusCheckBox}));

  PrefixEdit = Named<QLineEdit>("PrefixEdit", QStringLiteral("hd"));
  // The usual limit; OptionsToControls raises it when the stored prefix is longer.
  PrefixEdit->setMaxLength(8);
  SetWidthInCharacters(PrefixEdit, 8);
  auto* label1 = Named<QLabel>("Label1", tr("Partition prefix"));
  label1->setBuddy(PrefixEdit);
  auto* prefix = new QHBoxLayout;
  prefix->addWidget(label1);
  prefix->addWidget(PrefixEdit);
  prefix->addStretch();

  auto* layout = new QVBoxLayout(page);
  layout->addLayout(boxes);
  layout->addSpacing(2 * HorizontalSpacing(this));
  layout->addLayout(prefix);
  layout->addStretch();
  return page;
}

QWidget* TOptionsDlg::MakeDebugPage()
{
  auto* page = Named<QWidget>("DebugPage");

  auto* groups = new QHBoxLayout;
  // The order of the items is the stored value: Off is 0 and High is 3, so a new level can only go
  // at the end without changing what saved numbers mean.
  DebugLevel = AddRadioGroup(groups, "DebugLevel", tr("Debug Level"),
                             {tr("Off"), tr("Low"), tr("Medium"), tr("High")});
  ScanMode = AddRadioGroup(groups, "ScanMode", tr("Partition Scan Type"),
                           {tr("Partition Table"), tr("NT IOCTL")});

  DebugWindow = Named<QCheckBox>("DebugWindow", tr("Show debug window"));
  RWCheckBox = Named<QCheckBox>("RWCheckBox", tr("Enable write support"));
  // clicked, unlike toggled, comes only from the user (mouse or keyboard),
  // never from the dialog filling itself.
  connect(RWCheckBox, &QCheckBox::clicked, this, &TOptionsDlg::RWCheckBoxClick);
  ReplayJournals = Named<QCheckBox>("ReplayJournals", tr("Replay journals in memory (off: volumes as they stand)"));

  NonStandardCheckBox = Named<QCheckBox>("NonStandardCheckBox", tr("Non-standard partition type"));
  // Here toggled is wanted: the edit has to follow the box when code sets it as well as when the
  // user clicks it.
  connect(NonStandardCheckBox, &QCheckBox::toggled, this, &TOptionsDlg::NonStandardCheckBoxClick);
  NonStandardEdit = Named<QLineEdit>("NonStandardEdit", QStringLiteral("83"));
  SetWidthInCharacters(NonStandardEdit, 4);
  // Equal minimum and maximum widths pin the edit to its four characters.
  NonStandardEdit->setMaximumWidth(NonStandardEdit->minimumWidth());
  auto* label2 = Named<QLabel>("Label2", QStringLiteral("0x"));
  auto* nonStandard = new QHBoxLayout;
  // No spacing, so that "0x" sits right against the edit; the gap after the check box is added by
  // hand instead.
  nonStandard->setSpacing(0);
  nonStandard->addWidget(NonStandardCheckBox);
  nonStandard->addSpacing(3 * HorizontalSpacing(this));
  nonStandard->addWidget(label2);
  nonStandard->addWidget(NonStandardEdit);
  nonStandard->addStretch();

  // Beside the type filter, which still applies when this is off.
  LookInsideCheckBox = Named<QCheckBox>("LookInsideCheckBox", tr("Look inside every partition"));
  LookInsideCheckBox->setToolTip(tr("Also find ext2, ext3 and ext4 filesystems in partitions of other types"));

  auto* layout = new QVBoxLayout(page);
  layout->addLayout(groups);
  layout->addWidget(DebugWindow);
  layout->addWidget(RWCheckBox);
  layout->addWidget(ReplayJournals);
  layout->addLayout(nonStandard);
  layout->addWidget(LookInsideCheckBox);
  layout->addStretch();
  return page;
}

QWidget* TOptionsDlg::MakeGeneralPage()
{
  auto* page = Named<QWidget>("GeneralPage");
  FloppyCheckBox = Named<QCheckBox>("FloppyCheckBox", tr("Scan Floppy drives"));
  ArchiveMode = Named<QCheckBox>("ArchiveMode", tr("Keep links, owners and special files"));
  ArchiveMode->setToolTip(tr("Exports and imports keep symbolic and hard links, fifos and devices, times and extended "
                             "attributes, and owners when run as root"));
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(FloppyCheckBox);
  layout->addWidget(ArchiveMode);
  layout->addStretch();
  return page;
}

void TOptionsDlg::OptionsToControls()
{
  DotFiles->setChecked(Options.ShowDotFiles);
  Backups->setChecked(Options.ShowBackups);
  FoldersInList->setChecked(Options.ShowFoldersInList);
  HumanSizes->setChecked(Options.HumanSizes);
  ClassicTimes->setChecked(Options.ClassicTimes);
  // Levels past High show everything, as High does; a hand-stored negative
  // level shows as Off.
  SetItemIndex(DebugLevel, Options.DebugLevel);
  // Every value but 0 counts as the second button, so a stored 5 shows as "NT IOCTL" and is saved
  // as 1 after OK.
  SetItemIndex(ScanMode, Options.ScanType != 0 ? 1 : 0);
  DebugWindow->setChecked(Options.ShowDebug);
  ToolbarCheckBox->setChecked(Options.ShowToolbar);
  StatusCheckBox->setChecked(Options.ShowStatus);
  // A longer prefix stored by hand is shown whole, so OK keeps it as it is.
  const QString prefix = QString::fromStdString(Options.Prefix);
  // The limit must be raised before setText, which cuts the text to it: a 12-character prefix gets
  // max(8, 12) = 12 and survives whole.
  PrefixEdit->setMaxLength(std::max<int>(8, int(prefix.size())));
  PrefixEdit->setText(prefix);
  RWCheckBox->setChecked(Options.WriteSupport);
  ReplayJournals->setChecked(Options.ReplayJournals);
  ArchiveMode->setChecked(Options.ArchiveMode);
  FloppyCheckBox->setChecked(Options.Floppy);
  LookInsideCheckBox->setChecked(Options.LookInside);
  // Zero or less means no extra partition type.
  if (Options.NonStandard > 0) {
    NonStandardCheckBox->setChecked(true);
    // Two upper-case hex digits at least: 131 shows as "83", 7 as "07" and 191 as "BF"; longer
    // values are not cut.
    NonStandardEdit->setText(QString::number(Options.NonStandard, 16).toUpper().rightJustified(2, u'0'));
    NonStandardEdit->setEnabled(true);
  } else {
    NonStandardCheckBox->setChecked(false);
    // Set explicitly because toggled is emitted only on a change: on a fresh dialog the box is
    // already unchecked, the slot would not run and the edit would stay enabled. Its text is left
    // alone.
    NonStandardEdit->setEnabled(false);
  }
}

void TOptionsDlg::ControlsToOptions()
{
  // Checked before anything is stored: a refused OK changes no option, so the
  // engine and the window never go on with levels or views of two minds.
  int32_t nonStandard = 0;
  // The text is parsed only when the box is checked, so leftover text in a disabled edit cannot
  // refuse an OK. Unchecked leaves 0, which OptionsToControls shows as off.
  if (NonStandardCheckBox->isChecked() && !HexToInt32(NonStandardEdit->text(), nonStandard))
    throw ESettingsError("'$" + NonStandardEdit->text().toStdString() + "' is not a valid integer value");
  Options.ShowDotFiles = DotFiles->isChecked();
  Options.ShowBackups = Backups->isChecked();
  Options.ShowFoldersInList = FoldersInList->isChecked();
  Options.HumanSizes = HumanSizes->isChecked();
  Options.ClassicTimes = ClassicTimes->isChecked();
  // checkedId() is -1 when no button is checked; OptionsToControls has checked one in each group,
  // so it must have run first.
  Options.DebugLevel = DebugLevel->checkedId();
  Options.ScanType = ScanMode->checkedId();
  Options.ShowDebug = DebugWindow->isChecked();
  Options.ShowToolbar = ToolbarCheckBox->isChecked();
  Options.ShowStatus = StatusCheckBox->isChecked();
  Options.Prefix = PrefixEdit->text().toStdString();
  Options.WriteSupport = RWCheckBox->isChecked();
  Options.ReplayJournals = ReplayJournals->isChecked();
  Options.ArchiveMode = ArchiveMode->isChecked();
  Options.Floppy = FloppyCheckBox->isChecked();
  Options.LookInside = LookInsideCheckBox->isChecked();
  Options.NonStandard = nonStandard;
}

void TOptionsDlg::RWCheckBoxClick(bool checked)
{
  // Warns only when the box is turned on. The box stays checked whatever happens in the message,
  // and WriteSupport itself changes only with OK.
  if (checked)
    ShowInformation(this, tr("WARNING\nWrite support is experimental, use at your own risk!"));
}

void TOptionsDlg::NonStandardCheckBoxClick(bool checked) { NonStandardEdit->setEnabled(checked); }

// Returns true only when the options were stored. ESettingsError from ControlsToOptions passes
// through to the caller; the dialog is closed by then, and its other edits are lost.
bool TOptions::ShowDialog(QWidget* parent)
{
  TOptionsDlg dialog(*this, parent);
  dialog.OptionsToControls();
  // Centred on the screen, not merely over the owner.
  dialog.adjustSize();
  const QScreen* screen = parent ? parent->screen() : dialog.screen();
  // Needs the final size, hence adjustSize first. On a free area of 1920x1040 at the origin the
  // centre is (959, 519); a 400x300 dialog has its own centre at (199, 149) and is moved to (760,
  // 370).
  dialog.move(screen->availableGeometry().center() - dialog.rect().center());
  if (dialog.exec() != QDialog::Accepted)
    return false;
  dialog.ControlsToOptions();
  return true;
}
