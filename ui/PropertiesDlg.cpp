/*
 * Shows an inode, its partition and its superblock as rows of labels and values, one tab each, and
 * never writes anything back to them. The constructor lays out the fixed rows; Fill writes their
 * values through Set, which finds each value label by object name, so the names in the
 * constructor's tables and in the Fill methods must agree. Rows that depend on the volume or inode
 * are appended below the fixed ones and removed again at the next fill, which lets one dialog be
 * filled repeatedly. ShowProperties fills first and then runs the dialog through IDialogs.
 */
#include "ui/PropertiesDlg.h"

#include "volume/LinuxPartition.h"
#include "volume/Superblock.h"
#include "volume/SuperblockLines.h"
#include "files/INode.h"
#include "files/ExtentMap.h"
#include "files/FileData.h"
#include "files/INodeContents.h"
#include "files/INodeFlags.h"
#include "files/INodeLines.h"
#include "files/InlineData.h"
#include "files/LargeINode.h"
#include "ui/DialogBorder.h"
#include "ui/Dialogs.h"
#include "ui/NameText.h"
#include "ui/TimeText.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// Tab indices, in the order of the AddTab calls in the constructor; a tab inserted there shifts
// them.
enum { tabFile = 0, tabPartition = 1, tabSuperblock = 2 };

// Takes an unsigned value: a signed -1 passed here would print as 18446744073709551615, so numbers
// that can be negative go to QString::number directly.
QString Number(uint64_t n) { return QString::number(n); }

// "01/07/2020 14:00 (1593604800.123456789)": the clock, then the stored
// count exact, with nanoseconds when the record keeps them.
QString StampText(const TINodeTime& time, bool precise)
{
  // The fraction is padded to nine digits: 5000 nanoseconds give ".000005000", where a bare
  // ".5000" would read as half a second.
  QString exact = QString::number(time.Seconds);
  if (precise)
    exact += '.' + QString::number(time.Nanoseconds).rightJustified(9, '0');
  return TimeText(time.Seconds) + " (" + exact + ')';
}

// Whether i_block holds the classic map of direct and indirect pointers
// (not extents, inline data, a fast link's text or a device number).
bool KeepsBlockMap(TINode& inode)
{
  // The map is asked for last, so it is not touched for an inode that has no data blocks or keeps
  // its data inline. The pointer form of dynamic_cast yields null for any other kind of map, which
  // then counts as a block map.
  return inode.HasDataBlocks() && !KeepsDataInline(inode) && !dynamic_cast<TExtentMap*>(&inode.Map());
}

} // namespace

TPropertiesDlg::TPropertiesDlg(QWidget* parent) : QDialog(parent), PageControl(new QTabWidget(this))
{
  setObjectName("PropertiesDlg");
  setWindowTitle("Properties");
  SetDialogBorder(*this, true);
  PageControl->setObjectName("PageControl1");

  // The number of rows here must equal BaseFileRows, now 20. With a row added but the constant
  // left alone, FillExtendedINode would take the last fixed row for an appended one and delete it,
  // and the next Set on that field would find no label.
  QWidget* filePage = AddTab("File", {{"file name", "INodeFileName"},
                  {"inode number", "inodeNo"},
                  {"mode", "mode"},
                  {"uid", "uid"},
                  {"gid", "gid"},
                  {"size", "size"},
                  {"access time", "atime"},
                  {"modification time", "mtime"},
                  {"inode change time", "ctime"},
                  {"creation time", "crtime"},
                  {"deletion time", "dtime"},
                  {"link count", "links"},
                  {"blocks", "blocks"},
                  {"flags", "flags"},
                  {"link target", "linktarget"},
                  {"device", "device"},
                  {"direct blocks", "directblocks"},
                  {"indirect block", "indirectblocks"},
                  {"double indirect block", "indirect2blocks"},
                  {"triple indirect block", "indirect3blocks"}});
  // The cast holds because AddTab returns the page that carries the form layout, not the scroll
  // area around it.
  FileForm = static_cast<QFormLayout*>(filePage->layout());
  // Three rows, matching BasePartitionRows.
  QWidget* partitionPage =
    AddTab("Partition", {{"location", "Location"}, {"size", "PartSize"}, {"sector size", "SectorSize"}});
  PartitionForm = static_cast<QFormLayout*>(partitionPage->layout());
  // Nineteen rows, matching BaseSuperblockRows.
  QWidget* superblockPage = AddTab("Superblock", {{"Blocksize", "Blocksize"},
                        {"Block count", "blockcount"},
                        {"inode count", "inodecount"},
                        {"reserved block count", "reservecount"},
                        {"free block count", "freeblocks"},
                        {"free inode count", "freeinodes"},
                        {"blocks per group", "blockspergroup"},
                        {"fragments per group", "fragspergroup"},
                        {"inodes per group", "inodespergroup"},
                        {"mount time", "mountime"},
                        {"write time", "writetime"},
                        {"mount count", "mountcount"},
                        {"maximal mount count", "maxcount"},
                        {"file system state", "fsstate"},
                        {"error behaviour", "error"},
                        {"time of last check", "lastcheck"},
                        {"max time between checks", "maxtime"},
                        {"O.S.", "os"},
                        {"revision level", "revision"}});
  SuperblockForm = static_cast<QFormLayout*>(superblockPage->layout());

  // Can be found only now that AddTab has put the page under the dialog, since findChild searches
  // the dialog's descendants.
  auto* directBlocks = findChild<QLabel*>("directblocks");
  // This row lists all the direct pointers in one text, so it wraps within a fixed width of 209
  // pixels and grows downwards.
  directBlocks->setWordWrap(true);
  directBlocks->setMinimumSize(209, 49);
  directBlocks->setMaximumWidth(209);
  directBlocks->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setObjectName("OKBtn");
  buttons->button(QDialogButtonBox::Ok)->setDefault(true);
  buttons->button(QDialogButtonBox::Cancel)->setObjectName("CancelBtn");
  // Both buttons only close the dialog; they differ in nothing but its result code.
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(PageControl);
  layout->addWidget(buttons);
  resize(368, 394);
}

// Adds a scrolling tab with one row per pair: the first string is the visible label, the second
// the object name that Set and Value look up. Returns the page inside the scroll area, so that the
// caller can reach its form layout.
QWidget* TPropertiesDlg::AddTab(const QString& caption, const QList<QPair<QString, QString>>& fields)
{
  auto* page = new QWidget;
  page->setObjectName(caption + "Sheet");
  auto* form = new QFormLayout(page);
  form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
  for (const auto& [label, name] : fields) {
    auto* value = new QLabel;
    value->setObjectName(name);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(label, value);
  }
  auto* scroll = new QScrollArea;
  // The scroll area takes ownership of the page, and the tab widget below takes the scroll area.
  scroll->setWidget(page);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  // With no horizontal bar, text wider than the tab could not be reached; Fill therefore widens
  // the dialog for the file page, and the appended rows wrap.
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  PageControl->addTab(scroll, caption);
  return page;
}

// The field must exist, as the label is used unchecked. The search covers all tabs at once, so
// names have to be unique across them: the partition's size is "PartSize" because the file page
// already has "size".
void TPropertiesDlg::Set(const QString& field, const QString& text) { findChild<QLabel*>(field)->setText(text); }

QString TPropertiesDlg::Value(const QString& field) const
{
  // Unlike Set, an unknown name is allowed and gives an empty string, the same answer as for a
  // hidden row.
  const auto* label = findChild<QLabel*>(field);
  return label ? label->text() : QString();
}

// Bit 0 means clean and bit 1 means errors, independently of each other: 1 gives "Clean", 2 "Not
// clean & contains errors" and 3 "Clean & contains errors". Higher bits are ignored.
QString TPropertiesDlg::StateText(uint16_t state)
{
  QString text = (state & 1) ? "Clean" : "Not clean";
  if (state & 2)
    text += " & contains errors";
  return text;
}

// A null argument hides its tab and leaves the old values in the labels there. Tabs are filled in
// the order file, partition, superblock, and each one brings itself to the front, so the order of
// the blocks decides which is seen first.
void TPropertiesDlg::Fill(const TSuperblock* superblock, const TLinuxPartition* volume, const QString& modeText,
                          const QString& fileName, const TINode* inode)
{
  PageControl->setTabVisible(tabFile, inode != nullptr);
  if (inode) {
    const TINodeRecord& r = inode->Rec;
    Set("INodeFileName", fileName);
    Set("inodeNo", Number(inode->InodeNumber.Value()));
    Set("mode", modeText);
    // The uid, gid and blocks set here come from the record's basic fields. FillExtendedINode
    // overwrites uid and gid, and blocks on some volumes, so it has to run after these lines.
    Set("uid", Number(r.i_uid()));
    Set("gid", Number(r.i_gid()));
    Set("size", Number(inode->Size()));
    Set("links", Number(r.i_links_count()));
    Set("blocks", Number(r.i_blocks()));
    const QString flagNames = QString::fromStdString(INodeFlagNames(r.i_flags()));
    // The raw number, followed by the flag names in brackets when there are any.
    Set("flags", Number(r.i_flags()) + (flagNames.isEmpty() ? QString() : " (" + flagNames + ')'));
    FillTimes(*inode);
    // Reading the block map needs a non-const inode, hence the cast.
    FillContents(const_cast<TINode&>(*inode));
    FillExtendedINode(*inode);
    PageControl->setCurrentIndex(tabFile);
    // Wide enough for a time with its exact count.
    const int wanted = FileForm->parentWidget()->sizeHint().width() + 2 * layout()->contentsMargins().left() +
                       style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 24;
    // Only ever grows, so a width the user has dragged out, or one from an earlier fill, is kept.
    if (wanted > width())
      resize(wanted, height());
  }

  PageControl->setTabVisible(tabPartition, volume != nullptr);
  if (volume) {
    Set("Location", QString::fromStdString(volume->Device().DevicePath()));
    Set("PartSize", QString::number(volume->Device().PartitionLength()));
    Set("SectorSize", QString::number(volume->Device().SectorSize()));
    FillImage(*volume);
    PageControl->setCurrentIndex(tabPartition);
  }

  PageControl->setTabVisible(tabSuperblock, superblock != nullptr);
  if (superblock) {
    const TSuperblock& s = *superblock;
    // The field is a shift count: 2 shows as 1024 << 2 = 4096 and 6 as 65536. Anything larger is
    // shown raw, since shifting a 32-bit number by 32 or more is undefined.
    Set("Blocksize", s.s_log_block_size() <= 6 ? Number(1024u << s.s_log_block_size()) : Number(s.s_log_block_size()));
    Set("blockcount", Number(s.BlocksCount()));
    Set("inodecount", Number(s.s_inodes_count()));
    Set("reservecount", Number(s.ReservedBlocksCount()));
    Set("freeblocks", Number(s.FreeBlocksCount()));
    Set("freeinodes", Number(s.s_free_inodes_count()));
    Set("blockspergroup", Number(s.s_blocks_per_group()));
    Set("fragspergroup", Number(s.s_frags_per_group()));
    Set("inodespergroup", Number(s.s_inodes_per_group()));
    // The superblock's times are shown as bare counts of seconds, without the clock text that
    // StampText adds on the file page.
    Set("mountime", Number(s.s_mtime()));
    Set("writetime", Number(s.s_wtime()));
    Set("mountcount", Number(s.s_mnt_count()));
    Set("maxcount", QString::number(s.s_max_mnt_count()));
    Set("fsstate", StateText(s.s_state()));
    Set("error", Number(s.s_errors()));
    Set("lastcheck", Number(s.s_lastcheck()));
    Set("maxtime", Number(s.s_checkinterval()));
    Set("os", Number(s.s_creator_os()));
    Set("revision", Number(s.s_rev_level()));
    // The volume can be null here even though a superblock was given.
    FillExtendedSuperblock(s, volume);
    PageControl->setCurrentIndex(tabSuperblock);
  }
}

void TPropertiesDlg::ShowRow(const QString& field, bool shown)
{
  FileForm->setRowVisible(findChild<QLabel*>(field), shown);
  // Emptied so that Value does not return the text of an inode shown before.
  if (!shown)
    Set(field, QString());
}

// The four times of every record, and the creation time of larger ones; the
// extra fields widen the seconds and add nanoseconds.
void TPropertiesDlg::FillTimes(const TINode& inode)
{
  const TLargeINode large = inode.Large();
  // Without extra fields the record keeps no nanoseconds, so only the seconds are printed instead
  // of a fraction of zeros.
  const bool extra = large.ExtraSize() > 0;
  Set("atime", StampText(large.AccessTime(), extra));
  Set("mtime", StampText(large.ModificationTime(), extra));
  Set("ctime", StampText(large.ChangeTime(), extra));
  const std::optional<TINodeTime> creation = large.CreationTime();
  ShowRow("crtime", creation.has_value());
  if (creation)
    Set("crtime", StampText(*creation, true));
  // Deletion times have no epoch bits.
  Set("dtime", StampText({int32_t(inode.Rec.i_dtime()), 0}, false));
}

// What i_block holds, by what the inode is: a link's target, a device's
// number, or the pointers of a block map; the other rows are hidden.
void TPropertiesDlg::FillContents(TINode& inode)
{
  const TINodeRecord& r = inode.Rec;
  ShowRow("linktarget", r.IsSymbolicLink());
  if (r.IsSymbolicLink())
    Set("linktarget", PathText(SymbolicLinkTarget(inode)));
  const bool device = r.FileType() == S_IFCHR_TYPE || r.FileType() == S_IFBLK_TYPE;
  ShowRow("device", device);
  if (device) {
    const TDeviceNumber number = DeviceNumberOf(inode);
    // Major and minor, so a device 8, 1 reads "8:1".
    Set("device", Number(number.Major) + ':' + Number(number.Minor));
  }
  const bool blockMap = KeepsBlockMap(inode);
  // The four rows appear or vanish together; hiding also empties them, so the early return below
  // leaves no pointers of an earlier inode behind.
  for (const char* field : {"directblocks", "indirectblocks", "indirect2blocks", "indirect3blocks"})
    ShowRow(field, blockMap);
  if (!blockMap)
    return;
  // Zero pointers are listed too, which keeps each number's position equal to its index. The space
  // after each number gives the label a place to wrap.
  QString direct;
  for (int n = 0; n < EXT2_NDIR_BLOCKS; ++n)
    direct += Number(r.i_block(n)) + ' ';
  Set("directblocks", direct);
  // This and the next two are the numbers of the pointer blocks themselves, not of the data blocks
  // reached through them.
  Set("indirectblocks", Number(r.i_block(EXT2_IND_BLOCK)));
  Set("indirect2blocks", Number(r.i_block(EXT2_DIND_BLOCK)));
  Set("indirect3blocks", Number(r.i_block(EXT2_TIND_BLOCK)));
}

// What larger records and ext4 volumes add, as the inode dump shows it.
void TPropertiesDlg::FillExtendedINode(const TINode& inode)
{
  // Drops the rows appended by the previous fill, last first, until the fixed ones remain: with 23
  // rows it removes 22, 21 and 20. removeRow also deletes the row's widgets, so their names are
  // free for the rows added below.
  while (FileForm->rowCount() > BaseFileRows)
    FileForm->removeRow(FileForm->rowCount() - 1);
  const TLargeINode large(inode.Rec.Data(), inode.Volume.Geometry().InodeSize());
  const TSuperblock& s = inode.Volume.Geometry().Superblock();
  // Replaces the values that Fill took from the basic fields with the wider ones of the large
  // record.
  Set("uid", Number(large.Uid()));
  Set("gid", Number(large.Gid()));
  // With this feature the count can be wider than i_blocks and may be kept in filesystem blocks,
  // so the block size is handed over as well.
  if (s.HasRoCompat(EXT4_FEATURE_RO_COMPAT_HUGE_FILE))
    Set("blocks", Number(large.Sectors(true, inode.Volume.Geometry().BlockSize())));
  // The lines read the inode's map (its tree blocks among them).
  for (const TINodeLine& line : ExtendedINodeLines(const_cast<TINode&>(inode))) {
    // The time rows show these already.
    if (line.Name == "crtime" || line.Name == "nanoseconds")
      continue;
    auto* value = new QLabel(QString::fromStdString(line.Value));
    // Named after the line, so Value finds appended rows just like fixed ones.
    value->setObjectName(QString::fromStdString(line.Name));
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    value->setWordWrap(true);
    // Cuts the two-character separator off the end of the label, then the padding that aligns it
    // in the text dump.
    FileForm->addRow(QString::fromStdString(line.Label).chopped(2).trimmed(), value);
  }
}

void TPropertiesDlg::FillImage(const TLinuxPartition& volume)
{
  // Done before the test for an image, so a volume without one does not keep the facts of the
  // volume shown before it.
  while (PartitionForm->rowCount() > BasePartitionRows)
    PartitionForm->removeRow(PartitionForm->rowCount() - 1);
  // Null when the volume is not read through an image format; the fixed rows then stand alone.
  const IBlockSource* image = volume.Device().ImageFormat();
  if (!image)
    return;
  for (const auto& [label, fact] : image->Facts()) {
    auto* value = new QLabel(QString::fromStdString(fact));
    // "image" -> "Image", "backing chain" -> "backing-chain" as an object name.
    value->setObjectName("Image-" + QString::fromStdString(label).replace(' ', '-'));
    value->setTextFormat(Qt::PlainText); // names the image stores are not markup
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    value->setWordWrap(true);
    PartitionForm->addRow(QString::fromStdString(label), value);
  }
}

// The fields of revision-1 and ext4 volumes, as the superblock dump shows them.
void TPropertiesDlg::FillExtendedSuperblock(const TSuperblock& s, const TLinuxPartition* volume)
{
  // As on the file page, only the rows appended by an earlier fill go.
  while (SuperblockForm->rowCount() > BaseSuperblockRows)
    SuperblockForm->removeRow(SuperblockForm->rowCount() - 1);
  // Stands in when there is no volume, and so no checks to report; the journal report is likewise
  // an empty one then.
  const TChecksumReport none;
  for (const TSuperblockLine& line : SuperblockLines(s, volume ? volume->Checks().Checksums() : none, volume ? volume->Checks().JournalReport() : TJournalReport{})) {
    QString label = QString::fromStdString(line.Label);
    label.chop(2); // ": "
    auto* value = new QLabel(QString::fromStdString(line.Value));
    value->setObjectName(QString::fromStdString(line.Name));
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    value->setWordWrap(true);
    SuperblockForm->addRow(label.trimmed(), value);
  }
}

void TPropertiesDlg::ShowProperties(IDialogs& dialogs, const TSuperblock* superblock, const TLinuxPartition* volume,
                                    const QString& modeText, const QString& fileName, const TINode* inode)
{
  // Filled before the dialog runs, so it opens with the right tabs and width.
  Fill(superblock, volume, modeText, fileName, inode);
  // The result is dropped, since OK and Cancel mean the same here.
  dialogs.Exec(*this);
}
