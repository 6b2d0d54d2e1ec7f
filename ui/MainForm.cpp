/*
 * Builds the main window and gives its commands one common way to run. The panes, menus and
 * toolbar are made in code, and actions are found again by object name, which is how command
 * classes outside the window attach themselves. A triggered command passes from Bind to Run, which
 * turns exceptions into error boxes and holds log lines back until the outermost command ends. The
 * window also installs itself as debug sink and message receiver for its lifetime, and
 * ApplyOptions carries the stored options over to the widgets.
 */
#include "ui/MainForm.h"

#include "volume/EscapedText.h"
#include "volume/LinuxPartition.h"
#include "settings/Options.h"
#include "ui/Dialogs.h"
#include "ui/EmptyTreeHint.h"
#include "ui/UDisks2Service.h"
#include "ui/EditCommands.h"
#include "ui/FocusHighlight.h"
#include "ui/TimeText.h"
#include "ui/TreeNode.h"

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QFont>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Write items (tag 1) are enabled by their popup only on a writable volume.
const char* const TagProperty = "tag";

// The label is made without a parent; the layout in Pane takes it over.
QWidget* HeaderStrip(const QString& text, const QString& name)
{
  auto* label = new QLabel(text);
  label->setObjectName(name);
  label->setFrameShape(QFrame::Panel);
  label->setFrameShadow(QFrame::Raised);
  label->setContentsMargins(2, 2, 2, 2);
  return label;
}

// A strip above the content, which takes the rest of the pane.
QWidget* Pane(QWidget* header, QWidget* content, int spacing = 0)
{
  auto* pane = new QWidget;
  auto* layout = new QVBoxLayout(pane);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  layout->addWidget(header);
  layout->addWidget(content, 1);
  return pane;
}

// The panes cannot be collapsed by dragging; the minimum size set in CreateClientArea is as small
// as they get.
QSplitter* Splitter(Qt::Orientation orientation, const QString& name)
{
  auto* splitter = new QSplitter(orientation);
  splitter->setObjectName(name);
  splitter->setHandleWidth(2);
  splitter->setChildrenCollapsible(false);
  splitter->setOpaqueResize(true);
  return splitter;
}

} // namespace

// Dialogs passed in are used but not owned; with null the window makes its own and owns them.
// DialogsSeam reads OwnDialogs, so OwnDialogs must be declared first in the class, since members
// are initialized in declaration order.
TMainForm::TMainForm(IDialogs* dialogs, QWidget* parent)
  : QMainWindow(parent),
    OwnDialogs(dialogs ? nullptr : std::make_unique<TQtDialogs>(this)),
    DialogsSeam(dialogs ? dialogs : OwnDialogs.get())
{
  setObjectName("MainForm");
  setWindowTitle("Zarnfeld");
  resize(716, 489);

  // The order is fixed. CreateMenus hangs shortcuts on the tree and the list, CreateToolbar puts
  // the menus' actions on its buttons, and the hint and the edit commands further down need the
  // finished actions.
  CreateClientArea();
  CreateMenus();
  CreateToolbar();

  // What UpdateStatus says of an empty list, in the one format it keeps.
  StatusPanel0 = new QLabel("0 objects");
  StatusPanel0->setObjectName("StatusPanel0");
  StatusPanel0->setMinimumWidth(100);
  StatusPanel1 = new QLabel("0 bytes");
  StatusPanel1->setObjectName("StatusPanel1");
  StatusPanel1->setMinimumWidth(50);
  StatusFree = new QLabel;
  StatusFree->setObjectName("StatusFree");
  statusBar()->setObjectName("StatusBar");
  statusBar()->addWidget(StatusPanel0);
  statusBar()->addWidget(StatusPanel1);
  statusBar()->addWidget(StatusFree);
  StatusNote = new QLabel;
  StatusNote->setObjectName("StatusNote");
  // A permanent widget sits at the right end of the bar and is not covered by temporary messages.
  statusBar()->addPermanentWidget(StatusNote);
  EmptyTreeHint = new TEmptyTreeHint(TreeView1, Action("OpenFile1"));

  // The window takes over as sink only now, because Log writes into DebugMemo, which must exist by
  // then. The previous receivers are kept for the destructor to put back.
  PreviousSink = SetDebugSink(this);
  PreviousMessages = SetMessages(this);

  ConnectNavigation();
  UpdateLocation();
  // The commands that live outside the window bind themselves to its actions.
  new TEditCommands(*this);
}

TMainForm::~TMainForm()
{
  // The receivers are put back before anything is torn down, so that what is reported from here on
  // no longer goes to this window.
  SetDebugSink(PreviousSink);
  SetMessages(PreviousMessages);
  if (DiskService)
    TDeviceTable::Instance().SetBroker(PreviousBroker);
  // Records refer to the volumes: the tree goes first, unheard.
  disconnect(TreeView1, nullptr, this, nullptr);
  disconnect(&ListView1->Model(), nullptr, this, nullptr);
  TreeView1->clear();
  ListView1->Model().Clear();
}

// Makes the tree, the list with its filter, and the debug log, and nests them in two splitters.
// The handlers connected here use the popup menus, which CreateMenus makes later; that works
// because they read the members when a signal arrives, not when it is connected.
void TMainForm::CreateClientArea()
{
  TreeView1 = new QTreeWidget;
  TreeView1->setObjectName("TreeView1");
  TreeView1->setHeaderHidden(true);
  TreeView1->setIndentation(19);
  TreeView1->setFrameShape(QFrame::NoFrame);
  TreeView1->setContextMenuPolicy(Qt::CustomContextMenu);
  TreeView1->setUniformRowHeights(true);
  TreeView1->setExpandsOnDoubleClick(true);
  ShowFocusInSelection(TreeView1);

  ListView1 = new TFileListView;
  ListView1->setFrameShape(QFrame::StyledPanel);
  ListView1->setFrameShadow(QFrame::Sunken);

  DebugMemo = new QPlainTextEdit;
  DebugMemo->setObjectName("DebugMemo");
  DebugMemo->setReadOnly(true);
  DebugMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
  DebugMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  DebugMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  QFont font("Courier");
  font.setStyleHint(QFont::TypeWriter);
  font.setFixedPitch(true);
  font.setPixelSize(13);
  DebugMemo->setFont(font);
  QPalette palette = DebugMemo->palette();
  palette.setColor(QPalette::Text, Qt::black);
  DebugMemo->setPalette(palette);
  DebugMemo->setPlainText("Zarnfeld Debug Log");

  FilterEdit = new QLineEdit;
  FilterEdit->setObjectName("FilterEdit");
  FilterEdit->setPlaceholderText("Filter names (Ctrl+F)");
  FilterEdit->setClearButtonEnabled(true);
  // Escape ends filtering: every name again, the focus back on the list.
  auto* endFilter = new QAction(FilterEdit);
  endFilter->setShortcut(Qt::Key_Escape);
  // The shortcut acts only while the filter box itself has the focus, so Escape keeps its usual
  // meaning elsewhere.
  endFilter->setShortcutContext(Qt::WidgetShortcut);
  FilterEdit->addAction(endFilter);
  connect(endFilter, &QAction::triggered, this, [this] {
    FilterEdit->clear();
    ListView1->FocusList();
  });
  connect(FilterEdit, &QLineEdit::returnPressed, this, [this] { ListView1->FocusList(); });
  AdvSplitter2 = Splitter(Qt::Vertical, "AdvSplitter2");
  AdvSplitter2->addWidget(Pane(FilterEdit, ListView1, 2));
  AdvSplitter2->addWidget(DebugMemo);
  // When the window grows, the extra height goes to the list and the log keeps its own; the
  // horizontal splitter below does the same for the contents pane and the tree.
  AdvSplitter2->setStretchFactor(0, 1);
  AdvSplitter2->setStretchFactor(1, 0);

  AdvSplitter1 = Splitter(Qt::Horizontal, "AdvSplitter1");
  AdvSplitter1->addWidget(Pane(HeaderStrip(" All Folders", "AllFoldersPanel"), TreeView1));
  AdvSplitter1->addWidget(Pane(HeaderStrip(" Contents of Filesystem", "ContentsPanel"), AdvSplitter2));
  AdvSplitter1->setStretchFactor(0, 0);
  AdvSplitter1->setStretchFactor(1, 1);
  // An explicit minimum replaces the one the contents ask for, so each pane can be dragged down to
  // 10 pixels.
  for (QSplitter* splitter : {AdvSplitter1, AdvSplitter2})
    for (int i = 0; i < splitter->count(); ++i)
      splitter->widget(i)->setMinimumSize(10, 10);
  setCentralWidget(AdvSplitter1);
  // 716 is the starting width set in the constructor: the tree asks for 209 and the contents for
  // the remaining 507.
  AdvSplitter1->setSizes({209, 716 - 209});
  AdvSplitter2->setSizes({283, 100});

  connect(TreeView1, &QTreeWidget::itemExpanded, this,
          [this](QTreeWidgetItem* node) { Run([&] { TreeView1Expanding(node); }); });
  connect(TreeView1, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    // A right click on a node makes it current first, so the menu's commands act on the node under
    // the pointer. On empty space the current node stays and the menu opens all the same.
    if (QTreeWidgetItem* node = TreeView1->itemAt(pos))
      TreeView1->setCurrentItem(node);
    DirPopupMenu->popup(TreeView1->viewport()->mapToGlobal(pos));
  });
  connect(ListView1, &TFileListView::PopupRequested, this, [this](const QPoint& pos) { FilePopupMenu->popup(pos); });
}

// Makes an action that Action can find by its name. With a null menu it exists but appears in no
// menu. The tag tells the popups which items need a writable volume.
QAction* TMainForm::NewAction(const QString& name, const QString& caption, QMenu* menu, bool writeItem)
{
  auto* action = new QAction(caption, this);
  action->setObjectName(name);
  action->setProperty(TagProperty, writeItem ? 1 : 0);
  if (menu)
    menu->addAction(action);
  return action;
}

// The command is moved into the connection and lives as long as it does. Going through Run is what
// gives a command its error box and its grouped log output, so connect a new command here rather
// than directly to the signal.
void TMainForm::Bind(QAction* action, std::function<void()> command)
{
  connect(action, &QAction::triggered, this, [this, command = std::move(command)] { Run(command); });
}

// Gives null for a name no action has. The names are therefore a contract with the command
// classes: renaming an action here means changing each place that looks it up.
QAction* TMainForm::Action(const QString& objectName) const { return findChild<QAction*>(objectName); }

void TMainForm::CreateMenus()
{
  QMenu* file = menuBar()->addMenu("&File");
  file->setObjectName("File1");
  QAction* open = NewAction("OpenFile1", "&Open File", file);
  open->setShortcut(QKeySequence::Open);
  Bind(open, [this] { OpenFile1Click(); });
  RecentMenu = file->addMenu("Recent &Images");
  RecentMenu->setObjectName("RecentImages1");
  Bind(NewAction("RescanPartitions1", "Rescan &Partitions", file), [this] { RescanPartitions1Click(); });
  // Items without a Bind here, such as this one and Save1, are bound by the command classes
  // through their names.
  NewAction("NewFolder1", "&New Folder", file);
  NewAction("Save1", "&Save As...", file);
  file->addSeparator();
  NewAction("Delete1", "&Delete", file)->setShortcut(QKeySequence::Delete);
  NewAction("Rename1", "&Rename", file)->setShortcut(Qt::Key_F2);
  QAction* properties = NewAction("Properties1", "&Properties", file);
  properties->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Return));
  Bind(properties, [this] { Properties2Click(); });
  // Items without an action are hidden, not left dead: the program formats
  // nothing, and keeps no undo or clipboard.
  NewAction("Format1", "Format", nullptr)->setVisible(false);
  file->addSeparator();
  Bind(NewAction("Exit1", "E&xit", file), [this] { Exit1Click(); });

  QMenu* edit = menuBar()->addMenu("&Edit");
  edit->setObjectName("Edit1");
  // The first element spells out its type, and the bare braces after it take the same one.
  for (auto [name, caption] : {std::pair{"Undo1", "&Undo"}, {"Cut1", "Cu&t"}, {"Copy1", "&Copy"}, {"Paste1", "&Paste"}})
    NewAction(name, caption, nullptr)->setVisible(false);
  QAction* selectAll = NewAction("SelectAll1", "&Select All", edit);
  selectAll->setShortcut(QKeySequence::SelectAll);
  Bind(selectAll, [this] { SelectAll1Click(); });
  Bind(NewAction("InvertSelection1", "&Invert Selection", edit), [this] { InvertSelection1Click(); });
  edit->addSeparator();
  QAction* find = NewAction("Filter1", "&Filter...", edit);
  find->setShortcut(QKeySequence::Find);
  Bind(find, [this] {
    FilterEdit->setFocus(Qt::ShortcutFocusReason);
    FilterEdit->selectAll();
  });

  QMenu* view = menuBar()->addMenu("&View");
  view->setObjectName("View1");
  QAction* toolbar = NewAction("Toolbar1", "&Toolbar", view);
  QAction* status = NewAction("Statusbar2", "&Statusbar", view);
  QAction* debug = NewAction("Debug1", "Debug", view);
  for (QAction* toggle : {toolbar, status, debug})
    toggle->setCheckable(true);
  Bind(toolbar, [this] { Toolbar1Click(); });
  Bind(status, [this] { Statusbar2Click(); });
  Bind(debug, [this] { Debug1Click(); });
  view->addSeparator();
  // The group holds the styles in the order of TViewStyle, 0 for large icons to 3 for details.
  // CreateToolbar and ApplyOptions index it by that number, so a style added or moved must change
  // in all these places.
  ViewStyleGroup = new QActionGroup(this);
  ViewStyleGroup->setExclusive(true);
  const std::pair<const char*, const char*> styles[] = {
      {"LargeIcons1", "Lar&ge Icons"}, {"SmallIcons1", "S&mall Icons"}, {"List1", "&List"}, {"Details1", "&Details"}};
  for (int style = 0; style < 4; ++style) {
    QAction* action = NewAction(styles[style].first, styles[style].second, view);
    action->setCheckable(true);
    ViewStyleGroup->addAction(action);
    // The style is captured by value, since the loop variable is gone by the time the action is
    // triggered.
    Bind(action, [this, style] { SetViewStyle(style); });
  }
  ViewStyleGroup->actions().first()->setChecked(true);
  view->addSeparator();
  QMenu* arrange = view->addMenu("Arrange &Icons");
  arrange->setObjectName("ArrangeIcons1");
  // The same sort as the headers: choosing the column sorted by again reverses it.
  for (auto [name, caption, column] : {std::tuple{"byName1", "by &Name", fcName}, {"byType1", "by &Type", fcType},
                                       {"byDate1", "by &Date", fcModified}, {"bySize1", "by &Size", fcSize}})
    Bind(NewAction(name, caption, arrange), [this, sortBy = column] { ListView1->SortBy(sortBy); });
  // The icon views always arrange themselves.
  NewAction("AutoArrange1", "&Auto Arrange", nullptr)->setVisible(false);
  Bind(NewAction("LineupIcons1", "Lin&e up Icons", view), [this] { ListView1->LineUpIcons(); });
  view->addSeparator();
  QAction* refresh = NewAction("Refresh1", "&Refresh", view);
  refresh->setShortcut(QKeySequence::Refresh);
  Bind(refresh, [this] { Refresh1Click(); });
  Bind(NewAction("Options1", "&Options...", view), [this] { Options1Click(); });

  QMenu* go = menuBar()->addMenu("&Go");
  go->setObjectName("Go1");
  QAction* back = NewAction("Back1", "&Back", go);
  back->setShortcut(QKeySequence::Back);
  Bind(back, [this] { Back1Click(); });
  QAction* forward = NewAction("Forward1", "&Forward", go);
  forward->setShortcut(QKeySequence::Forward);
  Bind(forward, [this] { Forward1Click(); });
  QAction* up = NewAction("Up1", "&Up", go);
  up->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Up));
  Bind(up, [this] { Up1Click(); });
  // Backspace goes up from the tree and the list, not while a name is typed.
  for (QWidget* pane : {static_cast<QWidget*>(TreeView1), static_cast<QWidget*>(ListView1)}) {
    // The list is a stack whose inner views take the focus, so the shortcut has to cover child
    // widgets too. The filter box lies beside the list, not inside it, and keeps Backspace for
    // editing.
    auto* backspace = new QShortcut(Qt::Key_Backspace, pane, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(backspace, &QShortcut::activated, up, &QAction::trigger);
  }
  go->addSeparator();
  QAction* location = NewAction("Location1", "&Location...", go);
  location->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
  // LocationEdit is made later, in CreateToolbar; it is read through the window when the command
  // runs.
  Bind(location, [this] {
    LocationEdit->setFocus(Qt::ShortcutFocusReason);
    LocationEdit->selectAll();
  });

  QMenu* help = menuBar()->addMenu("&Help");
  help->setObjectName("Help1");
  Bind(NewAction("About1", "&About...", help), [this] { About1Click(); });

  FilePopupMenu = new QMenu(this);
  FilePopupMenu->setObjectName("FilePopupMenu");
  Bind(NewAction("Properties2", "&Properties", FilePopupMenu), [this] { Properties2Click(); });
  NewAction("Save2", "&Export file", FilePopupMenu);
  NewAction("ExportatText1", "Export as &Text", FilePopupMenu);
  FilePopupMenu->addSeparator();
  // The last argument marks a write item. The File menu's items for renaming and deleting carry no
  // such mark, so the popup's rule does not reach them.
  NewAction("Rename2", "&Rename", FilePopupMenu, true);
  NewAction("Delete2", "&Delete", FilePopupMenu, true);
  NewAction("Addfile1", "&Import file", FilePopupMenu, true);
  // The signal comes just before the menu is drawn, which is the moment to bring its items in line
  // with the current selection and volume. It goes through Run, so an error there shows a box too.
  connect(FilePopupMenu, &QMenu::aboutToShow, this, [this] { Run([this] { FilePopupMenuPopup(); }); });

  DirPopupMenu = new QMenu(this);
  DirPopupMenu->setObjectName("DirPopupMenu");
  Bind(NewAction("Properties3", "&Properties", DirPopupMenu), [this] { Properties2Click(); });
  NewAction("MenuItem2", "&Export Directory", DirPopupMenu);
  DirPopupMenu->addSeparator();
  NewAction("Rename3", "&Rename", DirPopupMenu, true);
  NewAction("NewFolder2", "&New Folder", DirPopupMenu, true);
  NewAction("Delete3", "&Delete", DirPopupMenu, true);
  NewAction("ImportDirectory1", "Import Directory", DirPopupMenu, true);
  connect(DirPopupMenu, &QMenu::aboutToShow, this, [this] { Run([this] { DirPopupMenuPopup(); }); });
}

// Fills the toolbar from actions the menus already made. ViewStyleGroup and the actions of the Go
// menu must exist, so this runs after CreateMenus.
void TMainForm::CreateToolbar()
{
  ToolbarPanel = new QToolBar("Toolbar", this);
  ToolbarPanel->setObjectName("ToolbarPanel");
  ToolbarPanel->setMovable(false);
  ToolbarPanel->setFloatable(false);
  ToolbarPanel->setIconSize(QSize(16, 16));
  // Qt would otherwise offer its own switch for the toolbar in the window's context menu. With
  // that gone, the bar is shown or hidden through the program's own command and option, and the
  // check mark on Toolbar1 stays true.
  ToolbarPanel->toggleViewAction()->setVisible(false);
  setContextMenuPolicy(Qt::NoContextMenu);
  addToolBar(Qt::TopToolBarArea, ToolbarPanel);

  // With an action, the button takes its trigger, enabled state and check mark from it, so button
  // and menu item stay in step. The icon is set on the action but kept out of the menus. Without
  // one, the button has just an icon and a tip.
  auto button = [this](const QString& name, const QString& tip, const QIcon& icon, QAction* action = nullptr) {
    auto* b = new QToolButton;
    b->setObjectName(name);
    b->setFocusPolicy(Qt::NoFocus); // commands act on what had the focus before
    b->setAutoRaise(true);
    if (action) {
      action->setIcon(icon);
      action->setIconVisibleInMenu(false);
      action->setToolTip(tip);
      b->setDefaultAction(action);
    } else {
      b->setIcon(icon);
      b->setToolTip(tip);
    }
    ToolbarPanel->addWidget(b);
    return b;
  };
  QStyle* s = style();
  // The desktop theme's icon is used where it has one, and the style's standard icon otherwise.
  button("BackButton", "Back (Alt+Left)", QIcon::fromTheme("go-previous", s->standardIcon(QStyle::SP_ArrowBack)),
         Action("Back1"));
  button("ForwardButton", "Forward (Alt+Right)", QIcon::fromTheme("go-next", s->standardIcon(QStyle::SP_ArrowForward)),
         Action("Forward1"));
  button("SpeedButton1", "Up (Alt+Up)", QIcon::fromTheme("go-up", s->standardIcon(QStyle::SP_FileDialogToParent)),
         Action("Up1"));

  // The location bar: the volume, and the path in it (type one, Enter goes there).
  ComboBox1 = new QComboBox;
  ComboBox1->setObjectName("ComboBox1");
  ComboBox1->setMinimumWidth(145);
  // Like the buttons, the volume box takes no focus, so choosing a volume leaves the tree or the
  // list as the pane commands act on. The path box next to it must take the focus to be typed in.
  ComboBox1->setFocusPolicy(Qt::NoFocus);
  ComboBox1->setToolTip("Volume");
  ToolbarPanel->addWidget(ComboBox1);
  LocationEdit = new QLineEdit;
  LocationEdit->setObjectName("LocationEdit");
  LocationEdit->setToolTip("Folder in the volume: type a path and press Enter to go there (Ctrl+L)");
  LocationEdit->setMinimumWidth(160);
  ToolbarPanel->addWidget(LocationEdit);

  auto* properties = new QAction("Properties", this);
  properties->setObjectName("SpeedButton6Action");
  Bind(properties, [this] { Properties2Click(); });
  button("SpeedButton6", "Properties", QIcon::fromTheme("document-properties", s->standardIcon(QStyle::SP_FileDialogInfoView)),
         properties);
  ToolbarPanel->addSeparator();
  const char* const names[4] = {"LargIconSpeedButton", "SmallIconSpeedButton", "ListSpeedButton", "DetailsSpeedButton"};
  const QIcon icons[4] = {QIcon::fromTheme("view-grid", s->standardIcon(QStyle::SP_FileDialogContentsView)),
                          QIcon::fromTheme("view-list-icons", s->standardIcon(QStyle::SP_FileDialogListView)),
                          QIcon::fromTheme("view-list", s->standardIcon(QStyle::SP_FileDialogListView)),
                          QIcon::fromTheme("view-list-details", s->standardIcon(QStyle::SP_FileDialogDetailedView))};
  const QList<QAction*> styles = ViewStyleGroup->actions();
  // Names, icons and actions match by index: 0 joins LargIconSpeedButton to LargeIcons1, whose
  // caption "Lar&ge Icons" gives the tip "Large Icons" once the shortcut mark is removed.
  for (int i = 0; i < 4; ++i)
    button(names[i], styles[i]->text().remove('&'), icons[i], styles[i]);
}

// True for the tree itself, not for a child of it: while an edit box is open on a node, the box
// has the focus and this is false.
bool TMainForm::TreeHasFocus() const { return focusWidget() == TreeView1; }

bool TMainForm::ListHasFocus() const { return ListView1->HoldsFocus(); }

// Runs a command and lets no exception out into Qt's event loop. Calls may nest: a command that
// expands a tree node enters again through itemExpanded, taking CommandDepth from 1 to 2. The
// inner return to 1 writes nothing, and the outer return to 0 writes all held lines at once. The
// depth is lowered after the catch blocks, so lines logged while an error box is open are held as
// well.
void TMainForm::Run(const std::function<void()>& command)
{
  ++CommandDepth;
  try {
    command();
  } catch (const std::exception& error) {
    Dialogs().Error(QString::fromStdString(error.what()));
  } catch (...) {
    Dialogs().Error("An unknown error has occurred.");
  }
  if (--CommandDepth == 0)
    FlushLog();
}

void TMainForm::Log(const std::string& message, int level)
{
  // Lines are dropped until there are options to ask. With DebugLevel 2, a message of level 2 is
  // logged and one of level 3 is not.
  if (Opts && level <= Opts->DebugLevel)
    Log(message);
}

void TMainForm::Log(const std::string& line)
{
  // A name from the volume is escaped where it is put in; what else may hold
  // a newline, controls or bytes that are not UTF-8 is escaped here, so that
  // each line stays one line.
  const QString text = QString::fromStdString(EscapedLine(line));
  // Inside a command the line waits for FlushLog; outside one it appears right away.
  if (CommandDepth > 0)
    PendingLines.append(text);
  else
    DebugMemo->appendPlainText(text);
}

void TMainForm::FlushLog()
{
  if (PendingLines.isEmpty())
    return;
  // The held lines go in as one text, so the log is updated once per command rather than once per
  // line.
  DebugMemo->appendPlainText(PendingLines.join('\n'));
  PendingLines.clear();
}

void TMainForm::Error(const std::string& text) { Dialogs().Error(QString::fromStdString(text)); }

void TMainForm::Information(const std::string& text) { Dialogs().Information(QString::fromStdString(text)); }

// Brings the widgets in line with the stored options, and can be called again after they change.
// Setting a check mark from code emits toggled but not triggered, so none of the bound commands
// run from here.
void TMainForm::ApplyOptions()
{
  TOptions& o = Options();
  SetDebugLevel(o.DebugLevel);
  ToolbarPanel->setVisible(o.ShowToolbar);
  Action("Toolbar1")->setChecked(o.ShowToolbar);
  Action("Statusbar2")->setChecked(o.ShowStatus);
  statusBar()->setVisible(o.ShowStatus);
  Action("Debug1")->setChecked(o.ShowDebug);
  DebugMemo->setVisible(o.ShowDebug);
  // A style the program does not know shows large icons.
  const int style = o.ViewStyle <= vsDetails ? int(o.ViewStyle) : int(vsLargeIcons);
  ViewStyleGroup->actions().at(style)->setChecked(true);
  ListView1->SetViewStyle(style);
  ListView1->Model().SetForm({o.HumanSizes});
  SetTimeForm(o.ClassicTimes ? TTimeForm::Classic : TTimeForm::Locale);
  // This comes after the size and time forms are set, because the time column's width depends on
  // how its texts are written.
  ListView1->FitFixedColumns();
  if (CurrentNode) // until the first fill the status bar says what it said at start
    UpdateStatus();
}
