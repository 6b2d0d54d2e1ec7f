/*
 * Joins an inode's reader to a new host file. ReadINodeData pushes the runs into the sink, which
 * passes them to the output writing into the THostFile; Finish must come before EndHostFile closes
 * the job.
 */
#include "transfer/ExportData.h"

#include "volume/LinuxPartition.h"
#include "files/FileData.h"
#include "files/INode.h"
#include "transfer/HostFile.h"
#include "transfer/HostFileOutput.h"
#include "transfer/SavingProgress.h"

bool ExportData(TINode& inode, const std::string& hostFileName, ISavingProgress* progress, bool asText,
                THostFacts* facts)
{
  if (progress && progress->Cancelled())
    return false;
  THostFile file(hostFileName);
  const int blockSize = inode.Volume.Geometry().BlockSize();
  const uint64_t size = inode.Size();
  if (progress)
    progress->BeginFile(hostFileName, static_cast<int>(size / static_cast<uint64_t>(blockSize)));

  THostFileOutput output(file, size, !asText);
  TExportSink sink(output, progress, asText, blockSize);
  if (inode.HasDataBlocks())
    ReadINodeData(inode, sink);
  sink.Finish();
  // Leaving before EndHostFile lets the THostFile destructor discard the partial copy.
  if (sink.WasCancelled())
    return false;
  const std::vector<std::string> refused = EndHostFile(file, FileEndingOf(inode, facts));
  if (facts)
    facts->Note(refused);
  return true;
}
