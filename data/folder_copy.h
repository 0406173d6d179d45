#pragma once
// Copying and counting folder trees (the data migration of the options).
// Links to folders are never followed, so a link cannot make the walk leave
// the tree or go round in a circle; a link to a file counts as that file.
#include <string>
#include <vector>

namespace CTessaruneLib {

// Copies the tree strSource into strTarget (created when missing), never
// replacing a file that exists there. The number of files copied.
int CopyFolderNoOverwrite(const std::string& strSource, const std::string& strTarget);

// Why a file or folder stayed behind.
enum class CopyFault {
  Unreadable,   // the source file or folder could not be read
  NoFolder,     // the target folder could not be made
  NotWritten,   // the copy could not be written (or the disk did not take it)
};
struct CopyFailure {
  std::string path;  // the source path
  CopyFault fault;
};
// What one copy did besides its count.
struct FolderCopyRecord {
  std::vector<CopyFailure> failed;   // not copied (those already in the target are not failures)
  std::vector<std::string> created;  // the files and folders it made in the target, in the order made
};

// As above, the missing parents of strTarget made too; record tells what
// stayed behind and why, and what was made, so that a caller who stops can
// take it back (UndoFolderCopy).
int CopyFolderNoOverwrite(const std::string& strSource, const std::string& strTarget, FolderCopyRecord& record);

// Makes the folder and each missing folder above it, noting those made in
// record; true when it is a folder afterwards.
bool MakeFolders(const std::string& strFolder, FolderCopyRecord& record);

// Removes what a copy made, newest first; a folder that holds anything else
// stays.
void UndoFolderCopy(const FolderCopyRecord& record);

// The number of files in the tree (folders themselves not counted).
int CountFilesInFolder(const std::string& strFolder);

} // namespace CTessaruneLib
