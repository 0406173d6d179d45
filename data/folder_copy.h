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

// As above; besides, the source paths of the files that could not be copied
// (a failed read, write or creation; not those already in the target) and of
// the folders that could not be read are appended to failed, so the caller
// can tell the user what stays behind.
int CopyFolderNoOverwrite(const std::string& strSource, const std::string& strTarget,
                          std::vector<std::string>& failed);

// The number of files in the tree (folders themselves not counted).
int CountFilesInFolder(const std::string& strFolder);

} // namespace CTessaruneLib
