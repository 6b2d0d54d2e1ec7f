/*
 * Moves the program's options between TOptions and a settings store. The constructor loads them
 * and the destructor saves them, so a change made in between is kept without an explicit Save.
 * Load replaces a value it cannot read with its default and notes the problem in LoadProblems;
 * while that list has entries, the destructor writes nothing. A completed Save empties the list
 * and so turns saving at destruction back on. Load and Save spell out the keys separately, so a
 * new option needs the same key in both.
 */
#include "settings/Options.h"

#include "volume/Messages.h"
#include "settings/SettingsError.h"
#include "settings/SoftwareRegistry.h"

#include <exception>

namespace {
TSoftwareRegistry OpenStore() { return TSoftwareRegistry("Kestrow", "zarnfeld"); }
// Slots count from 1 while the list counts from 0: RecentImages[0] is stored under RecentImage1.
std::string RecentKey(size_t i) { return "RecentImage" + std::to_string(i); }
}

TOptions::TOptions() { Load(); }

TOptions::~TOptions()
{
  // Fields that failed to load hold defaults now, and saving them would overwrite the stored
  // values that could not be read.
  if (!LoadProblems.empty())
    return;
  // An exception leaving a destructor would end the program, so a failed save is shown instead.
  try {
    Save();
  } catch (const std::exception& error) {
    ShowErrorMessage(error.what());
  }
}

namespace {

// One value read with its default; a value of the wrong kind keeps the
// default and is noted.
template <typename T, typename Read>
void ReadInto(T& field, const T& fallback, std::vector<std::string>& problems, Read read)
{
  // Only ESettingsError counts as a bad value; another exception passes out of Load and, from the
  // constructor, means that no TOptions is made.
  try {
    field = read();
  } catch (const ESettingsError& error) {
    field = fallback;
    problems.push_back(error.what());
  }
}

} // namespace

void TOptions::Load()
{
  const TSoftwareRegistry store = OpenStore();
  // The defaults serve twice: passed to the store with each read, and used by ReadInto as the
  // fallback when that read throws.
  const TOptionValues d;
  std::vector<std::string>& p = LoadProblems;
  // Problems of an earlier Load must not keep the destructor from saving after a good one.
  p.clear();
  ReadInto(ShowDotFiles, d.ShowDotFiles, p, [&] { return store.ReadBool("ShowDotFiles", d.ShowDotFiles); });
  ReadInto(ShowBackups, d.ShowBackups, p, [&] { return store.ReadBool("ShowBackups", d.ShowBackups); });
  ReadInto(DebugLevel, d.DebugLevel, p, [&] { return store.ReadInteger("DebugLevel", d.DebugLevel); });
  ReadInto(ScanType, d.ScanType, p, [&] { return store.ReadInteger("ScanType", d.ScanType); });
  ReadInto(ShowDebug, d.ShowDebug, p, [&] { return store.ReadBool("ShowDebug", d.ShowDebug); });
  ReadInto(ShowStatus, d.ShowStatus, p, [&] { return store.ReadBool("ShowStatus", d.ShowStatus); });
  ReadInto(ShowToolbar, d.ShowToolbar, p, [&] { return store.ReadBool("ShowToolbar", d.ShowToolbar); });
  ReadInto(ViewStyle, d.ViewStyle, p,
           [&] { return static_cast<uint8_t>(store.ReadInteger("ViewStyle", d.ViewStyle)); });
  ReadInto(Prefix, d.Prefix, p,
           [&] { return store.ReadString("Prefix", QString::fromStdString(d.Prefix)).toStdString(); });
  ReadInto(WriteSupport, d.WriteSupport, p, [&] { return store.ReadBool("WriteSupport", d.WriteSupport); });
  ReadInto(Floppy, d.Floppy, p, [&] { return store.ReadBool("Floppy", d.Floppy); });
  ReadInto(NonStandard, d.NonStandard, p, [&] { return store.ReadInteger("NonStandard", d.NonStandard); });
  ReadInto(LookInside, d.LookInside, p, [&] { return store.ReadBool("LookInside", d.LookInside); });
  ReadInto(ImageFolder, d.ImageFolder, p,
           [&] { return store.ReadString("ImageFolder", QString()).toStdString(); });
  ReadInto(ReplayJournals, d.ReplayJournals, p, [&] { return store.ReadBool("ReplayJournals", d.ReplayJournals); });
  ReadInto(ArchiveMode, d.ArchiveMode, p, [&] { return store.ReadBool("ArchiveMode", d.ArchiveMode); });
  ReadInto(ShowFoldersInList, d.ShowFoldersInList, p,
           [&] { return store.ReadBool("ShowFoldersInList", d.ShowFoldersInList); });
  ReadInto(HumanSizes, d.HumanSizes, p, [&] { return store.ReadBool("HumanSizes", d.HumanSizes); });
  ReadInto(ClassicTimes, d.ClassicTimes, p, [&] { return store.ReadBool("ClassicTimes", d.ClassicTimes); });
  // Texts read this way end up empty when the read fails, whatever TOptionValues holds for them.
  const auto text = [&](std::string& field, const char* name) {
    ReadInto(field, std::string(), p, [&] { return store.ReadString(name, QString()).toStdString(); });
  };
  text(WindowGeometry, "WindowGeometry");
  text(TreeSplitter, "TreeSplitter");
  text(ListSplitter, "ListSplitter");
  text(ListColumns, "ListColumns");
  ReadInto(SortColumn, d.SortColumn, p, [&] { return store.ReadInteger("SortColumn", d.SortColumn); });
  ReadInto(SortDescending, d.SortDescending, p, [&] { return store.ReadBool("SortDescending", d.SortDescending); });
  text(ExportFolder, "ExportFolder");
  text(ImportFolder, "ImportFolder");
  // Emptied first because the loop appends: a second Load would otherwise double the entries.
  RecentImages.clear();
  for (size_t i = 1; i <= MaxRecentImages; ++i) {
    std::string image;
    text(image, RecentKey(i).c_str());
    // Skipping empty slots closes gaps: slots a, empty, b load as a, b, and the next Save puts b
    // in slot 2.
    if (!image.empty())
      RecentImages.push_back(image);
  }
}

std::string TOptions::SettingsFile() const { return OpenStore().FileName().toStdString(); }

void TOptions::Save()
{
  TSoftwareRegistry store = OpenStore();
  store.WriteBool("ShowDotFiles", ShowDotFiles);
  store.WriteBool("ShowBackups", ShowBackups);
  store.WriteInteger("DebugLevel", DebugLevel);
  store.WriteInteger("ScanType", ScanType);
  store.WriteBool("ShowDebug", ShowDebug);
  store.WriteBool("ShowStatus", ShowStatus);
  store.WriteBool("ShowToolbar", ShowToolbar);
  store.WriteInteger("ViewStyle", ViewStyle);
  store.WriteString("Prefix", QString::fromStdString(Prefix));
  store.WriteBool("WriteSupport", WriteSupport);
  store.WriteBool("Floppy", Floppy);
  store.WriteInteger("NonStandard", NonStandard);
  store.WriteBool("LookInside", LookInside);
  store.WriteString("ImageFolder", QString::fromStdString(ImageFolder));
  store.WriteBool("ReplayJournals", ReplayJournals);
  store.WriteBool("ArchiveMode", ArchiveMode);
  store.WriteBool("ShowFoldersInList", ShowFoldersInList);
  store.WriteBool("HumanSizes", HumanSizes);
  store.WriteBool("ClassicTimes", ClassicTimes);
  store.WriteString("WindowGeometry", QString::fromStdString(WindowGeometry));
  store.WriteString("TreeSplitter", QString::fromStdString(TreeSplitter));
  store.WriteString("ListSplitter", QString::fromStdString(ListSplitter));
  store.WriteString("ListColumns", QString::fromStdString(ListColumns));
  store.WriteInteger("SortColumn", SortColumn);
  store.WriteBool("SortDescending", SortDescending);
  store.WriteString("ExportFolder", QString::fromStdString(ExportFolder));
  store.WriteString("ImportFolder", QString::fromStdString(ImportFolder));
  // Every slot is written, so a shorter list leaves no stale entry behind.
  for (size_t i = 1; i <= MaxRecentImages; ++i)
    store.WriteString(QString::fromStdString(RecentKey(i)),
                      i <= RecentImages.size() ? QString::fromStdString(RecentImages[i - 1]) : QString());
  // Reached only when no write threw. The stored values have now been replaced by those in memory,
  // defaults included, so the destructor has nothing unreadable left to spare.
  LoadProblems.clear();
}
