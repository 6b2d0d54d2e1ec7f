#pragma once
// The properties dialog: an inode's fields, the partition it lies on and the
// volume's superblock, each on its own tab, shown only when given.
#include <QDialog>
#include <QString>

class IDialogs;
class QFormLayout;
class QLabel;
class QTabWidget;
class TINode;
class TLinuxPartition;
class TSuperblock;

class TPropertiesDlg : public QDialog
{
  Q_OBJECT
public:
  explicit TPropertiesDlg(QWidget* parent = nullptr);

  // Fills the tabs whose argument is given and hides the others; the last
  // one filled is shown in front.
  void Fill(const TSuperblock* superblock, const TLinuxPartition* volume, const QString& modeText,
            const QString& fileName, const TINode* inode);
  // Fill, then run the dialog modally.
  void ShowProperties(IDialogs& dialogs, const TSuperblock* superblock, const TLinuxPartition* volume,
                      const QString& modeText, const QString& fileName, const TINode* inode);

  QTabWidget* Tabs() const { return PageControl; }
  // The value field of that name, e.g. "inodeNo" or "fsstate".
  QString Value(const QString& field) const;

  static QString StateText(uint16_t state);

private:
  QWidget* AddTab(const QString& caption, const QList<QPair<QString, QString>>& fields);
  void Set(const QString& field, const QString& text);
  void FillExtendedSuperblock(const TSuperblock& superblock, const TLinuxPartition* volume);
  // The facts of the image format the volume is read through, one row each.
  void FillImage(const TLinuxPartition& volume);
  void FillTimes(const TINode& inode);
  void FillContents(TINode& inode);
  void FillExtendedINode(const TINode& inode);
  // A row of the file page shown or hidden (and emptied).
  void ShowRow(const QString& field, bool shown);

  QTabWidget* PageControl;
  QFormLayout* SuperblockForm = nullptr;
  QFormLayout* FileForm = nullptr;
  QFormLayout* PartitionForm = nullptr;
  static constexpr int BaseFileRows = 20;
  static constexpr int BasePartitionRows = 3;
  static constexpr int BaseSuperblockRows = 19;
};
